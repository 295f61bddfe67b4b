// The kinds of event the history keeps, in one table: the id stored in the file, its caption in
// each language, and whether its rows fold. A writer names a kind by its enumerator, so a kind
// that is not in the table cannot be written; the History window's filter and captions come from
// the same table. The ids are English and never change: the files written so far hold them.
//
// A kind that folds adds an edge that comes within the fold time of the last one with the same
// key (an indicator bit, else the text itself) to that row instead of adding one.
#pragma once

#include "uilanguage.h"

#include <QString>
#include <iterator>
#include <optional>

namespace bms {

enum class EventKind {
    LinkUp,
    LinkLost,
    Reconnect,
    LoginRefused,
    Fault,
    Warning,
    Error,
    RecordingStarted,
    RecordingStopped,
    ReportWritten,
    ParameterSetApplied,
    ProcedureRun,
    Count
};

struct EventKindInfo {
    EventKind kind;
    const char* id;        // as stored in the events table
    const char* english;   // UTF-8
    const char* chinese;   // UTF-8
    bool folds;
};

// In the enumeration's order, which is the filter's order.
inline constexpr EventKindInfo kEventKinds[] = {
    {EventKind::LinkUp, "link up", "link up", "连接建立", false},
    {EventKind::LinkLost, "link lost", "link lost", "连接中断", false},
    {EventKind::Reconnect, "reconnect", "reconnect", "重新连接", false},
    {EventKind::LoginRefused, "login refused", "login refused", "登录被拒绝", false},
    {EventKind::Fault, "fault", "fault", "故障", true},
    {EventKind::Warning, "warning", "warning", "预警", true},
    {EventKind::Error, "error", "error", "错误", true},
    {EventKind::RecordingStarted, "recording started", "recording started", "开始录制", false},
    {EventKind::RecordingStopped, "recording stopped", "recording stopped", "停止录制", false},
    {EventKind::ReportWritten, "report written", "report written", "报告已写入", false},
    {EventKind::ParameterSetApplied, "parameter set applied", "parameter set applied", "参数集已写入", false},
    {EventKind::ProcedureRun, "procedure run", "procedure run", "调试流程运行", false},
};

namespace detail {
constexpr bool eventKindsInOrder()
{
    for (size_t i = 0; i < std::size(kEventKinds); ++i)
        if (size_t(kEventKinds[i].kind) != i)
            return false;
    return true;
}
} // namespace detail
static_assert(std::size(kEventKinds) == size_t(EventKind::Count), "every event kind has its row");
static_assert(detail::eventKindsInOrder(), "the rows of the event kinds follow the enumeration");

inline const EventKindInfo& eventKindInfo(EventKind kind) { return kEventKinds[size_t(kind)]; }
inline QString eventKindId(EventKind kind) { return QString::fromLatin1(eventKindInfo(kind).id); }
inline QString eventKindCaption(EventKind kind, UiLanguage language)
{
    return tr2(language, eventKindInfo(kind).english, eventKindInfo(kind).chinese);
}
// The kind stored as `id`; none for a kind the tool does not write.
inline std::optional<EventKind> eventKindOf(const QString& id)
{
    for (const EventKindInfo& k : kEventKinds)
        if (id == QLatin1String(k.id))
            return k.kind;
    return std::nullopt;
}

} // namespace bms

// The result of a procedure's run, as evidence: {"procedure", "passed", "operator", "version",
// "installation", "started", "finished", "steps": [{"id", "kind", "status", "value", "limit",
// "time", "answer"}], "sha256"}. The digest is the SHA-256 (lower-case hex) of the result's
// canonical form: the whole object without "sha256" written as compact JSON with every object's
// keys in sorted order (QJsonDocument::Compact does both), UTF-8. Any later edit of a field breaks it.
#pragma once

#include "uilanguage.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace bms {

enum class StepStatus { NotRun, Pending, Running, Passed, Failed, Skipped, NeedsOperator };

// "passed", "failed", "skipped", "needs-operator", "not-run" (and "pending", "running" while it runs).
QString stepStatusName(StepStatus status);
// The status as a window or a step line shows it in `language` ("passed", "通过").
QString stepStatusText(StepStatus status, UiLanguage language);
// An operator's answer as shown: "yes" and "no" in the session language, a note as written.
QString answerText(const QString& answer, UiLanguage language);

// A text of the tool's own about a step, in English (what the result keeps) and, where there is
// one, in Chinese (what a Chinese session shows). A reading or the operator's words have no
// Chinese; a text given as a bare QString is English only.
struct RunText {
    RunText(QString english = {}, QString chinese = {}) : en(std::move(english)), zh(std::move(chinese)) {}
    QString en, zh;
    bool isEmpty() const { return en.isEmpty(); }
};

// value, limit and detail are kept (and written) in English; where the run wrote a text of its
// own there, the Chinese one is beside it for a Chinese session to show. A reading, the
// operator's words and a file's own texts have none.
struct StepResult {
    QString id;
    QString kind;
    StepStatus status = StepStatus::NotRun;
    QString value;    // what was measured, read or answered
    QString limit;
    QString detail;   // why it failed, the reason it was skipped
    QString answer;
    QDateTime time;   // when it ended
    QString valueZh = {}, limitZh = {}, detailZh = {};

    QString shownValue(UiLanguage language) const { return shown(value, valueZh, language); }
    QString shownLimit(UiLanguage language) const { return shown(limit, limitZh, language); }
    QString shownDetail(UiLanguage language) const { return shown(detail, detailZh, language); }

private:
    static QString shown(const QString& english, const QString& chinese, UiLanguage language)
    {
        return language == UiLanguage::Chinese && !chinese.isEmpty() ? chinese : english;
    }
};

struct ProcedureResult {
    QString procedure;
    QString operatorName;
    QString version;
    QJsonObject installation;   // the identity rows read by identify
    QDateTime started;
    QDateTime finished;
    QList<StepResult> steps;

    bool passed() const;
    // With its "sha256".
    QJsonObject toJson() const;

    // The digest of `result` as written above; a "sha256" in it is left out.
    static QString digest(const QJsonObject& result);
    enum class Check { Intact, Altered, Unreadable };
    static Check verify(const QByteArray& json);
    static Check verifyFile(const QString& path, QString* error);
    bool save(const QString& path, QString* error) const;
};

// The runs of one session (`RunningSession::procedures`): the last one finished, headless or in
// the Procedure window, for the report's table, and each one told as it finishes (the
// installation history keeps them). A session sees only its own runs.
class ProcedureResults : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // nullptr before a run has finished.
    const ProcedureResult* latest() const { return m_latest ? &*m_latest : nullptr; }
    // The run becomes the latest, then `finished` tells it.
    void add(const ProcedureResult& result);

Q_SIGNALS:
    void finished(const bms::ProcedureResult& result);

private:
    std::optional<ProcedureResult> m_latest;
};

} // namespace bms

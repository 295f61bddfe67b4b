/*
 * Builds two parts of the report's summary: the session's parameter changes and the differences
 * from a baseline set. SessionParameterChanges listens to AppContext, adds an entry when a save is
 * told and fills in the answer when it comes; part() turns the entries into text rows with JSON
 * fields beside them. baselinePart keeps no state: on each call it reads the set file and compares
 * it with the values the BMS window's tables hold at that moment.
 */
#include "historysummary.h"

#include "appcontext.h"
#include "bmsdebugwindow.h"
#include "mainwindow.h"
#include "parametercompare.h"
#include "parameterrow.h"
#include "parameterset.h"
#include "valuelabel.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QHash>
#include <QJsonObject>
#include <cstring>

namespace bms {

namespace {

// The Chinese caption of the row whose Save was told (the signal carries the English one, as the
// history keeps it): the row of an open window's parameter table with that input. Empty when
// no open window has it.
QString chineseCaptionOf(const QString& window, const QString& object)
{
    for (const QWidget* top : QApplication::topLevelWidgets()) {
        // `window` may be an object name or a class name without its namespace: for
        // "bms::MainWindow" the last colon is at 4, and mid(5) gives "MainWindow". Without a colon
        // lastIndexOf gives -1, and mid(0) is the whole name.
        const QString cls = QString::fromLatin1(top->metaObject()->className());
        if (top->objectName() != window && cls.mid(cls.lastIndexOf(u':') + 1) != window)
            continue;
        for (const ParameterTable* table : top->findChildren<ParameterTable*>())
            for (int i = 0; i < table->size(); ++i) {
                const ParameterTable::Row& r = table->row(i);
                // The line edit is taken first, then the combo box; a row with neither is passed
                // over.
                const QWidget* input = r.edit ? static_cast<const QWidget*>(r.edit) : static_cast<const QWidget*>(r.combo);
                // findChildren also reaches tables in windows that are children of this one, so
                // the input's own window has to be `top`. A Chinese caption that is empty or "*"
                // gives way to the row's key.
                if (input && input->objectName() == object && input->window() == top)
                    return QString::fromUtf8(*r.spec->chinese && std::strcmp(r.spec->chinese, "*") != 0 ? r.spec->chinese : r.spec->key);
            }
    }
    return {};
}

// Translates for display alone: the stored answer stays English, as the comparisons in this class
// and the JSON use it.
QString answerIn(const QString& answer, bool chinese)
{
    if (!chinese)
        return answer;
    if (answer == u"refused")
        return QStringLiteral("未发送");
    if (answer == u"unanswered")
        return QStringLiteral("无应答");
    return answer;   // "Done" and "Error" as the windows show them
}

} // namespace

SessionParameterChanges::SessionParameterChanges(AppContext& context)
{
    connect(&context, &AppContext::parameterSaved, this,
            [this](const QString& window, const QString& object, const QString& caption, const QString& before,
                   const QString& sent, bool left, qint64 beforeAgeMs) {
                // A save that did not leave is settled as "refused"; one that left stands as
                // "unanswered" until parameterAnswered. The Chinese caption is looked up now
                // because the window may be closed when the report is made.
                m_changes.push_back({caption, before, sent, left ? QStringLiteral("unanswered") : QStringLiteral("refused"), window,
                                     object, chineseCaptionOf(window, object), beforeAgeMs});
            });
    connect(&context, &AppContext::parameterAnswered, this, [this](const QString& window, const QString& object, bool done) {
        // Searched from the newest, so that an answer goes to the latest save of that input. The
        // search ends there even when that entry is settled already, so an answer does not slip
        // through to an older save.
        for (auto c = m_changes.rbegin(); c != m_changes.rend(); ++c) {
            if (c->window == window && c->object == object) {
                if (c->answer == u"unanswered")
                    c->answer = done ? QStringLiteral("Done") : QStringLiteral("Error");
                return;
            }
        }
    });
}

std::optional<SummaryPart> SessionParameterChanges::part(UiLanguage language) const
{
    if (m_changes.empty())
        return std::nullopt;
    const bool zh = language == UiLanguage::Chinese;
    SummaryPart p{QStringLiteral("parameterChanges"), tr2(language, QStringLiteral("Parameter changes of this session"),
                                                                    QStringLiteral("本次会话的参数修改")), {}};
    for (const Change& c : m_changes) {
        // An empty `before` stands for a value that was not read. With 3600 before, 3650 sent and
        // "Done", the row's text is "3600 → 3650 (Done)".
        const bool read = !c.before.isEmpty();
        const QString before = read ? c.before : tr2(language, QStringLiteral("not read"), QStringLiteral("未读取"));
        p.rows.append({zh && !c.chineseCaption.isEmpty() ? c.chineseCaption : c.caption,
                       QStringLiteral("%1 → %2 (%3)").arg(before, c.sent, answerIn(c.answer, zh))});
        QJsonObject fields{{"before", read ? QJsonValue(c.before) : QJsonValue(QJsonValue::Null)}, {"read", read},
                           {"sent", c.sent}, {"answer", c.answer}};
        // Milliseconds become seconds, 2500 giving 2.5; an unknown age (-1) leaves the field out.
        if (read && c.beforeAgeMs >= 0)
            fields["beforeAge"] = double(c.beforeAgeMs) / 1000.0;
        // One object for each row, in the same order, so that an index means the same change in
        // both lists.
        p.rowFields.append(fields);
    }
    return p;
}

std::optional<SummaryPart> baselinePart(MainWindow& window, const QString& baseline, UiLanguage language)
{
    if (baseline.isEmpty())
        return std::nullopt;
    SummaryPart p{QStringLiteral("baselineDifferences"),
                  tr2(language, QStringLiteral("Differences from the baseline %1"),
                                QStringLiteral("与基准参数 %1 的差异")).arg(baseline), {}};
    QString error;
    const std::optional<ParameterSet> set = ParameterSet::read(baseline, &error);
    // An unreadable baseline becomes a row with the reason, so the report shows it instead of
    // silently lacking the part.
    if (!set) {
        p.rows.append({tr2(language, QStringLiteral("Baseline"), QStringLiteral("基准文件")), error});
        return p;
    }
    // A null result here leaves `shown` and `unread` both empty, so no row is then counted as not
    // read.
    auto* bms = qobject_cast<BmsDebugWindow*>(window.moduleWindow(WindowKind::Bms));
    // what the device gave for each row (the value model); a row it gave nothing for is not
    // known to differ
    QList<HistorySnapshotRow> shown;
    QHash<QString, QString> unread;   // object -> caption
    if (bms) {
        for (const ParameterSetReader::Entry& e : ParameterSetReader::collect(*bms)) {
            if (!e.table)
                continue;
            const ValueEntry* value = e.table->row(e.row).display->entry();
            if (value && value->hasValue())
                shown.append({e.object, e.caption, value->text});
            else
                unread.insert(e.object, e.caption);
        }
    }
    QList<HistorySnapshotRow> wanted;
    for (const ParameterSetWriter::Item& item : set->items)
        wanted.append({item.object, QString(), item.value});
    int differing = 0;
    int notRead = 0;
    QStringList notReadCaptions;
    for (const ParameterComparison& c : compareParameterRows(wanted, shown)) {
        // Rows the device has beyond the baseline are no difference from it.
        if (!c.inLeft)
            continue;
        // Looked up before differs(): an unread row is absent from `shown` and would otherwise be
        // reported as "no such row".
        if (const auto it = unread.constFind(c.object); it != unread.cend()) {
            ++notRead;
            notReadCaptions << (it->isEmpty() ? c.object : *it);
            continue;
        }
        if (!c.differs())
            continue;
        ++differing;
        // The baseline's items were given no caption above, so a row that has none here is named
        // by its object.
        p.rows.append({c.caption.isEmpty() ? c.object : c.caption,
                       tr2(language, QStringLiteral("baseline %1, device %2"), QStringLiteral("基准 %1，设备 %2"))
                           .arg(c.left, c.inRight ? c.right : tr2(language, QStringLiteral("no such row"),
                                                                            QStringLiteral("无此项")))});
    }
    if (notRead > 0)
        p.rows.append({tr2(language, QStringLiteral("Not read"), QStringLiteral("未读取")),
                       tr2(language, QStringLiteral("%1 rows of the baseline the device gave no value for: %2"),
                           QStringLiteral("基准的 %1 项设备未给出数值：%2"))
                           .arg(notRead)
                           .arg(notReadCaptions.join(tr2(language, QStringLiteral(", "), QStringLiteral("、"))))});
    // Unread rows are taken off the count: of 40 baseline items with 3 not read, the text speaks
    // of 37 that agree.
    if (differing == 0)
        p.rows.append({tr2(language, QStringLiteral("Result"), QStringLiteral("结果")),
                       notRead == 0 ? tr2(language, QStringLiteral("all %1 rows shown as in the baseline"),
                                          QStringLiteral("设备显示的 %1 项全部与基准一致"))
                                          .arg(set->items.size())
                                    : tr2(language, QStringLiteral("all %1 rows the device gave agree with the baseline"),
                                          QStringLiteral("设备给出的 %1 项全部与基准一致"))
                                          .arg(qsizetype(set->items.size()) - notRead)});
    return p;
}

} // namespace bms

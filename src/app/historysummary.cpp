/*
 * Builds two parts of the report's summary. One gathers parameter saves from the context's
 * signals, updates an entry when its answer comes and turns the list into rows on request. The
 * other reads a baseline set from a file and compares it with the texts the BMS window displays at
 * that moment. Built without BMSDESK_HAVE_BMS, the second part has a title but no rows.
 */
#include "historysummary.h"

#include "appcontext.h"
#include "mainwindow.h"
#include "parametercompare.h"
#ifdef BMSDESK_HAVE_BMS
#include "bmsdebugwindow.h"
#include "parameterrow.h"
#include "parameterset.h"
#include "valuelabel.h"
#endif

namespace bms {

SessionParameterChanges::SessionParameterChanges(AppContext& context)
{
    connect(&context, &AppContext::parameterSaved, this,
            [this](const QString& window, const QString& object, const QString& caption, const QString& before,
                   const QString& sent, bool left) {
                // A save that did not leave stays "refused"; one that left is "unanswered" until
                // parameterAnswered names the same window and object.
                m_changes.push_back({caption, before, sent, left ? QStringLiteral("unanswered") : QStringLiteral("refused"), window, object});
            });
    connect(&context, &AppContext::parameterAnswered, this, [this](const QString& window, const QString& object, bool done) {
        // Searched from the newest, since one object may be saved several times and the answer
        // belongs to the latest save.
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
    SummaryPart p{QStringLiteral("parameterChanges"), zh ? QStringLiteral("本次会话的参数修改") : QStringLiteral("Parameter changes of this session"), {}};
    for (const Change& c : m_changes) {
        // An empty earlier value is shown as a star, so a first save of 5 that succeeded reads "*
        // → 5 (Done)".
        const QString before = c.before.isEmpty() ? QStringLiteral("*") : c.before;
        p.rows.append({c.caption, QStringLiteral("%1 → %2 (%3)").arg(before, c.sent, c.answer)});
    }
    return p;
}

std::optional<SummaryPart> baselinePart(MainWindow& window, const QString& baseline, UiLanguage language)
{
    if (baseline.isEmpty())
        return std::nullopt;
    const bool zh = language == UiLanguage::Chinese;
    SummaryPart p{QStringLiteral("baselineDifferences"),
                  (zh ? QStringLiteral("与基准参数 %1 的差异") : QStringLiteral("Differences from the baseline %1")).arg(baseline), {}};
#ifdef BMSDESK_HAVE_BMS
    QString error;
    const std::optional<ParameterSet> set = ParameterSet::read(baseline, &error);
    // A file that cannot be read still yields a part, with the error as its only row, so the
    // report shows why there is no comparison.
    if (!set) {
        p.rows.append({zh ? QStringLiteral("基准文件") : QStringLiteral("Baseline"), error});
        return p;
    }
    auto* bms = qobject_cast<BmsDebugWindow*>(window.moduleWindow(WindowKind::Bms));
    QList<HistorySnapshotRow> shown;
    // Without a BMS window the list stays empty and the comparison gets no device rows.
    if (bms) {
        for (const ParameterSetReader::Entry& e : ParameterSetReader::collect(*bms))
            if (e.table)
                shown.append({e.object, e.caption, e.table->row(e.row).display->text()});
    }
    QList<HistorySnapshotRow> wanted;
    // The set's items bring no caption here, which is why a row below falls back to the object's
    // name.
    for (const ParameterSetWriter::Item& item : set->items)
        wanted.append({item.object, QString(), item.value});
    int differing = 0;
    for (const ParameterComparison& c : compareParameterRows(wanted, shown)) {
        // The set decides what is compared: rows that only the window has are skipped.
        if (!c.inLeft || !c.differs())
            continue;
        ++differing;
        p.rows.append({c.caption.isEmpty() ? c.object : c.caption,
                       (zh ? QStringLiteral("基准 %1，设备 %2") : QStringLiteral("baseline %1, device %2"))
                           .arg(c.left, c.inRight ? c.right : (zh ? QStringLiteral("无此项") : QStringLiteral("no such row")))});
    }
    // With 12 items and no difference, the part says in one row that all 12 agree, instead of
    // standing empty.
    if (differing == 0)
        p.rows.append({zh ? QStringLiteral("结果") : QStringLiteral("Result"),
                       (zh ? QStringLiteral("设备显示的 %1 项全部与基准一致") : QStringLiteral("all %1 rows shown as in the baseline"))
                           .arg(set->items.size())});
#else
    (void)window;
#endif
    return p;
}

} // namespace bms

/*
 * Writes a loaded parameter set to the device in stages, each started by the end of the one
 * before: identity check, marking of unknown rows, backup of the present values, writing, report.
 * The stages share m_set->items, where each item's outcome tells whether it is still to be
 * written. A failed backup or a closed window aborts the job before a writer exists. The exit code
 * stays 0 only if each row of the set was verified.
 */
#include "applyparametersjob.h"

#include "bmsdebugwindow.h"
#include "writebackup.h"

#include <QPointer>
#include <QSet>

namespace bms {

namespace {

// "a, b, c and 2990 more" of the first `named` of `names`.
QString shortList(const QStringList& names, int named)
{
    // With `named` 10, twelve names give the first ten "and 2 more"; ten names or fewer are listed
    // in full.
    const QString shown = names.mid(0, named).join(QLatin1String(", "));
    return names.size() > named ? QStringLiteral("%1 and %2 more").arg(shown).arg(names.size() - named) : shown;
}

} // namespace

ApplyParametersJob::ApplyParametersJob(MainWindow& window, AppContext& context, QString path, bool anyDevice)
    : ParameterSetJob(QStringLiteral("--apply-parameters"), window, context, std::move(path), anyDevice, "writes", "writing")
{
}

void ApplyParametersJob::begin(BmsDebugWindow& bms)
{
    // Writing hangs on this callback: no row is touched unless checkIdentity() calls it.
    checkIdentity(bms, [this](BmsDebugWindow& window) { write(window); });
}

void ApplyParametersJob::write(BmsDebugWindow& bms)
{
    // Rows the window does not have are unknown before anything is sent: said now, not after
    // the rows that are written.
    QSet<QString> known;
    for (const ParameterSetReader::Entry& e : ParameterSetReader::collect(bms))
        known.insert(e.object);
    QStringList unknown;
    // Only Pending rows are looked up, so an outcome set earlier is kept. Rows marked Missing stay
    // in the set and still count in the report's total.
    for (ParameterSetWriter::Item& item : m_set->items)
        if (item.outcome == ParameterSetWriter::Outcome::Pending && !known.contains(item.object)) {
            item.outcome = ParameterSetWriter::Outcome::Missing;
            unknown << item.object;
        }
    if (!unknown.isEmpty())
        progress((unknown.size() == 1 ? QStringLiteral("%1 row the BMS window does not have is not written: %2")
                                      : QStringLiteral("%1 rows the BMS window does not have are not written: %2"))
                     .arg(unknown.size())
                     .arg(shortList(unknown, kUnknownNamed)));
    // what the rows hold now, kept in the history before anything is written
    QSet<QString> written;
    // Unknown rows are no longer Pending and so are left out; the backup could get no value for
    // them.
    for (const ParameterSetWriter::Item& item : m_set->items)
        if (item.outcome == ParameterSetWriter::Outcome::Pending)
            written.insert(item.object);
    auto* backup = new WriteBackup(bms, QStringLiteral("--apply-parameters %1").arg(m_path), this);
    connect(backup, &WriteBackup::progressed, this, &ApplyParametersJob::progressRows);
    QPointer<BmsDebugWindow> window(&bms);
    // `count` is fixed now, for the message below: 54 items with 4 unknown give "writing 50 rows".
    connect(backup, &WriteBackup::finished, this, [this, backup, window, count = m_set->items.size() - unknown.size()](bool ok) {
        if (!ok) {
            abort(QStringLiteral("nothing written: %1").arg(backup->failure(UiLanguage::English)));
            return;
        }
        // The backup takes time, and the window may have been closed meanwhile.
        if (!window) {
            abort(QStringLiteral("the BMS window closed"));
            return;
        }
        auto* writer = new ParameterSetWriter(*window, m_set->items, this);
        connect(writer, &ParameterSetWriter::progressed, this, &ApplyParametersJob::progressRows);
        // The flag is ignored because report() judges by the outcomes of the rows.
        connect(writer, &ParameterSetWriter::finished, this, [this, writer, backup](bool) {
            backup->writeEnded();
            report(*writer);
        });
        progress(QStringLiteral("writing %1 rows").arg(count));
        backup->writeStarted();
        writer->start();
    });
    progress(QStringLiteral("reading the %1 rows before writing them").arg(written.size()));
    backup->start(written);
}

void ApplyParametersJob::report(const ParameterSetWriter& writer)
{
    using O = ParameterSetWriter::Outcome;
    const int total = int(writer.items().size());
    const int verified = writer.count(O::Verified);
    const int unknown = writer.count(O::Missing);
    QStringList rows;
    int unknownNamed = 0;
    for (const ParameterSetWriter::Item& i : writer.items()) {
        if (i.outcome == O::Verified)
            continue;
        // The counter moves only for Missing rows: the first ten are named, and from the eleventh
        // on they are skipped.
        if (i.outcome == O::Missing && unknownNamed++ >= kUnknownNamed)
            continue;   // counted below
        QString why = i.reason;
        // For a mismatch the two differing values say more than the stored reason, so they replace
        // it.
        if (i.outcome == O::Mismatched)
            why = QStringLiteral("read back \"%1\", the set has \"%2\"").arg(i.readBack, i.value);
        const QString line = QStringLiteral("%1: %2").arg(i.object, ParameterSetWriter::outcomeText(i.outcome));
        rows << QStringLiteral("  ") + (why.isEmpty() ? line : QStringLiteral("%1 (%2)").arg(line, why));
    }
    // With 13 unknown rows ten are named above and this line adds "and 3 more rows".
    if (unknown > kUnknownNamed)
        rows << (unknown - kUnknownNamed == 1 ? QStringLiteral("  and 1 more row the BMS window does not have")
                                              : QStringLiteral("  and %1 more rows the BMS window does not have").arg(unknown - kUnknownNamed));
    // Missing rows count as not verified: 50 verified of 54 prints "4 of 54 rows not verified" and
    // makes the exit code at least 1. This must come before finish(), which announces the job as
    // done.
    if (verified < total)
        failure(QStringLiteral("%1 of %2 rows not verified").arg(total - verified).arg(total));
    finish(writer.summary(), rows);
}

} // namespace bms

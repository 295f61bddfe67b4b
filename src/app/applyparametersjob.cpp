/*
 * Writes a stored parameter set through the BMS window and turns the outcome of its rows into an
 * exit code and a listing. prepare() must have loaded the set before begin() runs, because begin()
 * and write() dereference m_set unchecked. Control passes from begin(), which may first wait for
 * the firmware text, to write(), which compares and starts the writer, and ends in report().
 */
#include "applyparametersjob.h"

#include "bmsdebugwindow.h"
#include "link.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

namespace bms {

namespace {

QString shownFirmware(BmsDebugWindow& bms)
{
    // The label is found by its object name; a missing one gives an empty string, which isValue()
    // treats as no answer.
    auto* l = bms.findChild<QLabel*>(QStringLiteral("BMC固件版本值标签"));
    return l ? l->text() : QString();
}

bool isValue(const QString& text) { return !text.isEmpty() && text != u"*" && text != u"Wait"; }

} // namespace

ApplyParametersJob::ApplyParametersJob(MainWindow& window, AppContext& context, QString path, bool anyDevice)
    : BmsJob(QStringLiteral("--apply-parameters"), window, context), m_path(std::move(path)), m_anyDevice(anyDevice)
{
}

QString ApplyParametersJob::prepare()
{
    QString error;
    m_set = ParameterSet::read(m_path, &error);
    return m_set ? QString() : error;
}

void ApplyParametersJob::begin(BmsDebugWindow& bms)
{
    // A set that names no firmware has nothing to wait for, so the comparison runs at once.
    if (m_set->firmware.isEmpty()) {
        write(bms);
        return;
    }
    // the connected BMS's firmware, to compare with the set's
    if (auto* read = bms.findChild<QAbstractButton*>(QStringLiteral("读BMC主机版本按钮")))
        read->click();
    // The window may be closed during the wait, which makes this pointer null. The condition is
    // then false, so the abort comes only when the timeout has run out.
    QPointer<BmsDebugWindow> window(&bms);
    whenReady([window] { return window && isValue(shownFirmware(*window)); }, ParameterSetReader::kAnswerTimeoutMs,
              [this, window](bool) {
                  // The flag is ignored: after a timeout write() still runs, and the comparison
                  // uses whatever the label shows by then.
                  if (window)
                      write(*window);
                  else
                      abort(QStringLiteral("the BMS window closed"));
              });
}

void ApplyParametersJob::write(BmsDebugWindow& bms)
{
    if (const QString difference = m_set->differenceFrom(link().deviceNumber(), shownFirmware(bms)); !difference.isEmpty()) {
        if (!m_anyDevice) {
            abort(QStringLiteral("%1: %2 (--any-device writes it anyway)").arg(m_path, difference), kBadArguments);
            return;
        }
        progress(QStringLiteral("writing anyway: %1").arg(difference));
    }
    auto* writer = new ParameterSetWriter(bms, m_set->items, this);
    connect(writer, &ParameterSetWriter::progressed, this, &ApplyParametersJob::progressRows);
    connect(writer, &ParameterSetWriter::finished, this, [this, writer](bool) { report(*writer); });
    progress(QStringLiteral("writing %1 rows").arg(m_set->items.size()));
    writer->start();
}

void ApplyParametersJob::report(const ParameterSetWriter& writer)
{
    using O = ParameterSetWriter::Outcome;
    const int total = int(writer.items().size());
    const int verified = writer.count(O::Verified);
    QStringList rows;
    for (const ParameterSetWriter::Item& i : writer.items()) {
        if (i.outcome == O::Verified)
            continue;
        QString why = i.reason;
        // A mismatch is explained by the two values, in place of any reason the item carries.
        if (i.outcome == O::Mismatched)
            why = QStringLiteral("read back \"%1\", the set has \"%2\"").arg(i.readBack, i.value);
        const QString line = QStringLiteral("%1: %2").arg(i.object, ParameterSetWriter::outcomeText(i.outcome));
        rows << QStringLiteral("  ") + (why.isEmpty() ? line : QStringLiteral("%1 (%2)").arg(line, why));
    }
    // With 54 items and 51 verified this records "3 of 54 rows not verified" and raises the exit
    // code to at least 1; finish() still prints the summary and the rows.
    if (verified < total)
        failure(QStringLiteral("%1 of %2 rows not verified").arg(total - verified).arg(total));
    finish(writer.summary(), rows);
}

} // namespace bms

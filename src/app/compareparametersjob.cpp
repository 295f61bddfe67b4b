/*
 * Checks a parameter set from a file against what the connected device holds, as one batch job.
 * prepare() settles everything that can fail without a device, begin() lets the identity check
 * decide whether compare() runs at all, and compare() leaves the reading to an asynchronous
 * reader. The job then ends in that reader's finished handler, either through abort() or through
 * finish().
 */
#include "compareparametersjob.h"

#include "link.h"
#include "parameterdifference.h"

#include <QJsonArray>

namespace bms {

CompareParametersJob::CompareParametersJob(MainWindow& window, AppContext& context, QString path, bool anyDevice)
    : ParameterSetJob(QStringLiteral("--compare-parameters"), window, context, std::move(path), anyDevice, "compares",
                      "comparing")
{
    setUnreachableCode(kUnreachable);
}

QString CompareParametersJob::prepare()
{
    if (const QString error = ParameterSetJob::prepare(); !error.isEmpty())
        return error;
    // A set without rows could differ in nothing and would pass as fully held by the device, so it
    // is refused before any link is needed.
    if (m_set->items.empty())
        return QStringLiteral("%1 holds no rows").arg(m_path);
    return {};
}

void CompareParametersJob::begin(BmsDebugWindow& bms)
{
    checkIdentity(bms, [this](BmsDebugWindow& window) { compare(window); });
}

void CompareParametersJob::compare(BmsDebugWindow& bms)
{
    auto* reader = new ParameterSetReader(bms, this);
    connect(reader, &ParameterSetReader::progressed, this, &CompareParametersJob::progressRows);
    connect(reader, &ParameterSetReader::finished, this, [this, reader](bool) {
        // Both conditions are needed: with the login still up, unanswered rows go on to the
        // comparison, so a silent row does not abort the job.
        if (reader->unanswered() > 0 && !link().loggedInNow()) {
            // rows the site could not be asked for say nothing of what it holds
            abort(QStringLiteral("the link went down while reading: %1 of %2 rows not read")
                      .arg(reader->unanswered())
                      .arg(reader->total()),
                  kUnreachable);
            return;
        }
        const QStringList lines = rowsDifferingFrom(*m_set, *reader);
        const int rows = int(m_set->items.size());
        if (!lines.isEmpty())
            failure(QStringLiteral("%1 of %2 rows differ from %3").arg(lines.size()).arg(rows).arg(m_path));
        finish(lines.isEmpty() ? QStringLiteral("the device holds all %1 rows of %2").arg(rows).arg(m_path)
                               : QStringLiteral("%1 of %2 rows differ from %3").arg(lines.size()).arg(rows).arg(m_path),
               lines);
    });
    progress(QStringLiteral("reading the parameters"));
    // Started only after both signals are connected, so no progress or finish is missed.
    reader->start();
}

} // namespace bms

/*
 * Runs one log export as a batch job: prepare() checks that the input opens and that the output
 * may be replaced, then start() calls the function held in m_export and ends the job through
 * abort() or finish(). That function pointer lets another format reuse both steps under its own
 * option.
 */
#include "candumpjob.h"

#include "filetarget.h"
#include "recording.h"

#include <QFile>

namespace bms {

CandumpJob::CandumpJob(QString recording, QString log, const LogTimeZone& zone)
    : CandumpJob(
          QStringLiteral("--export-candump"),
          [](const QString& in, const QString& out, const LogTimeZone& z) { return exportCandump(in, out, z); },
          std::move(recording), std::move(log), zone)
{
}

CandumpJob::CandumpJob(QString option, Exporter exporter, QString recording, QString log, const LogTimeZone& zone)
    : BatchJob(std::move(option)), m_export(exporter), m_recording(std::move(recording)), m_log(std::move(log)), m_zone(zone)
{
}

QString CandumpJob::prepare()
{
    if (const QString problem = fileSourceProblem(m_recording); !problem.isEmpty())
        return QStringLiteral("cannot read %1: %2").arg(m_recording, problem);
    QFile in(m_recording);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(m_recording, in.errorString());
    // An empty text means ready to start; otherwise the log's path goes in front of the reason.
    const QString problem = fileTargetProblem(m_log, FileTarget::Replaced);
    return problem.isEmpty() ? problem : QStringLiteral("%1: %2").arg(m_log, problem);
}

void CandumpJob::start()
{
    const CandumpResult r = m_export(m_recording, m_log, m_zone);
    if (!r.error.isEmpty()) {
        abort(r.error);
        return;
    }
    finish(candumpSummary(r));
}

} // namespace bms

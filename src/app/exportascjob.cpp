#include "exportascjob.h"

#include "filetarget.h"
#include "recording.h"

#include <QFile>

namespace bms {

ExportAscJob::ExportAscJob(QString recording, QString log)
    : BatchJob(QStringLiteral("--export-asc")), m_recording(std::move(recording)), m_log(std::move(log))
{
}

QString ExportAscJob::prepare()
{
    QFile in(m_recording);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(m_recording, in.errorString());
    const QString problem = fileTargetProblem(m_log, FileTarget::Replaced);
    return problem.isEmpty() ? problem : QStringLiteral("%1: %2").arg(m_log, problem);
}

void ExportAscJob::start()
{
    const CandumpResult r = exportAsc(m_recording, m_log);
    if (!r.error.isEmpty()) {
        abort(r.error);
        return;
    }
    finish(candumpSummary(r));
}

} // namespace bms

/*
 * Runs the shared candump job with exportAsc as its conversion function.
 */
#include "exportascjob.h"

#include "recording.h"

namespace bms {

ExportAscJob::ExportAscJob(QString recording, QString log)
    : CandumpJob(QStringLiteral("--export-asc"), &exportAsc, std::move(recording), std::move(log))
{
}

} // namespace bms

/*
 * Sets up CandumpJob with the --export-asc option name and exportAsc as its conversion function.
 */
#include "exportascjob.h"

#include "recording.h"

namespace bms {

ExportAscJob::ExportAscJob(QString recording, QString log, const LogTimeZone& zone)
    : CandumpJob(QStringLiteral("--export-asc"), &exportAsc, std::move(recording), std::move(log), zone)
{
}

} // namespace bms

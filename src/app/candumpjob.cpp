#include "candumpjob.h"

#include "recording.h"

namespace bms {

CandumpJob::CandumpJob(QString recording, QString log)
    : BatchJob(QStringLiteral("--export-candump")), m_recording(std::move(recording)), m_log(std::move(log))
{
}

void CandumpJob::start()
{
    const CandumpResult r = exportCandump(m_recording, m_log);
    if (!r.error.isEmpty()) {
        abort(r.error);
        return;
    }
    finish(candumpSummary(r));
}

} // namespace bms

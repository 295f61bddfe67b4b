/*
 * Passes the file to ProcedureResult::verifyFile and ends the job at once with the message that
 * fits its verdict.
 */
#include "verifyresultjob.h"

#include "procedureresult.h"

namespace bms {

VerifyResultJob::VerifyResultJob(QString path) : BatchJob(QStringLiteral("--verify-result")), m_path(std::move(path)) {}

void VerifyResultJob::start()
{
    QString error;
    switch (ProcedureResult::verifyFile(m_path, &error)) {
    case ProcedureResult::Check::Intact:
        return finish(QStringLiteral("%1 is intact").arg(m_path));
    case ProcedureResult::Check::Altered:
        return abort(QStringLiteral("%1 was altered after it was written: its sha256 does not match its content").arg(m_path));
    case ProcedureResult::Check::Unreadable:
        // An unreadable file gets its own exit code, so a caller can tell it from an altered one.
        return abort(error, kBadArguments);
    }
}

} // namespace bms

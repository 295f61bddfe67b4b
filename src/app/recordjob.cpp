#include "recordjob.h"

#include "commandline.h"
#include "runningsession.h"

namespace bms {

RecordJob::RecordJob(RunningSession& session, QString path)
    : BatchJob(QStringLiteral("--record")), m_session(session), m_path(std::move(path))
{
    // The session stops the recording and writes the console line, the main window raises the
    // notice; this adds the exit code.
    connect(&m_session, &RunningSession::recordingFailed, this, [this](const QString& message) {
        if (!isFinished())
            abort(message);
    });
}

QString RecordJob::prepare()
{
    const QString problem = fileUseProblem(m_path, FileUse::WriteInPlace);
    return problem.isEmpty() ? problem : QStringLiteral("%1: %2").arg(m_path, problem);
}

void RecordJob::start()
{
    QString error;
    if (!m_session.startRecording(m_path, &error))
        abort(error);
}

void RecordJob::wrapUp()
{
    if (isFinished())
        return;
    const Recorder& recorder = m_session.recorder();
    const quint64 lines = recorder.lines();
    m_session.stopRecording();   // a last block that cannot be written fails here
    finish(exitCode() == 0 ? QStringLiteral("%1 lines recorded to %2").arg(lines).arg(m_path) : QString());
}

} // namespace bms

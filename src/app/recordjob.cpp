#include "recordjob.h"

#include "filetarget.h"
#include "mainwindow.h"

namespace bms {

RecordJob::RecordJob(MainWindow& window, QString path)
    : BatchJob(QStringLiteral("--record")), m_window(window), m_path(std::move(path))
{
    // The main window stops the recording and raises the notice; this adds the exit code.
    connect(&m_window.recorder(), &Recorder::failed, this, [this](const QString& message) {
        if (!isFinished())
            abort(message);
    });
}

QString RecordJob::prepare()
{
    const QString problem = fileTargetProblem(m_path, FileTarget::Written);
    return problem.isEmpty() ? problem : QStringLiteral("%1: %2").arg(m_path, problem);
}

void RecordJob::start()
{
    QString error;
    if (!m_window.startRecording(m_path, &error))
        abort(error);
}

void RecordJob::wrapUp()
{
    if (isFinished())
        return;
    const Recorder& recorder = m_window.recorder();
    const quint64 lines = recorder.lines();
    m_window.stopRecording();   // a last block that cannot be written fails here
    finish(exitCode() == 0 ? QStringLiteral("%1 lines recorded to %2").arg(lines).arg(m_path) : QString());
}

} // namespace bms

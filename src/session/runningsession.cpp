/*
 * Ties a recorder and a replayer to one link and turns their events into signals. Recording hooks
 * the recorder into the link as its tap; replay loads a file and plays it through the link, which
 * has to be stopped first. A failing recorder ends the recording by itself, and end() shuts both
 * down without emitting a signal of its own.
 */
#include "runningsession.h"

#include "link.h"

namespace bms {

RunningSession::RunningSession(Link& link, QObject* parent) : QObject(parent), m_link(link), m_replayer(link)
{
    // The tap comes off before the message is logged, so nothing from here on is handed to the
    // failed recorder.
    connect(&m_recorder, &Recorder::failed, this, [this](const QString& message) {
        stopRecording();   // the link goes on
        m_link.logReceived(message);
        Q_EMIT recordingFailed(message);
    });
    connect(&m_replayer, &Replayer::progressed, this, &RunningSession::replayChanged);
}

RunningSession::~RunningSession()
{
    end();
}

void RunningSession::end()
{
    // Unhooked before the recorder stops, so the link does not go on feeding a closed recording.
    if (m_recorder.recording())
        m_link.setTap(nullptr);
    m_replayer.stop();
    m_recorder.stop();
}

bool RunningSession::startRecording(const QString& path, QString* error)
{
    QString reason;
    if (!m_recorder.start(path, &reason)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    // Hooked up only once the file has opened; a refused file leaves the link's tap as it was.
    m_link.setTap(&m_recorder);
    Q_EMIT recordingChanged();
    return true;
}

void RunningSession::stopRecording()
{
    m_link.setTap(nullptr);
    m_recorder.stop();
    Q_EMIT recordingChanged();
}

bool RunningSession::startReplay(const QString& path, double speed, QString* error)
{
    if (m_link.state() != LinkState::Stopped) {
        if (error)
            *error = QStringLiteral("Stop the link before replaying a recording");
        return false;
    }
    if (!m_replayer.load(path, error))
        return false;
    if (!m_replayer.play(speed)) {
        if (error)
            *error = QStringLiteral("The replay could not start");
        return false;
    }
    Q_EMIT replayChanged();
    return true;
}

void RunningSession::stopReplay()
{
    m_replayer.stop();
    Q_EMIT replayChanged();
}

void RunningSession::toggleReplayPause()
{
    m_replayer.paused() ? m_replayer.resume() : m_replayer.pause();
    Q_EMIT replayChanged();
}

void RunningSession::setReconnect(bool on)
{
    m_link.transport().setReconnect(on);
}

bool RunningSession::reconnect() const
{
    return m_link.transport().reconnect();
}

bool RunningSession::reconnectPending() const
{
    return m_link.transport().reconnectPending();
}

} // namespace bms

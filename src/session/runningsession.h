// The running session apart from any window: the link it drives, the recording of what the link
// carries, the replay of a recording through the link, whether a lost link is retried (the link
// waits between tries, doubling the wait up to its limit), and the results of the procedures run
// in it. The main window's panels and the command-line jobs drive the same session; nothing here
// needs a widget.
#pragma once

#include "procedureresult.h"
#include "recording.h"
#include "replayer.h"

#include <QObject>
#include <QString>

namespace bms {

class Link;

class RunningSession : public QObject {
    Q_OBJECT
public:
    explicit RunningSession(Link& link, QObject* parent = nullptr);
    ~RunningSession() override;

    Link& link() { return m_link; }

    // --- recording ------------------------------------------------------------------------------
    // Opens the file and taps the link; false with "path: reason" when the file will not do.
    bool startRecording(const QString& path, QString* error = nullptr);
    // Unhooks the tap and writes what is gathered (a last block that cannot be written fails
    // here, as recordingFailed).
    void stopRecording();
    bool recording() const { return m_recorder.recording(); }
    Recorder& recorder() { return m_recorder; }

    // --- replay ---------------------------------------------------------------------------------
    // Loads a recording and plays it (the link must be stopped); speed 0 as fast as possible.
    bool startReplay(const QString& path, double speed, QString* error = nullptr);
    void stopReplay();
    void toggleReplayPause();
    Replayer& replayer() { return m_replayer; }

    // --- reconnect ------------------------------------------------------------------------------
    // Whether a lost network or CAN link is tried again; off stops a pending try.
    void setReconnect(bool on);
    bool reconnect() const;
    bool reconnectPending() const;

    // --- procedures -----------------------------------------------------------------------------
    // The runs of this session, from the Procedure window and --procedure alike.
    ProcedureResults& procedures() { return m_procedures; }

    // Ends a replay and a recording (before the windows that show them go).
    void end();

Q_SIGNALS:
    void recordingChanged();
    // The recording stopped because its file refused the lines; the console has the line, the
    // link goes on.
    void recordingFailed(const QString& message);
    // Started, stepped, paused, ended or stopped.
    void replayChanged();

private:
    Link& m_link;
    Recorder m_recorder;
    Replayer m_replayer;
    ProcedureResults m_procedures;
};

} // namespace bms

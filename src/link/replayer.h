// Replays a recording through the link: the received lines go the way live lines go (parse,
// handle, route) into the open windows, paced by their timestamps at `speed` times real time
// (0: as fast as the event loop allows, in slices that keep the windows responsive). From the
// start until it is stopped the link is in replay: nothing is sent and the keep-alive does not
// run; at the end of the recording the windows keep showing what it left.
#pragma once

#include "recording.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <vector>

namespace bms {

class Link;

class Replayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kSliceLines = 2000;   // lines per event-loop turn at speed 0

    explicit Replayer(Link& link, QObject* parent = nullptr);
    ~Replayer() override;

    // Reads the recording; false with a reason when the file cannot be read or holds no recording
    // line at all. Lines that are not recording lines are skipped and counted (play() says how
    // many in the console); sent lines are kept out of the replay.
    bool load(const QString& path, QString* error = nullptr);
    // Starts (or restarts) from the first line; the link must be stopped.
    bool play(double speed = 1.0);
    void pause();
    void resume();
    void stop();
    bool playing() const { return m_active && !m_paused && !m_ended; }
    // Every line was played; the replay stays (the windows keep showing its end) until stop().
    bool ended() const { return m_ended; }
    bool active() const { return m_active; }
    bool paused() const { return m_paused; }

    int lines() const { return int(m_lines.size()); }
    int position() const { return int(m_next); }
    int skipped() const { return m_skipped; }
    double durationSeconds() const;
    double elapsedSeconds() const;   // recording time of the last line played

Q_SIGNALS:
    void progressed();
    void finished();

private:
    void step();
    void schedule();
    Link& m_link;
    std::vector<RecordLine> m_lines;
    size_t m_next = 0;
    int m_skipped = 0;
    double m_speed = 1.0;
    bool m_active = false;
    bool m_paused = false;
    bool m_ended = false;
    QTimer m_timer;
    QElapsedTimer m_clock;        // real time since the replay (re)started at `m_startMicros`
    qint64 m_startMicros = 0;     // recording time at which m_clock started
};

} // namespace bms

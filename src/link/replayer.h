// Replays a recording (or a candump or ASC log) through the link: the received lines go the way
// live lines go (parse, handle, route) into the open windows, paced by their timestamps at `speed`
// times real time (0: as fast as the event loop allows, in slices that keep the windows
// responsive). From the start until it is stopped the link is in replay: nothing is sent and the
// keep-alive does not run; at the end of the recording the windows keep showing what it left.
//
// The file is a timeline: opening it builds its index (RecordingIndex, on a worker thread with
// open(), or at once with load()), and the replay reads the file in chunks from there on, so a
// recording of any length costs the index and a chunk, never its lines. A seek shows the windows
// as they were at a time: the last line of each identifier before it is routed (the nearest
// snapshot of the index, then the lines from it to that time), and play goes on from there.
#pragma once

#include "canlogformats.h"
#include "recordingindex.h"
#include "uilanguage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace bms {

class Link;
class LineReader;

class Replayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kSliceLines = 2000;   // lines per event-loop turn at speed 0
    // While paused, the last line of each identifier is shown to the windows again this often
    // (more often than the windows' lamps blink), so that they go on showing the moment (lamps that
    // light per frame, ages of the last frame) as they did live; not logged, counted or recorded.
    static constexpr int kHoldMs = 400;

    explicit Replayer(Link& link, QObject* parent = nullptr);
    ~Replayer() override;

    // Indexes the file now; false with a reason when it cannot be read or holds no line of a
    // recording or log at all. Lines of no format are skipped and counted (play() says how many
    // in the console); sent lines are kept out of the replay.
    bool load(const QString& path, QString* error = nullptr);
    // The same on a worker thread: indexProgress now and then, then opened (or failed). A replay
    // that runs goes on until the new index is there.
    void open(const QString& path);
    bool opening() const { return !m_worker.isNull(); }
    // The zone an ASC log's times are read in from the next load() or open() on (the machine's
    // by default).
    void setLogTimeZone(const LogTimeZone& zone) { m_zone = zone; }
    const LogTimeZone& logTimeZone() const { return m_zone; }
    // What is said once of an ASC log without a date that could be read.
    static QString dateUnreadText(UiLanguage language);
    void cancelOpen();

    // Starts (or restarts) from the first line; the link must be stopped.
    bool play(double speed = 1.0);
    void pause();
    void resume();
    void stop();
    // Shows the windows as they were `seconds` after the recording's start (or at a UTC time),
    // then goes on playing if it played, and stays paused otherwise; a replay that did not run
    // starts paused there (the link must be stopped). False without a recording.
    bool seek(double seconds);
    bool seekToUtc(qint64 utcMicros);
    void setSpeed(double speed);   // 0: as fast as possible
    double speed() const { return m_speed; }

    bool playing() const { return m_active && !m_paused && !m_ended; }
    // Every line was played; the replay stays (the windows keep showing its end) until stop().
    bool ended() const { return m_ended; }
    bool active() const { return m_active; }
    bool paused() const { return m_paused; }
    bool loaded() const { return m_index != nullptr; }

    int lines() const { return m_index ? int(m_index->entries) : 0; }
    int position() const { return int(m_position); }
    int skipped() const { return m_index ? int(m_index->skipped) : 0; }
    double durationSeconds() const;
    double elapsedSeconds() const;   // recording time of the last line played (or of the seek)
    qint64 startMicros() const { return m_index ? m_index->firstMicros : 0; }
    qint64 endMicros() const { return m_index ? m_index->lastMicros : 0; }
    qint64 currentMicros() const { return m_currentMicros; }
    const RecordingIndex* index() const { return m_index.get(); }

    // "12.5" (seconds after the start) or a UTC time as a recording writes it
    // ("2026-12-22T10:44:29.123456Z", the fraction optional): microseconds since the epoch.
    static std::optional<qint64> timeOf(const QString& text, qint64 startMicros);

Q_SIGNALS:
    void progressed();
    void finished();
    void indexProgress(double fraction);
    // A file was opened (its index is there) or could not be.
    void opened();
    void openFailed(const QString& reason);

private:
    struct Pending {
        qint64 micros = 0;
        bool routed = true;
        QString line;
    };
    struct State {
        std::vector<QString> lines;   // the last line of each identifier, in the order they came
        qint64 entries = 0;           // received entries before the time
        std::optional<Pending> next;  // the first one at or after it
        qint64 resumeOffset = 0;      // where the line after `next` starts
        LogReadState reader;          // the reader's state after `next`
    };
    // Reads the file from a snapshot on: whoever reads on from m_file after it seeks first.
    State stateAt(qint64 utcMicros, qint64 maxEntries);
    void hold(std::vector<QString> lines);
    void showHeld();
    bool adopt(std::shared_ptr<const RecordingIndex> index, QString* error);
    bool activate();
    void rewind(const IndexSnapshot& at);
    bool readAhead();   // the next received entry into m_next; false at the end
    void route(const Pending& entry);
    void step();
    void schedule();
    Link& m_link;
    std::shared_ptr<const RecordingIndex> m_index;
    QFile m_file;
    std::unique_ptr<LineReader> m_reader;
    std::unique_ptr<LogReader> m_log;
    std::optional<Pending> m_next;
    qint64 m_position = 0;
    qint64 m_currentMicros = 0;
    double m_speed = 1.0;
    bool m_active = false;
    bool m_paused = false;
    bool m_ended = false;
    QTimer m_timer;
    QTimer m_holdTimer;
    std::vector<QString> m_held;
    QElapsedTimer m_clock;        // real time since the replay (re)started at `m_startMicros`
    qint64 m_startMicros = 0;     // recording time at which m_clock started
    LogTimeZone m_zone;
    QPointer<QThread> m_worker;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace bms

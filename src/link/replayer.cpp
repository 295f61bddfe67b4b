/*
 * Plays the received lines of an indexed file into a Link, paced by a single-shot timer. load() or
 * open() hands an index to adopt(); play() rewinds to its first snapshot, seekToUtc() rebuilds a
 * moment with stateAt(), and from there schedule() arms the timer and step() routes what is due
 * and schedules again. One entry is read ahead in m_next: m_position counts the entries before it,
 * and an empty m_next means the end. stateAt() moves the offset of the shared m_file, so it must
 * be set again before m_reader goes on. Routing a line can end in stop(), hence the m_active
 * checks after it.
 */
#include "replayer.h"

#include "link.h"
#include "linereader.h"
#include "recording.h"

#include <QDateTime>
#include <QHash>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace bms {

Replayer::Replayer(Link& link, QObject* parent) : QObject(parent), m_link(link)
{
    // Single shot, because schedule() works out a new delay for every turn; precise, because Qt's
    // default coarse timers may be off by some 5 percent. The hold timer repeats by itself
    // instead.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Replayer::step);
    m_holdTimer.setInterval(kHoldMs);
    connect(&m_holdTimer, &QTimer::timeout, this, &Replayer::showHeld);
}

Replayer::~Replayer()
{
    // The worker's lambda captures `this`, so the thread has to be over before any member goes.
    cancelOpen();
    stop();
}

bool Replayer::load(const QString& path, QString* error)
{
    cancelOpen();
    stop();
    // The running replay was stopped above, but m_index is replaced only in adopt(): when indexing
    // fails, the recording loaded before stays and can be played again.
    auto index = std::make_shared<const RecordingIndex>(buildRecordingIndex(path, {}, nullptr, m_zone));
    QString reason = index->error;
    if (reason.isEmpty() && adopt(std::move(index), &reason))
        return true;
    if (error)
        *error = reason;
    return false;
}

void Replayer::open(const QString& path)
{
    cancelOpen();
    // Shared ownership: the worker and the queued lambdas hold the flag themselves, so it outlives
    // the m_cancel.reset() in cancelOpen().
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    // The worker touches nothing of this object: it posts its progress and its index to it, and
    // what it posts after the object is gone is dropped with it (the destructor waits for it).
    m_worker = QThread::create([this, path, cancel, zone = m_zone] {
        auto progress = [this, cancel](double fraction) {
            // Runs on the worker thread; the queued call makes the signal go out in the thread of
            // this object.
            if (!cancel->load())
                QMetaObject::invokeMethod(this, [this, fraction] { Q_EMIT indexProgress(fraction); }, Qt::QueuedConnection);
        };
        auto index = std::make_shared<const RecordingIndex>(buildRecordingIndex(path, progress, cancel.get(), zone));
        QMetaObject::invokeMethod(
            this,
            [this, index, cancel] {
                // A result that was already queued when cancelOpen() set the flag still arrives
                // here, and is dropped so that it can't replace a newer choice.
                if (cancel->load())
                    return;
                if (!index->ok()) {
                    Q_EMIT openFailed(index->error);
                    return;
                }
                // Only now is the old replay stopped, so a file that fails to index leaves it
                // running.
                stop();
                if (QString reason; !adopt(index, &reason)) {
                    Q_EMIT openFailed(reason);
                    return;
                }
                Q_EMIT opened();
            },
            Qt::QueuedConnection);
    });
    connect(m_worker, &QThread::finished, m_worker, &QObject::deleteLater);
    m_worker->start();
}

void Replayer::cancelOpen()
{
    if (m_cancel)
        m_cancel->store(true);
    // Blocks until the build has noticed the flag and the thread has ended. m_worker is a
    // QPointer, so it is null once deleteLater has removed a finished thread.
    if (m_worker)
        m_worker->wait();
    m_cancel.reset();
}

bool Replayer::adopt(std::shared_ptr<const RecordingIndex> index, QString* error)
{
    // The file the index was read from, not whatever has its name now: the replay and its seeks
    // read on from it when the name is removed or given to another file.
    const int descriptor = index->file ? ::fcntl(index->file->descriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    // Up to here nothing was changed: the recording loaded before is still usable after this
    // return.
    if (descriptor < 0) {
        *error = QStringLiteral("%1: %2").arg(index->path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The reader works on m_file, so it goes before the file is closed. The duplicated descriptor
    // then belongs to m_file through AutoCloseHandle, while the index keeps its own.
    m_reader.reset();
    m_file.close();
    if (!m_file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        *error = QStringLiteral("%1: %2").arg(index->path, m_file.errorString());
        m_index.reset();
        return false;
    }
    m_index = std::move(index);
    m_position = 0;
    m_currentMicros = m_index->firstMicros;
    m_next.reset();
    Q_EMIT progressed();
    return true;
}

bool Replayer::activate()
{
    // Replayed lines and live ones must not mix, so a link that isn't stopped refuses the replay.
    if (!m_index || !m_file.isOpen() || m_link.state() != LinkState::Stopped)
        return false;
    // The link is switched and the notes are logged only on the change from inactive to active.
    // play() calls stop() first, so each play() logs them again.
    if (!m_active) {
        m_active = true;
        m_paused = false;
        m_ended = false;
        m_link.setReplaying(true);
        if (m_index->skipped > 0)
            m_link.logReceived(tr2(m_link.language(), QStringLiteral("Replay: %1 lines that are no recording lines skipped\r\n"),
                                    QStringLiteral("回放：跳过 %1 行非记录行\r\n"))
                                   .arg(m_index->skipped));
        if (m_index->dateUnread)
            m_link.logReceived(tr2(m_link.language(), QStringLiteral("Replay: %1\r\n").arg(dateUnreadText(UiLanguage::English)),
                                    QStringLiteral("回放：%1\r\n").arg(dateUnreadText(UiLanguage::Chinese))));
    }
    return true;
}

void Replayer::rewind(const IndexSnapshot& at)
{
    // Offset, header state and entry count come from the same snapshot and belong together: the
    // log reader has to start with what the headers before the offset said. The reader ends at the
    // indexed size, so lines added to the file later are not played.
    m_file.seek(at.offset);
    m_reader = std::make_unique<LineReader>(m_file, m_index->size);
    m_log = std::make_unique<LogReader>(m_index->format, at.reader, m_index->zone);
    m_position = at.entry;
    m_next.reset();
}

bool Replayer::readAhead()
{
    m_next.reset();
    if (!m_reader)
        return false;
    QByteArrayView line;
    LogEntry entry;
    while (m_reader->next(&line)) {
        // Lines that are not entries still go through m_log, which keeps its header state up to
        // date; sent entries are passed over and not counted in m_position.
        if (m_log->read(line, &entry) != LogReader::Kind::Entry || !entry.received)
            continue;
        // Copied into a QString, as the entry's text is only a view that the next read may
        // overwrite.
        m_next = Pending{entry.utcMicros, entry.routed, QString::fromUtf8(entry.text)};
        return true;
    }
    return false;
}

void Replayer::route(const Pending& entry)
{
    // The time is set before the line, so that whatever handles the line sees its moment. An entry
    // that isn't routed still moves the time on.
    m_link.setReplayTimeMs(entry.micros / 1000);
    if (entry.routed)
        m_link.replayLine(entry.line);
}

bool Replayer::play(double speed)
{
    if (!m_index || m_link.state() != LinkState::Stopped || !std::isfinite(speed) || speed < 0)
        return false;
    stop();
    m_speed = speed;
    if (!activate())
        return false;
    rewind(m_index->snapshots.front());
    m_position = 0;
    readAhead();
    m_currentMicros = m_index->firstMicros;
    // Pacing starts at the first received entry, which is therefore due at once, while the shown
    // time starts at firstMicros, which may be that of an earlier sent line.
    m_startMicros = m_next ? m_next->micros : 0;
    m_clock.start();
    schedule();
    return true;
}

void Replayer::pause()
{
    if (!playing())
        return;
    m_paused = true;
    m_timer.stop();
    // What was played so far is read again from the file; play goes on where it was.
    const qint64 at = m_reader ? m_reader->position() : -1;
    // With no limit in time, the entry count alone ends the read: with 500 entries played,
    // m_position is 500 and stateAt() stops at the entry waiting in m_next. m_paused must be set
    // by now, or hold() would not start its timer. m_log is untouched, as stateAt() uses a reader
    // of its own.
    hold(stateAt(std::numeric_limits<qint64>::max(), m_position).lines);
    if (m_reader)
        m_reader->seek(at);
    Q_EMIT progressed();
}

void Replayer::resume()
{
    if (!m_active || !m_paused || m_ended)
        return;
    m_paused = false;
    hold({});
    // go on from the line that is next, as if it were due now
    m_startMicros = m_next ? m_next->micros : m_startMicros;
    m_clock.start();
    schedule();
}

void Replayer::stop()
{
    m_timer.stop();
    hold({});
    // The index and the file stay, so play() or a seek can start again without a new load.
    if (m_active) {
        m_active = false;
        m_paused = false;
        m_ended = false;
        m_link.setReplaying(false);
    }
}

void Replayer::setSpeed(double speed)
{
    if (!std::isfinite(speed) || speed < 0)
        return;
    m_speed = speed;
    if (playing()) {
        m_startMicros = m_currentMicros;   // from the line played last, at the new pace
        m_clock.start();
        schedule();
    }
}

bool Replayer::seek(double seconds)
{
    if (!m_index || !std::isfinite(seconds))
        return false;
    // The clamp keeps the product at 1e18 at most, which fits in 64 bits. A time beyond the end is
    // allowed and ends the replay in seekToUtc().
    return seekToUtc(m_index->firstMicros + qint64(std::llround(std::clamp(seconds, 0.0, 1e12) * 1e6)));
}

Replayer::State Replayer::stateAt(qint64 t, qint64 maxEntries)
{
    // The last line of each identifier before t (or before entry maxEntries), in the order they
    // came: the snapshot's, then the lines from it on.
    State state;
    QHash<QByteArray, qsizetype> where;
    std::vector<QByteArray> lines;
    const auto keep = [&](QByteArrayView text) {
        QByteArrayView key;
        // Keys decide what replaces what. "T,dev,D,1" is no CAN frame, so its key is "T,dev,D",
        // the text up to the comma after the type, and a later "T,dev,D,0" replaces it.
        if (const std::optional<LineFrame> frame = frameOfLine(text))
            key = frame->key;
        else if (const qsizetype type = text.startsWith("T,") ? text.indexOf(',', 2) : -1; type > 0)
            key = text.first(std::max(text.indexOf(',', type + 1), type));   // another gateway line: by its type
        else
            return;
        const QByteArray k = key.toByteArray();
        const auto it = where.constFind(k);
        // The older line is blanked, not erased, so the indexes in `where` stay valid. Lines of
        // keys A, B, A leave an empty slot, B, A: each key at the place of its last arrival.
        if (it != where.constEnd())
            lines[size_t(*it)].clear();   // it comes again later
        where.insert(k, qsizetype(lines.size()));
        lines.push_back(text.toByteArray());
    };
    const std::vector<IndexSnapshot>& all = m_index->snapshots;
    const IndexSnapshot* snapshot = &m_index->snapshotAt(t);
    // The snapshot was chosen by time only; when the limit is a count it may lie too late, so go
    // back to one at or before that entry. The first snapshot ends the walk.
    while (snapshot != all.data() && snapshot->entry > maxEntries)
        --snapshot;
    for (QByteArrayView rest = snapshot->lines; !rest.isEmpty();) {
        const qsizetype nl = rest.indexOf('\n');
        keep(rest.first(nl < 0 ? rest.size() : nl));
        rest = nl < 0 ? QByteArrayView() : rest.sliced(nl + 1);
    }
    if (m_file.seek(snapshot->offset)) {
        LineReader reader(m_file, m_index->size);
        LogReader log(m_index->format, snapshot->reader, m_index->zone);
        state.entries = snapshot->entry;
        QByteArrayView line;
        LogEntry entry;
        while (reader.next(&line)) {
            if (log.read(line, &entry) != LogReader::Kind::Entry || !entry.received)
                continue;
            // An entry exactly at t is not part of the state but becomes `next`. Offset and reader
            // state are taken after it was read, so the caller goes on with the line behind it and
            // neither repeats nor loses one.
            if (entry.utcMicros >= t || state.entries >= maxEntries) {
                state.next = Pending{entry.utcMicros, entry.routed, QString::fromUtf8(entry.text)};
                state.resumeOffset = reader.position();
                state.reader = log.state();
                break;
            }
            // Entries that aren't routed count too, as they do in step(), so that m_position means
            // the same after a seek as after playing.
            ++state.entries;
            if (entry.routed)
                keep(entry.text);
        }
    }
    for (const QByteArray& text : lines)
        if (!text.isEmpty())
            state.lines.push_back(QString::fromUtf8(text));
    return state;
}

void Replayer::hold(std::vector<QString> lines)
{
    m_held = std::move(lines);
    // Looks at m_paused and m_ended, so callers set these first; an empty list stops the timer.
    if (m_paused && !m_ended && !m_held.empty())
        m_holdTimer.start();
    else
        m_holdTimer.stop();
}

void Replayer::showHeld()
{
    if (!m_active || !m_paused || m_ended) {
        m_holdTimer.stop();
        return;
    }
    m_link.setReplayTimeMs(m_currentMicros / 1000);
    for (const QString& line : m_held)
        m_link.routeHeldLine(line);
}

bool Replayer::seekToUtc(qint64 t)
{
    // Taken before the flags change. A replay that had ended counts as not playing, so a seek back
    // from the end leaves it paused.
    const bool wasPlaying = playing();
    if (!m_active) {
        if (!activate())
            return false;
        m_paused = true;
    } else if (!m_index) {
        return false;
    }
    m_timer.stop();
    m_ended = false;
    if (!wasPlaying)
        m_paused = true;

    State state = stateAt(t, std::numeric_limits<qint64>::max());
    m_position = state.entries;
    m_next = std::move(state.next);
    if (m_next) {
        // stateAt() has already read the entry in m_next, so reading resumes behind it.
        m_file.seek(state.resumeOffset);
        m_reader = std::make_unique<LineReader>(m_file, m_index->size);
        m_log = std::make_unique<LogReader>(m_index->format, state.reader, m_index->zone);
    } else {
        m_reader.reset();
    }
    m_currentMicros = std::clamp(t, m_index->firstMicros, m_index->lastMicros);
    m_link.setReplayTimeMs(m_currentMicros / 1000);
    m_link.values().markStale();   // what the windows show is of another moment until the snapshot sets it
    for (const QString& text : state.lines) {
        m_link.replayLine(text);
        if (!m_active)
            return true;   // a window stopped the replay
    }
    // Nothing is left at or after t: the state at the end has been shown, and the replay ends as
    // it does in schedule().
    if (!m_next) {
        m_ended = true;
        m_paused = false;
        hold({});
        Q_EMIT progressed();
        Q_EMIT finished();
        return true;
    }
    hold(m_paused ? std::move(state.lines) : std::vector<QString>{});
    if (!m_paused) {
        // The clock starts at the time sought, not at the next line, so the gap between them is
        // kept: a seek to 10.0 s with the next line at 10.3 s waits 300 ms at speed 1.
        m_startMicros = m_currentMicros;
        m_clock.start();
        schedule();
    }
    Q_EMIT progressed();
    return true;
}

QString Replayer::dateUnreadText(UiLanguage language)
{
    return tr2(language, QStringLiteral("date not read: times count from 0"), QStringLiteral("日期未读出：时间从 0 算起"));
}

double Replayer::durationSeconds() const { return m_index ? m_index->durationSeconds() : 0; }

double Replayer::elapsedSeconds() const
{
    if (!m_index)
        return 0;
    return double(m_currentMicros - m_index->firstMicros) / 1e6;
}

void Replayer::schedule()
{
    if (!m_next) {
        // The windows keep showing the end of the recording until the replay is stopped.
        m_timer.stop();
        m_ended = true;
        Q_EMIT progressed();
        Q_EMIT finished();
        return;
    }
    if (m_speed == 0) {
        m_timer.start(0);
        return;
    }
    const double dueMs = double(m_next->micros - m_startMicros) / 1000.0 / m_speed;
    const double waitMs = dueMs - double(m_clock.nsecsElapsed()) / 1e6;
    // The cap keeps the value within an int. A shot that comes early, through the cap or the
    // cut-off fraction of a millisecond, does no harm: step() finds nothing due and schedules
    // again.
    m_timer.start(waitMs <= 0 ? 0 : int(std::min(waitMs, 2e9)));
}

void Replayer::step()
{
    if (!m_active || m_paused)
        return;
    // Everything that is due (or a slice, at full speed) goes now.
    const double nowMs = double(m_clock.nsecsElapsed()) / 1e6;
    int count = 0;
    while (m_next && count < kSliceLines) {
        if (m_speed > 0 && double(m_next->micros - m_startMicros) / 1000.0 / m_speed > nowMs)
            break;
        const Pending entry = std::move(*m_next);
        // A stamp earlier than the one before doesn't turn the shown time back.
        m_currentMicros = std::max(m_currentMicros, entry.micros);
        ++m_position;
        // Position and m_next are brought up to date before the line is routed, so code called
        // from route() finds them consistent.
        readAhead();
        route(entry);
        ++count;
        if (!m_active)
            return;   // a window stopped the replay
    }
    Q_EMIT progressed();
    schedule();
}

std::optional<qint64> Replayer::timeOf(const QString& text, qint64 startMicros)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (ok) {
        // A time no 64-bit count of microseconds holds is outside any recording.
        const double micros = std::round(seconds * 1e6);
        qint64 t = 0;
        if (!std::isfinite(micros) || micros < 0 || micros >= 0x1p63
            || __builtin_add_overflow(startMicros, qint64(micros), &t))
            return std::nullopt;
        return t;
    }
    // a recording's own stamp, the fraction to the microsecond or left out
    QString stamp = text.trimmed();
    if (stamp.endsWith(u'Z'))
        stamp.chop(1);
    // 19 characters are a stamp without a fraction, "2026-12-22T10:44:29". A shorter fraction is
    // filled up to 26 characters below: "29.5" becomes "29.500000".
    if (stamp.size() == 19)
        stamp += QStringLiteral(".000000");
    while (stamp.size() > 19 && stamp.size() < 26 && stamp.at(19) == u'.')
        stamp += u'0';
    LogReader reader(LogFormat::Recording);
    LogEntry entry;
    // The stamp is put into a minimal received line, so the recording's own reader checks and
    // converts it, and what it refuses gives no time.
    const QByteArray line = stamp.toLatin1() + "Z RX T";
    if (reader.read(line, &entry) != LogReader::Kind::Entry)
        return std::nullopt;
    return entry.utcMicros;
}

} // namespace bms

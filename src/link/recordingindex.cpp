/*
 * Reads a log once from start to end and builds an in-memory index, so that a replay can jump to a
 * time without reading everything before it. The format is detected first, then each line goes
 * through a LogReader, and the entries it yields go in file order to a Builder. The Builder keeps
 * the newest text per identifier and turns it into periodic snapshots, along with markers for
 * silences, logins and changed fault or warning bits. A seek picks the last snapshot at or before
 * the wanted time. Failures come back in the index's error text, with no file attached.
 */
#include "recordingindex.h"

#include "bmsindicators.h"
#include "filetarget.h"
#include "linereader.h"
#include "recording.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

namespace bms {

namespace {

constexpr qint64 kProgressBytes = 4 << 20;
constexpr int kDetectLines = 1000;   // a file whose first thousand lines are of no format is none

QByteArrayView field(QByteArrayView text, int n) { return commaField(text, n); }

} // namespace

// Moves the device's position, so a caller must seek back before reading the content. The first
// line that fits a format decides; blank lines do not count towards the limit, so a log with a
// long empty head is still recognised.
std::optional<LogFormat> detectLogFormat(QIODevice& device, qint64 size)
{
    if (!device.seek(0))
        return std::nullopt;
    LineReader reader(device, size);
    QByteArrayView line;
    for (int n = 0; n < kDetectLines && reader.next(&line);)
        if (!line.trimmed().isEmpty()) {
            if (const std::optional<LogFormat> f = logFormatOfLine(line))
                return f;
            ++n;
        }
    return std::nullopt;
}

namespace {

// The newest text of one identifier, with a sequence number telling how recently it was received.
struct Slot {
    qint64 seq = 0;
    std::string text;
};

class Builder {
public:
    explicit Builder(RecordingIndex& index) : m_index(index) {}

    // `offset` and `before` must both belong to the point just ahead of this entry: a reader
    // resumed from a snapshot reads this same line again, with the state it had then.
    void entry(const LogEntry& e, qint64 offset, const LogReader::State& before)
    {
        RecordingIndex& x = m_index;
        // The first entry of either direction creates a snapshot without lines, so
        // `snapshots.back()` further down has an element to refer to.
        if (x.entries + x.sentEntries == 0) {
            x.dateUnread = x.format == LogFormat::Asc && !before.dated;
            x.firstMicros = x.lastMicros = e.utcMicros;
            x.snapshots.push_back(IndexSnapshot{offset, e.utcMicros, 0, before, {}});
        } else if (e.utcMicros - m_lastLineMicros >= RecordingIndex::kSilenceMicros) {
            // The marker carries the time of the last line before the gap, where the silence
            // began.
            mark(TimelineMarker::Kind::Silence, m_lastLineMicros, 0);
        }
        m_lastLineMicros = e.utcMicros;
        x.lastMicros = std::max(x.lastMicros, e.utcMicros);
        // Sent lines count for silences and the time range, but not for snapshots or the received
        // count that snapshots store.
        if (!e.received) {
            ++x.sentEntries;
            return;
        }
        // A snapshot holds a line per identifier: taken no more often than every four lines per
        // identifier, the snapshots hold at most a quarter of the lines.
        const qint64 since = x.entries - x.snapshots.back().entry;
        const qint64 least = std::max<qint64>(RecordingIndex::kSnapshotMinEntries, 4 * qint64(m_last.size()));
        // Once enough lines have passed, either elapsed time or the line count triggers, so a log
        // whose clock stands still gets snapshots too. The time is never set below the previous
        // snapshot's, because snapshotAt searches a sorted list. The snapshot comes before this
        // entry is counted or kept, so it holds only what preceded it.
        if (since >= least
            && (e.utcMicros - x.snapshots.back().utcMicros >= RecordingIndex::kSnapshotMicros || since >= RecordingIndex::kSnapshotMaxEntries))
            snapshot(offset, std::max(e.utcMicros, x.snapshots.back().utcMicros), before);
        ++x.entries;
        if (!e.routed)
            return;
        if (const std::optional<LineFrame> frame = frameOfLine(e.text)) {
            keep(*frame, e.text);
            if (const std::optional<BmsIndicators> bits = bmsIndicators(frame->id, frame->word1))
                edges(*bits, e.utcMicros);
        } else if (const std::optional<bool> login = loginOfLine(e.text)) {
            mark(*login ? TimelineMarker::Kind::Login : TimelineMarker::Kind::LoginRefused, e.utcMicros, 0);
        }
    }

private:
    void keep(const LineFrame& frame, QByteArrayView text)
    {
        m_key.assign(frame.key.data(), size_t(frame.key.size()));
        auto it = m_last.find(m_key);
        if (it == m_last.end()) {
            // At the limit, known identifiers go on being updated and new ones are refused. The
            // counter grows with every refused line, so one identifier can add to it many times.
            if (m_last.size() >= size_t(RecordingIndex::kMaxIdentifiers)) {
                ++m_index.droppedIdentifiers;
                return;
            }
            it = m_last.emplace(m_key, Slot{}).first;
        }
        it->second.seq = ++m_seq;
        it->second.text.assign(text.data(), size_t(text.size()));
    }

    // Compares with the previous indicators, so a bit that stays set gives no new marker. With
    // faults going from 0011 to 0101, 0100 is marked as raised and 0010 as cleared.
    void edges(BmsIndicators now, qint64 micros)
    {
        using K = TimelineMarker::Kind;
        if (const quint8 up = now.faults & ~m_bits.faults)
            mark(K::FaultRaised, micros, up);
        if (const quint8 down = m_bits.faults & ~now.faults)
            mark(K::FaultCleared, micros, down);
        if (const quint8 up = now.warnings & ~m_bits.warnings)
            mark(K::WarningRaised, micros, up);
        if (const quint8 down = m_bits.warnings & ~now.warnings)
            mark(K::WarningCleared, micros, down);
        m_bits = now;
    }

    void mark(TimelineMarker::Kind kind, qint64 micros, quint8 bits)
    {
        // The earliest markers are kept; later ones are only counted.
        if (m_index.markers.size() >= RecordingIndex::kMaxMarkers) {
            ++m_index.droppedMarkers;
            return;
        }
        m_index.markers.push_back(TimelineMarker{kind, micros, bits});
    }

    void snapshot(qint64 offset, qint64 micros, const LogReader::State& before)
    {
        std::vector<const Slot*> order;
        order.reserve(m_last.size());
        for (const auto& [key, slot] : m_last)
            order.push_back(&slot);
        // The map has no useful order, so the lines are sorted by last reception, oldest first.
        std::sort(order.begin(), order.end(), [](const Slot* a, const Slot* b) { return a->seq < b->seq; });
        IndexSnapshot s{offset, micros, m_index.entries, before, {}};
        qsizetype bytes = 0;
        for (const Slot* slot : order)
            bytes += qsizetype(slot->text.size()) + 1;
        s.lines.reserve(bytes);
        for (const Slot* slot : order) {
            s.lines.append(slot->text.data(), qsizetype(slot->text.size()));
            s.lines.append('\n');
        }
        m_snapshotBytes += s.lines.size();
        m_index.snapshots.push_back(std::move(s));
        if (m_snapshotBytes > RecordingIndex::kSnapshotBytes)
            thin();
    }

    // Every other snapshot goes (the first stays): seeks read further, memory stays bounded.
    void thin()
    {
        // Five snapshots 0 to 4 become 0, 2, 4. With an even number the newest goes too, and the
        // next distance in entry() is then measured from an older one.
        std::vector<IndexSnapshot>& all = m_index.snapshots;
        size_t kept = 0;
        m_snapshotBytes = 0;
        for (size_t k = 0; k < all.size(); k += 2) {
            m_snapshotBytes += all[k].lines.size();
            all[kept++] = std::move(all[k]);
        }
        all.resize(kept);
    }

    RecordingIndex& m_index;
    std::unordered_map<std::string, Slot> m_last;
    std::string m_key;
    qint64 m_seq = 0;
    qint64 m_lastLineMicros = 0;
    // Line text held by the snapshots now in the list, without their fixed-size parts.
    qsizetype m_snapshotBytes = 0;
    BmsIndicators m_bits;
};

} // namespace

IndexedFile::~IndexedFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

// With snapshots at 10, 20 and 30, time 20 gives the second and time 29 too; time 5 gives the
// first. The reference points into the vector, so it is valid only while the snapshots stay
// unchanged.
const IndexSnapshot& RecordingIndex::snapshotAt(qint64 utcMicros) const
{
    static const IndexSnapshot none;
    if (snapshots.empty())
        return none;
    auto it = std::upper_bound(snapshots.begin(), snapshots.end(), utcMicros,
                               [](qint64 t, const IndexSnapshot& s) { return t < s.utcMicros; });
    return it == snapshots.begin() ? snapshots.front() : *(it - 1);
}

qsizetype RecordingIndex::bytes() const
{
    // Capacities rather than sizes, since reserved memory is occupied as well.
    qsizetype n = qsizetype(sizeof *this) + qsizetype(markers.capacity() * sizeof(TimelineMarker))
                  + qsizetype(snapshots.capacity() * sizeof(IndexSnapshot));
    for (const IndexSnapshot& s : snapshots)
        n += s.lines.capacity();
    return n;
}

std::optional<LineFrame> frameOfLine(QByteArrayView text)
{
    if (text.startsWith("CAN ")) {
        const qsizetype hash = text.indexOf('#');
        // "CAN " takes four characters, so the '#' stands at 7 after a 3-digit identifier and at
        // 12 after an 8-digit one.
        if (hash != 7 && hash != 12)
            return std::nullopt;
        const qint64 id = hexNumber(text.sliced(4, hash - 4));
        if (id < 0)
            return std::nullopt;
        QByteArrayView data = text.sliced(hash + 1);
        // CAN FD has a second '#' and a flags digit before the data: "CAN 123##1AABB" leaves
        // "AABB".
        if (data.startsWith('#'))
            data = data.sliced(std::min<qsizetype>(2, data.size()));
        // The key keeps the "CAN " prefix and the digits as written, so standard 123, extended
        // 00000123 and a gateway line's identifier stay separate entries. Eight hex digits are the
        // first four data bytes.
        return LineFrame{text.first(hash), quint32(id), data.first(std::min<qsizetype>(8, data.size()))};
    }
    if (!text.startsWith("T,") || field(text, 3) != "7")
        return std::nullopt;
    const QByteArrayView id = field(text, 4);
    const qint64 value = hexNumber(id);
    if (value < 0)
        return std::nullopt;
    return LineFrame{id, quint32(value), field(text, 5)};
}

std::optional<bool> loginOfLine(QByteArrayView text)
{
    if (!text.startsWith("T,") || field(text, 3) != "D")
        return std::nullopt;
    const QByteArrayView result = field(text, 4);
    if (result == "1")
        return true;
    if (result == "0")
        return false;
    return std::nullopt;
}

RecordingIndex buildRecordingIndex(const QString& path, const std::function<void(double)>& progress,
                                   const std::atomic<bool>* cancel, const LogTimeZone& zone)
{
    RecordingIndex index;
    index.path = path;
    index.zone = zone;
    if (const QString problem = fileSourceProblem(path); !problem.isEmpty()) {
        index.error = QStringLiteral("%1: %2").arg(path, problem);
        return index;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        index.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return index;
    }
    // What is there now; a recording still being written goes on growing behind the index.
    index.size = file.size();
    const std::optional<LogFormat> format = detectLogFormat(file, index.size);
    if (!format) {
        index.error = noRecordLinesError(path);
        return index;
    }
    index.format = *format;
    file.seek(0);
    LineReader reader(file, index.size);
    LogReader log(index.format, {}, zone);
    Builder builder(index);
    QByteArrayView line;
    qint64 offset = 0;
    qint64 nextProgress = kProgressBytes;
    LogEntry entry;
    while (reader.next(&line, &offset)) {
        // Copied before read(), which may change the state.
        const LogReader::State before = log.state();
        switch (log.read(line, &entry)) {
        case LogReader::Kind::Entry: builder.entry(entry, offset, before); break;
        case LogReader::Kind::Header: break;
        case LogReader::Kind::Skipped: ++index.skipped; break;
        }
        // Cancelling and progress are looked at once per block, so a file smaller than one block
        // is read to its end regardless of the flag.
        if (offset >= nextProgress) {
            nextProgress = offset + kProgressBytes;
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                index.error = QStringLiteral("%1: reading was cancelled").arg(path);
                return index;
            }
            if (progress)
                progress(index.size > 0 ? double(offset) / double(index.size) : 1.0);
        }
    }
    index.overlong = reader.overlong();
    index.skipped += index.overlong;
    index.size = reader.position();
    // A log without entries still gets one default snapshot, so the list is not empty after a
    // successful build.
    if (index.snapshots.empty())
        index.snapshots.push_back(IndexSnapshot{});
    // The replay reads on from this very file; its own descriptor, as `file` closes with this scope.
    const int kept = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    if (kept < 0) {
        index.error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return index;
    }
    // Shared ownership: the descriptor is closed when the last holder of the index's file lets go.
    index.file = std::make_shared<const IndexedFile>(kept);
    if (progress)
        progress(1.0);
    return index;
}

} // namespace bms

// The index of a recording or CAN log that makes it a timeline: built in one pass over the file,
// read in chunks, it keeps what a seek and the timeline bar need and nothing of the lines
// themselves, so its size depends on the recording's length in time and its identifiers, not on
// its lines:
//  - snapshots: every couple of seconds of recording (or every so many lines), where the file
//    is and the last line of every identifier received before it, so that the state at any time
//    is the nearest snapshot and the lines from it on;
//  - markers: the BMS's fault and warning edges, logins (and refused ones) and silences (no line
//    for kSilenceMicros: a recording holds no line for a lost link, so a lost link shows as one).
#pragma once

#include "canlogformats.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bms {

struct TimelineMarker {
    enum class Kind { FaultRaised, FaultCleared, WarningRaised, WarningCleared, Login, LoginRefused, Silence };
    Kind kind;
    qint64 utcMicros;
    quint8 bits = 0;   // the fault or warning bits that rose or fell
};

struct IndexSnapshot {
    qint64 offset = 0;        // the first line after the snapshot
    qint64 utcMicros = 0;     // time of that line
    qint64 entry = 0;         // received entries before it
    LogReader::State reader;  // what the headers before it said
    QByteArray lines;         // the last line of each identifier before it, in order, '\n' after each
};

// The file an index was read from, held open: a replay reads this file even after its name was
// removed or given to another file.
class IndexedFile {
public:
    explicit IndexedFile(int descriptor) : m_descriptor(descriptor) {}
    ~IndexedFile();
    IndexedFile(const IndexedFile&) = delete;
    IndexedFile& operator=(const IndexedFile&) = delete;
    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor;
};

struct RecordingIndex {
    static constexpr qint64 kSnapshotMicros = 2000000;
    static constexpr qint64 kSnapshotMinEntries = 1024;
    static constexpr qint64 kSnapshotMaxEntries = 4 * 4096;   // a seek reads at most this many lines
    static constexpr qsizetype kSnapshotBytes = 128 << 20;   // all snapshots; beyond, every other goes
    static constexpr int kMaxIdentifiers = 4096;             // kept per snapshot
    static constexpr size_t kMaxMarkers = 100000;
    static constexpr qint64 kSilenceMicros = 10000000;

    QString path;
    QString error;            // empty when the index is good
    LogFormat format = LogFormat::Recording;
    LogTimeZone zone;         // an ASC log's times were read in it
    bool dateUnread = false;  // an ASC log with no date that could be read: its times count from 0
    qint64 size = 0;          // bytes indexed (the file may grow while it is read: the rest is not)
    qint64 firstMicros = 0;   // of the first entry (sent or received)
    qint64 lastMicros = 0;    // the latest time of any entry
    qint64 entries = 0;       // received entries: what a replay plays
    qint64 sentEntries = 0;
    quint64 skipped = 0;      // lines of no format (the overlong ones included)
    quint64 overlong = 0;     // lines longer than LineReader::kMaxLine
    quint64 droppedIdentifiers = 0;   // lines of identifiers beyond the first kMaxIdentifiers
    quint64 droppedMarkers = 0;
    std::vector<IndexSnapshot> snapshots;   // in time order, the first at the start
    std::vector<TimelineMarker> markers;    // in time order
    std::shared_ptr<const IndexedFile> file;   // the file as it was opened (ok() only)

    bool ok() const { return error.isEmpty(); }
    double durationSeconds() const { return double(lastMicros - firstMicros) / 1e6; }
    // The last snapshot at or before `utcMicros` (the first one when none is).
    const IndexSnapshot& snapshotAt(qint64 utcMicros) const;
    // The memory the index holds, roughly.
    qsizetype bytes() const;
};

// Reads `path` once; a path that is no regular file (a pipe, a device, a folder) is refused before
// it is opened, as opening or reading one would wait for a writer. `progress` gets the fraction read now and then (from the thread that builds);
// `cancel` ends the build early with an error.
// An ASC log's times are read in `zone`.
RecordingIndex buildRecordingIndex(const QString& path, const std::function<void(double)>& progress = {},
                                   const std::atomic<bool>* cancel = nullptr, const LogTimeZone& zone = {});

// The format of the file `device` holds, told by its first lines of any format (of the first
// thousand that are not blank), read from the start up to `size`; nothing when none is.
std::optional<LogFormat> detectLogFormat(QIODevice& device, qint64 size);

// The identifier of a received line, for "the last line of each identifier": the identifier
// field of a gateway CAN line ("T,dev,7,ID,W1,W2,"), "CAN ID" of a CAN adapter frame; nothing
// for any other line. With `id` and `word1`: the identifier's value and the first word (8 hex
// digits of a gateway line, the first bytes of a frame as hex digits).
struct LineFrame {
    QByteArrayView key;
    quint32 id = 0;
    QByteArrayView word1;
};
std::optional<LineFrame> frameOfLine(QByteArrayView text);

// A gateway login answer ("T,dev,D,1" / "...,D,0"): true logged in, false refused.
std::optional<bool> loginOfLine(QByteArrayView text);

} // namespace bms

// Recording what the link carried: one file line per received or sent line, with its UTC time
// to the microsecond, its direction and the line as it went (password groups masked as in the
// console); a frame on a CAN adapter as "CAN " and the frame in candump notation, so that its
// format, length and bytes are kept. The lines are gathered in memory and written in blocks from a timer, so a flood
// costs a few formatted bytes per line; a file that cannot be written stops the recording and
// says why, and the link goes on. Recordings can be read back (for replay) and their CAN frames
// exported as a candump log.
#pragma once

#include "canlogformats.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class QCanBusFrame;

namespace bms {

// Field `n` (1-based) of a comma-separated line of a recording; nothing beyond its last field.
QByteArrayView commaField(QByteArrayView text, int n);

// The tap a Link calls for every line it receives (as framed) and sends (as it left).
class LineTap {
public:
    virtual ~LineTap() = default;
    virtual void received(const QString& line) = 0;
    virtual void sent(const QString& line) = 0;
};

struct RecordLine {
    qint64 utcMicros = 0;   // since the epoch
    bool received = true;
    QString line;
};

// "2026-12-22T10:44:29.123456Z RX T,05F5E100,7,..." (no line end).
QByteArray formatRecordLine(qint64 utcMicros, bool received, const QString& line);
// The line of a recording, or nothing when the text is not one.
std::optional<RecordLine> parseRecordLine(QStringView text);
qint64 utcMicrosNow();

// A frame of a CAN adapter as a recording holds it: "CAN 123#0102", "CAN 09A10001#430C0000...".
QString canRecordText(const QCanBusFrame& frame);
// The frame of such a recorded line, or nothing (a gateway line, or no frame after "CAN ").
std::optional<QCanBusFrame> canFrameOfRecord(QStringView line);

// Why `path` takes no recording, or empty when it does. A recording is written in place, so a
// regular file or a new name only: opening a pipe for writing waits for a reader, and a device
// takes no recording.
QString recordingTargetProblem(const QString& path);

class Recorder : public QObject, public LineTap {
    Q_OBJECT
public:
    static constexpr int kFlushMs = 200;
    static constexpr qsizetype kFlushBytes = 1 << 20;

    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override;

    // Opens (truncates) the file; false with a reason when it cannot (recordingTargetProblem
    // first, so that nothing but a regular file is opened).
    bool start(const QString& path, QString* error = nullptr);
    void stop();
    bool recording() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    quint64 lines() const { return m_lines; }
    quint64 receivedLines() const { return m_received; }

    void received(const QString& line) override { add(true, line); }
    void sent(const QString& line) override { add(false, line); }
    // Writes what is gathered; false (and the recording stopped) when the file refuses it.
    bool flush();

Q_SIGNALS:
    // The recording stopped because the file could not be written.
    void failed(const QString& message);

private:
    void add(bool received, const QString& line);
    QFile m_file;
    QByteArray m_buffer;
    QTimer m_flush;
    quint64 m_lines = 0;
    quint64 m_received = 0;
};

struct CandumpResult {
    int frames = 0;      // written
    int skipped = 0;     // lines of no format, or that carry no CAN frame
    int wideIds = 0;     // of those, frames whose identifier no CAN bus carries (above 29 bits)
    QString error;       // empty when it worked
    bool dateUnread = false;   // an ASC log without a date that could be read: times from 0
};
// Writes the CAN frames of log `in` (a recording, a candump log or an ASC log, whose times are
// read in `zone`) to `out` as a candump log, one frame a line: "(seconds.micro) can0 ID#DATA R"
// (T for a sent frame). A frame keeps its form (a standard identifier as 3 digits, its own
// length, CAN FD, remote and error frames); a gateway line (sent type 6/S6, received type 7) is
// an extended frame of word 1 then word 2. A file with no line of any log format is an error,
// and no output is written.
CandumpResult exportCandump(const QString& in, const QString& out, const LogTimeZone& zone = {},
                            const QString& interface = QStringLiteral("can0"));
// The same frames as an ASC text log, as log2asc writes one: a "date" header of the earliest
// frame's time in `zone`'s wall clock (so that no offset is negative), then
// "   0.123456 1  9A10001x        Rx   d 8 00 ..." (an extended identifier with its "x", the
// direction Rx or Tx, a remote frame "r N", an error frame "ErrorFrame", a CAN FD frame as a
// CANFD line with the fields after its data), "End TriggerBlock" at the end.
CandumpResult exportAsc(const QString& in, const QString& out, const LogTimeZone& zone = {});
// "N CAN frames written, M lines skipped" (": K identifiers wider than 29 bits" when there were).
QString candumpSummary(const CandumpResult& result);
// Why a file with no recording line cannot be exported or replayed.
QString noRecordLinesError(const QString& path);

} // namespace bms

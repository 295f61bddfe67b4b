#include "recording.h"

#include "cantransport.h"
#include "linereader.h"
#include "codec.h"
#include "filetarget.h"
#include "messageline.h"
#include "recordingindex.h"

#include <QCanBusFrame>
#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <cstring>

namespace bms {

// Field `n` (1-based) of a comma-separated line; nothing beyond its last field.
QByteArrayView commaField(QByteArrayView text, int n)
{
    qsizetype start = 0;
    for (int k = 1; k < n; ++k) {
        const qsizetype comma = text.indexOf(',', start);
        if (comma < 0)
            return {};
        start = comma + 1;
    }
    const qsizetype end = text.indexOf(',', start);
    return text.sliced(start, (end < 0 ? text.size() : end) - start);
}

namespace {

// "2026-12-22T10:44:29" of a whole second, kept while the second lasts (a flood formats the
// same second tens of thousands of times).
const QByteArray& secondText(qint64 seconds)
{
    // One cache serves all callers, and the returned reference follows it: the next call with
    // another second changes the text behind it. formatRecordLine therefore copies it before
    // appending.
    static qint64 cached = -1;
    static QByteArray text;
    if (seconds != cached) {
        cached = seconds;
        text = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
    }
    return text;
}

} // namespace

qint64 utcMicrosNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QByteArray formatRecordLine(qint64 utcMicros, bool received, const QString& line)
{
    // Rounds down for times before 1970 too, so that the fraction never gets a sign: -1500000
    // gives second -2 and 500000 micros, where plain division would give -1 and -500000.
    const qint64 seconds = utcMicros >= 0 ? utcMicros / 1000000 : (utcMicros - 999999) / 1000000;
    const qint64 micros = utcMicros - seconds * 1000000;
    QByteArray out = secondText(seconds);
    // Point, six digits, "Z" and the terminator take 9 of the 10 bytes.
    char fraction[10];
    std::snprintf(fraction, sizeof fraction, ".%06lldZ", static_cast<long long>(micros));
    out += fraction;
    out += received ? " RX " : " TX ";
    QString text = maskPasswordGroups(line);
    // A line end carried along from the link would split one record over two file lines, as add()
    // appends its own.
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    out += text.toUtf8();
    return out;
}

std::optional<RecordLine> parseRecordLine(QStringView text)
{
    // 2026-12-22T10:44:29.123456Z RX ...
    constexpr int kStamp = 27;
    // The length is checked first because the fixed positions are read unguarded: 19 characters to
    // the second, the point, six digits, "Z", a space, two letters of direction and a space make
    // 31, the shortest text accepted.
    if (text.size() < kStamp + 4 || text.at(19) != u'.' || text.at(26) != u'Z' || text.at(27) != u' ')
        return std::nullopt;
    const QDateTime second = QDateTime::fromString(text.first(19).toString(), Qt::ISODate);
    bool ok = false;
    const qint64 micros = text.mid(20, 6).toLongLong(&ok);
    // toLongLong takes a sign, so "-00001" in the six places would parse as -1; the range check
    // refuses it.
    if (!second.isValid() || !ok || micros < 0)
        return std::nullopt;
    const QStringView direction = text.mid(28, 2);
    if ((direction != u"RX" && direction != u"TX") || (text.size() > 30 && text.at(30) != u' '))
        return std::nullopt;
    RecordLine r;
    // Text without an offset parses as local time. setTimeSpec keeps the date and time fields and
    // changes only what they mean, so nothing is shifted by the local offset.
    QDateTime utc = second;
    utc.setTimeSpec(Qt::UTC);   // the fields are UTC
    r.utcMicros = utc.toSecsSinceEpoch() * 1000000 + micros;
    r.received = direction == u"RX";
    r.line = text.size() > 31 ? text.mid(31).toString() : QString();
    return r;
}

namespace {
// Shared by the writer and the reader below; frameOfLine in the index tests for the same four
// characters and counts positions from them.
constexpr QLatin1StringView kCanRecordPrefix{"CAN "};
}

QString canRecordText(const QCanBusFrame& frame) { return kCanRecordPrefix + canFrameText(frame); }

std::optional<QCanBusFrame> canFrameOfRecord(QStringView line)
{
    if (!line.startsWith(kCanRecordPrefix))
        return std::nullopt;
    return parseCanFrameText(line.sliced(kCanRecordPrefix.size()));
}

QString recordingTargetProblem(const QString& path)
{
    return fileTargetProblem(path, QFileInfo(path).isFile() ? FileTarget::Written : FileTarget::Replaced);
}

Recorder::Recorder(QObject* parent) : QObject(parent)
{
    // Only the interval is set here; the timer runs between start() and stop() or a failed write.
    m_flush.setInterval(kFlushMs);
    connect(&m_flush, &QTimer::timeout, this, [this] { flush(); });
}

// Writes what is still in the buffer before the file goes.
Recorder::~Recorder() { stop(); }

bool Recorder::start(const QString& path, QString* error)
{
    stop();
    if (const QString problem = recordingTargetProblem(path); !problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    m_file.setFileName(path);
    // unbuffered: the lines are gathered in blocks here already
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    m_lines = 0;
    m_received = 0;
    m_buffer.clear();
    m_buffer.reserve(kFlushBytes + 4096);
    m_flush.start();
    return true;
}

void Recorder::stop()
{
    if (!m_file.isOpen())
        return;
    // Must come before the close, or the lines since the last tick would be lost. If this write
    // fails, flush() has already closed the file and reported it, and the two calls below change
    // nothing.
    flush();
    m_flush.stop();
    m_file.close();
}

void Recorder::add(bool received, const QString& line)
{
    // Lines that arrive while nothing is recorded are dropped and not counted.
    if (!m_file.isOpen())
        return;
    m_buffer += formatRecordLine(utcMicrosNow(), received, line);
    m_buffer += '\n';
    // Counts lines gathered, which may be ahead of what the file holds until the next flush.
    ++m_lines;
    m_received += received;
    // Bounds the memory a flood can take between two timer ticks to about 1 MiB.
    if (m_buffer.size() >= kFlushBytes)
        flush();
}

bool Recorder::flush()
{
    if (!m_file.isOpen() || m_buffer.isEmpty())
        return m_file.isOpen();
    qint64 written = m_file.write(m_buffer);
    if (written > 0 && written < m_buffer.size()) {
        // A short write (the disk filled up) sets no error: the rest once more, for the reason.
        const qint64 more = m_file.write(m_buffer.constData() + written, m_buffer.size() - written);
        written += std::max<qint64>(more, 0);
    }
    const bool ok = written == m_buffer.size() && m_file.flush();
    m_buffer.clear();
    if (!ok) {
        const QString reason = m_file.errorString();
        const QString name = m_file.fileName();
        m_flush.stop();
        m_file.close();
        Q_EMIT failed(QStringLiteral("Recording stopped: %1 could not be written (%2)").arg(name, reason));
    }
    return ok;
}

QString noRecordLinesError(const QString& path) { return QStringLiteral("%1 holds no recording lines").arg(path); }

QString candumpSummary(const CandumpResult& r)
{
    QString text = QStringLiteral("%1 CAN frames written, %2 lines skipped").arg(r.frames).arg(r.skipped);
    if (r.wideIds > 0)
        text += QStringLiteral(": %1 identifiers wider than 29 bits").arg(r.wideIds);
    if (r.dateUnread)
        text += QStringLiteral("; date not read: times count from 0");
    return text;
}

namespace {

// A frame of a log as the exports write it: a data frame (classic or CAN FD), a remote frame or
// an error frame (kept in candump's notation, as no other field of it is known). The exports
// read millions of them: a frame is plain bytes, read and written without a string or a
// QCanBusFrame in between.
struct LogFrame {
    enum class Kind { Data, Remote, Error };
    Kind kind = Kind::Data;
    qint64 utcMicros = 0;
    bool received = true;
    quint32 id = 0;
    bool extended = false;
    bool fd = false, brs = false, esi = false;   // Data
    int length = 0;                              // Data: bytes in `bytes`
    quint8 bytes[64] = {};                       // Data
    int remoteLength = 0;                        // Remote: the length it asks for
    QByteArrayView errorText;                    // Error: "20000080#0000000000000000"; valid until the next line
    QByteArray errorCopy;                        // the same, where it had to be converted
};

enum class Frame { Written, Skipped, Wide };

int hexOf(char c) { return hexDigitValue(c); }

// The value of 1 to `maxDigits` hex digits, or -1.
qint64 hexOfView(QByteArrayView v, qsizetype maxDigits)
{
    if (v.isEmpty() || v.size() > maxDigits)
        return -1;
    qint64 n = 0;
    for (char c : v) {
        const int d = hexOf(c);
        if (d < 0)
            return -1;
        n = n * 16 + d;
    }
    return n;
}

constexpr bool fdLength(int n) { return n <= 8 || n == 12 || n == 16 || n == 20 || n == 24 || n == 32 || n == 48 || n == 64; }

// A data frame in candump notation ("123#0102", "09A10001##3001122"), as parseCanFrameText
// takes one; false for any text that is not exactly one.
bool dataFrameOfText(QByteArrayView text, LogFrame* out)
{
    const qsizetype hash = text.indexOf('#');
    if (hash != 3 && hash != 8)
        return false;
    const bool extended = hash == 8;
    const qint64 id = hexOfView(text.first(hash), hash);
    if (id < 0 || id > (extended ? 0x1FFFFFFF : 0x7FF))
        return false;
    QByteArrayView rest = text.sliced(hash + 1);
    const bool fd = rest.startsWith('#');
    int flags = 0;
    if (fd) {
        flags = rest.size() >= 2 ? hexOf(rest[1]) : -1;
        if (flags < 0 || flags > 3)
            return false;
        rest = rest.sliced(2);
    }
    const qsizetype bytes = rest.size() / 2;
    if (rest.size() % 2 || bytes > (fd ? 64 : 8) || (fd && !fdLength(int(bytes))))
        return false;
    for (qsizetype i = 0; i < bytes; ++i) {
        const int high = hexOf(rest[2 * i]), low = hexOf(rest[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out->bytes[i] = quint8(high * 16 + low);
    }
    out->kind = LogFrame::Kind::Data;
    out->id = quint32(id);
    out->extended = extended;
    out->fd = fd;
    out->brs = flags & 1;
    out->esi = flags & 2;
    out->length = int(bytes);
    return true;
}

// The frame an entry of any log holds: a frame of a CAN adapter or of a candump or ASC log
// ("CAN ID#DATA", "CAN ID#R", an error frame with bit 29), or a gateway line (sent type 6/S6,
// received type 7) as an extended frame of word 1 then word 2.
Frame frameOfEntry(const LogEntry& e, LogFrame* out)
{
    out->utcMicros = e.utcMicros;
    out->received = e.received;
    const QByteArrayView text = e.text;
    if (text.startsWith("CAN ")) {
        const QByteArrayView frame = text.sliced(4);
        const qsizetype hash = frame.indexOf('#');
        const qint64 id = hash == 3 || hash == 8 ? hexOfView(frame.first(hash), hash) : -1;
        if (id < 0)
            return Frame::Skipped;
        const QByteArrayView data = frame.sliced(hash + 1);
        if (hash == 8 && id > 0x1FFFFFFF) {
            if (!(id & 0x20000000))
                return Frame::Skipped;
            out->kind = LogFrame::Kind::Error;
            // written as it was read; a byte beyond ASCII as a Latin-1 character of the text
            if (std::any_of(frame.begin(), frame.end(), [](char c) { return c & 0x80; })) {
                out->errorCopy = QString::fromUtf8(frame).toLatin1();
                out->errorText = out->errorCopy;
            } else {
                out->errorText = frame;
            }
            return Frame::Written;
        }
        if (data.startsWith('R')) {
            out->kind = LogFrame::Kind::Remote;
            out->id = quint32(id);
            out->extended = hash == 8;
            out->remoteLength = data.size() > 1 ? int(hexOfView(data.sliced(1), 1)) : 0;
            return out->remoteLength >= 0 ? Frame::Written : Frame::Skipped;
        }
        return dataFrameOfText(frame, out) ? Frame::Written : Frame::Skipped;
    }
    const QByteArrayView type = commaField(text, 3);
    const bool can = e.received ? type == "7" : (type == "6" || type == "S6");
    const QByteArrayView id = commaField(text, 4), word1 = commaField(text, 5), word2 = commaField(text, 6);
    const auto word = [](QByteArrayView w) { return w.size() == 8 && hexOfView(w, 8) >= 0; };
    if (!can || !word(id) || !word(word1) || !word(word2))
        return Frame::Skipped;
    const qint64 value = hexOfView(id, 8);
    if (value > 0x1FFFFFFF)
        return Frame::Wide;   // written as 8 digits it would read as an error frame (bit 29) or another identifier
    out->kind = LogFrame::Kind::Data;
    out->id = quint32(value);
    out->extended = true;
    out->fd = out->brs = out->esi = false;
    out->length = 8;
    for (int i = 0; i < 4; ++i) {
        out->bytes[i] = quint8(hexOf(word1[2 * i]) * 16 + hexOf(word1[2 * i + 1]));
        out->bytes[4 + i] = quint8(hexOf(word2[2 * i]) * 16 + hexOf(word2[2 * i + 1]));
    }
    return Frame::Written;
}

// ---- writing, by hand: printf would cost more than all the reading --------------------------

constexpr char kUpperDigits[] = "0123456789ABCDEF";

char* put(char* out, const char* text, qsizetype n)
{
    std::memcpy(out, text, size_t(n));
    return out + n;
}
template <size_t N> char* put(char* out, const char (&text)[N]) { return put(out, text, N - 1); }

// Digits of an unsigned number in base 10 or 16 (upper or lower case), at least `width` wide,
// padded on the left with `pad`.
char* putNumber(char* out, quint64 value, int base, int width = 0, char pad = ' ', bool upper = true)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (upper ? kUpperDigits : "0123456789abcdef")[value % unsigned(base)];
        value /= unsigned(base);
    } while (value);
    for (int k = n; k < width; ++k)
        *out++ = pad;
    while (n)
        *out++ = digits[--n];
    return out;
}

// A signed number as printf's %lld writes it.
char* putSigned(char* out, qint64 value)
{
    if (value < 0) {
        *out++ = '-';
        return putNumber(out, 0 - quint64(value), 10);
    }
    return putNumber(out, quint64(value), 10);
}

// `text` left-aligned in `width` characters (printf's %-Ns).
char* putLeft(char* out, const char* text, qsizetype n, int width)
{
    out = put(out, text, n);
    for (qsizetype k = n; k < width; ++k)
        *out++ = ' ';
    return out;
}

// `text` right-aligned in `width` characters (printf's %Ns).
char* putRight(char* out, const char* text, qsizetype n, int width)
{
    for (qsizetype k = n; k < width; ++k)
        *out++ = ' ';
    return put(out, text, n);
}

// The longest line a frame is written as, with room to spare.
constexpr qsizetype kMaxFrameLine = 640;
constexpr qsizetype kWriteBlock = 1 << 16;

// The earliest time an ASC export counts from: the earliest frame's millisecond.
qint64 millisecondOf(qint64 micros) { return micros - (micros % 1000 + 1000) % 1000; }

// Walks log `in` (a recording, a candump log or an ASC log, its ASC times read in `zone`) and
// writes each CAN frame it holds with `write` (the line, at most kMaxFrameLine bytes, ending
// where it returns). `header` is written first with the time of the earliest frame, so that no
// frame is before it, `footer` after the last. The lines are written in one pass with the first
// frame's time for the earliest; only a frame before its millisecond (a recording whose clock
// stepped back) makes a second pass with the earliest known. A file with no line of any log
// format is an error, and no output is written.
using FrameWriter = std::function<void(QByteArray& block, const LogFrame&)>;

// Room for `room` bytes more at the end of `block`, uninitialised; where they start. The writer
// sets the block's size to the end of what it wrote.
char* tail(QByteArray& block, qsizetype room)
{
    const qsizetype n = block.size();
    block.resize(n + room);
    return block.data() + n;
}
void endAt(QByteArray& block, const char* end) { block.resize(end - block.constData()); }
CandumpResult exportFrames(const QString& in, const QString& out, const LogTimeZone& zone,
                           const std::function<QByteArray(qint64 earliestMicros)>& header, const FrameWriter& write,
                           const QByteArray& footer)
{
    CandumpResult result;
    if (const QString problem = fileSourceProblem(in); !problem.isEmpty()) {
        result.error = QStringLiteral("%1: %2").arg(in, problem);
        return result;
    }
    QFile source(in);
    if (!source.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1: %2").arg(in, source.errorString());
        return result;
    }
    const qint64 size = source.size();
    const std::optional<LogFormat> format = detectLogFormat(source, size);
    if (!format) {
        result.error = noRecordLinesError(in);
        return result;
    }
    std::optional<QSaveFile> target;
    QByteArray block;
    block.reserve(kWriteBlock + kMaxFrameLine);
    // One pass over the file; `earliest` the earliest frame's time when a pass before found it.
    // False when the lines written counted from a time that was not the earliest (`least`).
    std::optional<qint64> least;
    const auto pass = [&](std::optional<qint64> earliest) {
        least.reset();
        result = CandumpResult{};
        target.reset();
        target.emplace(out);
        block.clear();
        source.seek(0);
        LineReader lines(source, size);
        LogReader reader(*format, {}, zone);
        QByteArrayView raw;
        LogEntry entry;
        LogFrame frame;
        qint64 firstLine = 0;
        int entries = 0;
        bool headed = false;      // the header is written
        bool counted = true;      // every frame so far was at or after the header's millisecond
        qint64 base = 0;
        while (lines.next(&raw)) {
            switch (reader.read(raw, &entry)) {
            case LogReader::Kind::Entry:
                if (entries++ == 0) {
                    result.dateUnread = *format == LogFormat::Asc && !reader.state().dated;
                    firstLine = entry.utcMicros;
                    if (!target->open(QIODevice::WriteOnly)) {
                        result.error = QStringLiteral("%1: %2").arg(out, target->errorString());
                        return true;
                    }
                }
                switch (frameOfEntry(entry, &frame)) {
                case Frame::Written:
                    ++result.frames;
                    least = std::min(least.value_or(frame.utcMicros), frame.utcMicros);
                    if (header && !headed) {
                        const qint64 start = earliest.value_or(frame.utcMicros);
                        block += header(start);
                        base = millisecondOf(start);
                        headed = true;
                    }
                    if (header && frame.utcMicros < base)
                        counted = false;   // the clock stepped back: written again, from the earliest
                    if (counted)
                        write(block, frame);
                    break;
                case Frame::Wide: ++result.wideIds; [[fallthrough]];
                case Frame::Skipped: ++result.skipped; break;
                }
                break;
            case LogReader::Kind::Header: break;
            case LogReader::Kind::Skipped: ++result.skipped; break;
            }
            if (block.size() >= kWriteBlock) {
                if (counted)
                    target->write(block);
                block.clear();
            }
        }
        result.skipped += int(lines.overlong());
        if (entries == 0) {
            result.error = noRecordLinesError(in);
            return true;
        }
        if (!counted)
            return false;
        if (header && !headed)
            block += header(firstLine);   // without a frame, the first line's time
        block += footer;
        target->write(block);
        block.clear();
        if (!target->commit())
            result.error = QStringLiteral("%1: %2").arg(out, target->errorString());
        return true;
    };
    if (!pass(std::nullopt))
        pass(least);   // the earliest frame was not the first: the lines again, counted from it
    target.reset();   // uncommitted: removed
    return result;
}

char* putCandumpTime(char* out, qint64 utcMicros)
{
    const qint64 seconds = utcMicros >= 0 ? utcMicros / 1000000 : (utcMicros - 999999) / 1000000;
    *out++ = '(';
    out = putSigned(out, seconds);
    *out++ = '.';
    const qint64 micros = utcMicros - seconds * 1000000;
    if (micros < 0) {   // printf's %06lld of a negative remainder
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%06lld", static_cast<long long>(micros));
        out = put(out, text, n);
    } else {
        out = putNumber(out, quint64(micros), 10, 6, '0');
    }
    return put(out, ") ");
}

char* putHexBytes(char* out, const quint8* bytes, int n)
{
    for (int i = 0; i < n; ++i) {
        *out++ = kUpperDigits[bytes[i] >> 4];
        *out++ = kUpperDigits[bytes[i] & 15];
    }
    return out;
}

} // namespace

CandumpResult exportCandump(const QString& in, const QString& out, const LogTimeZone& zone, const QString& interface)
{
    const QByteArray iface = interface.toLatin1();
    return exportFrames(in, out, zone, {}, [&](QByteArray& block, const LogFrame& f) {
        char* line = tail(block, kMaxFrameLine + iface.size() + f.errorText.size());
        line = putCandumpTime(line, f.utcMicros);
        line = put(line, iface.constData(), iface.size());
        *line++ = ' ';
        switch (f.kind) {
        case LogFrame::Kind::Data:
            line = f.extended ? putNumber(line, f.id, 16, 8, '0') : putNumber(line, f.id & 0xFFF, 16, 3, '0');
            *line++ = '#';
            if (f.fd) {
                *line++ = '#';
                *line++ = kUpperDigits[(f.brs ? 1 : 0) | (f.esi ? 2 : 0)];
            }
            line = putHexBytes(line, f.bytes, f.length);
            break;
        case LogFrame::Kind::Remote:
            line = putNumber(line, f.id, 16, f.extended ? 8 : 3, '0');
            line = put(line, "#R");
            if (f.remoteLength > 0)
                line = putNumber(line, quint64(f.remoteLength), 16);
            break;
        case LogFrame::Kind::Error: line = put(line, f.errorText.data(), f.errorText.size()); break;
        }
        endAt(block, put(line, f.received ? " R\n" : " T\n"));
    }, {});
}

namespace {

// "Thu Jan 1 10:44:29.123 am 2026" of a wall-clock time counted as if it were UTC.
QByteArray ascDateText(qint64 wallMicros)
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(wallMicros / 1000, QTimeZone::utc());
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QTime t = start.time();
    // a 12-hour clock: 00:xx is 12:xx am, 12:xx is 12:xx pm
    char date[80];
    std::snprintf(date, sizeof date, "%s %s %d %02d:%02d:%02d.%03d %s %d", kDays[start.date().dayOfWeek() - 1],
                  kMonths[start.date().month() - 1], start.date().day(), t.hour() % 12 == 0 ? 12 : t.hour() % 12, t.minute(),
                  t.second(), t.msec(), t.hour() < 12 ? "am" : "pm", start.date().year());
    return date;
}

} // namespace

CandumpResult exportAsc(const QString& in, const QString& out, const LogTimeZone& zone)
{
    qint64 baseMicros = 0;
    const auto header = [&](qint64 earliestMicros) -> QByteArray {
        // The earliest frame to the millisecond, in the zone's wall clock as ASC logs are; every
        // frame's time counts from it, to the microsecond, and none is before it.
        baseMicros = millisecondOf(earliestMicros);
        const QByteArray date = ascDateText(zone.wallOfUtc(baseMicros));
        return "date " + date + "\nbase hex  timestamps absolute\nno internal events logged\n" + "Begin Triggerblock " + date
               + "\n   0.000000 Start of measurement\n";
    };
    const auto frame = [&](QByteArray& block, const LogFrame& f) {
        char* line = tail(block, kMaxFrameLine);
        const qint64 offset = f.utcMicros - baseMicros;   // never negative: the base is the earliest frame's
        // "%11s" of "seconds.micros"
        char time[40];
        char* t = putNumber(time, quint64(offset / 1000000), 10);
        *t++ = '.';
        t = putNumber(t, quint64(offset % 1000000), 10, 6, '0');
        line = putRight(line, time, t - time, 11);
        const char* direction = f.received ? "Rx" : "Tx";
        char id[16];
        if (f.kind == LogFrame::Kind::Error) {
            line = put(line, " 1  ErrorFrame\n");
        } else if (f.kind == LogFrame::Kind::Remote) {
            // "%11s 1  %-15s %s   r %x"
            char* i = putNumber(id, f.id, 16);
            if (f.extended)
                *i++ = 'x';
            line = put(line, " 1  ");
            line = putLeft(line, id, i - id, 15);
            *line++ = ' ';
            line = put(line, direction, 2);
            line = put(line, "   r ");
            line = putNumber(line, quint64(f.remoteLength), 16, 0, ' ', false);
            *line++ = '\n';
        } else if (f.fd) {
            // As log2asc writes it, with the fields after the data (duration, bit count, flags, CRC
            // and bit timings, which a log does not know) that readers count on:
            // "%11s CANFD %3d %s %10X%c %32s %d %d %x %2d%s %8d %4d %8X 0 0 0 0 0"
            static constexpr int kLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
            const int dlc = int(std::find(std::begin(kLengths), std::end(kLengths), f.length) - std::begin(kLengths));
            const unsigned flags = 0x1000 | (f.brs ? 0x2000 : 0) | (f.esi ? 0x4000 : 0);
            line = put(line, " CANFD   1 ");
            line = put(line, direction, 2);
            *line++ = ' ';
            line = putNumber(line, f.id, 16, 10);
            *line++ = f.extended ? 'x' : ' ';
            line = put(line, "                                  ");   // " %32s " of nothing
            *line++ = f.brs ? '1' : '0';
            *line++ = ' ';
            *line++ = f.esi ? '1' : '0';
            *line++ = ' ';
            line = putNumber(line, quint64(dlc), 16, 0, ' ', false);
            *line++ = ' ';
            line = putNumber(line, quint64(f.length), 10, 2);
            for (int k = 0; k < f.length; ++k) {
                *line++ = ' ';
                *line++ = kUpperDigits[f.bytes[k] >> 4];
                *line++ = kUpperDigits[f.bytes[k] & 15];
            }
            line = put(line, "   130000  130 ");
            line = putNumber(line, flags, 16, 8);
            line = put(line, " 0 0 0 0 0\n");
        } else {
            // "%11s 1  %-15s %s   d %d%s%s": the bytes "AA BB ..."
            char* i = putNumber(id, f.id, 16);
            if (f.extended)
                *i++ = 'x';
            line = put(line, " 1  ");
            line = putLeft(line, id, i - id, 15);
            *line++ = ' ';
            line = put(line, direction, 2);
            line = put(line, "   d ");
            line = putNumber(line, quint64(f.length), 10);
            for (int k = 0; k < f.length; ++k) {
                *line++ = ' ';
                *line++ = kUpperDigits[f.bytes[k] >> 4];
                *line++ = kUpperDigits[f.bytes[k] & 15];
            }
            *line++ = '\n';
        }
        endAt(block, line);
    };
    return exportFrames(in, out, zone, header, frame, QByteArrayLiteral("End TriggerBlock\n"));
}

} // namespace bms

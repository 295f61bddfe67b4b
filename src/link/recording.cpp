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

namespace bms {

namespace {

// "2026-12-22T10:44:29" of a whole second, kept while the second lasts (a flood formats the
// same second tens of thousands of times).
const QByteArray& secondText(qint64 seconds)
{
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
    const qint64 seconds = utcMicros >= 0 ? utcMicros / 1000000 : (utcMicros - 999999) / 1000000;
    const qint64 micros = utcMicros - seconds * 1000000;
    QByteArray out = secondText(seconds);
    char fraction[10];
    std::snprintf(fraction, sizeof fraction, ".%06lldZ", static_cast<long long>(micros));
    out += fraction;
    out += received ? " RX " : " TX ";
    QString text = maskPasswordGroups(line);
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    out += text.toUtf8();
    return out;
}

std::optional<RecordLine> parseRecordLine(QStringView text)
{
    // 2026-12-22T10:44:29.123456Z RX ...
    constexpr int kStamp = 27;
    if (text.size() < kStamp + 4 || text.at(19) != u'.' || text.at(26) != u'Z' || text.at(27) != u' ')
        return std::nullopt;
    const QDateTime second = QDateTime::fromString(text.first(19).toString(), Qt::ISODate);
    bool ok = false;
    const qint64 micros = text.mid(20, 6).toLongLong(&ok);
    if (!second.isValid() || !ok || micros < 0)
        return std::nullopt;
    const QStringView direction = text.mid(28, 2);
    if ((direction != u"RX" && direction != u"TX") || (text.size() > 30 && text.at(30) != u' '))
        return std::nullopt;
    RecordLine r;
    QDateTime utc = second;
    utc.setTimeSpec(Qt::UTC);   // the fields are UTC
    r.utcMicros = utc.toSecsSinceEpoch() * 1000000 + micros;
    r.received = direction == u"RX";
    r.line = text.size() > 31 ? text.mid(31).toString() : QString();
    return r;
}

namespace {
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
    m_flush.setInterval(kFlushMs);
    connect(&m_flush, &QTimer::timeout, this, [this] { flush(); });
}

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
    flush();
    m_flush.stop();
    m_file.close();
}

void Recorder::add(bool received, const QString& line)
{
    if (!m_file.isOpen())
        return;
    m_buffer += formatRecordLine(utcMicrosNow(), received, line);
    m_buffer += '\n';
    ++m_lines;
    m_received += received;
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
// an error frame (kept in candump's notation, as no other field of it is known).
struct LogFrame {
    enum class Kind { Data, Remote, Error };
    Kind kind = Kind::Data;
    qint64 utcMicros = 0;
    bool received = true;
    QCanBusFrame frame;       // Data
    quint32 id = 0;           // Remote
    bool extended = false;    // Remote
    int remoteLength = 0;     // Remote: the length it asks for
    QByteArray errorText;     // Error: "20000080#0000000000000000"
};

enum class Frame { Written, Skipped, Wide };

// The frame an entry of any log holds: a frame of a CAN adapter or of a candump or ASC log
// ("CAN ID#DATA", "CAN ID#R", an error frame with bit 29), or a gateway line (sent type 6/S6,
// received type 7) as an extended frame of word 1 then word 2.
Frame frameOfEntry(const LogEntry& e, LogFrame* out)
{
    out->utcMicros = e.utcMicros;
    out->received = e.received;
    const QString text = QString::fromUtf8(e.text);
    if (text.startsWith(u"CAN ")) {
        const QStringView frame = QStringView(text).sliced(4);
        const qsizetype hash = frame.indexOf(u'#');
        const qint64 id = hash == 3 || hash == 8 ? hexValue(frame.first(hash), int(hash)) : -1;
        if (id < 0)
            return Frame::Skipped;
        const QStringView data = frame.sliced(hash + 1);
        if (hash == 8 && id > 0x1FFFFFFF) {
            if (!(id & 0x20000000))
                return Frame::Skipped;
            out->kind = LogFrame::Kind::Error;
            out->errorText = frame.toLatin1();
            return Frame::Written;
        }
        if (data.startsWith(u'R')) {
            out->kind = LogFrame::Kind::Remote;
            out->id = quint32(id);
            out->extended = hash == 8;
            out->remoteLength = data.size() > 1 ? int(hexValue(data.sliced(1), 1)) : 0;
            return out->remoteLength >= 0 ? Frame::Written : Frame::Skipped;
        }
        std::optional<QCanBusFrame> f = parseCanFrameText(frame);
        if (!f)
            return Frame::Skipped;
        out->kind = LogFrame::Kind::Data;
        out->frame = *f;
        return Frame::Written;
    }
    const ParsedLine parsed(text);
    const QStringView type = parsed.fieldView(3);
    const bool can = e.received ? type == u"7" : (type == u"6" || type == u"S6");
    const auto word = [](QStringView w) { return w.size() == 8 && hexValue(w) >= 0; };
    if (!can || !word(parsed.fieldView(4)) || !word(parsed.fieldView(5)) || !word(parsed.fieldView(6)))
        return Frame::Skipped;
    if (hexValue(parsed.fieldView(4)) > 0x1FFFFFFF)
        return Frame::Wide;   // written as 8 digits it would read as an error frame (bit 29) or another identifier
    const std::optional<QCanBusFrame> f =
        parseCanFrameText(QString(parsed.fieldView(4).toString() + u'#' + parsed.fieldView(5) + parsed.fieldView(6)));
    if (!f)
        return Frame::Skipped;
    out->kind = LogFrame::Kind::Data;
    out->frame = *f;
    return Frame::Written;
}

// Walks log `in` (a recording, a candump log or an ASC log, its ASC times read in `zone`) and
// hands each CAN frame it holds to `write`. `header` is written first with the time of the
// earliest frame, so that no frame is before it, `footer` after the last. A file with no line of
// any log format is an error, and no output is written.
using FrameWriter = std::function<void(QIODevice&, const LogFrame&)>;
CandumpResult exportFrames(const QString& in, const QString& out, const LogTimeZone& zone,
                           const std::function<void(QIODevice&, qint64)>& header, const FrameWriter& write,
                           const std::function<void(QIODevice&)>& footer)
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
    qint64 firstLine = 0;
    // Two passes over the file, one for the earliest time (a recording whose clock stepped back
    // has frames before its first), one to write.
    const auto walk = [&](const std::function<void(Frame, const LogFrame&)>& each) {
        source.seek(0);
        LineReader lines(source, size);
        LogReader reader(*format, {}, zone);
        QByteArrayView raw;
        LogEntry entry;
        LogFrame frame;
        int entries = 0;
        while (lines.next(&raw)) {
            switch (reader.read(raw, &entry)) {
            case LogReader::Kind::Entry:
                if (entries++ == 0) {
                    result.dateUnread = *format == LogFormat::Asc && !reader.state().dated;
                    firstLine = entry.utcMicros;
                }
                each(frameOfEntry(entry, &frame), frame);
                break;
            case LogReader::Kind::Header: break;
            case LogReader::Kind::Skipped: each(Frame::Skipped, frame); break;
            }
        }
        return std::pair{entries, lines.overlong()};
    };
    std::optional<qint64> earliest;
    const int entries = walk([&](Frame kind, const LogFrame& f) {
        if (kind == Frame::Written)
            earliest = std::min(earliest.value_or(f.utcMicros), f.utcMicros);
    }).first;
    if (entries == 0) {
        result.error = noRecordLinesError(in);
        return result;
    }
    QSaveFile target(out);
    if (!target.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("%1: %2").arg(out, target.errorString());
        return result;
    }
    if (header)
        header(target, earliest.value_or(firstLine));   // without a frame, the first line's time
    const quint64 overlong = walk([&](Frame kind, const LogFrame& f) {
        switch (kind) {
        case Frame::Written:
            write(target, f);
            ++result.frames;
            break;
        case Frame::Wide: ++result.wideIds; [[fallthrough]];
        case Frame::Skipped: ++result.skipped; break;
        }
    }).second;
    result.skipped += int(overlong);
    if (footer)
        footer(target);
    if (!target.commit())
        result.error = QStringLiteral("%1: %2").arg(out, target.errorString());
    return result;
}

QByteArray hexDigits(quint32 value, int digits)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}

} // namespace

CandumpResult exportCandump(const QString& in, const QString& out, const LogTimeZone& zone, const QString& interface)
{
    const QByteArray iface = interface.toLatin1();
    return exportFrames(in, out, zone, {}, [&](QIODevice& target, const LogFrame& f) {
        char stamp[40];
        const qint64 seconds = f.utcMicros >= 0 ? f.utcMicros / 1000000 : (f.utcMicros - 999999) / 1000000;
        std::snprintf(stamp, sizeof stamp, "(%lld.%06lld) ", static_cast<long long>(seconds),
                      static_cast<long long>(f.utcMicros - seconds * 1000000));
        QByteArray frame;
        switch (f.kind) {
        case LogFrame::Kind::Data: frame = canFrameText(f.frame).toLatin1(); break;
        case LogFrame::Kind::Remote:
            frame = hexDigits(f.id, f.extended ? 8 : 3) + "#R";
            if (f.remoteLength > 0)
                frame += QByteArray::number(f.remoteLength, 16).toUpper();
            break;
        case LogFrame::Kind::Error: frame = f.errorText; break;
        }
        target.write(stamp);
        target.write(iface + ' ' + frame + (f.received ? " R\n" : " T\n"));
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
    const auto header = [&](QIODevice& target, qint64 earliestMicros) {
        // The earliest frame to the millisecond, in the zone's wall clock as ASC logs are; every
        // frame's time counts from it, to the microsecond, and none is before it.
        baseMicros = earliestMicros - (earliestMicros % 1000 + 1000) % 1000;
        const QByteArray date = ascDateText(zone.wallOfUtc(baseMicros));
        target.write("date " + date + "\nbase hex  timestamps absolute\nno internal events logged\n");
        target.write("Begin Triggerblock " + date + "\n   0.000000 Start of measurement\n");
    };
    const auto frame = [&](QIODevice& target, const LogFrame& f) {
        const qint64 offset = f.utcMicros - baseMicros;
        char time[40];
        std::snprintf(time, sizeof time, "%lld.%06lld", static_cast<long long>(offset / 1000000),
                      static_cast<long long>(offset % 1000000));
        const char* direction = f.received ? "Rx" : "Tx";
        char line[512];
        if (f.kind == LogFrame::Kind::Error) {
            std::snprintf(line, sizeof line, "%11s 1  ErrorFrame\n", time);
        } else if (f.kind == LogFrame::Kind::Remote) {
            const QByteArray id = QByteArray::number(f.id, 16).toUpper() + (f.extended ? "x" : "");
            std::snprintf(line, sizeof line, "%11s 1  %-15s %s   r %x\n", time, id.constData(), direction, f.remoteLength);
        } else if (f.frame.hasFlexibleDataRateFormat()) {
            // As log2asc writes it, with the fields after the data (duration, bit count, flags, CRC
            // and bit timings, which a log does not know) that readers count on.
            static constexpr int kLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
            const int length = int(f.frame.payload().size());
            const int dlc = int(std::find(std::begin(kLengths), std::end(kLengths), length) - std::begin(kLengths));
            const unsigned flags = 0x1000 | (f.frame.hasBitrateSwitch() ? 0x2000 : 0) | (f.frame.hasErrorStateIndicator() ? 0x4000 : 0);
            QByteArray bytes;
            for (const char b : f.frame.payload())
                bytes += ' ' + hexDigits(quint8(b), 2);
            std::snprintf(line, sizeof line, "%11s CANFD %3d %s %10X%c %32s %d %d %x %2d%s %8d %4d %8X 0 0 0 0 0\n", time, 1,
                          direction, f.frame.frameId(), f.frame.hasExtendedFrameFormat() ? 'x' : ' ', "",
                          f.frame.hasBitrateSwitch() ? 1 : 0, f.frame.hasErrorStateIndicator() ? 1 : 0, dlc, length,
                          bytes.constData(), 130000, 130, flags);
        } else {
            const QByteArray id = QByteArray::number(f.frame.frameId(), 16).toUpper() + (f.frame.hasExtendedFrameFormat() ? "x" : "");
            const QByteArray bytes = f.frame.payload().toHex(' ').toUpper();
            std::snprintf(line, sizeof line, "%11s 1  %-15s %s   d %d%s%s\n", time, id.constData(), direction,
                          int(f.frame.payload().size()), bytes.isEmpty() ? "" : " ", bytes.constData());
        }
        target.write(line);
    };
    return exportFrames(in, out, zone, header, frame, [](QIODevice& target) { target.write("End TriggerBlock\n"); });
}

} // namespace bms

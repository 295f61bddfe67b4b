#include "recording.h"

#include "cantransport.h"
#include "linereader.h"
#include "codec.h"
#include "filetarget.h"
#include "messageline.h"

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
    return text;
}

namespace {

// Walks recording `in` and hands each CAN frame it holds to `frame` with its time and direction:
// a frame of a CAN adapter in its own form, a gateway line (sent type 6/S6, received type 7) as
// an extended frame of word 1 then word 2. `header` is written before the first frame with the
// time of the first recording line, `footer` after the last. A file with no recording line at all
// is an error, and no output is written.
using FrameWriter = std::function<void(QIODevice&, qint64 utcMicros, bool received, const QCanBusFrame&)>;
CandumpResult exportFrames(const QString& in, const QString& out, const std::function<void(QIODevice&, qint64)>& header,
                           const FrameWriter& frame, const std::function<void(QIODevice&)>& footer)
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
    QSaveFile target(out);
    if (!target.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("%1: %2").arg(out, target.errorString());
        return result;
    }
    int recordLines = 0;
    LineReader lines(source);
    QByteArrayView raw;
    while (lines.next(&raw)) {
        const QString text = QString::fromUtf8(raw).trimmed();
        if (text.isEmpty())
            continue;
        const std::optional<RecordLine> r = parseRecordLine(text);
        if (!r) {
            ++result.skipped;
            continue;
        }
        if (recordLines++ == 0 && header)
            header(target, r->utcMicros);
        std::optional<QCanBusFrame> f = canFrameOfRecord(r->line);
        if (!f) {
            const ParsedLine parsed(r->line);
            const QStringView type = parsed.fieldView(3);
            const bool can = r->received ? type == u"7" : (type == u"6" || type == u"S6");
            const auto word = [](QStringView w) { return w.size() == 8 && hexValue(w) >= 0; };
            if (!can || !word(parsed.fieldView(4)) || !word(parsed.fieldView(5)) || !word(parsed.fieldView(6))) {
                ++result.skipped;
                continue;
            }
            if (hexValue(parsed.fieldView(4)) > 0x1FFFFFFF) {
                // Written as 8 digits it would read as an error frame (bit 29) or another identifier.
                ++result.skipped;
                ++result.wideIds;
                continue;
            }
            f = parseCanFrameText(QString(parsed.fieldView(4).toString() + u'#' + parsed.fieldView(5) + parsed.fieldView(6)));
        }
        frame(target, r->utcMicros, r->received, *f);
        ++result.frames;
    }
    result.skipped += int(lines.overlong());
    if (recordLines == 0) {
        target.cancelWriting();
        result.error = noRecordLinesError(in);
        return result;
    }
    if (footer)
        footer(target);
    if (!target.commit())
        result.error = QStringLiteral("%1: %2").arg(out, target.errorString());
    return result;
}

} // namespace

CandumpResult exportCandump(const QString& in, const QString& out, const QString& interface)
{
    const QByteArray iface = interface.toLatin1();
    return exportFrames(in, out, {}, [&](QIODevice& target, qint64 utcMicros, bool received, const QCanBusFrame& f) {
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "(%lld.%06lld) ", static_cast<long long>(utcMicros / 1000000),
                      static_cast<long long>(utcMicros % 1000000));
        target.write(stamp);
        target.write(iface + ' ' + canFrameText(f).toLatin1() + (received ? " R\n" : " T\n"));
    }, {});
}

CandumpResult exportAsc(const QString& in, const QString& out)
{
    qint64 baseMicros = 0;
    const auto header = [&](QIODevice& target, qint64 firstMicros) {
        // The start to the millisecond; every frame's time counts from it, to the microsecond.
        baseMicros = firstMicros - firstMicros % 1000;
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(baseMicros / 1000, Qt::UTC);
        static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const QTime t = start.time();
        char date[80];
        std::snprintf(date, sizeof date, "%s %s %d %02d:%02d:%02d.%03d %s %d", kDays[start.date().dayOfWeek() - 1],
                      kMonths[start.date().month() - 1], start.date().day(), t.hour() % 12 == 0 ? 12 : t.hour() % 12,
                      t.minute(), t.second(), t.msec(), t.hour() < 12 ? "am" : "pm", start.date().year());
        target.write(QByteArray("date ") + date + "\nbase hex  timestamps absolute\nno internal events logged\n");
        target.write(QByteArray("Begin Triggerblock ") + date + "\n   0.000000 Start of measurement\n");
    };
    const auto frame = [&](QIODevice& target, qint64 utcMicros, bool received, const QCanBusFrame& f) {
        const qint64 offset = utcMicros - baseMicros;   // a recording may step back in time: negative then
        char time[40];
        std::snprintf(time, sizeof time, "%s%lld.%06lld", offset < 0 ? "-" : "", static_cast<long long>(std::abs(offset) / 1000000),
                      static_cast<long long>(std::abs(offset) % 1000000));
        QByteArray id = QByteArray::number(f.frameId(), 16).toUpper();
        if (f.hasExtendedFrameFormat())
            id += 'x';
        const QByteArray bytes = f.payload().toHex(' ').toUpper();
        const char* direction = received ? "Rx" : "Tx";
        char line[400];
        if (f.hasFlexibleDataRateFormat()) {
            static constexpr int kLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
            const int length = int(f.payload().size());
            const int dlc = int(std::find(std::begin(kLengths), std::end(kLengths), length) - std::begin(kLengths));
            std::snprintf(line, sizeof line, "%11s CANFD   1 %s        %-32s %d %d %x %d %s\n", time, direction, id.constData(),
                          f.hasBitrateSwitch() ? 1 : 0, f.hasErrorStateIndicator() ? 1 : 0, dlc, length, bytes.constData());
        } else {
            std::snprintf(line, sizeof line, "%11s 1  %-15s %s   d %d%s%s\n", time, id.constData(), direction,
                          int(f.payload().size()), bytes.isEmpty() ? "" : " ", bytes.constData());
        }
        target.write(line);
    };
    return exportFrames(in, out, header, frame, [](QIODevice& target) { target.write("End TriggerBlock\n"); });
}

} // namespace bms

#include "recording.h"

#include "cantransport.h"
#include "codec.h"
#include "messageline.h"

#include <QCanBusFrame>
#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <chrono>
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

Recorder::Recorder(QObject* parent) : QObject(parent)
{
    m_flush.setInterval(kFlushMs);
    connect(&m_flush, &QTimer::timeout, this, [this] { flush(); });
}

Recorder::~Recorder() { stop(); }

bool Recorder::start(const QString& path, QString* error)
{
    stop();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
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
    const qint64 written = m_file.write(m_buffer);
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

CandumpResult exportCandump(const QString& in, const QString& out, const QString& interface)
{
    CandumpResult result;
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
    const QByteArray iface = interface.toLatin1();
    int recordLines = 0;
    while (!source.atEnd()) {
        const QString text = QString::fromUtf8(source.readLine()).trimmed();
        if (text.isEmpty())
            continue;
        const std::optional<RecordLine> r = parseRecordLine(text);
        if (!r) {
            ++result.skipped;
            continue;
        }
        ++recordLines;
        QString frame;   // ID#DATA
        if (const std::optional<QCanBusFrame> f = canFrameOfRecord(r->line)) {
            frame = canFrameText(*f);
        } else {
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
            frame = (parsed.fieldView(4).toString() + u'#' + parsed.fieldView(5) + parsed.fieldView(6)).toUpper();
        }
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "(%lld.%06lld) ", static_cast<long long>(r->utcMicros / 1000000),
                      static_cast<long long>(r->utcMicros % 1000000));
        target.write(stamp);
        target.write(iface + ' ' + frame.toLatin1() + (r->received ? " R\n" : " T\n"));
        ++result.frames;
    }
    if (recordLines == 0) {
        target.cancelWriting();
        result.error = noRecordLinesError(in);
        return result;
    }
    if (!target.commit())
        result.error = QStringLiteral("%1: %2").arg(out, target.errorString());
    return result;
}

} // namespace bms

#include "messageline.h"

#include "codec.h"

#include <cstring>

namespace bms {

namespace {

// Every line carries the device number, nearly always the same one: its field is kept.
QString deviceField(const QString& device)
{
    thread_local QString lastDevice, lastField;
    if (device != lastDevice || lastField.isEmpty()) {
        lastField = decToHex8(device);
        lastDevice = device;
    }
    return lastField;
}

// Field 3 of a sent line tells whether it carries the password groups.
bool carriesPassword(QStringView type)
{
    return type == u"C" || type == u"E" || type == u"SC" || type == u"SE";
}

} // namespace

QString buildPollLine(const QString& device, bool relayPoll)
{
    return u"T," + deviceField(device) + (relayPoll ? u",1," : u",5,") + QLatin1StringView(kLineEnd);
}

QString buildRelayAnswerLine(const QString& peerDeviceField)
{
    return u"T," + peerDeviceField.toUpper() + u",2,1," + QLatin1StringView(kLineEnd);
}

QString buildPasswordLine(const QString& device, const QString& password)
{
    return u"T," + deviceField(device) + u",C," + encodePassword(password) + QLatin1StringView(kLineEnd);
}

QString buildPasswordChangeLine(const QString& device, const QString& password)
{
    return u"T," + deviceField(device) + u",E," + encodePassword(password) + QLatin1StringView(kLineEnd);
}

QString buildCanLine(const QString& device, const CanMessage& msg)
{
    return u"T," + deviceField(device) + u",6," + msg.canId + u',' + msg.word1 + u',' + msg.word2 + u','
        + QLatin1StringView(kLineEnd);
}

QString buildForwardedCanLine(const QString& device, const CanMessage& msg, QLatin1StringView prefix)
{
    return prefix + u"T," + deviceField(device) + u",7," + msg.canId + u',' + msg.word1 + u',' + msg.word2 + u','
        + QLatin1StringView(kLineEnd);
}

QString encodePassword(const QString& password)
{
    const QByteArray bytes = password.toUtf8();
    unsigned char record[12];
    record[0] = static_cast<unsigned char>(bytes.size() & 0xFF);
    for (int i = 1; i < 12; ++i)
        record[i] = i <= bytes.size() ? static_cast<unsigned char>(bytes[i - 1]) : '0';

    QString out;
    out.reserve(27);
    for (int group = 0; group < 3; ++group) {
        for (int k = 0; k < 4; ++k)
            out += toHex2(record[group * 4 + k]);
        out += u',';
    }
    return out;
}

QString insertRelayMarker(const QString& line)
{
    // The first comma at or after the third character ends the device field.
    const qsizetype comma = line.indexOf(u',', 2);
    if (comma < 0)
        return line;
    QString out = line;
    out.insert(comma + 1, u'S');
    return out;
}

qint64 hexValue(QStringView text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return -1;
    qint64 value = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const int d = u >= u'0' && u <= u'9' ? u - u'0'
                      : u >= u'a' && u <= u'f' ? u - u'a' + 10
                      : u >= u'A' && u <= u'F' ? u - u'A' + 10
                                               : -1;
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

namespace {

// 8 hex digits as a number, or -1.
qint64 hexWord(QStringView text) { return text.size() == 8 ? hexValue(text, 8) : -1; }

// A frame of the WiFi module's password text block: request 20000000 or reply 20000001 with
// register group 2, addresses 20 to 3C hex, read or written; word 2 carries the password bytes.
bool wifiPasswordFrame(QStringView id, QStringView word1)
{
    const qint64 module = hexWord(id);
    const qint64 w = hexWord(word1);
    if ((module != 0x20000000 && module != 0x20000001) || w < 0)
        return false;
    const qint64 address = w & 0xFFFFFF;
    return ((w >> 24) & 0x7F) == 0x32 && address >= 0x20 && address <= 0x3C;
}

QString maskAccessPassword(const QString& line)
{
    QStringList parts = line.split(u',');
    static const QString stars = QStringLiteral("********");
    for (qsizetype i = 3; i <= 5 && i < parts.size(); ++i) {
        if (i < parts.size() - 1) {
            parts[i] = stars;
        } else {
            // A last group without its comma: mask it but keep the line end.
            QString& last = parts[i];
            qsizetype body = last.size();
            while (body > 0 && (last[body - 1] == u'\r' || last[body - 1] == u'\n'))
                --body;
            if (body > 0)
                last = stars + last.mid(body);
        }
    }
    return parts.join(u',');
}

} // namespace

QString maskPasswordGroups(const QString& line)
{
    if (!line.startsWith(u"T,"))
        return line;
    const ParsedLine parsed(line);
    const QStringView type = parsed.fieldView(3);
    if (carriesPassword(type))
        return maskAccessPassword(line);
    if (type != u"6" && type != u"S6" && type != u"7")
        return line;
    if (parsed.fieldCount() < 6 + 22 || !wifiPasswordFrame(parsed.fieldView(4), parsed.fieldView(5)))
        return line;   // (word 2 must be a field of the line itself, not padding)
    QStringView word2 = parsed.fieldView(6);
    while (!word2.isEmpty() && (word2.back() == u'\r' || word2.back() == u'\n'))
        word2.chop(1);
    const qsizetype at = word2.data() - line.constData();   // the parsed fields view `line` itself
    if (word2.isEmpty() || at < 0 || at + word2.size() > line.size())
        return line;
    QString out = line;
    out.replace(at, word2.size(), QStringLiteral("********"));
    return out;
}

ParsedLine::ParsedLine(const QString& line) : m_line(line)
{
    // Reads like splitting line + ",0" x21 + "," at every comma: the fields of the line itself
    // are located here, the padding fields are answered by fieldView.
    m_starts.append(0);
    const QChar* data = m_line.constData();
    const qsizetype size = m_line.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == u',')
            m_starts.append(i + 1);
    }
}

QStringView ParsedLine::fieldView(int n) const
{
    const qsizetype own = m_starts.size();
    if (n < 1)
        return {};
    if (n <= own) {
        const qsizetype start = m_starts[n - 1];
        const qsizetype end = n < own ? m_starts[n] - 1 : m_line.size();
        return QStringView(m_line).sliced(start, end - start);
    }
    if (n <= own + kPaddingFields)
        return u"0";
    return {};
}

QString ParsedLine::field(int n) const
{
    return fieldView(n).toString();
}

// ---- framing --------------------------------------------------------------------------------

void LineFramer::startDiscarding(qint64 bytes)
{
    ++m_overlong;
    m_buffer.clear();
    m_discardedBytes = 0;
    discarded(bytes);
}

void LineFramer::discarded(qint64 bytes)
{
    m_discardedBytes += bytes;
    while (m_discardedBytes >= kOverlongReportBytes) {
        m_discardedBytes -= kOverlongReportBytes;
        if (m_overlongSink)
            m_overlongSink(kOverlongReportBytes);
    }
}

void LineFramer::endDiscarding(qint64 bytes)
{
    discarded(bytes);
    const qint64 rest = m_discardedBytes;
    m_discardedBytes = 0;
    if (rest > 0 && m_overlongSink)
        m_overlongSink(rest);
}

void LineFramer::reset()
{
    m_discardedBytes = 0;
    m_buffer.clear();
    m_discarding = false;
    m_sawCr = false;
    ++m_generation;
}

void LineFramer::deliver(qsizetype end)
{
    // The line body is buffer[0, end); the serial line end is added, the network CR is part of
    // the buffered text already.
    if (m_mode == Mode::Serial) {
        m_buffer.truncate(end);
        m_buffer.append(kLineEnd, 2);
    } else {
        m_buffer.truncate(end + 1);
    }
    const QString line = QString::fromLatin1(m_buffer);
    m_buffer.truncate(0);
    emitLine(line);
}

bool LineFramer::emitLine(const QString& line)
{
    const quint64 generation = m_generation;
    if (m_sink)
        m_sink(line);
    // A reset from inside the sink ends the current input: the rest belongs to the old link.
    return generation == m_generation;
}

void LineFramer::feed(const char* data, qsizetype size)
{
    if (!data || size <= 0)
        return;
    if (m_mode == Mode::Serial)
        feedSerial(data, data + size);
    else
        feedNetwork(data, data + size);
}

void LineFramer::feedSerial(const char* p, const char* end)
{
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (m_discarding) {
            if (!lf) {
                discarded(end - p);
                return;
            }
            m_discarding = false;
            endDiscarding(lf + 1 - p);
            p = lf + 1;
            continue;
        }
        const char* segEnd = lf ? lf : end;

        if (lf && m_buffer.isEmpty()) {
            // Whole line inside this input: the common "body CR LF" shape goes straight to text.
            const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(lf - p)));
            if (cr == lf - 1 || (!cr && lf == p)) {
                const qsizetype body = cr ? cr - p : 0;
                const char* next = lf + 1;
                if (body > kMaxPendingLine) {
                    startDiscarding(0);
                    endDiscarding(next - p);
                    p = next;
                    continue;
                }
                const QString line = cr ? QString::fromLatin1(p, lf + 1 - p) : QString::fromLatin1(kLineEnd, 2);
                if (!emitLine(line))
                    return;
                p = next;
                continue;
            }
        }

        // General path: collect the body without CR bytes in the buffer.
        const qsizetype heldBefore = m_buffer.size();
        bool overlong = false;
        const char* q = p;
        while (q < segEnd) {
            const char* cr = static_cast<const char*>(std::memchr(q, '\r', size_t(segEnd - q)));
            const char* pieceEnd = cr ? cr : segEnd;
            const qsizetype piece = pieceEnd - q;
            if (m_buffer.size() + piece > kMaxPendingLine) {
                overlong = true;
                break;
            }
            m_buffer.append(q, piece);
            q = cr ? cr + 1 : segEnd;
        }
        if (overlong) {
            startDiscarding(heldBefore);
            if (!lf) {
                discarded(end - p);
                m_discarding = true;
                return;
            }
            endDiscarding(lf + 1 - p);
            p = lf + 1;
            continue;
        }
        if (!lf)
            return;
        p = lf + 1;
        const quint64 generation = m_generation;
        deliver(m_buffer.size());
        if (generation != m_generation)
            return;
    }
}

void LineFramer::feedNetwork(const char* p, const char* end)
{
    while (p < end) {
        if (m_discarding) {
            // Skip to the CR LF that ends the overlong line; its CR may have ended the last input.
            if (m_sawCr && *p == '\n') {
                m_discarding = false;
                m_sawCr = false;
                endDiscarding(1);
                ++p;
                continue;
            }
            const char* q = p;
            const char* term = nullptr;
            while (q < end) {
                const char* lf = static_cast<const char*>(std::memchr(q, '\n', size_t(end - q)));
                if (!lf)
                    break;
                if (lf > p && lf[-1] == '\r') {
                    term = lf;
                    break;
                }
                q = lf + 1;
            }
            if (!term) {
                m_sawCr = end[-1] == '\r';
                discarded(end - p);
                return;
            }
            m_discarding = false;
            m_sawCr = false;
            endDiscarding(term + 1 - p);
            p = term + 1;
            continue;
        }

        // Find the next LF whose preceding byte (here or at the end of the buffer) is CR.
        const char* q = p;
        const char* term = nullptr;
        while (q < end) {
            const char* lf = static_cast<const char*>(std::memchr(q, '\n', size_t(end - q)));
            if (!lf)
                break;
            const bool afterCr = lf > p ? lf[-1] == '\r' : (!m_buffer.isEmpty() && m_buffer.back() == '\r');
            if (afterCr) {
                term = lf;
                break;
            }
            q = lf + 1;
        }

        if (term) {
            // Body length excludes the CR that precedes the LF.
            const qsizetype body = m_buffer.size() + (term - p) - 1;
            const char* next = term + 1;
            if (body > kMaxPendingLine) {
                startDiscarding(m_buffer.size());
                endDiscarding(next - p);
                p = next;
                continue;
            }
            if (m_buffer.isEmpty()) {
                if (!emitLine(QString::fromLatin1(p, term - p)))
                    return;
            } else {
                m_buffer.append(p, term - p);
                const quint64 generation = m_generation;
                deliver(m_buffer.size() - 1);
                if (generation != m_generation)
                    return;
            }
            p = next;
            continue;
        }

        // No line end in the rest: keep it as the pending line unless that grows too long.
        const bool endsWithCr = end[-1] == '\r';
        const qsizetype body = m_buffer.size() + (end - p) - (endsWithCr ? 1 : 0);
        if (body > kMaxPendingLine) {
            startDiscarding(m_buffer.size() + (end - p));
            m_discarding = true;
            m_sawCr = endsWithCr;
            return;
        }
        m_buffer.append(p, end - p);
        return;
    }
}

} // namespace bms

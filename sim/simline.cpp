/*
 * Converts between the link's text lines and their values, for both directions. Incoming bytes are
 * cut by LineSplitter, which hands each complete line to its sink; parseReceivedLine() then
 * separates device, type and arguments, and the hex and password helpers decode those. Outgoing
 * lines are assembled by buildLine(), on which the CAN form rests. Malformed input yields an empty
 * optional.
 */
#include "simline.h"

namespace bms::sim {

QByteArray hex8(quint32 value)
{
    // For example 42 becomes "2a", then "2A", then "0000002A".
    return QByteArray::number(value, 16).toUpper().rightJustified(8, '0');
}

std::optional<quint32> parseHex8(const QByteArray& text)
{
    if (text.size() != 8)
        return std::nullopt;
    // Checked by hand because toUInt() is more lenient: "0x00002A" has eight characters and would
    // pass as hex.
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex)
            return std::nullopt;
    }
    bool ok = false;
    const quint32 v = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<ReceivedLine> parseReceivedLine(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // "T,0000002A,C,x,y,z," splits into seven fields; the empty last one is dropped, leaving three
    // arguments.
    QList<QByteArray> fields = line.split(',');
    if (fields.size() > 1 && fields.last().isEmpty())
        fields.removeLast();
    if (fields.size() < 3 || fields[0] != "T")
        return std::nullopt;
    ReceivedLine parsed;
    parsed.device = fields[1];
    parsed.type = fields[2];
    parsed.args = fields.mid(3);
    return parsed;
}

QByteArray buildLine(quint32 device, const QByteArray& type, const QList<QByteArray>& fields)
{
    QByteArray line = "T," + hex8(device) + ',' + type + ',';
    for (const QByteArray& f : fields)
        line += f + ',';
    return line + kSimLineEnd;
}

QByteArray buildCanLine(quint32 device, const CanFrame& frame)
{
    return buildLine(device, "7", {hex8(frame.id), hex8(frame.word1), hex8(frame.word2)});
}

std::optional<QByteArray> decodePasswordRecord(const QList<QByteArray>& groups)
{
    if (groups.size() < 3)
        return std::nullopt;
    QByteArray bytes;
    for (int g = 0; g < 3; ++g) {
        const auto word = parseHex8(groups[g]);
        if (!word)
            return std::nullopt;
        for (int k = 1; k <= 4; ++k)
            bytes.append(char(wordByte(*word, k)));
    }
    // The cast matters where char is signed: 0x80 would turn negative and slip under the limit.
    // Length 0 gives an empty password, not a failure.
    const int length = quint8(bytes[0]);
    if (length > 11)
        return std::nullopt;
    return bytes.mid(1, length);
}

QList<QByteArray> encodePasswordRecord(const QByteArray& password)
{
    // "abc" becomes 03616263, 30303030, 30303030; characters beyond the eleventh are cut.
    QByteArray record(12, '0');
    record[0] = char(qMin<qsizetype>(password.size(), 11));
    for (int i = 0; i < qMin<qsizetype>(password.size(), 11); ++i)
        record[1 + i] = password[i];
    QList<QByteArray> groups;
    for (int g = 0; g < 3; ++g)
        groups << record.mid(4 * g, 4).toHex().toUpper();
    return groups;
}

void LineSplitter::feed(const QByteArray& bytes)
{
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? bytes.size() : lf;
        if (!m_discarding) {
            m_buffer.append(bytes.constData() + start, end - start);
            // An overlong line is counted once, and the bytes up to its LF are skipped, over
            // several calls if needed.
            if (m_buffer.size() > kMaxLine) {
                m_buffer.clear();
                m_discarding = true;
                ++m_overlong;
            }
        }
        if (lf < 0)
            break;
        if (m_discarding) {
            m_discarding = false;
        } else {
            // The swap empties the buffer before the sink runs, so a sink that calls reset() does
            // not touch the line it was given.
            QByteArray line;
            line.swap(m_buffer);
            if (line.endsWith('\r'))
                line.chop(1);
            if (m_sink)
                m_sink(line);
        }
        start = lf + 1;
    }
}

void LineSplitter::reset()
{
    // The overlong count is a running total and is kept.
    m_buffer.clear();
    m_discarding = false;
}

} // namespace bms::sim

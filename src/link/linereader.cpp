/*
 * Cuts a device into lines through one sliding buffer. next() searches for a line end from m_pos
 * and calls fill() for another chunk when there is none. fill() first drops the bytes already
 * passed, so m_bufferOffset plus m_pos stays the device offset of the next unread byte.
 */
#include "linereader.h"

namespace bms {

LineReader::LineReader(QIODevice& device, qint64 end) : m_device(device), m_end(end)
{
    m_bufferOffset = device.pos();
    m_buffer.reserve(kChunk + kMaxLine + 2);
}

void LineReader::seek(qint64 offset)
{
    m_buffer.clear();
    m_pos = 0;
    m_atEnd = !m_device.seek(offset);
    m_bufferOffset = offset;
}

bool LineReader::fill()
{
    if (m_atEnd)
        return false;
    // keep the unread rest, then append a chunk
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_bufferOffset += m_pos;
        m_pos = 0;
    }
    qint64 want = kChunk;
    // With an end at 100 and 70 bytes already passed or buffered, 30 are asked for; at zero the
    // reading ends even if the device holds more.
    if (m_end >= 0)
        want = std::min<qint64>(want, m_end - (m_bufferOffset + m_buffer.size()));
    if (want <= 0) {
        m_atEnd = true;
        return false;
    }
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + want);
    const qint64 got = m_device.read(m_buffer.data() + old, want);
    m_buffer.resize(old + std::max<qint64>(got, 0));
    if (got <= 0) {
        m_atEnd = true;   // the end, or the file shrank under us
        return false;
    }
    return true;
}

bool LineReader::next(QByteArrayView* line, qint64* offset)
{
    for (;;) {
        const qsizetype nl = m_buffer.indexOf('\n', m_pos);
        if (nl < 0 && m_buffer.size() - m_pos > kMaxLine) {
            // An overlong line: drop what there is and everything up to its end.
            ++m_overlong;
            m_bufferOffset += m_buffer.size();
            m_buffer.clear();
            m_pos = 0;
            for (;;) {
                if (!fill())
                    return false;
                const qsizetype end = m_buffer.indexOf('\n');
                if (end >= 0) {
                    m_pos = end + 1;
                    break;
                }
                m_bufferOffset += m_buffer.size();
                m_buffer.clear();
            }
            continue;
        }
        // When nothing more can be read, a rest without a line end is returned as the last line.
        if (nl < 0) {
            if (fill())
                continue;
            if (m_pos >= m_buffer.size())
                return false;
        }
        const qsizetype start = m_pos;
        qsizetype stop = nl < 0 ? m_buffer.size() : nl;
        m_pos = nl < 0 ? m_buffer.size() : nl + 1;
        if (stop > start && m_buffer.at(stop - 1) == '\r')
            --stop;
        // An overlong line whose end was already in the buffer gets here, since the test above
        // only catches lines with no end in sight.
        if (stop - start > kMaxLine) {
            ++m_overlong;
            continue;
        }
        if (offset)
            *offset = m_bufferOffset + start;
        *line = QByteArrayView(m_buffer.constData() + start, stop - start);
        return true;
    }
}

} // namespace bms

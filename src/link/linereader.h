// Reads a text file line by line in chunks, never more than a chunk and one line in memory: a
// line longer than kMaxLine (a file that is no text, a line without an end) is passed over and
// counted without being kept. Lines end with LF or CR LF; the last line may have no end.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

namespace bms {

class LineReader {
public:
    static constexpr qsizetype kMaxLine = 4096;
    static constexpr qsizetype kChunk = 1 << 16;

    // Reads `device` from its current position up to `end` (-1: to its end).
    explicit LineReader(QIODevice& device, qint64 end = -1);

    // The next line without its line end, valid until the next call; false at the end.
    // `offset`: where the line starts in the device.
    bool next(QByteArrayView* line, qint64* offset = nullptr);
    // Goes on from `offset` (the start of a line).
    void seek(qint64 offset);
    // Offset just after the last line returned (or passed over).
    qint64 position() const { return m_bufferOffset + m_pos; }
    quint64 overlong() const { return m_overlong; }

private:
    bool fill();   // false: nothing more to read
    QIODevice& m_device;
    qint64 m_end;
    QByteArray m_buffer;
    qsizetype m_pos = 0;          // next unread byte in m_buffer
    qint64 m_bufferOffset = 0;    // device offset of m_buffer[0]
    bool m_atEnd = false;
    quint64 m_overlong = 0;
};

} // namespace bms

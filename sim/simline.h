// The text lines of the link as the installation side sees them: parsing what the tool sends,
// building what the installation sends, the password record, and a bounded line splitter.
// Written independently of the tool's own line code so that each side checks the other.
#pragma once

#include "canframe.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace bms::sim {

// Every line the installation sends ends with CR LF: the tool's network framer cuts at CR LF,
// its serial framer at LF (dropping the CR).
inline constexpr const char* kSimLineEnd = "\r\n";

// 8 upper-case hex digits.
QByteArray hex8(quint32 value);
// Exactly 8 hex digits (either case); nothing else.
std::optional<quint32> parseHex8(const QByteArray& text);

// One received line, split at ",". The line end is removed before splitting and a trailing
// empty field (after the final comma) is dropped.
struct ReceivedLine {
    QByteArray device;          // field 2, as received
    QByteArray type;            // field 3, as received ("S6", "6", "C", ...)
    QList<QByteArray> args;     // fields 4..
};
std::optional<ReceivedLine> parseReceivedLine(QByteArray line);

// "T," dev "," type "," f1 "," ... "," CR LF
QByteArray buildLine(quint32 device, const QByteArray& type, const QList<QByteArray>& fields = {});
QByteArray buildCanLine(quint32 device, const CanFrame& frame);   // type "7"

// The 12-byte password record: byte 0 the length, bytes 1..11 the characters (padding beyond
// the length is not looked at). Empty when the groups are not 3 x 8 hex digits or the length
// byte is above 11.
std::optional<QByteArray> decodePasswordRecord(const QList<QByteArray>& groups);
QList<QByteArray> encodePasswordRecord(const QByteArray& password);   // for tests and clients

// Cuts a byte stream into lines at LF (a CR before it is dropped). A pending line longer than
// kMaxLine is discarded up to its LF, so a peer that never ends a line cannot grow memory.
class LineSplitter {
public:
    static constexpr int kMaxLine = 1024;
    using Sink = std::function<void(const QByteArray& line)>;

    void setSink(Sink sink) { m_sink = std::move(sink); }
    void feed(const QByteArray& bytes);
    void reset();
    quint64 overlongDropped() const { return m_overlong; }
    qsizetype pending() const { return m_buffer.size(); }

private:
    Sink m_sink;
    QByteArray m_buffer;
    bool m_discarding = false;
    quint64 m_overlong = 0;
};

} // namespace bms::sim

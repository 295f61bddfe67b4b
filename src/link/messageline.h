// The text lines of the link: building the sent types, parsing received lines, and the two
// framers that cut a byte stream into lines.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>
#include <array>
#include <functional>

namespace bms {

inline constexpr const char* kLineEnd = "\r\n";

// A CAN frame as it crosses the link: identifier and two data words, each 8 hex digits.
struct CanMessage {
    QString canId;
    QString word1;
    QString word2;
    friend bool operator==(const CanMessage&, const CanMessage&) = default;
};

// Builders of the lines the tool sends. `device` is the decimal device number text as typed;
// it is written with decToHex8. Every line ends with "," CR LF.
QString buildPollLine(const QString& device, bool relayPoll);      // type "1" or "5"
QString buildRelayAnswerLine(const QString& peerDeviceField);      // type "2": "T,<PEER>,2,1,"
QString buildPasswordLine(const QString& device, const QString& password);       // type "C"
QString buildPasswordChangeLine(const QString& device, const QString& password); // type "E"
QString buildCanLine(const QString& device, const CanMessage& msg);               // type "6"
// A frame as the gateway forwards it (type "7"): how a frame from a CAN adapter is logged and
// recorded; `prefix` goes before it ("CAN " in the console).
QString buildForwardedCanLine(const QString& device, const CanMessage& msg, QLatin1StringView prefix = {});

// The 12-byte password record as three groups of 8 hex digits, each followed by ",".
QString encodePassword(const QString& password);

// The value of 1 to `maxDigits` hex digits (no sign, prefix or space), or -1.
qint64 hexValue(QStringView text, int maxDigits = 8);

// Inserts "S" at the start of field 3 ("Remote network" mode).
QString insertRelayMarker(const QString& line);

// The text as it goes to the console and a recording: for types C/E (SC/SE) the three password
// groups become eight asterisks each, and so does word 2 of a WiFi password register (frames
// 20000000 / 20000001, group 2, addresses 20 to 3C, sent or received). Other lines are
// returned unchanged.
QString maskPasswordGroups(const QString& line);

// A received line split the way the handler reads it: ",0" x21 and "," appended, then split at
// ","; fields 1.. are always present. Field numbers are 1-based.
class ParsedLine {
public:
    explicit ParsedLine(const QString& line);
    QString field(int n) const;   // "" beyond the padded end
    int fieldCount() const { return int(m_starts.size()) + kPaddingFields + 1; }
    // The same field without a copy; valid while this ParsedLine lives.
    QStringView fieldView(int n) const;
private:
    static constexpr int kPaddingFields = 21;   // the ",0" fields; one empty field ends the list
    QString m_line;
    QVarLengthArray<qsizetype, 16> m_starts;    // start of each field of the line itself
};

// Serial framing: bytes one at a time; LF ends a line, CR is dropped. The completed line is
// delivered with CR LF appended. A pending line longer than kMaxPendingLine is dropped
// (counted), and framing resumes after the next LF.
// Network framing: chunks; each CR LF ends a line, delivered up to and including the CR.
// The same cap applies.
class LineFramer {
public:
    enum class Mode { Serial, Network };
    static constexpr int kMaxPendingLine = 4096;

    using Sink = std::function<void(const QString& line)>;

    // Told the bytes of every line dropped for being too long, once its line end arrives (and
    // for each further MiB while one goes on without a line end), so garbage stays visible.
    using OverlongSink = std::function<void(qint64 bytes)>;
    static constexpr qint64 kOverlongReportBytes = 1 << 20;

    explicit LineFramer(Mode mode) : m_mode(mode) {}
    void setSink(Sink sink) { m_sink = std::move(sink); }
    void setOverlongSink(OverlongSink sink) { m_overlongSink = std::move(sink); }

    void feed(const char* data, qsizetype size);
    void feed(const QByteArray& bytes) { feed(bytes.constData(), bytes.size()); }
    void reset();                       // a new connection starts with an empty buffer

    quint64 overlongDropped() const { return m_overlong; }
    qsizetype pending() const { return m_buffer.size(); }

private:
    void deliver(qsizetype end);        // buffer[0, end) is the line body
    void feedSerial(const char* p, const char* end);
    void feedNetwork(const char* p, const char* end);
    bool emitLine(const QString& line); // false when the sink reset the framer
    void startDiscarding(qint64 bytes);
    void discarded(qint64 bytes);       // more bytes of the overlong line
    void endDiscarding(qint64 bytes);   // its last bytes: report the whole line
    Mode m_mode;
    Sink m_sink;
    OverlongSink m_overlongSink;
    qint64 m_discardedBytes = 0;        // of the overlong line not yet reported
    QByteArray m_buffer;
    bool m_discarding = false;          // inside an overlong line, waiting for its end
    bool m_sawCr = false;               // network mode: last byte of the previous chunk was CR
    quint64 m_overlong = 0;
    quint64 m_generation = 0;           // bumped by reset(), stops delivery of an old input
};

} // namespace bms

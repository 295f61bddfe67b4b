// The text logs a replay reads: our own recordings, candump logs ("(1767225600.100000) can0
// 123#0102 R") and ASC text logs (a "date" header, then "   0.123456 1  123   Rx   d 2 01 02").
// An ASC log's times are the wall clock where it was written, in no zone it names: they are read
// in a LogTimeZone, the machine's own unless one is given.
// Each line is read into a LogEntry: its UTC time, its direction and the line in the notation of
// our recordings (a gateway line, or "CAN ID#DATA"), so that everything after reading is the
// same for every format. The format is told by the content, never by the file name.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace bms {

enum class LogFormat { Recording, Candump, Asc };
QString logFormatName(LogFormat format);   // "recording", "candump log", "ASC log"

// The zone an ASC log's wall-clock times were written in: the machine's own (a default one), or
// one named.
class LogTimeZone {
public:
    LogTimeZone() = default;
    // "UTC", "local" (the machine's) or a zone name ("Europe/Berlin"); nothing for a name no
    // zone has.
    static std::optional<LogTimeZone> named(const QString& name);
    bool local() const { return !m_zone.has_value(); }
    // "Europe/Berlin", "UTC"; the machine's zone by its name.
    QString name() const;
    // Microseconds of a wall-clock time counted as if it were UTC, to UTC, and back.
    qint64 utcOfWall(qint64 wallMicros) const;
    qint64 wallOfUtc(qint64 utcMicros) const;

private:
    std::optional<QTimeZone> m_zone;   // none: the machine's
};

struct LogEntry {
    qint64 utcMicros = 0;
    bool received = true;
    // A remote or error frame: kept on the timeline, but not handed to the windows (a live one
    // would not be either).
    bool routed = true;
    QByteArrayView text;   // as Link::replayLine takes it; valid until the next read
};

// What the lines before a point of a file told about the ones after it (an ASC log's headers
// and, with relative time stamps, the time of the frame before).
struct LogReadState {
    qint64 baseMicros = 0;     // the "date" header (or, without one, the "Begin Triggerblock" date), UTC
    bool dated = false;        // a date was read: without one, times count from 0 (1970)
    bool decimal = false;      // "base dec": identifiers and bytes in decimal
    bool relative = false;     // "timestamps relative": each time counts from the frame before
    qint64 lastMicros = -1;    // the frame before, with relative time stamps
};

class LogReader {
public:
    enum class Kind { Entry, Header, Skipped };

    using State = LogReadState;

    explicit LogReader(LogFormat format, const State& state = {}, const LogTimeZone& zone = {})
        : m_format(format), m_state(state), m_zone(zone)
    {
    }

    // An entry, a line that is part of the format but no frame (a header, a comment, an event),
    // or a line that is none of this format (skipped).
    Kind read(QByteArrayView line, LogEntry* entry);
    LogFormat format() const { return m_format; }
    const State& state() const { return m_state; }

private:
    Kind readRecording(QByteArrayView line, LogEntry* entry);
    Kind readCandump(QByteArrayView line, LogEntry* entry);
    Kind readAsc(QByteArrayView line, LogEntry* entry);
    LogFormat m_format;
    State m_state;
    LogTimeZone m_zone;
    qint64 m_cachedSecond = -1;    // seconds since the epoch of m_cachedStamp
    char m_cachedStamp[19] = {};
    QByteArray m_scratch;
    // A candump frame's text: "CAN ", 8 digits, "##", a flags digit and 64 bytes fit.
    char m_text[4 + 8 + 3 + 2 * 64 + 8];
};

// The format one line belongs to, or nothing (a line of no known format, or blank).
std::optional<LogFormat> logFormatOfLine(QByteArrayView line);

// The value of 1 to `maxDigits` hex digits (either case), or -1.
qint64 hexNumber(QByteArrayView digits, int maxDigits = 8);

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(int year, int month, int day);

// The wall-clock time of an ASC "date" line's text (after "date ") as microseconds counted as if
// it were UTC, or -1. The forms real writers use: "Thu Jan 1 10:44:29.123 am 2026" (weekday,
// fraction and am/pm optional), German day and month names ("Do Dez 24 10:44:29 2026", "Mär",
// "Mai", "Okt"), and numeric "24.12.2026 10:44:29".
qint64 ascWallTime(QByteArrayView text);

// The text an ASC ErrorFrame line is read into: an error frame as candump writes one (the error
// flag and a bus error, 8 bytes of nothing), after "CAN ".
inline constexpr char kAscErrorFrame[] = "20000080#0000000000000000";

} // namespace bms

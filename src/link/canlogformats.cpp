/*
 * Turns one line of a CAN log at a time, in any of three text formats, into an entry with UTC
 * microseconds, a direction and a text. LogReader::read trims the line and hands it to the reader
 * for its format; candump and ASC frames are rewritten as "CAN id#data", while a recording's text
 * is passed on as it stands. An ASC log states its date, number base and kind of time stamp in
 * header lines that m_state remembers, so its lines must go through one reader in file order. The
 * number helpers answer -1 for bad text, and the readers turn that into Skipped. logFormatOfLine
 * tries fresh readers on a line to tell its format.
 */
#include "canlogformats.h"

#include "codec.h"

#include <QDateTime>

#include <array>
#include <cstring>

namespace bms {

namespace {

int hexDigit(char c) { return hexDigitValue(c); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArrayView trimmed(QByteArrayView v)
{
    // A carriage return is stripped only at the ends, which takes care of lines ending in CR LF.
    // Inside a line it is not a blank and stays part of its word.
    while (!v.isEmpty() && (isBlank(v.front()) || v.front() == '\r'))
        v = v.sliced(1);
    while (!v.isEmpty() && (isBlank(v.back()) || v.back() == '\r'))
        v.chop(1);
    return v;
}

// Up to N blank-separated words; `count` how many there were (may exceed N).
template <size_t N> struct Words {
    // Views into the text given to the constructor, not copies: that text must outlive this
    // object.
    std::array<QByteArrayView, N> at;
    size_t count = 0;
    explicit Words(QByteArrayView v)
    {
        qsizetype i = 0;
        while (i < v.size()) {
            while (i < v.size() && isBlank(v[i]))
                ++i;
            if (i >= v.size())
                break;
            const qsizetype start = i;
            while (i < v.size() && !isBlank(v[i]))
                ++i;
            // Words past N are counted but not kept, so a caller can reject a line with too many
            // words by its count. Words<5> on a line of seven words holds five and reports seven.
            if (count < N)
                at[count] = v.sliced(start, i - start);
            ++count;
        }
    }
    // An index past the words there are gives an empty view, which number() turns into -1. That is
    // why the readers can ask for w[k + 3] without checking the count first.
    QByteArrayView operator[](size_t k) const { return k < count && k < N ? at[k] : QByteArrayView(); }
};

// The value of 1 to `maxDigits` digits in `base` (10 or 16), or -1.
qint64 number(QByteArrayView v, int base, int maxDigits)
{
    // The digit limit is also what keeps n within 64 bits, as the loop has no overflow check: up
    // to 18 decimal or 15 hex digits fit. A sign is not a digit, so negative text gives -1 too.
    if (v.isEmpty() || v.size() > maxDigits)
        return -1;
    qint64 n = 0;
    for (char c : v) {
        const int d = base == 16 ? hexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0)
            return -1;
        n = n * base + d;
    }
    return n;
}

// "12.345678" as microseconds (any number of fraction digits, at most 6 kept), or -1.
qint64 secondsText(QByteArrayView v)
{
    const qsizetype dot = v.indexOf('.');
    const QByteArrayView whole = dot < 0 ? v : v.first(dot);
    // Twelve digits of seconds times 1000000 stay below 10^18, so the product at the end fits 64
    // bits. An empty whole part, as in ".5", fails here.
    const qint64 seconds = number(whole, 10, 12);
    if (seconds < 0)
        return -1;
    qint64 micros = 0;
    if (dot >= 0) {
        QByteArrayView fraction = v.sliced(dot + 1);
        // Up to nine fraction digits are accepted and checked here, so the loop below can subtract
        // '0' without looking at the characters again.
        if (fraction.isEmpty() || fraction.size() > 9 || number(fraction, 10, 9) < 0)
            return -1;
        // Short fractions are filled up with zeros and digits after the sixth are dropped, not
        // rounded: "12.5" gives 12500000 and "12.3456789" gives 12345678.
        for (int k = 0; k < 6; ++k)
            micros = micros * 10 + (k < fraction.size() ? fraction[k] - '0' : 0);
    }
    return seconds * 1000000 + micros;
}

bool startsWithNoCase(QByteArrayView v, const char* prefix)
{
    const qsizetype n = qsizetype(std::strlen(prefix));
    return v.size() >= n && QByteArrayView(prefix, n).compare(v.first(n), Qt::CaseInsensitive) == 0;
}

bool equalNoCase(QByteArrayView v, const char* word) { return v.compare(QByteArrayView(word), Qt::CaseInsensitive) == 0; }

// The month of an English or German month name, short or long, either case, a trailing dot
// allowed ("Dez.", "März" in UTF-8 or Latin-1, "Mrz"); 0 for any other word.
int monthOfName(QByteArrayView w)
{
    // The view is passed by value, so only this function sees it shortened. One dot is taken off;
    // the rest must match a whole name in the table, not just its beginning.
    if (w.endsWith('.'))
        w.chop(1);
    static constexpr struct {
        const char* name;
        int month;
    } kNames[] = {
        {"jan", 1},   {"january", 1},   {"januar", 1},  {"j\xC3\xA4n", 1}, {"j\xE4n", 1}, {"j\xC3\xA4nner", 1},
        {"feb", 2},   {"february", 2},  {"februar", 2},
        {"mar", 3},   {"march", 3},     {"m\xC3\xA4r", 3}, {"m\xE4r", 3}, {"m\xC3\xA4rz", 3}, {"m\xE4rz", 3}, {"mrz", 3}, {"maerz", 3},
        {"apr", 4},   {"april", 4},
        {"may", 5},   {"mai", 5},
        {"jun", 6},   {"june", 6},      {"juni", 6},
        {"jul", 7},   {"july", 7},      {"juli", 7},
        {"aug", 8},   {"august", 8},
        {"sep", 9},   {"sept", 9},      {"september", 9},
        {"oct", 10},  {"october", 10},  {"okt", 10},    {"oktober", 10},
        {"nov", 11},  {"november", 11},
        {"dec", 12},  {"december", 12}, {"dez", 12},    {"dezember", 12},
    };
    for (const auto& n : kNames)
        if (equalNoCase(w, n.name))
            return n.month;
    return 0;
}

// The month must be 1 to 12, since it indexes the table unchecked; ascWallTime tests the month
// earlier in the same condition. 2000 and 2024 are leap years, 2100 is not.
int daysInMonth(qint64 year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The data lengths a CAN FD frame can have: 0 to 8, then only the listed steps, so 9 or 13 bytes
// are refused. Negative numbers pass, so a caller must rule out a failed parse first.
constexpr bool fdLength(int n) { return n <= 8 || n == 12 || n == 16 || n == 20 || n == 24 || n == 32 || n == 48 || n == 64; }

void appendHexByte(QByteArray& out, int byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[(byte >> 4) & 15];
    out += digits[byte & 15];
}

// "CAN " and the identifier as a recording writes it: 3 digits standard, 8 extended; the end.
char* writeCanId(char* out, quint32 id, bool extended)
{
    std::memcpy(out, "CAN ", 4);
    out += 4;
    // Each step writes one hex digit, highest first: a shift from 8 gives three digits, from 28
    // eight. Identifier 0x123 becomes "123" or "00000123". No length is checked and no zero is
    // added at the end; the caller provides room for 7 or 12 characters.
    for (int shift = extended ? 28 : 8; shift >= 0; shift -= 4)
        *out++ = "0123456789ABCDEF"[(id >> shift) & 15];
    return out;
}

// The same, appended.
void appendCanId(QByteArray& out, quint32 id, bool extended)
{
    out += "CAN ";
    for (int shift = extended ? 28 : 8; shift >= 0; shift -= 4)
        out += "0123456789ABCDEF"[(id >> shift) & 15];
}

} // namespace

QString logFormatName(LogFormat format)
{
    switch (format) {
    case LogFormat::Recording: return QStringLiteral("recording");
    case LogFormat::Candump: return QStringLiteral("candump log");
    case LogFormat::Asc: return QStringLiteral("ASC log");
    }
    return {};
}

qint64 hexNumber(QByteArrayView digits, int maxDigits) { return number(digits, 16, maxDigits); }

qint64 daysFromCivil(int year, int month, int day)
{
    // Years are counted from March, so that the leap day is the last day of a year and needs no
    // special case; January and February belong to the year before. For 1970-01-01 the year
    // becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0, the
    // first day of the Unix epoch.
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yoe = year - era * 400;
    const qint64 doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The wall time as microseconds since 1970 with no time zone applied, or -1 when the text has no
// complete, valid date and time. A valid result is not negative, because years before 1970 are
// refused. Words may come in varying order, as each is recognised by its form; one that fits none,
// such as a weekday, is passed over.
qint64 ascWallTime(QByteArrayView text)
{
    const Words<12> w(text);
    qint64 year = -1, day = -1;
    int month = 0;
    QByteArrayView time;
    bool am = false, pm = false;
    const auto isNumber = [](QByteArrayView v) { return number(v, 10, 4) >= 0; };
    for (size_t k = 0; k < w.count && k < 12; ++k) {
        const QByteArrayView word = w[k];
        // The order of these tests matters: a time like 10:44:29.123 is taken by its colon before
        // dots are looked at, and "a.m." is recognised before the test for a date with two dots.
        if (word.indexOf(':') >= 0) {
            time = word;
        } else if (equalNoCase(word, "am") || equalNoCase(word, "a.m.") || equalNoCase(word, "vorm.")) {
            am = true;
        } else if (equalNoCase(word, "pm") || equalNoCase(word, "p.m.") || equalNoCase(word, "nachm.")) {
            pm = true;
        } else if (const qsizetype dot = word.indexOf('.'); dot > 0 && word.count('.') == 2 && word.size() >= 8) {
            // 24.12.2026
            const qsizetype second = word.indexOf('.', dot + 1);
            day = number(word.first(dot), 10, 2);
            month = int(number(word.sliced(dot + 1, second - dot - 1), 10, 2));
            year = number(word.sliced(second + 1), 10, 4);
        } else if (const int m = monthOfName(word); m > 0 && month == 0) {
            month = m;
        } else if (QByteArrayView digits = word.endsWith('.') ? word.chopped(1) : word; isNumber(digits)) {
            // the day (1 or 2 digits, "24." in German) and the year (4 digits), in either order
            (digits.size() == 4 ? year : day) = number(digits, 10, 4);
        }
    }
    // All parts still at their starting values fail here, so a missing day, month or year needs no
    // test of its own. The checks on year and month come before daysInMonth, which relies on them.
    if (month < 1 || month > 12 || year < 1970 || year > 9999 || day < 1 || day > daysInMonth(year, month))
        return -1;
    // 10:44:29, 10:44:29.123, 9:05:00
    const qsizetype c1 = time.indexOf(':'), c2 = c1 < 0 ? -1 : time.indexOf(':', c1 + 1);
    // Two colons exactly three places apart force two-digit minutes, while the hour may have one
    // digit. With no time word at all c1 is -1 and the text is refused.
    if (c1 < 1 || c2 != c1 + 3)
        return -1;
    qint64 hour = number(time.first(c1), 10, 2);
    const qint64 minute = number(time.sliced(c1 + 1, 2), 10, 2);
    const qint64 second = secondsText(time.sliced(c2 + 1));
    // Seconds run up to 60.999999, which lets a leap second through; the sum below carries it into
    // the next minute.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second >= 61000000 || (am && pm))
        return -1;
    // On the 12-hour clock 12 am is hour 0 and 12 pm stays 12, so 1 pm becomes 13. An hour already
    // above 12 with pm is left alone.
    if (pm && hour < 12)
        hour += 12;
    if (am && hour == 12)
        hour = 0;
    return (daysFromCivil(int(year), month, int(day)) * 86400 + hour * 3600 + minute * 60) * 1000000 + second;
}

std::optional<LogTimeZone> LogTimeZone::named(const QString& name)
{
    // A zone without m_zone set means the system's local time, which is what "local" returns; the
    // conversions below test for it.
    LogTimeZone zone;
    if (name.compare(QLatin1String("local"), Qt::CaseInsensitive) == 0)
        return zone;
    if (name.compare(QLatin1String("UTC"), Qt::CaseInsensitive) == 0 || name == QLatin1String("Z")) {
        zone.m_zone = QTimeZone::utc();
        return zone;
    }
    const QTimeZone named(name.toLatin1());
    if (!named.isValid())
        return std::nullopt;
    zone.m_zone = named;
    return zone;
}

QString LogTimeZone::name() const
{
    if (m_zone)
        return QString::fromLatin1(m_zone->id());
    const QByteArray id = QTimeZone::systemTimeZoneId();
    return id.isEmpty() ? QStringLiteral("local") : QString::fromLatin1(id);
}

namespace {

// Division rounding down also for negative numbers, where C++ rounds towards zero: -1 by 1000
// gives -1, not 0. The remainder the conversions add back is then 0 to 999 even for times before
// 1970.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

} // namespace

qint64 LogTimeZone::utcOfWall(qint64 wallMicros) const
{
    const qint64 ms = floorDiv(wallMicros, 1000);
    // Reading the wall time as if it were UTC only splits it into date and clock time; the next
    // line gives these their real zone. At one hour ahead of UTC, wall time 10:00 becomes 09:00
    // UTC. QDateTime counts milliseconds, so the microseconds are held back and added at the end.
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    const QDateTime there = m_zone ? QDateTime(wall.date(), wall.time(), *m_zone) : QDateTime(wall.date(), wall.time());
    return there.toMSecsSinceEpoch() * 1000 + (wallMicros - ms * 1000);
}

qint64 LogTimeZone::wallOfUtc(qint64 utcMicros) const
{
    const qint64 ms = floorDiv(utcMicros, 1000);
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    const QDateTime there = m_zone ? utc.toTimeZone(*m_zone) : utc.toLocalTime();
    // The reverse of utcOfWall: the local date and clock time are labelled as UTC, so that
    // counting from the epoch gives the wall time itself and not the instant.
    return QDateTime(there.date(), there.time(), QTimeZone::utc()).toMSecsSinceEpoch() * 1000 + (utcMicros - ms * 1000);
}

LogReader::Kind LogReader::read(QByteArrayView line, LogEntry* entry)
{
    line = trimmed(line);
    if (line.isEmpty())
        return Kind::Header;   // blank lines are no lines at all
    switch (m_format) {
    case LogFormat::Recording: return readRecording(line, entry);
    case LogFormat::Candump: return readCandump(line, entry);
    case LogFormat::Asc: return readAsc(line, entry);
    }
    return Kind::Skipped;
}

// 2026-12-22T10:44:29.123456Z RX <line>
LogReader::Kind LogReader::readRecording(QByteArrayView line, LogEntry* entry)
{
    // The columns are fixed: the stamp takes 0 to 26, the direction 28 and 29, the text starts at
    // 31. The size test comes first because it makes the indexing valid. As read() has trimmed the
    // line, one with no text after RX or TX fails here.
    if (line.size() < 31 || line[4] != '-' || line[7] != '-' || line[10] != 'T' || line[13] != ':' || line[16] != ':'
        || line[19] != '.' || line[26] != 'Z' || line[27] != ' ' || line[30] != ' ')
        return Kind::Skipped;
    const bool rx = line[28] == 'R' && line[29] == 'X';
    if (!rx && !(line[28] == 'T' && line[29] == 'X'))
        return Kind::Skipped;
    const qint64 micros = number(line.sliced(20, 6), 10, 6);
    if (micros < 0)
        return Kind::Skipped;
    // Neighbouring lines often share their second, so the date is worked out only when the first
    // 19 characters change. The stamp is stored after all checks have passed; storing it earlier
    // would let a repeated bad stamp skip them. The microseconds are outside the cache and read
    // for every line.
    if (std::memcmp(m_cachedStamp, line.data(), 19) != 0) {
        const qint64 year = number(line.first(4), 10, 4), month = number(line.sliced(5, 2), 10, 2),
                     day = number(line.sliced(8, 2), 10, 2), hour = number(line.sliced(11, 2), 10, 2),
                     minute = number(line.sliced(14, 2), 10, 2), second = number(line.sliced(17, 2), 10, 2);
        static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (year < 0 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour < 0 || hour > 23
            || minute < 0 || minute > 59 || second < 0 || second > 59)
            return Kind::Skipped;
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        if (month == 2 && day == 29 && !leap)
            return Kind::Skipped;
        m_cachedSecond = daysFromCivil(int(year), int(month), int(day)) * 86400 + hour * 3600 + minute * 60 + second;
        std::memcpy(m_cachedStamp, line.data(), 19);
    }
    entry->utcMicros = m_cachedSecond * 1000000 + micros;
    entry->received = rx;
    entry->routed = true;
    entry->text = trimmed(line.sliced(31));
    return Kind::Entry;
}

// (1767225600.100000) can0 123#0102 [R|T]
LogReader::Kind LogReader::readCandump(QByteArrayView line, LogEntry* entry)
{
    if (line.startsWith('#'))
        return Kind::Header;   // a comment
    const Words<5> w(line);
    const QByteArrayView stamp = w[0];
    if (w.count < 3 || w.count > 4 || stamp.size() < 3 || stamp.front() != '(' || stamp.back() != ')')
        return Kind::Skipped;
    const qint64 micros = secondsText(stamp.sliced(1, stamp.size() - 2));
    if (micros < 0)
        return Kind::Skipped;
    bool received = true;
    if (w.count == 4) {
        if (w[3] == "T")
            received = false;
        else if (w[3] != "R")
            return Kind::Skipped;
    }
    const QByteArrayView frame = w[2];
    const qsizetype hash = frame.indexOf('#');
    // The number of digits, not the value, tells the kind of identifier: "123" is standard,
    // "00000123" extended. A word with no '#' gives -1 and is refused here as well.
    if (hash != 3 && hash != 8)
        return Kind::Skipped;
    const qint64 id = number(frame.first(hash), 16, 8);
    if (id < 0 || (hash == 3 && id > 0x7FF))
        return Kind::Skipped;
    QByteArrayView data = frame.sliced(hash + 1);
    // These are set before the data has been checked, so a skipped line can leave them changed.
    // The entry counts only when Kind::Entry is returned.
    entry->utcMicros = micros;
    entry->received = received;
    entry->routed = true;
    if (hash == 8 && id > 0x1FFFFFFF) {
        // An error frame (bit 29) or a flag no bus frame has: on the timeline, never routed.
        entry->routed = false;
        m_scratch = "CAN ";
        m_scratch += frame;
        entry->text = m_scratch;
        // 20000004 has bit 29 set and is kept as an error frame with its text unchanged; 40000000
        // has not and is skipped.
        return (id & 0x20000000) ? Kind::Entry : Kind::Skipped;
    }
    // The text is written into a buffer of the reader's own: a log of millions of lines costs
    // no allocation and no append call per character.
    char* out = m_text;
    out = writeCanId(out, quint32(id), hash == 8);
    *out++ = '#';
    if (data.startsWith('R') || data.startsWith('r')) {
        // a remote frame, with its length or not
        if (data.size() > 2 || (data.size() == 2 && number(data.sliced(1), 16, 1) > 8))
            return Kind::Skipped;
        entry->routed = false;
        for (char c : data)
            *out++ = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        entry->text = QByteArrayView(m_text, out - m_text);
        return Kind::Entry;
    }
    const bool fd = data.startsWith('#');
    int maxBytes = 8;
    if (fd) {
        // After the second '#' comes one hex digit of flags, then the data: in 123##3AABB the
        // flags are 3 and the bytes AA BB. The digit is required even when there are no bytes.
        const int flags = data.size() >= 2 ? hexDigit(data[1]) : -1;
        if (flags < 0)
            return Kind::Skipped;
        *out++ = '#';
        *out++ = "0123456789ABCDEF"[flags];
        data = data.sliced(2);
        maxBytes = 64;
    } else if (const qsizetype under = data.indexOf('_'); under >= 0) {
        // a classic frame of 8 bytes with a length code above 8: the bytes are what counts
        if (under != 16 || data.size() != 18 || hexDigit(data[17]) < 9)
            return Kind::Skipped;
        data = data.first(16);
    }
    int bytes = 0;
    const char* digits = data.data();
    const qsizetype size = data.size();
    for (qsizetype i = 0; i < size;) {
        if (digits[i] == '.') {   // candump may separate bytes by dots
            ++i;
            continue;
        }
        // Tested before the two digits are written, which bounds what goes into m_text. The
        // longest text is an extended CAN FD frame: 4 + 8 + 1 + 2 + 128 = 143 characters.
        if (bytes == maxBytes)
            return Kind::Skipped;   // more than a frame holds
        const int high = hexDigit(digits[i]);
        const int low = i + 1 < size ? hexDigit(digits[i + 1]) : -1;
        if (high < 0 || low < 0)
            return Kind::Skipped;
        *out++ = "0123456789ABCDEF"[high];
        *out++ = "0123456789ABCDEF"[low];
        i += 2;
        ++bytes;
    }
    if (fd && !fdLength(bytes))
        return Kind::Skipped;
    entry->text = QByteArrayView(m_text, out - m_text);
    return Kind::Entry;
}

LogReader::Kind LogReader::readAsc(QByteArrayView line, LogEntry* entry)
{
    if (line.startsWith("//"))
        return Kind::Header;
    if (startsWithNoCase(line, "date ")) {
        if (const qint64 wall = ascWallTime(line.sliced(5)); wall >= 0) {
            // The time stamps of the lines that follow are offsets from this moment. A date that
            // cannot be read leaves the base as it was, and the line still counts as a header.
            m_state.baseMicros = m_zone.utcOfWall(wall);
            m_state.dated = true;
        }
        return Kind::Header;
    }
    if (startsWithNoCase(line, "base ")) {
        const Words<6> w(line);
        m_state.decimal = w[1].compare("dec", Qt::CaseInsensitive) == 0;
        m_state.relative = line.indexOf("relative") >= 0;
        return Kind::Header;
    }
    if (startsWithNoCase(line, "begin triggerblock")) {
        // its date counts where no "date" line gave one
        if (const qint64 wall = ascWallTime(line.sliced(18)); wall >= 0 && !m_state.dated) {
            m_state.baseMicros = m_zone.utcOfWall(wall);
            m_state.dated = true;
        }
        return Kind::Header;
    }
    if (startsWithNoCase(line, "end triggerblock")
        || startsWithNoCase(line, "internal events logged") || startsWithNoCase(line, "no internal events logged"))
        return Kind::Header;

    // A CAN FD line has up to 10 words before its data, with the symbolic name, and then up to 64
    // bytes: 74 words, which 80 hold.
    const Words<80> w(line);
    const qint64 offset = secondsText(w[0]);
    if (offset < 0 || w.count < 2)
        return Kind::Skipped;
    // The line's time; relative stamps add up, and one that would pass what 64 bits hold is no
    // time of this log.
    const auto timeAt = [&](qint64* micros) {
        // The first relative stamp counts from the base, each later one from the entry before:
        // after a base of 10 s, stamps 0.5 and 0.25 give 10.5 s and 10.75 s. Call this once per
        // line at most, as a second call would add a relative offset twice. On overflow lastMicros
        // keeps its value.
        if (__builtin_add_overflow(m_state.relative && m_state.lastMicros >= 0 ? m_state.lastMicros : m_state.baseMicros,
                                   offset, micros))
            return false;
        m_state.lastMicros = *micros;
        return true;
    };
    const int base = m_state.decimal ? 10 : 16;
    const bool canFd = w[1].compare("CANFD", Qt::CaseInsensitive) == 0;
    // classic: time channel id [Rx|Tx] d|r [dlc] bytes...
    // CAN FD:  time CANFD channel Rx|Tx id [name] brs esi dlc length bytes...
    size_t k = canFd ? 2 : 1;
    if (number(w[k], 10, 3) < 1)
        return Kind::Header;   // an event with a time ("Start of measurement") or a channel statistic
    ++k;
    if (startsWithNoCase(w[k], "Statistic:") || (equalNoCase(w[k], "Chip") && startsWithNoCase(w[k + 1], "status")))
        return Kind::Header;   // a channel's bus load and error counters
    bool received = true;
    const auto direction = [&](QByteArrayView t) {
        if (t.compare("Rx", Qt::CaseInsensitive) == 0)
            return 1;
        if (t.compare("Tx", Qt::CaseInsensitive) == 0 || t.compare("TxRq", Qt::CaseInsensitive) == 0)
            return 2;
        return 0;
    };
    if (canFd) {
        const int d = direction(w[k]);
        if (d == 0)
            return Kind::Skipped;
        received = d == 1;
        ++k;
    }
    QByteArrayView idText = w[k++];
    if (idText.compare("ErrorFrame", Qt::CaseInsensitive) == 0) {
        // kept as an error frame, as candump's are: on the timeline, never routed
        qint64 micros = 0;
        if (!timeAt(&micros))
            return Kind::Skipped;
        m_scratch = "CAN ";
        m_scratch += kAscErrorFrame;
        entry->utcMicros = micros;
        entry->received = received;
        entry->routed = false;
        entry->text = m_scratch;
        return Kind::Entry;
    }
    // The trailing x marks an extended identifier and is not a hex digit, so it must go before the
    // number is read.
    const bool extended = idText.endsWith('x') || idText.endsWith('X');
    if (extended)
        idText.chop(1);
    // Nine decimal digits are enough for the largest extended identifier, 536870911 (0x1FFFFFFF).
    const qint64 id = number(idText, base, base == 16 ? 8 : 9);
    if (id < 0 || id > (extended ? 0x1FFFFFFF : 0x7FF))
        return Kind::Skipped;
    m_scratch.clear();
    appendCanId(m_scratch, quint32(id), extended);
    m_scratch += '#';
    bool remote = false;
    int length = 0;
    if (canFd) {
        // The name is optional, and brs, which follows it, is one decimal digit; a word that is
        // anything else is taken as the name and stepped over.
        if (number(w[k], 10, 1) < 0 || w[k].size() != 1)
            ++k;   // a symbolic name
        const qint64 brs = number(w[k], 10, 1), esi = number(w[k + 1], 10, 1), dlc = number(w[k + 2], 16, 1);
        const qint64 len = number(w[k + 3], 10, 2);
        if (brs < 0 || brs > 1 || esi < 0 || esi > 1 || dlc < 0 || len < 0 || !fdLength(int(len)))
            return Kind::Skipped;
        m_scratch += '#';
        // The flags digit as in candump's form, with brs in bit 0 and esi in bit 1: both set give
        // 3. The number of bytes to read comes from the length word; dlc is only checked to be a
        // hex digit.
        m_scratch += char('0' + (brs | (esi << 1)));
        length = int(len);
        k += 4;
    } else {
        if (const int d = direction(w[k]); d != 0) {
            received = d == 1;
            ++k;
        }
        const QByteArrayView kind = w[k++];
        if (kind == "r" || kind == "R") {
            remote = true;
            m_scratch += 'R';
            // A length of 1 to 8 is written after the R; 0, a missing length or any other word
            // leaves the R alone.
            if (const qint64 dlc = number(w[k], 16, 1); dlc >= 0 && dlc <= 8 && dlc > 0)
                m_scratch += char('0' + dlc);
        } else if (kind == "d" || kind == "D") {
            const qint64 dlc = number(w[k++], 16, 1);
            if (dlc < 0 || dlc > 8)
                return Kind::Skipped;
            length = int(dlc);
        } else {
            return Kind::Skipped;
        }
    }
    if (!remote) {
        // The count may go beyond the 80 words kept, so both limits are tested: enough words on
        // the line, and all of them stored. Words after the last byte are ignored.
        if (w.count < k + size_t(length) || k + size_t(length) > 80)
            return Kind::Skipped;
        for (int i = 0; i < length; ++i) {
            // The data follows the base the header gave, as the identifier does: the byte 255 is
            // "FF" in a hex log and "255" in a decimal one, hence two or three digits.
            const qint64 byte = number(w[k + size_t(i)], base, base == 16 ? 2 : 3);
            if (byte < 0 || byte > 255)
                return Kind::Skipped;
            appendHexByte(m_scratch, int(byte));
        }
    }
    qint64 micros = 0;
    if (!timeAt(&micros))
        return Kind::Skipped;
    entry->utcMicros = micros;
    entry->received = received;
    entry->routed = !remote;
    entry->text = m_scratch;
    return Kind::Entry;
}

std::optional<LogFormat> logFormatOfLine(QByteArrayView line)
{
    line = trimmed(line);
    if (line.isEmpty())
        return std::nullopt;
    LogEntry entry;
    for (LogFormat f : {LogFormat::Recording, LogFormat::Candump}) {
        // Each format gets a reader of its own, so nothing remembered from an earlier try affects
        // the answer. Only a real entry counts: a comment such as "# text" reads as a header in
        // candump and decides nothing.
        LogReader reader(f);
        if (reader.read(line, &entry) == LogReader::Kind::Entry)
            return f;
    }
    // These ASC headers are matched by their beginnings, because readAsc returns Header for them
    // and not Entry. A line starting with "//" is not among them and gives no answer.
    if (startsWithNoCase(line, "date ") || startsWithNoCase(line, "base hex") || startsWithNoCase(line, "base dec")
        || startsWithNoCase(line, "begin triggerblock"))
        return LogFormat::Asc;
    LogReader asc(LogFormat::Asc);
    if (asc.read(line, &entry) == LogReader::Kind::Entry)
        return LogFormat::Asc;
    return std::nullopt;
}

} // namespace bms

/*
 * Converts between hex text, decimal text and numbers, and checks typed text. Hex text is read by
 * hexToUint, on which the float, slice and two's complement readers build. Decimal text is read by
 * textToInt or textToNumber, which take the number that leads and ignore what follows. The
 * engineering, SI and measured formats get their fixed decimals from formatFixed. The only state
 * is a memo per thread in formatFixed and in the unit form of formatMeasured; its keys hold the
 * full input, so a result never depends on earlier calls.
 */
#include "codec.h"

#include <QHash>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace bms {

namespace {

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f';
}

// Upper-case hex of the 32-bit pattern, no leading zeros ("0" for zero).
QString hexOf(quint32 v)
{
    return QString::number(v, 16).toUpper();
}

// Keeps the last `width` digits of a hex text, or left-fills it with "0" to `width`.
QString fitHex(const QString& hex, int width)
{
    // Negative values arrive here as 32-bit patterns, so the cut keeps the low digits: -2 is
    // FFFFFFFE and gives FE at width 2.
    if (hex.size() >= width)
        return hex.right(width);
    return QString(width - hex.size(), u'0') + hex;
}

// With the precisions used here, 6 and 13, general notation switches to an exponent long before 64
// characters, so the error code is not looked at. to_chars ignores the locale and drops trailing
// zeros; formatFixedText counts on a "." and puts the zeros back.
QString fromChars(double value, int precision)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
    return QString::fromLatin1(buf, res.ptr - buf);
}

// Fixed notation with exactly `decimals` decimals, used when the general format falls back
// to an exponent.
QString fixedChars(double value, int decimals)
{
    // The largest double has 309 digits before the point, so 400 leaves room for a sign, the point
    // and 89 decimals. If more are asked for, to_chars reports an error and the general form is
    // returned.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc())
        return fromChars(value, 13);
    return QString::fromLatin1(buf, res.ptr - buf);
}

} // namespace

// Text that is empty, longer than eight digits or holds one bad character gives 0, which a caller
// cannot tell from a real zero. The sum is kept in 64 bits, so FFFFFFFF is 4294967295 and not -1.
qint64 hexToUint(const QString& text)
{
    if (text.size() > 8)
        return 0;
    qint64 value = 0;
    for (QChar c : text) {
        const int d = hexDigitValue(c);
        if (d < 0)
            return 0;
        value = value * 16 + d;
    }
    return value;
}

float hexToFloat(const QString& text)
{
    return std::bit_cast<float>(quint32(hexToUint(text)));
}

// A slice that runs past the end is shortened, not refused. With "09A21012", start 5 and length 4
// read "1012", which is 4114.
qint64 wordField(const QString& word, int start, int length)
{
    if (start < 1 || length <= 0 || start > word.size())
        return 0;
    return hexToUint(word.mid(start - 1, length));
}

// Skips leading white space, takes one sign and stops at the first character that is no digit: "
// -12ab" gives -12, and text without digits gives 0.
qint32 textToInt(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isAsciiSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Unsigned arithmetic wraps by definition where signed overflow would be undefined.
    // "4294967295" therefore becomes -1, and negating by subtraction from 0 also works for
    // 2147483648.
    quint32 value = 0;
    while (i < n && isAsciiDigit(text[i])) {
        value = value * 10u + quint32(text[i].unicode() - u'0');
        ++i;
    }
    if (negative)
        value = 0u - value;
    return qint32(value);
}

// Copies the leading number into a form from_chars accepts, since that function takes neither
// leading white space nor a plus sign: " +.5x" is passed on as "0.5". The sign is kept apart and
// applied at the end. The counters measure the number's size and matter only when from_chars finds
// it out of range.
double textToNumber(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isAsciiSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }

    // Collect the unsigned number that leads, in the form from_chars reads.
    QByteArray number;
    int intDigits = 0;        // integer digits after leading zeros
    int leadingFracZeros = 0; // zeros after the point before the first non-zero digit
    bool nonZeroSeen = false;
    int digits = 0;
    while (i < n && isAsciiDigit(text[i])) {
        const char d = char(text[i].unicode());
        if (d != '0')
            nonZeroSeen = true;
        if (nonZeroSeen)
            ++intDigits;
        number.append(d);
        ++digits;
        ++i;
    }
    if (i < n && text[i] == u'.') {
        qsizetype j = i + 1;
        QByteArray frac;
        while (j < n && isAsciiDigit(text[j])) {
            const char d = char(text[j].unicode());
            if (!nonZeroSeen) {
                if (d == '0')
                    ++leadingFracZeros;
                else
                    nonZeroSeen = true;
            }
            frac.append(d);
            ++j;
        }
        // Digits on one side of the point are enough, but a point alone is no number and leaves
        // `i` where it was.
        if (digits > 0 || !frac.isEmpty()) {
            digits += int(frac.size());
            if (number.isEmpty())
                number.append('0');
            number.append('.');
            number.append(frac);
            i = j;
        }
    }
    if (digits == 0)
        return 0.0;

    qint64 exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        bool expNegative = false;
        if (j < n && (text[j] == u'-' || text[j] == u'+')) {
            expNegative = text[j] == u'-';
            ++j;
        }
        // An "e" counts only when a digit follows it or its sign, so "2e" and "2e+" both give 2.
        if (j < n && isAsciiDigit(text[j])) {
            number.append('e');
            if (expNegative)
                number.append('-');
            while (j < n && isAsciiDigit(text[j])) {
                const char d = char(text[j].unicode());
                number.append(d);
                // The counter stops growing once it reaches 100000, so a long run of digits cannot
                // overflow it. The copied text still gets every digit.
                if (exponent < 100000)
                    exponent = exponent * 10 + (d - '0');
                ++j;
            }
            if (expNegative)
                exponent = -exponent;
        }
    }

    double value = 0.0;
    const auto res = std::from_chars(number.constData(), number.constData() + number.size(), value);
    // from_chars reports the same error for too large and too small and leaves `value` untouched,
    // so the position of the first non-zero digit decides. "1e400" has magnitude 400 + 1 and
    // becomes infinity; "0.001e-400" has -400 - 2 and becomes zero.
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow becomes infinity, underflow zero.
        const qint64 magnitude = exponent + (intDigits > 0 ? intDigits : -leadingFracZeros);
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

// Negative numbers come out in two's complement: "-1" gives FFFFFFFF and "10" gives 0000000A.
QString decToHex8(const QString& decimalText)
{
    return fitHex(hexOf(quint32(textToInt(decimalText))), 8);
}

QString floatToHex8(const QString& decimalText)
{
    const float single = float(textToNumber(decimalText));
    return fitHex(hexOf(std::bit_cast<quint32>(single)), 8);
}

// Higher bits are dropped without notice: 300 is 12C in hex and gives 2C.
QString toHex2(qint32 value)
{
    return fitHex(hexOf(quint32(value)), 2);
}

QString toHex4(qint32 value)
{
    return fitHex(hexOf(quint32(value)), 4);
}

// Unlike fitHex, this returns longer text whole.
QString padLeftZeros(const QString& text, int width)
{
    if (text.size() >= width)
        return text;
    return QString(width - text.size(), u'0') + text;
}

// Bit 7 makes the value negative and bits 0 to 6 give its distance from 128: FE is 128 - 126, so
// "-2", and 80 is "-128". The text must hold no more than one byte, because higher bits are not
// masked off when bit 7 is clear.
QString signedByteText(const QString& hexText)
{
    const qint64 v = hexToUint(hexText);
    if (v & 0x80)
        return u'-' + QString::number(128 - (v & 0x7F));
    return QString::number(v);
}

// The same scheme with bit 15: FFFE is 32768 - 32766, so "-2".
QString signedWordText(const QString& hexText)
{
    const qint64 v = hexToUint(hexText);
    if (v & 0x8000)
        return u'-' + QString::number(32768 - (v & 0x7FFF));
    return QString::number(v);
}

// For value 5 (binary 101), bits 1 and 3 are set and bit 2 is not. A number outside 1 to 8 reads
// as not set.
bool bitIsSet(qint64 value, int n)
{
    if (n < 1 || n > 8)
        return false;
    return (value >> (n - 1)) & 1;
}

// Thirteen significant digits hide the noise of binary fractions: 0.1 + 0.2 shows as 0.3.
QString numberToText(double value)
{
    return fromChars(value, 13);
}

// A single carries about seven digits, so six keep the widening to double from showing: 0.1f gives
// 0.1, not 0.10000000149.
QString floatToText(float value)
{
    return fromChars(double(value), 6);
}

namespace {

// Rounds the scaled magnitude to a whole number and divides back, then fills up the decimals in
// the text. A negative count of decimals is taken as 0.
QString formatFixedText(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    const double scale = std::pow(10.0, decimals);
    double rounded = 0.0;
    // Zero is skipped here, and a result that rounds to zero is not negated below, so no minus
    // sign stands before a zero: -0.0004 with 3 decimals gives 0.000.
    if (value != 0.0) {
        // The small addend lifts products that fall just short of a half in binary. 1.005 * 100 is
        // 100.49999999999999; with it the fraction reaches 0.5 and the result is 1.01 instead of
        // 1.00.
        const double scaled = std::fabs(value) * scale + 1e-12;
        double whole = std::floor(scaled);
        if (scaled - whole >= 0.5)
            whole += 1.0;
        rounded = whole / scale;
        if (value < 0 && rounded != 0.0)
            rounded = -rounded;
    }
    QString text = numberToText(rounded);
    // For example, 0.00001 with 5 decimals arrives here as "1e-05".
    if (text.contains(u'e') && std::isfinite(rounded)) {
        // The general format switched to an exponent (very large or very small magnitude);
        // write plain digits so the result still has exactly n decimals.
        return fixedChars(rounded, decimals);
    }
    // The general form has dropped trailing zeros: with 3 decimals "2" becomes "2.000" and "2.5"
    // becomes "2.500".
    if (decimals > 0) {
        const qsizetype point = text.indexOf(u'.');
        if (point < 0)
            text += u'.' + QString(decimals, u'0');
        else if (text.size() - point - 1 < decimals)
            text += QString(decimals - (text.size() - point - 1), u'0');
    }
    return text;
}

// The last texts made, by the value's bits and the form asked for: a flood of frames shows the
// same readings over and over, and a text is made once per value instead of once per frame. A
// cache of each thread (the functions stay callable from any), a slot per hash, overwritten.
template <typename Key> struct TextMemo {
    // The fixed number of slots bounds the memory; two keys that meet in one slot replace each
    // other.
    static constexpr size_t kSlots = 256;
    struct Slot {
        Key key{};
        bool used = false;
        QString text;
    };
    std::array<Slot, kSlots> entries;
    template <typename Make> const QString& get(const Key& key, size_t hash, Make make)
    {
        // The modulo keeps only the low eight bits of the hash. After a multiplication those
        // depend only on the low bits of the value, which are zero for many short numbers, so
        // higher bits are folded in to spread the slots.
        Slot& s = entries[(hash ^ (hash >> 17) ^ (hash >> 31)) % kSlots];
        // A fresh slot's key equals that of 0.0 with 0 decimals, so without `used` that value
        // would get the empty text.
        if (!s.used || !(s.key == key)) {
            s.text = make();
            s.key = key;
            s.used = true;
        }
        // The reference is good only until another key takes the slot; formatFixed returns a copy.
        return s.text;
    }
};

// Compares the bits and not the doubles, so a NaN matches itself and is found again.
struct FixedKey {
    quint64 bits;
    int decimals;
    bool operator==(const FixedKey&) const = default;
};

} // namespace

QString formatFixed(double value, int decimals)
{
    thread_local TextMemo<FixedKey> memo;
    const quint64 bits = std::bit_cast<quint64>(value);
    return memo.get(FixedKey{bits, decimals}, size_t(bits * 0x9E3779B97F4A7C15ull) + size_t(decimals),
                    [&] { return formatFixedText(value, decimals); });
}

// Chooses divisor and decimals by magnitude: 12340 gives "12.34k". The bounds are tested before
// rounding, so 9.9996 still counts as below 10 and shows as "10.000". A value less than the
// tolerance below a bound already belongs to the next step.
QString formatEngineering(const QString& decimalText)
{
    const double x = textToNumber(decimalText);
    const double a = std::fabs(x);
    if (realLess(a, 10))
        return formatFixed(x, 3);
    if (realLess(a, 100))
        return formatFixed(x, 2);
    if (realLess(a, 1000))
        return formatFixed(x, 1);
    if (realLess(a, 10000))
        return formatFixed(x / 1000, 3) + u'k';
    if (realLess(a, 100000))
        return formatFixed(x / 1000, 2) + u'k';
    if (realLess(a, 1000000))
        return formatFixed(x / 1000, 1) + u'k';
    if (realLess(a, 10000000))
        return formatFixed(x / 1000000, 3) + u'M';
    if (realLess(a, 100000000))
        return formatFixed(x / 1000000, 2) + u'M';
    return formatFixed(x / 1000000, 1) + u'M';
}

// Length is not checked: nine hex digits pass here, while hexToUint turns them into 0.
bool isHexText(const QString& text)
{
    for (QChar c : text) {
        if (hexDigitValue(c) < 0)
            return false;
    }
    return true;
}

bool isUnsignedInteger(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            return false;
    }
    return true;
}

// A leading "+" is refused, although textToInt would read it.
bool isSignedInteger(const QString& text)
{
    if (text.startsWith(u'-'))
        return text.size() >= 2 && isUnsignedInteger(text.mid(1));
    return isUnsignedInteger(text);
}

// The sign is judged after textToInt has wrapped the value to 32 bits, so "0" and "2147483648" are
// both refused.
bool isPositiveInteger(const QString& text)
{
    return isUnsignedInteger(text) && textToInt(text) > 0;
}

// Stricter than textToNumber: "12" and "-0.5" pass, while ".5", "5.", "+1" and "1e3" do not.
bool isDecimalNumber(const QString& text)
{
    QStringView body(text);
    if (body.startsWith(u'-')) {
        if (body.size() < 2)
            return false;
        body = body.mid(1);
    } else if (body.isEmpty()) {
        return false;
    }
    qsizetype point = -1;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c == u'.') {
            if (point >= 0)
                return false;
            point = i;
        } else if (!isAsciiDigit(c)) {
            return false;
        }
    }
    if (point >= 0) {
        if (point == 0 || point == body.size() - 1)
            return false;
        // Neighbours of the point are digits: the loop above admitted only digits and one point.
    }
    return true;
}

QString formatMeasured(double value, int decimals, int maxChars)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
    QString text = formatFixed(value, decimals);
    // With 3 decimals 1234567890 needs 14 characters; at the default limit of 12 it becomes
    // "1.235e+09".
    if (text.size() > maxChars)
        text = QString::number(value, 'g', 4);
    return text;
}

namespace {

struct MeasuredKey {
    quint64 bits;
    int decimals;
    int maxChars;
    QString unit;
    bool operator==(const MeasuredKey&) const = default;
};

} // namespace

QString formatMeasured(double value, int decimals, QStringView unit, int maxChars)
{
    thread_local TextMemo<MeasuredKey> memo;
    const quint64 bits = std::bit_cast<quint64>(value);
    const size_t hash = size_t(bits * 0x9E3779B97F4A7C15ull) + size_t(decimals * 31 + maxChars) + qHash(unit);
    // the key's unit is compared before it is copied: a hit costs no allocation
    auto& slot = memo.entries[(hash ^ (hash >> 17) ^ (hash >> 31)) % memo.kSlots];
    if (slot.used && slot.key.bits == bits && slot.key.decimals == decimals && slot.key.maxChars == maxChars
        && slot.key.unit == unit)
        return slot.text;
    // The third argument is an int, so this calls the form without a unit and does not recurse.
    // `maxChars` limits the number alone; the unit comes on top.
    QString text = formatMeasured(value, decimals, maxChars);
    if (std::isfinite(value))
        text += unit;
    // The key takes its own copy of the unit, because the text behind the caller's view may be
    // gone by the next call.
    slot.key = MeasuredKey{bits, decimals, maxChars, unit.toString()};
    slot.used = true;
    slot.text = text;
    return text;
}

QString wordText(quint32 value) { return padLeftZeros(QString::number(value, 16).toUpper(), 8); }

// Hands values below 1e9 to formatEngineering and goes on in the same pattern above: 2.5e10 is
// under 1000 G and under 100 G, so it gets 2 decimals and reads "25.00G".
QString formatSiPrefix(const QString& decimalText)
{
    const double x = textToNumber(decimalText);
    const double a = std::fabs(x);
    if (realLess(a, 1e9))
        return formatEngineering(decimalText);
    // Each prefix covers three decades: 3, 2, then 1 decimal; the last one goes on with 1.
    constexpr double kScales[] = {1e9, 1e12, 1e15};
    const QChar symbols[] = {u'G', u'T', u'P'};
    for (int p = 0; p < 3; ++p) {
        const double scale = kScales[p];
        const bool last = p == 2;
        if (!last && !realLess(a, scale * 1000))
            continue;
        const int decimals = realLess(a, scale * 10) ? 3 : realLess(a, scale * 100) ? 2 : 1;
        return formatFixed(x / scale, decimals) + symbols[p];
    }
    // No value gets here, since the last prefix takes whatever the others passed on.
    return {};
}

} // namespace bms

#include "checkedinput.h"

#include "codec.h"

#include <cfloat>
#include <cmath>

namespace bms {

namespace {

// Above this every range in use is exceeded; accumulation stops growing there.
constexpr quint64 kSaturated = quint64(1) << 62;

// acc * base + digit, held at kSaturated once the exact value would reach it. The test comes
// before the multiply, so no number of digits can carry the accumulator past 64 bits and wrap
// it back to a small value.
void accumulate(quint64& acc, quint64 base, quint64 digit)
{
    if (acc >= kSaturated || acc > (kSaturated - digit) / base)
        acc = kSaturated;
    else
        acc = acc * base + digit;
}

// Digits of text[from..] as an exact magnitude, saturating at kSaturated; false when a
// character is not a decimal digit or there is none.
bool decimalMagnitude(const QString& text, qsizetype from, quint64& magnitude)
{
    if (from >= text.size())
        return false;
    magnitude = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        accumulate(magnitude, 10, quint64(c - u'0'));
    }
    return true;
}

// A saturated magnitude stands for "at least 2^62" and lies outside every range, whatever
// the caller's bounds.
Checked<qint64> inRange(quint64 magnitude, bool negative, qint64 min, qint64 max)
{
    if (magnitude >= kSaturated)
        return {InputStatus::OutOfRange, 0};
    const qint64 value = negative ? -qint64(magnitude) : qint64(magnitude);
    if (value < min || value > max)
        return {InputStatus::OutOfRange, 0};
    return {InputStatus::Ok, value};
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

} // namespace

Checked<qint64> checkedUnsigned(const QString& text, qint64 min, qint64 max)
{
    quint64 magnitude = 0;
    if (!decimalMagnitude(text, 0, magnitude))
        return {};
    return inRange(magnitude, false, min, max);
}

Checked<qint64> checkedSigned(const QString& text, qint64 min, qint64 max)
{
    const bool negative = text.startsWith(u'-');
    quint64 magnitude = 0;
    if (!decimalMagnitude(text, negative ? 1 : 0, magnitude))
        return {};
    return inRange(magnitude, negative, min, max);
}

Checked<qint64> checkedHex(const QString& text, int maxDigits, qint64 min, qint64 max)
{
    if (text.isEmpty())
        return {};
    quint64 value = 0;
    for (const QChar ch : text) {
        const int d = hexDigit(ch.unicode());
        if (d < 0)
            return {};
        accumulate(value, 16, quint64(d));
    }
    if (text.size() > maxDigits)
        return {InputStatus::OutOfRange, 0};
    return inRange(value, false, min, max);
}

Checked<double> checkedDecimal(const QString& text, double min, double max)
{
    if (!isDecimalNumber(text))
        return {};
    const double v = textToNumber(text);
    if (!std::isfinite(v) || std::fabs(v) > double(FLT_MAX))
        return {InputStatus::OutOfRange, 0};
    if (!realAtLeast(v, min) || !realAtMost(v, max))
        return {InputStatus::OutOfRange, 0};
    return {InputStatus::Ok, v};
}

Checked<double> checkedSingle(const QString& text, double min, double max)
{
    Checked<double> d = checkedDecimal(text, -double(FLT_MAX), double(FLT_MAX));
    if (!d)
        return d;
    const double sent = double(float(d.value));
    if (!std::isfinite(sent) || !realAtLeast(sent, min) || !realAtMost(sent, max))
        return {InputStatus::OutOfRange, 0};
    return {InputStatus::Ok, sent};
}

Checked<double> InputRule::check(const QString& text) const
{
    if (kind == Kind::Decimal) {
        if (single)
            return checkedSingle(text, min, max);
        Checked<double> d = checkedDecimal(text, minExclusive ? -double(FLT_MAX) : min, max);
        if (d && minExclusive && !realGreater(d.value, min))
            return {InputStatus::OutOfRange, 0};
        return d;
    }
    Checked<qint64> r;
    switch (kind) {
    case Kind::Unsigned: r = checkedUnsigned(text, qint64(min), qint64(max)); break;
    case Kind::Signed: r = checkedSigned(text, qint64(min), qint64(max)); break;
    case Kind::Hex:
        if (exactDigits && text.size() != hexDigits)
            return {InputStatus::Malformed, 0};
        r = checkedHex(text, hexDigits, qint64(min), qint64(max));
        break;
    case Kind::Decimal: break;
    }
    return {r.status, double(r.value)};
}

} // namespace bms

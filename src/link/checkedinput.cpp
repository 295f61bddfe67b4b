#include "checkedinput.h"

#include "codec.h"

#include <cfloat>
#include <cmath>

namespace bms {

namespace {

// Above this every range in use is exceeded; accumulation stops growing there.
constexpr quint64 kSaturated = quint64(1) << 62;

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
        if (magnitude < kSaturated)
            magnitude = magnitude * 10 + quint64(c - u'0');
    }
    return true;
}

Checked<qint64> inRange(qint64 value, qint64 min, qint64 max)
{
    if (value < min || value > max)
        return {InputStatus::OutOfRange, 0};
    return {InputStatus::Ok, value};
}

qint64 clampToSigned(quint64 magnitude)
{
    return magnitude >= kSaturated ? qint64(kSaturated) : qint64(magnitude);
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
    return inRange(clampToSigned(magnitude), min, max);
}

Checked<qint64> checkedSigned(const QString& text, qint64 min, qint64 max)
{
    const bool negative = text.startsWith(u'-');
    quint64 magnitude = 0;
    if (!decimalMagnitude(text, negative ? 1 : 0, magnitude))
        return {};
    const qint64 v = clampToSigned(magnitude);
    return inRange(negative ? -v : v, min, max);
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
        if (value < kSaturated)
            value = value * 16 + quint64(d);
    }
    if (text.size() > maxDigits)
        return {InputStatus::OutOfRange, 0};
    return inRange(clampToSigned(value), min, max);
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

Checked<double> InputRule::check(const QString& text) const
{
    if (kind == Kind::Decimal) {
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

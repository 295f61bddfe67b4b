// Turning what a user typed into a number for a request. The whole text must follow the
// character rules of the matching validator (isUnsignedInteger, isSignedInteger,
// isDecimalNumber, hex digits) and the exact value must lie in the row's range: nothing wraps
// through 32 bits and nothing is cut into a byte or a 16-bit word. Every Save and every
// request built from typed text goes through here.
#pragma once

#include <QString>
#include <cstdint>

namespace bms {

enum class InputStatus { Ok, Malformed, OutOfRange };

template <typename T>
struct Checked {
    InputStatus status = InputStatus::Malformed;
    T value{};
    explicit operator bool() const { return status == InputStatus::Ok; }
    bool malformed() const { return status == InputStatus::Malformed; }
    bool outOfRange() const { return status == InputStatus::OutOfRange; }
};

// Decimal digits only (no sign); `min`..`max` inclusive.
Checked<qint64> checkedUnsigned(const QString& text, qint64 min, qint64 max);
// An optional "-" then decimal digits; `min`..`max` inclusive.
Checked<qint64> checkedSigned(const QString& text, qint64 min, qint64 max);
// 1 to `maxDigits` hex digits of either case (more digits are out of range, not a
// different number); `min`..`max` inclusive.
Checked<qint64> checkedHex(const QString& text, int maxDigits = 8, qint64 min = 0, qint64 max = 0xFFFFFFFF);
// isDecimalNumber's rules; the value must be finite in single precision (what goes on the
// wire) and lie in `min`..`max` with the 1e-7 tolerance of every limit comparison.
Checked<double> checkedDecimal(const QString& text, double min, double max);
// The same, for a value sent as a single: the single the text becomes is what must lie in the
// range (100000001 is sent as 1e8 exactly, so it fits 1..1e8), and is the value returned.
Checked<double> checkedSingle(const QString& text, double min, double max);

// The input rule of one row: kind and range as data, so a page's table can hold it.
struct InputRule {
    enum class Kind { Unsigned, Signed, Decimal, Hex };
    Kind kind = Kind::Unsigned;
    double min = 0;
    double max = 0;
    int hexDigits = 8;
    bool minExclusive = false;   // Decimal: the value must be greater than `min` (with the tolerance)
    bool exactDigits = false;    // Hex: exactly `hexDigits` characters
    bool single = false;         // Decimal: checked as the single it is sent as

    static constexpr InputRule unsignedRange(qint64 lo, qint64 hi) { return {Kind::Unsigned, double(lo), double(hi), 8}; }
    static constexpr InputRule signedRange(qint64 lo, qint64 hi) { return {Kind::Signed, double(lo), double(hi), 8}; }
    static constexpr InputRule decimalRange(double lo, double hi) { return {Kind::Decimal, lo, hi, 8}; }
    // Greater than `lo`, at most `hi`.
    static constexpr InputRule decimalAbove(double lo, double hi) { return {Kind::Decimal, lo, hi, 8, true}; }
    // `lo`..`hi` for the single the text is sent as.
    static constexpr InputRule singleRange(double lo, double hi) { return {Kind::Decimal, lo, hi, 8, false, false, true}; }
    static constexpr InputRule hexRange(int digits, qint64 lo, qint64 hi) { return {Kind::Hex, double(lo), double(hi), digits}; }
    // Exactly `digits` hex characters (an identifier typed in full).
    static constexpr InputRule hexExact(int digits, qint64 lo, qint64 hi)
    {
        return {Kind::Hex, double(lo), double(hi), digits, false, true};
    }

    // The value as a double (exact for every integer range that fits 53 bits).
    Checked<double> check(const QString& text) const;
    bool isInteger() const { return kind != Kind::Decimal; }
};

} // namespace bms

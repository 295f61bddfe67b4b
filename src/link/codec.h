// Value conversions between the hex text of the wire, the decimal text that users type and
// numbers, plus the validators that every request button runs before it sends.
// All functions are pure, never throw, and treat text as ASCII (positions are 1-based where a
// position is asked for).
#pragma once

#include <QString>
#include <cstdint>

namespace bms {

// Tolerance used by every real-number comparison against a limit.
inline constexpr double kRealTolerance = 1e-7;

// --- conversions -------------------------------------------------------------------------
qint64 hexToUint(const QString& text);                      // 0..4294967295, 0 when invalid
float hexToFloat(const QString& text);                      // bit pattern = low 32 bits of hexToUint
qint64 wordField(const QString& word, int start, int length); // hexToUint of a 1-based slice
QString decToHex8(const QString& decimalText);              // 8 upper-case hex digits
QString floatToHex8(const QString& decimalText);            // single-precision bit pattern, 8 digits
QString toHex2(qint32 value);                               // low byte, 2 digits
QString toHex4(qint32 value);                               // low 16 bits, 4 digits
QString padLeftZeros(const QString& text, int width);       // never truncates
QString wordText(quint32 value);                            // 8 upper-case hex digits (an identifier, a word)
QString signedByteText(const QString& hexText);             // 8-bit two's complement
QString signedWordText(const QString& hexText);             // 16-bit two's complement
bool bitIsSet(qint64 value, int n);                         // n = 1..8, bit 1 least significant
qint32 textToInt(const QString& text);                      // wraps modulo 2^32
double textToNumber(const QString& text);                   // 0 when no number leads
QString numberToText(double value);                         // "%.13g"
QString floatToText(float value);                           // "%.6g"
QString formatFixed(double value, int decimals);            // half away from zero, exactly n decimals
QString formatEngineering(const QString& decimalText);      // ~4 significant digits, "k"/"M"
QString formatSiPrefix(const QString& decimalText);         // formatEngineering, then "G", "T", "P"

// --- values shown in fixed-width labels --------------------------------------------------------
// A received single can be anything: the filler word FFFFFFFF is a NaN. Non-finite values show
// as "NaN", "+Inf", "-Inf" (the same in both languages); a magnitude whose fixed form would not
// fit a label (more than kMaxMeasuredChars characters) shows with 4 significant digits and an
// exponent. Everything else is formatFixed. Wide labels pass a larger `maxChars`.
inline constexpr int kMaxMeasuredChars = 12;
QString formatMeasured(double value, int decimals, int maxChars = kMaxMeasuredChars);
// formatMeasured followed by the unit; a non-finite value has no unit.
QString formatMeasured(double value, int decimals, QStringView unit, int maxChars = kMaxMeasuredChars);

// --- validators (raw text, no trimming) ------------------------------------------------------
bool isHexText(const QString& text);         // empty passes
bool isSignedInteger(const QString& text);
bool isUnsignedInteger(const QString& text);
bool isPositiveInteger(const QString& text);
bool isDecimalNumber(const QString& text);

// --- comparisons with the tolerance ----------------------------------------------------------
// The value of one hex digit of a byte text, either case; -1 for any other character.
constexpr int hexDigitValue(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

inline bool realGreater(double a, double b) { return a - b >= kRealTolerance; }
inline bool realLess(double a, double b) { return b - a >= kRealTolerance; }
inline bool realAtMost(double a, double b) { return !realGreater(a, b); }
inline bool realAtLeast(double a, double b) { return !realLess(a, b); }

} // namespace bms

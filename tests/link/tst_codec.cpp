#include "checkedinput.h"
#include "codec.h"
#include "partset.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace bms;

namespace {
// Must differ from every InputRule::Kind value used in the table, because checkedInputTable
// compares the kind column with it to decide how the rule is built.
constexpr int kSingle = 100;   // checkedInputTable: InputRule::singleRange
}

class TstCodec : public QObject {
    Q_OBJECT

private slots:
    void hexToUintTable_data();
    void hexToUintTable();
    void hexToFloatTable_data();
    void hexToFloatTable();
    void wordFieldTable_data();
    void wordFieldTable();
    void textToIntTable_data();
    void textToIntTable();
    void textToNumberTable_data();
    void textToNumberTable();
    void textToNumberOutOfRange();
    void decToHex8Table_data();
    void decToHex8Table();
    void floatToHex8Table_data();
    void floatToHex8Table();
    void toHexTable_data();
    void toHexTable();
    void padLeftZerosTable_data();
    void padLeftZerosTable();
    void signedTextTable_data();
    void signedTextTable();
    void bitIsSetTable_data();
    void bitIsSetTable();
    void numberToTextTable_data();
    void numberToTextTable();
    void floatToTextTable_data();
    void floatToTextTable();
    void formatFixedTable_data();
    void formatFixedTable();
    void formatEngineeringTable_data();
    void formatEngineeringTable();
    void formatMeasuredTable_data();
    void formatMeasuredTable();
    void formatSiPrefixTable_data();
    void formatSiPrefixTable();
    void sameValueInEveryForm();
    void partSetCollectsAWhole();
    void checkedInputTable_data();
    void checkedInputTable();
    void checkedIntegerBoundaries_data();
    void checkedIntegerBoundaries();
    void validators_data();
    void validators();
    void toleranceComparisons_data();
    void toleranceComparisons();
};

// ---- hex parsing -----------------------------------------------------------------------------

void TstCodec::hexToUintTable_data()
{
    // Column names and types must match the QFETCH calls in the test slot, and each row must
    // stream its values in column order. Qt Test checks the streamed type against the column type,
    // which is why the numbers are wrapped in qint64.
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("lower ab") << "ab" << qint64(171);
    QTest::newRow("upper AB") << "AB" << qint64(171);
    QTest::newRow("mixed case") << "aBcD" << qint64(0xABCD);
    QTest::newRow("8 digits max") << "FFFFFFFF" << qint64(4294967295LL);
    QTest::newRow("8 digits lower") << "ffffffff" << qint64(4294967295LL);
    QTest::newRow("leading zeros") << "00000001" << qint64(1);
    QTest::newRow("sign bit") << "80000000" << qint64(2147483648LL);
    // Input longer than eight digits yields 0 instead of its low 32 bits, which would be FFFFFFFF
    // here.
    QTest::newRow("9 digits") << "1FFFFFFFF" << qint64(0);
    // The limit is on the number of digits and not on the value: this text would be 1, but its
    // ninth digit makes the result 0.
    QTest::newRow("9 zero digits") << "000000001" << qint64(0);
    QTest::newRow("bad digit") << "12G4" << qint64(0);
    // Only bare hex digits are read. Leading blanks, signs and a 0x prefix turn the whole result
    // into 0, so a caller can't tell such text from a real zero by the result alone.
    QTest::newRow("leading space") << " 1" << qint64(0);
    QTest::newRow("minus") << "-1" << qint64(0);
    QTest::newRow("0x prefix") << "0x10" << qint64(0);
    QTest::newRow("device") << "05F5E101" << qint64(100000001);
    // The text is U+FF11, a digit to Unicode but not to this parser; a check based on
    // QChar::isDigit would let it through.
    QTest::newRow("fullwidth digit") << QString::fromUtf8("\xEF\xBC\x91") << qint64(0);
}

void TstCodec::hexToUintTable()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    QCOMPARE(hexToUint(text), expected);
}

void TstCodec::hexToFloatTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("expected");
    // The eight digits are the bit pattern of an IEEE 754 single. 3F800000 has sign 0, exponent
    // field 127 and an empty fraction, so it is 1.0; setting the top bit gives BF800000, which is
    // -1.0.
    QTest::newRow("one") << "3F800000" << 1.0f;
    QTest::newRow("minus one") << "BF800000" << -1.0f;
    QTest::newRow("half lower") << "3f000000" << 0.5f;
    QTest::newRow("pi") << "40490FDB" << 3.14159274f;
    // Text that hexToUint would turn into 0 also ends as 0.0f here, since the all-zero pattern is
    // the single 0.0.
    QTest::newRow("invalid") << "3F80000G" << 0.0f;
    QTest::newRow("too long") << "3F8000000" << 0.0f;
    QTest::newRow("empty") << "" << 0.0f;
}

void TstCodec::hexToFloatTable()
{
    QFETCH(QString, text);
    QFETCH(float, expected);
    // QCOMPARE compares floats with a relative tolerance, so the nonzero rows allow a tiny
    // difference. Where 0.0f is expected the result must be zero.
    QCOMPARE(hexToFloat(text), expected);
}

void TstCodec::wordFieldTable_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<qint64>("expected");
    // Eight different digits make a slice taken from the wrong place visible. Positions count hex
    // digits from 1 at the left, so start 3 with length 2 picks "1B".
    const QString w = QStringLiteral("0A1B2C3D");
    QTest::newRow("byte 1") << w << 1 << 2 << qint64(0x0A);
    QTest::newRow("byte 2") << w << 3 << 2 << qint64(0x1B);
    QTest::newRow("byte 4") << w << 7 << 2 << qint64(0x3D);
    QTest::newRow("high 16") << w << 1 << 4 << qint64(0x0A1B);
    QTest::newRow("low 16") << w << 5 << 4 << qint64(0x2C3D);
    QTest::newRow("low 24") << w << 3 << 6 << qint64(0x1B2C3D);
    QTest::newRow("whole") << w << 1 << 8 << qint64(0x0A1B2C3D);
    QTest::newRow("digit 8") << w << 8 << 1 << qint64(0xD);
    QTest::newRow("digit 1") << w << 1 << 1 << qint64(0x0);
    // A slice that runs over the end keeps the digits that exist: from digit 7 only "3D" is left,
    // and the value is 0x3D with no zeros appended on the right.
    QTest::newRow("runs past end") << w << 7 << 4 << qint64(0x3D);
    // With no digit left to read the field is 0, the same value an unreadable slice gives.
    QTest::newRow("starts past end") << w << 9 << 2 << qint64(0);
    // A word shorter than eight digits is not padded first: digits 1 to 4 of "AB" are just "AB".
    // Padding on the left would have given 0 for this slice.
    QTest::newRow("short word") << "AB" << 1 << 4 << qint64(0xAB);
    QTest::newRow("lower case") << "0000abcd" << 5 << 4 << qint64(0xABCD);
    QTest::newRow("invalid slice") << "00ZZ0000" << 3 << 2 << qint64(0);
    QTest::newRow("invalid elsewhere") << "00ZZ0000" << 5 << 4 << qint64(0);
}

void TstCodec::wordFieldTable()
{
    QFETCH(QString, word);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(qint64, expected);
    QCOMPARE(wordField(word, start, length), expected);
}

// ---- decimal parsing ---------------------------------------------------------------------

void TstCodec::textToIntTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("expected");
    QTest::newRow("plain") << "123" << 123;
    QTest::newRow("negative") << "-45" << -45;
    QTest::newRow("plus") << "+7" << 7;
    QTest::newRow("leading space") << "  12" << 12;
    QTest::newRow("leading tab") << "\t12" << 12;
    // Reading stops at the first character that can't continue the number, and what was read so
    // far counts. That is the lenient counterpart of isSignedInteger, which refuses any trailing
    // character.
    QTest::newRow("trailing text") << "-12x" << -12;
    QTest::newRow("stops at point") << "1.9" << 1;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("lone minus") << "-" << 0;
    QTest::newRow("letters first") << "x1" << 0;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("int max") << "2147483647" << 2147483647;
    // Values are reduced modulo 2^32 and read as signed, so 2147483648 becomes -2147483648. The
    // expected value is written as a subtraction because the literal 2147483648 does not fit an
    // int before the minus is applied.
    QTest::newRow("wraps past int max") << "2147483648" << qint32(-2147483647 - 1);
    // 4294967295 is 2^32 - 1, which leaves -1 as a signed 32-bit value. Code that needs to notice
    // too large a number can't rely on this function; checkedUnsigned reports such input as out of
    // range instead.
    QTest::newRow("uint max wraps to -1") << "4294967295" << -1;
    QTest::newRow("2^32 wraps to 0") << "4294967296" << 0;
    QTest::newRow("int min") << "-2147483648" << qint32(-2147483647 - 1);
    // Blanks may come before the sign but not between the sign and the digits, so no digit is read
    // and the result is 0.
    QTest::newRow("space after sign") << "- 5" << 0;
}

void TstCodec::textToIntTable()
{
    QFETCH(QString, text);
    QFETCH(qint32, expected);
    QCOMPARE(textToInt(text), expected);
}

void TstCodec::textToNumberTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("integer") << "42" << 42.0;
    QTest::newRow("decimal") << "1.5" << 1.5;
    QTest::newRow("negative") << "-0.25" << -0.25;
    QTest::newRow("plus") << "+4" << 4.0;
    QTest::newRow("leading space") << " 3" << 3.0;
    QTest::newRow("exponent") << "2e3" << 2000.0;
    QTest::newRow("negative exponent") << "1E-3" << 0.001;
    QTest::newRow("signed exponent") << "1.5e+2" << 150.0;
    // An exponent counts only if at least one digit follows the e and its optional sign. Otherwise
    // the number ends before the e, and "1e+" is read as 1.
    QTest::newRow("dangling e") << "1e" << 1.0;
    QTest::newRow("dangling e sign") << "1e+" << 1.0;
    QTest::newRow("point first") << ".5" << 0.5;
    QTest::newRow("point last") << "5." << 5.0;
    QTest::newRow("trailing unit") << "3.25V" << 3.25;
    // The decimal separator is a point whatever the locale; the comma ends the number after the 1.
    QTest::newRow("comma is no point") << "1,5" << 1.0;
    QTest::newRow("second point stops") << "1.2.3" << 1.2;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("lone minus") << "-" << 0.0;
    QTest::newRow("lone point") << "." << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    // The C function strtod would accept this word, "nan" and the hex form below. Here they are
    // not numbers: "inf" and "nan" give 0, and "0x10" stops after its first 0.
    QTest::newRow("no inf word") << "inf" << 0.0;
    QTest::newRow("no nan word") << "nan" << 0.0;
    QTest::newRow("no hex float") << "0x10" << 0.0;
    // Unlike textToInt, this reader does not wrap at 32 bits, so the same text that gives -1 there
    // keeps its full value here.
    QTest::newRow("big uint") << "4294967295" << 4294967295.0;
}

void TstCodec::textToNumberTable()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(textToNumber(text), expected);
}

void TstCodec::textToNumberOutOfRange()
{
    // Overflow gives an infinity that keeps the sign of the text. std::isinf is true for both
    // signs, so the comparison with 0 is needed to tell them apart.
    QVERIFY(std::isinf(textToNumber("1e400")) && textToNumber("1e400") > 0);
    QVERIFY(std::isinf(textToNumber("-1e400")) && textToNumber("-1e400") < 0);
    // Both numbers lie far below the smallest double, about 4.9e-324, and come out as zero.
    QCOMPARE(textToNumber("1e-400"), 0.0);
    QCOMPARE(textToNumber("0.0001e-400"), 0.0);
}

// ---- hex writing -------------------------------------------------------------------------

void TstCodec::decToHex8Table_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The result has eight digits, upper case and zero-filled on the left.
    QTest::newRow("device") << "100000000" << "05F5E100";
    // Negative numbers appear in two's complement, so -1 sets all 32 bits. 4294967295 gives the
    // same text, and the two can't be told apart afterwards.
    QTest::newRow("minus one") << "-1" << "FFFFFFFF";
    QTest::newRow("empty") << "" << "00000000";
    QTest::newRow("zero") << "0" << "00000000";
    QTest::newRow("letters") << "abc" << "00000000";
    QTest::newRow("4095") << "4095" << "00000FFF";
    QTest::newRow("uint max") << "4294967295" << "FFFFFFFF";
    // Only the low 32 bits are written: 2^32 has none of them set. This is the same wrap that
    // textToIntTable expects.
    QTest::newRow("2^32 wraps") << "4294967296" << "00000000";
    QTest::newRow("int max + 1") << "2147483648" << "80000000";
    QTest::newRow("int min") << "-2147483648" << "80000000";
    QTest::newRow("7 hex digits") << "268435455" << "0FFFFFFF";
    QTest::newRow("8 hex digits") << "268435456" << "10000000";
    // Text is read as leniently as in textToInt: the prefix 12 is used and written as hex C, while
    // text without a leading number is written as 0.
    QTest::newRow("leading number") << "12abc" << "0000000C";
    QTest::newRow("spaces") << "  7" << "00000007";
}

void TstCodec::decToHex8Table()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(decToHex8(text), expected);
}

void TstCodec::floatToHex8Table_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << "1" << "3F800000";
    QTest::newRow("minus one") << "-1" << "BF800000";
    QTest::newRow("half") << "0.5" << "3F000000";
    QTest::newRow("zero") << "0" << "00000000";
    QTest::newRow("empty") << "" << "00000000";
    QTest::newRow("letters") << "abc" << "00000000";
    // 0.1 has no exact single. The repeating binary fraction is rounded up in its last place,
    // which turns the final C of the repeating pattern into D.
    QTest::newRow("tenth rounds to nearest single") << "0.1" << "3DCCCCCD";
    QTest::newRow("3.65") << "3.65" << "4069999A";
    QTest::newRow("large") << "100000" << "47C35000";
    QTest::newRow("exponent") << "1e-3" << "3A83126F";
}

void TstCodec::floatToHex8Table()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(floatToHex8(text), expected);
    // The pattern reads back as the nearest single.
    QCOMPARE(hexToFloat(floatToHex8(text)), float(textToNumber(text)));
}

void TstCodec::toHexTable_data()
{
    // The two writers share one table, so each row shows what the narrower one drops from the same
    // value.
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QString>("hex2");
    QTest::addColumn<QString>("hex4");
    QTest::newRow("zero") << 0 << "00" << "0000";
    QTest::newRow("five") << 5 << "05" << "0005";
    QTest::newRow("ten") << 10 << "0A" << "000A";
    QTest::newRow("sixteen") << 16 << "10" << "0010";
    QTest::newRow("255") << 255 << "FF" << "00FF";
    // toHex2 keeps just the low byte, and the low byte of 0x100 is 00; the text never grows to a
    // third digit. toHex4 does the same with the low 16 bits, as the row for 65536 shows.
    QTest::newRow("256") << 256 << "00" << "0100";
    QTest::newRow("511") << 511 << "FF" << "01FF";
    QTest::newRow("4095") << 4095 << "FF" << "0FFF";
    QTest::newRow("4096") << 4096 << "00" << "1000";
    QTest::newRow("65535") << 65535 << "FF" << "FFFF";
    QTest::newRow("65536") << 65536 << "00" << "0000";
    QTest::newRow("0x12345") << 0x12345 << "45" << "2345";
    QTest::newRow("minus one") << -1 << "FF" << "FFFF";
    // -256 is FFFFFF00 in two's complement, so its low byte reads 00 and its low 16 bits FF00.
    QTest::newRow("minus 256") << -256 << "00" << "FF00";
}

void TstCodec::toHexTable()
{
    QFETCH(qint32, value);
    QFETCH(QString, hex2);
    QFETCH(QString, hex4);
    QCOMPARE(toHex2(value), hex2);
    QCOMPARE(toHex4(value), hex4);
}

void TstCodec::padLeftZerosTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pads") << "5" << 3 << "005";
    QTest::newRow("exact") << "123" << 3 << "123";
    // The width is a minimum. Longer text comes back whole and is not cut, so a caller that needs
    // a fixed length must check it separately.
    QTest::newRow("longer unchanged") << "ABCDEFGHIJ" << 8 << "ABCDEFGHIJ";
    QTest::newRow("empty") << "" << 2 << "00";
    QTest::newRow("width zero") << "12" << 0 << "12";
    QTest::newRow("hex word") << "FFF" << 8 << "00000FFF";
}

void TstCodec::padLeftZerosTable()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(padLeftZeros(text, width), expected);
}

void TstCodec::signedTextTable_data()
{
    // Selects the function under test: true means signedWordText with 16 bits, false means
    // signedByteText with 8 bits.
    QTest::addColumn<bool>("word");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("expected");
    QTest::newRow("byte 00") << false << "00" << "0";
    QTest::newRow("byte 01") << false << "01" << "1";
    QTest::newRow("byte 7F") << false << "7F" << "127";
    // From 0x80 upwards 256 is subtracted: 128 - 256 = -128, and 0xFF becomes 255 - 256 = -1.
    QTest::newRow("byte 80") << false << "80" << "-128";
    QTest::newRow("byte 81") << false << "81" << "-127";
    QTest::newRow("byte FE") << false << "FE" << "-2";
    QTest::newRow("byte FF") << false << "FF" << "-1";
    QTest::newRow("byte lower ff") << false << "ff" << "-1";
    // Unreadable hex shows as "0" and not as empty text, so the output alone does not reveal bad
    // input.
    QTest::newRow("byte invalid") << false << "ZZ" << "0";
    QTest::newRow("word 0000") << true << "0000" << "0";
    QTest::newRow("word 7FFF") << true << "7FFF" << "32767";
    QTest::newRow("word 8000") << true << "8000" << "-32768";
    QTest::newRow("word FFFE") << true << "FFFE" << "-2";
    QTest::newRow("word FFFF") << true << "FFFF" << "-1";
    // The sign of a word sits in bit 16 alone. FF in the low byte would be -1 for signedByteText,
    // but here it is a plain 255.
    QTest::newRow("word 00FF is positive") << true << "00FF" << "255";
}

void TstCodec::signedTextTable()
{
    QFETCH(bool, word);
    QFETCH(QString, hex);
    QFETCH(QString, expected);
    QCOMPARE(word ? signedWordText(hex) : signedByteText(hex), expected);
}

void TstCodec::bitIsSetTable_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("expected");
    // Bits are numbered from 1 at the least significant end, so n stands for the mask 1 << (n -
    // 1). Passing a zero-based index would test the neighbouring bit.
    QTest::newRow("bit 1 of 1") << qint64(1) << 1 << true;
    QTest::newRow("bit 2 of 1") << qint64(1) << 2 << false;
    QTest::newRow("bit 2 of 2") << qint64(2) << 2 << true;
    QTest::newRow("bit 1 of 2") << qint64(2) << 1 << false;
    QTest::newRow("bit 8 of 80") << qint64(0x80) << 8 << true;
    QTest::newRow("bit 7 of 80") << qint64(0x80) << 7 << false;
    // Positions outside 1 to 8 give false even when the value has bits there. 0xFFFF has its ninth
    // bit set and -1 has all of them set, yet both rows expect false.
    QTest::newRow("n 0 of FF") << qint64(0xFF) << 0 << false;
    QTest::newRow("n 9 of FFFF") << qint64(0xFFFF) << 9 << false;
    QTest::newRow("n 0 of -1") << qint64(-1) << 0 << false;
    QTest::newRow("n 9 of -1") << qint64(-1) << 9 << false;
    QTest::newRow("n -1 of -1") << qint64(-1) << -1 << false;
    // A5 is 1010 0101 in binary, with bits 1, 3, 6 and 8 set. It shows the counting direction: n =
    // 6 is set, while n = 4 is clear.
    QTest::newRow("n 6 of A5") << qint64(0xA5) << 6 << true;
    QTest::newRow("n 4 of A5") << qint64(0xA5) << 4 << false;
}

void TstCodec::bitIsSetTable()
{
    QFETCH(qint64, value);
    QFETCH(int, n);
    QFETCH(bool, expected);
    QCOMPARE(bitIsSet(value, n), expected);
}

// ---- number formatting ----------------------------------------------------------------------

void TstCodec::numberToTextTable_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("integer") << 100.0 << "100";
    QTest::newRow("half") << 1.5 << "1.5";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("negative") << -2.5 << "-2.5";
    // Thirteen significant digits are kept, with trailing zeros removed, as printf does for %.13g.
    QTest::newRow("third") << 1.0 / 3 << "0.3333333333333";
    QTest::newRow("13 digits") << 1234567890123.0 << "1234567890123";
    // A number with 14 digits before the point no longer fits the precision, so exponent form
    // takes over and the last digit is rounded away.
    QTest::newRow("14 digits") << 12345678901234.0 << "1.234567890123e+13";
    QTest::newRow("small") << 0.0001 << "0.0001";
    // Plain notation ends at 0.0001, and smaller magnitudes get an exponent of at least two
    // digits. formatFixed must not pass this form on, which its rows for small values check.
    QTest::newRow("smaller") << 0.00001 << "1e-05";
    QTest::newRow("uint max") << 4294967295.0 << "4294967295";
    // Widening a float to double exposes its rounding error within 13 digits. A single is
    // therefore better shown with floatToText, which prints the same 0.1f as "0.1".
    QTest::newRow("float tenth widened") << double(0.1f) << "0.1000000014901";
}

void TstCodec::numberToTextTable()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(numberToText(value), expected);
}

void TstCodec::floatToTextTable_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tenth") << 0.1f << "0.1";
    // Six significant digits are kept, fewer than a single can carry, so its rounding noise stays
    // hidden. The cost shows at 1234567, which turns into 1.23457e+06.
    QTest::newRow("third") << 1.0f / 3 << "0.333333";
    QTest::newRow("pi") << 3.14159274f << "3.14159";
    QTest::newRow("3.65") << 3.65f << "3.65";
    QTest::newRow("100000") << 100000.0f << "100000";
    QTest::newRow("1234567") << 1234567.0f << "1.23457e+06";
    QTest::newRow("negative") << -0.5f << "-0.5";
    QTest::newRow("zero") << 0.0f << "0";
}

void TstCodec::floatToTextTable()
{
    QFETCH(float, value);
    QFETCH(QString, expected);
    QCOMPARE(floatToText(value), expected);
}

void TstCodec::formatFixedTable_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    // The double nearest to 2.675 lies slightly below it, so rounding the binary value would give
    // 2.67. The expected 2.68 follows the decimal digits a user would see. 1.005 in the next row
    // is the same kind of case.
    QTest::newRow("2.675 half up despite binary") << 2.675 << 2 << "2.68";
    QTest::newRow("1.005") << 1.005 << 2 << "1.01";
    // 0.125 is exact in binary and therefore a true tie. Ties go away from zero; rounding to even
    // would give 0.12.
    QTest::newRow("0.125") << 0.125 << 2 << "0.13";
    QTest::newRow("3 at 3") << 3.0 << 3 << "3.000";
    QTest::newRow("-0.05 at 1") << -0.05 << 1 << "-0.1";
    QTest::newRow("7.25 at 0") << 7.25 << 0 << "7";
    QTest::newRow("0 at 2") << 0.0 << 2 << "0.00";
    // Away from zero also applies below zero, so -2.5 becomes -3 and mirrors 2.5 becoming 3.
    QTest::newRow("-2.5 at 0") << -2.5 << 0 << "-3";
    QTest::newRow("2.5 at 0") << 2.5 << 0 << "3";
    QTest::newRow("2.4999 at 0") << 2.4999 << 0 << "2";
    QTest::newRow("1.5 pads") << 1.5 << 3 << "1.500";
    QTest::newRow("12.3456 at 2") << 12.3456 << 2 << "12.35";
    // Rounding may add a digit before the point, so the text can be one character longer than the
    // size of the value suggests.
    QTest::newRow("99.95 carries") << 99.95 << 1 << "100.0";
    QTest::newRow("0.1 at 1") << 0.1 << 1 << "0.1";
    QTest::newRow("large") << 123456789.0 << 2 << "123456789.00";
    QTest::newRow("negative pads") << -4.2 << 3 << "-4.200";
    // When rounding leaves nothing but zeros the minus sign is dropped, so "-0.0" does not appear.
    QTest::newRow("tiny negative rounds to zero") << -0.04 << 1 << "0.0";
    // The result must stay in plain notation for small values, although numberToText writes this
    // same number as 1e-05.
    QTest::newRow("small stays plain") << 0.00001 << 5 << "0.00001";
    QTest::newRow("small negative stays plain") << -0.000012 << 6 << "-0.000012";
}

void TstCodec::formatFixedTable()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(formatFixed(value, decimals), expected);
}

void TstCodec::formatEngineeringTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The number of decimals follows the size of the scaled value: three below 10, two below 100
    // and one from there on. The suffix is k from 1000 and M from 1000000.
    QTest::newRow("0.5") << "0.5" << "0.500";
    QTest::newRow("zero") << "0" << "0.000";
    QTest::newRow("empty") << "" << "0.000";
    QTest::newRow("letters") << "abc" << "0.000";
    QTest::newRow("-0.0015") << "-0.0015" << "-0.002";
    // Scale and decimals are picked from the unrounded value. 9.9999 is below 10 and gets three
    // decimals, and rounding then carries it to 10.000 where 10 itself would show as 10.00.
    QTest::newRow("9.9999 rounds after choosing") << "9.9999" << "10.000";
    QTest::newRow("just below 10 beyond tolerance") << "9.9999998" << "10.000";
    // 9.99999995 is 5e-8 short of 10 and already counts as 10, while the row before it is 2e-7
    // short and does not. The tolerance thus lies between those two distances.
    QTest::newRow("within tolerance of 10") << "9.99999995" << "10.00";
    QTest::newRow("10") << "10" << "10.00";
    QTest::newRow("99.999") << "99.999" << "100.00";
    QTest::newRow("100") << "100" << "100.0";
    QTest::newRow("999.99") << "999.99" << "1000.0";
    // The same tolerance applies where the suffix changes: 5e-8 below 1000 is shown in k, whereas
    // 999.99 stays without a suffix and rounds to 1000.0.
    QTest::newRow("within tolerance of 1000") << "999.99999995" << "1.000k";
    QTest::newRow("1000") << "1000" << "1.000k";
    QTest::newRow("-1500") << "-1500" << "-1.500k";
    QTest::newRow("10000") << "10000" << "10.00k";
    QTest::newRow("12345") << "12345" << "12.35k";
    QTest::newRow("100000") << "100000" << "100.0k";
    // Divided by 1000 this is 999.999, which gets one decimal and rounds up to 1000.0. The suffix
    // is not chosen again after rounding.
    QTest::newRow("999999") << "999999" << "1000.0k";
    QTest::newRow("1000000") << "1000000" << "1.000M";
    QTest::newRow("12345678") << "12345678" << "12.35M";
    QTest::newRow("99999999") << "99999999" << "100.00M";
    QTest::newRow("100000000") << "100000000" << "100.0M";
    // M is the largest suffix here, so bigger values just grow in front of the point.
    // formatSiPrefix carries on with G, T and P.
    QTest::newRow("2500000000") << "2500000000" << "2500.0M";
    QTest::newRow("-25000000") << "-25000000" << "-25.00M";
}

void TstCodec::formatEngineeringTable()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(formatEngineering(text), expected);
}

// ---- validators ------------------------------------------------------------------------------

void TstCodec::validators_data()
{
    // All five validators see each text, so a row shows at once where they disagree. Empty text is
    // such a case: isHexText accepts it and the others refuse it, so a caller that needs hex
    // digits must test for emptiness itself.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("signedInt");
    QTest::addColumn<bool>("unsignedInt");
    QTest::addColumn<bool>("positive");
    QTest::addColumn<bool>("decimal");
    //                                   hex    signed unsign pos    decimal
    QTest::newRow("empty") << "" << true << false << false << false << false;
    QTest::newRow("0") << "0" << true << true << true << false << true;
    // Zero in whatever spelling is a valid unsigned integer but not a positive one, so
    // isPositiveInteger looks at the value as well as the characters.
    QTest::newRow("000") << "000" << true << true << true << false << true;
    QTest::newRow("007") << "007" << true << true << true << true << true;
    QTest::newRow("12") << "12" << true << true << true << true << true;
    QTest::newRow("-0") << "-0" << false << true << false << false << true;
    QTest::newRow("-5") << "-5" << false << true << false << false << true;
    QTest::newRow("lone minus") << "-" << false << false << false << false << false;
    QTest::newRow("double minus") << "--5" << false << false << false << false << false;
    QTest::newRow("trailing minus") << "5-" << false << false << false << false << false;
    // A plus sign is refused by each validator, although textToInt and textToNumber both read it.
    // The validators are stricter than the parsers.
    QTest::newRow("+5") << "+5" << false << false << false << false << false;
    QTest::newRow("1.0") << "1.0" << false << false << false << false << true;
    QTest::newRow("0.0") << "0.0" << false << false << false << false << true;
    QTest::newRow("-0.5") << "-0.5" << false << false << false << false << true;
    QTest::newRow("3.25") << "3.25" << false << false << false << false << true;
    // isDecimalNumber wants a digit on both sides of the point. textToNumber would read ".5" and
    // "5." without complaint.
    QTest::newRow(".5") << ".5" << false << false << false << false << false;
    QTest::newRow("5.") << "5." << false << false << false << false << false;
    QTest::newRow("-.5") << "-.5" << false << false << false << false << false;
    QTest::newRow("-5.") << "-5." << false << false << false << false << false;
    QTest::newRow("lone point") << "." << false << false << false << false << false;
    QTest::newRow("1.2.3") << "1.2.3" << false << false << false << false << false;
    QTest::newRow("1..2") << "1..2" << false << false << false << false << false;
    // This passes as hex because e is a hex digit. As a decimal it fails, since exponents are not
    // accepted here even though textToNumber understands them.
    QTest::newRow("1e3") << "1e3" << true << false << false << false << false;
    QTest::newRow("leading space") << " 1" << false << false << false << false << false;
    QTest::newRow("trailing space") << "1 " << false << false << false << false << false;
    QTest::newRow("hex letters") << "abcDEF" << true << false << false << false << false;
    QTest::newRow("bad hex letter") << "12G" << false << false << false << false << false;
    // isHexText sets no length limit: these 22 digits pass, while hexToUint returns 0 for anything
    // over eight. Passing the validator does not mean the text fits a 32-bit word.
    QTest::newRow("long hex") << "0123456789ABCDEFabcdef" << true << false << false << false << false;
    // The characters are fine for the signed and unsigned checks, which do not judge the size.
    // isPositiveInteger says no because the number, wrapped to 32 bits, is -1.
    QTest::newRow("uint max wraps negative") << "4294967295" << true << true << true << false << true;
    QTest::newRow("int max") << "2147483647" << true << true << true << true << true;
    QTest::newRow("fullwidth digit") << QString::fromUtf8("\xEF\xBC\x91") << false << false << false << false << false;
    // U+0661 is a decimal digit in Unicode. Only the ASCII digits 0 to 9 count for the validators.
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("\xD9\xA1") << false << false << false << false << false;
}

void TstCodec::validators()
{
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(bool, signedInt);
    QFETCH(bool, unsignedInt);
    QFETCH(bool, positive);
    QFETCH(bool, decimal);
    QCOMPARE(isHexText(text), hex);
    QCOMPARE(isSignedInteger(text), signedInt);
    QCOMPARE(isUnsignedInteger(text), unsignedInt);
    QCOMPARE(isPositiveInteger(text), positive);
    QCOMPARE(isDecimalNumber(text), decimal);
}

void TstCodec::toleranceComparisons_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("greaterThan100");
    QTest::addColumn<bool>("atMost100");
    QTest::newRow("well above") << 101.0 << true << false;
    // A value is greater only if it exceeds the limit by more than the tolerance: 2e-7 is enough
    // and 5e-8 is not. In each row realAtMost gives the opposite answer, so a value just over the
    // limit still counts as within it.
    QTest::newRow("above by 2e-7") << 100.0000002 << true << false;
    QTest::newRow("above by 5e-8") << 100.00000005 << false << true;
    QTest::newRow("equal") << 100.0 << false << true;
    QTest::newRow("below") << 99.0 << false << true;
}

void TstCodec::toleranceComparisons()
{
    QFETCH(double, value);
    QFETCH(bool, greaterThan100);
    QFETCH(bool, atMost100);
    QCOMPARE(realGreater(value, 100.0), greaterThan100);
    QCOMPARE(realAtMost(value, 100.0), atMost100);
}

void TstCodec::formatMeasuredTable_data()
{
    // Values are given as hex words because NaN and the infinities have no decimal spelling that
    // textToNumber accepts.
    QTest::addColumn<QString>("word");   // the single as received
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    // An exponent field of all ones with a nonzero fraction is a NaN, whatever its sign bit. No
    // unit is added to "NaN", nor to the two infinities, although the test passes "V" for each
    // row.
    QTest::newRow("filler word is a NaN") << "FFFFFFFF" << 3 << "NaN";
    QTest::newRow("quiet NaN") << "7FC00000" << 1 << "NaN";
    QTest::newRow("+infinity") << "7F800000" << 1 << "+Inf";
    QTest::newRow("-infinity") << "FF800000" << 5 << "-Inf";
    // Values too long for plain notation switch to an exponent with four significant digits. The
    // requested number of decimals no longer applies, but the unit is still added.
    QTest::newRow("largest single") << "7F7FFFFF" << 1 << "3.403e+38V";
    QTest::newRow("-1e20") << "E0AD78EC" << 3 << "-1e+20V";
    QTest::newRow("ordinary") << "43C80000" << 1 << "400.0V";
    // 9999999 is exact as a single and still appears in plain form with its one decimal, which
    // pins the plain form from above.
    QTest::newRow("still fits") << "4B18967F" << 1 << "9999999.0V";
}

void TstCodec::formatMeasuredTable()
{
    QFETCH(QString, word);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(formatMeasured(hexToFloat(word), decimals, u"V"), text);
    // The limit covers the number text without a unit, so a caller reserving space must add the
    // length of the unit it passes.
    QVERIFY(formatMeasured(hexToFloat(word), decimals).size() <= kMaxMeasuredChars);
}

// The texts of one value asked for in turn in different forms (as the windows of a flood ask for
// them, frame after frame): each form keeps its own text, whatever was asked before it.
void TstCodec::sameValueInEveryForm()
{
    const struct {
        double value;
        int decimals;
        const char16_t* unit;
        int maxChars;
        const char* text;
    } asked[] = {
        {1.25, 1, u"", kMaxMeasuredChars, "1.3"},
        {1.25, 3, u"", kMaxMeasuredChars, "1.250"},
        {1.25, 1, u"V", kMaxMeasuredChars, "1.3V"},
        {1.25, 1, u"A", kMaxMeasuredChars, "1.3A"},
        {1.25, 1, u"kV", kMaxMeasuredChars, "1.3kV"},
        {123456.25, 2, u"", 6, "1.235e+05"},
        {123456.25, 2, u"", kMaxMeasuredChars, "123456.25"},
        {-1.25, 1, u"V", kMaxMeasuredChars, "-1.3V"},
        {-0.0, 1, u"V", kMaxMeasuredChars, "0.0V"},
        {0.0, 0, u"V", kMaxMeasuredChars, "0V"},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& a : asked) {
            const QString text = a.unit[0] ? formatMeasured(a.value, a.decimals, QStringView(a.unit), a.maxChars)
                                           : formatMeasured(a.value, a.decimals, a.maxChars);
            QCOMPARE(text, QString::fromLatin1(a.text));
        }
    QCOMPARE(formatFixed(1.25, 1), QStringLiteral("1.3"));
    QCOMPARE(formatFixed(1.25, 2), QStringLiteral("1.25"));
    QCOMPARE(formatFixed(1.25, -1), QStringLiteral("1"));
    // many values, each in four forms in turn: no text of one form is given for another
    for (int i = 0; i < 4096; ++i) {
        const double v = i * 0.37 + 0.001;
        for (int round = 0; round < 2; ++round) {
            const QString one = formatFixed(v, 1), three = formatFixed(v, 3);
            QVERIFY2(one.size() - one.indexOf(u'.') == 2 && std::abs(one.toDouble() - v) <= 0.05, qPrintable(one));
            QVERIFY2(three.size() - three.indexOf(u'.') == 4 && std::abs(three.toDouble() - v) <= 0.0005, qPrintable(three));
            QCOMPARE(formatMeasured(v, 1, u"V"), one + u'V');
            QCOMPARE(formatMeasured(v, 1, u"A"), one + u'A');
        }
    }
}

void TstCodec::formatSiPrefixTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("3.5") << "3.5" << "3.500";
    QTest::newRow("230.4") << "230.4" << "230.4";
    QTest::newRow("5120") << "5120" << "5.120k";
    QTest::newRow("150000") << "150000" << "150.0k";
    QTest::newRow("2500000") << "2500000" << "2.500M";
    // 999999999 is below 1e9 and so is scaled to 999.999999M, which rounds to 1000.0M. As in
    // formatEngineering, the prefix is settled before rounding.
    QTest::newRow("999999999 is still M") << "999999999" << "1000.0M";
    QTest::newRow("1e9") << "1000000000" << "1.000G";
    QTest::newRow("25e9") << "25000000000" << "25.00G";
    QTest::newRow("250e9") << "250000000000" << "250.0G";
    QTest::newRow("-3e12") << "-3000000000000" << "-3.000T";
    QTest::newRow("45e13") << "450000000000000" << "450.0T";
    QTest::newRow("1.5e15") << "1500000000000000" << "1.500P";
    // P is the last prefix. Beyond it the number itself grows, so 3e19 divided by 1e15 appears as
    // 30000.0P.
    QTest::newRow("2e17 stays P") << "200000000000000000" << "200.0P";
    QTest::newRow("3e19 stays P") << "30000000000000000000" << "30000.0P";
}

void TstCodec::formatSiPrefixTable()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(formatSiPrefix(text), shown);
}

// Parts may arrive in any order and more than once. take hands over the array only when all four
// indexes have been filled.
void TstCodec::partSetCollectsAWhole()
{
    PartSet<int, 4> set;
    set.put(2, 20);
    set.put(0, 10);
    set.put(3, 30);
    set.put(4, 99);    // no such part
    set.put(-1, 99);
    // Indexes 4 and -1 lie outside the four parts and are ignored, so only parts 2, 0 and 3 are
    // counted.
    QCOMPARE(set.received(), 3);
    // Taking too early returns nothing and also discards nothing: the final array still contains
    // the 10 and 20 stored before this call.
    QCOMPARE(set.take(), std::nullopt);
    set.put(3, 31);    // the latest value counts
    set.put(1, 11);
    const auto whole = set.take();
    // QVERIFY leaves the function on failure, so the optional is not dereferenced below when it is
    // empty.
    QVERIFY(whole);
    // Values are ordered by part index and not by arrival. The outer parentheses keep the commas
    // in the braces from being taken as macro argument separators.
    QCOMPARE(*whole, (std::array<int, 4>{10, 11, 20, 31}));
    // taking clears the marks: the next whole needs every part again
    QCOMPARE(set.received(), 0);
    set.put(0, 1);
    QVERIFY(!set.complete());
}

void TstCodec::checkedInputTable_data()
{
    QTest::addColumn<int>("kind");   // InputRule::Kind
    // Both bounds are inclusive: 255 passes a range that ends at 255, and -128 one that starts
    // there.
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");   // InputStatus
    QTest::addColumn<double>("value");
    using K = InputRule::Kind;
    // The enums are stored as int so that the columns use a type Qt's meta-type system already
    // knows; the test slot casts them back or compares them as int.
    constexpr int ok = int(InputStatus::Ok), bad = int(InputStatus::Malformed), out = int(InputStatus::OutOfRange);
    QTest::newRow("port") << int(K::Unsigned) << 1.0 << 65535.0 << "8000" << ok << 8000.0;
    // 4294975296 is 2^32 + 8000. Read with textToInt it would wrap to 8000 and look like a valid
    // value, so the check must judge the full number.
    QTest::newRow("2^32 + 8000 does not wrap to 8000") << int(K::Unsigned) << 1.0 << 65535.0 << "4294975296" << out << 0.0;
    QTest::newRow("4294967297 is not 1") << int(K::Unsigned) << 1.0 << 255.0 << "4294967297" << out << 0.0;
    QTest::newRow("256 is not a byte's 0") << int(K::Unsigned) << 0.0 << 255.0 << "256" << out << 0.0;
    QTest::newRow("65536 is not a word's 0") << int(K::Unsigned) << 0.0 << 65535.0 << "65536" << out << 0.0;
    QTest::newRow("40 digits") << int(K::Unsigned) << 0.0 << 65535.0 << QString(40, u'9') << out << 0.0;
    QTest::newRow("leading zeros") << int(K::Unsigned) << 0.0 << 255.0 << "000255" << ok << 255.0;
    QTest::newRow("empty") << int(K::Unsigned) << 0.0 << 255.0 << "" << bad << 0.0;
    QTest::newRow("trailing letter") << int(K::Unsigned) << 0.0 << 255.0 << "12a" << bad << 0.0;
    QTest::newRow("space") << int(K::Unsigned) << 0.0 << 255.0 << " 12" << bad << 0.0;
    // A character the kind does not permit makes the text Malformed, even if its value would also
    // be below the range. OutOfRange is kept for well-formed numbers.
    QTest::newRow("sign on unsigned") << int(K::Unsigned) << 0.0 << 255.0 << "-1" << bad << 0.0;
    QTest::newRow("plus sign") << int(K::Signed) << -10.0 << 10.0 << "+1" << bad << 0.0;
    QTest::newRow("signed low end") << int(K::Signed) << -128.0 << 127.0 << "-128" << ok << -128.0;
    QTest::newRow("signed below") << int(K::Signed) << -128.0 << 127.0 << "-129" << out << 0.0;
    QTest::newRow("signed -4294967297") << int(K::Signed) << -128.0 << 127.0 << "-4294967297" << out << 0.0;
    QTest::newRow("lone minus") << int(K::Signed) << -128.0 << 127.0 << "-" << bad << 0.0;
    QTest::newRow("decimal in range") << int(K::Decimal) << 0.0 << 100.0 << "99.5" << ok << 99.5;
    // 1e-8 above the limit is within the tolerance and accepted. The value comes back as typed and
    // is not clamped to 100, so a caller can receive slightly more than max.
    QTest::newRow("decimal within tolerance") << int(K::Decimal) << 0.0 << 100.0 << "100.00000001" << ok << 100.00000001;
    QTest::newRow("decimal just above") << int(K::Decimal) << 0.0 << 100.0 << "100.001" << out << 0.0;
    // The bounds of 1e300 would admit this number, about 1e40. It is refused because it exceeds
    // the largest single, about 3.4e38, and would turn into infinity as a float.
    QTest::newRow("40-digit decimal is no +infinity") << int(K::Decimal) << -1e300 << 1e300 << QString(40, u'9') << out << 0.0;
    QTest::newRow("decimal beyond single") << int(K::Decimal) << -1e300 << 1e300 << "1" + QString(39, u'0') << out << 0.0;
    QTest::newRow("decimal .5") << int(K::Decimal) << 0.0 << 1.0 << ".5" << bad << 0.0;
    QTest::newRow("decimal 1e3") << int(K::Decimal) << 0.0 << 1e4 << "1e3" << bad << 0.0;
    QTest::newRow("hex 8 digits") << int(K::Hex) << 0.0 << 4294967295.0 << "09a1000F" << ok << double(0x09A1000F);
    // Too many hex digits count as OutOfRange and not as Malformed, since each character is valid.
    QTest::newRow("hex 9 digits") << int(K::Hex) << 0.0 << 4294967295.0 << "109A1000F" << out << 0.0;
    QTest::newRow("hex not hex") << int(K::Hex) << 0.0 << 4294967295.0 << "12G4" << bad << 0.0;
    // Here empty text is an error, although isHexText accepts it.
    QTest::newRow("hex empty") << int(K::Hex) << 0.0 << 4294967295.0 << "" << bad << 0.0;
    // a value sent as a single is judged as that single
    QTest::newRow("single 100000001 is 1e8") << kSingle << 1.0 << 1e8 << "100000001" << ok << 1e8;
    // Singles near 1e8 are 8 apart, so 100000004 lies midway between 100000000 and 100000008. Ties
    // go to the even fraction, which is 1e8, and the value is in range.
    QTest::newRow("single 100000004 rounds to 1e8") << kSingle << 1.0 << 1e8 << "100000004" << ok << 1e8;
    // One more tips it to the upper neighbour: the single is 100000008, which is above the limit
    // of 1e8.
    QTest::newRow("single 100000005 is 100000008") << kSingle << 1.0 << 1e8 << "100000005" << out << 0.0;
    // The value returned is the rounded single widened to double, 0.1000000014901 and so on, not
    // the 0.1 that was typed.
    QTest::newRow("single 0.1 is the single's") << kSingle << 0.0 << 1.0 << "0.1" << ok << double(0.1f);
    QTest::newRow("single 0.5 below 1") << kSingle << 1.0 << 1e8 << "0.5" << out << 0.0;
    QTest::newRow("single beyond FLT_MAX") << kSingle << -1e300 << 1e300 << "1" + QString(39, u'0') << out << 0.0;
    QTest::newRow("single malformed") << kSingle << 1.0 << 1e8 << "1e8" << bad << 0.0;
    // The counterpart of the singleRange rows: under the plain Decimal kind the text is compared
    // as a double, where 100000001 is distinct from 1e8 and too large.
    QTest::newRow("double 100000001 is above 1e8") << int(K::Decimal) << 1.0 << 1e8 << "100000001" << out << 0.0;
    // Beyond 64 bits the exact value is still far out of range: it never comes back small.
    QTest::newRow("2^32 over a 32-bit range") << int(K::Unsigned) << 0.0 << 4294967295.0 << "4294967296" << out << 0.0;
    QTest::newRow("2^32 - 1 fits") << int(K::Unsigned) << 0.0 << 4294967295.0 << "4294967295" << ok << 4294967295.0;
    QTest::newRow("2^63") << int(K::Unsigned) << 0.0 << 255.0 << "9223372036854775808" << out << 0.0;
    QTest::newRow("2^64 - 1") << int(K::Unsigned) << 0.0 << 255.0 << "18446744073709551615" << out << 0.0;
    QTest::newRow("2^64 is not 0") << int(K::Unsigned) << 0.0 << 255.0 << "18446744073709551616" << out << 0.0;
    QTest::newRow("2^64 + 1 is not 1") << int(K::Unsigned) << 0.0 << 255.0 << "18446744073709551617" << out << 0.0;
    // 18446744073709551645 is 2^64 + 29. A plain 64-bit accumulator would wrap to 29 and pass the
    // range 0 to 255.
    QTest::newRow("2^64 + 29 is not 29") << int(K::Unsigned) << 0.0 << 255.0 << "18446744073709551645" << out << 0.0;
    QTest::newRow("2^64 + 3000 is not 3000 mV") << int(K::Unsigned) << 0.0 << 65535.0 << "18446744073709554616" << out << 0.0;
    QTest::newRow("2^64 + 29 behind zeros, 40 digits") << int(K::Unsigned) << 0.0 << 255.0
                                                       << QString(20, u'0') + "18446744073709551645" << out << 0.0;
    // Length alone is no ground for refusal: leading zeros add nothing, so 40 digits can still be
    // a valid 7.
    QTest::newRow("40 digits of zeros then 7") << int(K::Unsigned) << 0.0 << 255.0 << QString(39, u'0') + "7" << ok << 7.0;
    QTest::newRow("40 digits of 1") << int(K::Unsigned) << 0.0 << 255.0 << QString(40, u'1') << out << 0.0;
    // The magnitude must be kept from wrapping before the minus is applied, or this would come out
    // as -29 and fit the signed byte.
    QTest::newRow("signed -(2^64 + 29) is not -29") << int(K::Signed) << -128.0 << 127.0 << "-18446744073709551645" << out << 0.0;
    QTest::newRow("signed 2^64 + 29 is not 29") << int(K::Signed) << -128.0 << 127.0 << "18446744073709551645" << out << 0.0;
    QTest::newRow("signed high end") << int(K::Signed) << -128.0 << 127.0 << "127" << ok << 127.0;
    QTest::newRow("signed above") << int(K::Signed) << -128.0 << 127.0 << "128" << out << 0.0;
    QTest::newRow("signed -0 with zeros") << int(K::Signed) << -128.0 << 127.0 << "-000" << ok << 0.0;
}

void TstCodec::checkedInputTable()
{
    QFETCH(int, kind);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(double, value);
    InputRule rule{InputRule::Kind(kind), min, max, 8};
    // The number in kSingle serves only as a marker. The rule built from it above is replaced
    // before check is called.
    if (kind == kSingle)
        rule = InputRule::singleRange(min, max);
    const Checked<double> r = rule.check(text);
    QCOMPARE(int(r.status), status);
    // The value is compared only when the result converts to true, so the 0.0 in the failing rows
    // carries no expectation.
    if (r)
        QCOMPARE(r.value, value);
}

// The helpers themselves, with bounds a double range cannot hold: near the 64-bit ends the
// saturated accumulator must still be out of range and never wrap into the window.
void TstCodec::checkedIntegerBoundaries_data()
{
    // The letter picks the helper in the test slot: "u" for checkedUnsigned, "s" for checkedSigned
    // and anything else, written "h17" here, for checkedHex.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("value");
    constexpr qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
    constexpr int ok = int(InputStatus::Ok), out = int(InputStatus::OutOfRange);
    QTest::newRow("unsigned 2^64 + 29 in a byte") << "u" << "18446744073709551645" << qint64(0) << qint64(255) << out << qint64(0);
    // 2^62 - 1 is the largest magnitude returned exactly. From 2^62 on the answer is OutOfRange
    // even if max is the largest qint64, as the next rows show.
    QTest::newRow("unsigned 2^62 - 1 exact") << "u" << "4611686018427387903" << qint64(0) << hi << ok << qint64(4611686018427387903);
    QTest::newRow("unsigned 2^62 is beyond every range") << "u" << "4611686018427387904" << qint64(0) << hi << out << qint64(0);
    QTest::newRow("unsigned 2^63 - 1 in the widest range") << "u" << "9223372036854775807" << qint64(0) << hi << out << qint64(0);
    QTest::newRow("unsigned 2^64 in the widest range") << "u" << "18446744073709551616" << qint64(0) << hi << out << qint64(0);
    // The smallest qint64 lies inside the given range but is refused as well, since its magnitude
    // 2^63 is past the 2^62 - 1 limit. Passing lo and hi does not make the full 64-bit range
    // usable.
    QTest::newRow("signed -2^63 in the widest range") << "s" << "-9223372036854775808" << lo << hi << out << qint64(0);
    QTest::newRow("signed -(2^64 + 1)") << "s" << "-18446744073709551617" << lo << hi << out << qint64(0);
    QTest::newRow("signed -(2^62 - 1) exact") << "s" << "-4611686018427387903" << lo << hi << ok << qint64(-4611686018427387903);
    QTest::newRow("signed 40 digits") << "s" << QString(40, u'9') << lo << hi << out << qint64(0);
    QTest::newRow("signed -40 digits") << "s" << "-" + QString(40, u'9') << lo << hi << out << qint64(0);
    // Seventeen digits with a 1 at each end are 16^16 + 1, that is 2^64 + 1. Lost upper bits would
    // leave 1, which fits the range 0 to 255.
    QTest::newRow("hex 17 digits wrapping to 1") << "h17" << "10000000000000001" << qint64(0) << qint64(255) << out << qint64(0);
    QTest::newRow("hex 16 F") << "h17" << QString(16, u'F') << qint64(0) << hi << out << qint64(0);
    QTest::newRow("hex 15 digits exact") << "h17" << "0123456789ABCDE" << qint64(0) << hi << ok << qint64(0x0123456789ABCDE);
}

void TstCodec::checkedIntegerBoundaries()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(int, status);
    QFETCH(qint64, value);
    // Comparing with a u"" literal avoids building a QString. The digit limit of 17 equals the
    // length of the longest hex row.
    const Checked<qint64> r = kind == u"u" ? checkedUnsigned(text, min, max)
        : kind == u"s"                     ? checkedSigned(text, min, max)
                                           : checkedHex(text, 17, min, max);
    QCOMPARE(int(r.status), status);
    // Unlike checkedInputTable, this compares the value for failed rows too, so a refused number
    // must come back with value 0 and not with the saturated one.
    QCOMPARE(r.value, value);
}

// Generates a main that creates no QCoreApplication, so tests added here can't depend on an event
// loop or application object. The moc output has to be included after it because the Q_OBJECT
// class is defined in a source file.
QTEST_APPLESS_MAIN(TstCodec)
#include "tst_codec.moc"

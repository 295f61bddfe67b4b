// Every conversion and validator on arbitrary text: no crash, no undefined behaviour, and the
// few invariants that must hold for any input.
#include "codec.h"
#include "messageline.h"
#include "registercommand.h"

using namespace bms;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const qint64 u = hexToUint(text);
    if (u < 0 || u > 4294967295LL)
        __builtin_trap();
    (void)hexToFloat(text);
    (void)wordField(text, int(size % 11) - 1, int(size % 7) - 1);
    if (decToHex8(text).size() != 8 || floatToHex8(text).size() != 8)
        __builtin_trap();
    const qint32 i = textToInt(text);
    if (toHex2(i).size() != 2 || toHex4(i).size() != 4)
        __builtin_trap();
    (void)padLeftZeros(text, int(size % 20));
    (void)signedByteText(text);
    (void)signedWordText(text);
    (void)bitIsSet(u, int(size % 12) - 1);
    const double x = textToNumber(text);
    (void)numberToText(x);
    (void)floatToText(float(x));
    (void)formatFixed(x, int(size % 8));
    (void)formatEngineering(text);
    if (isPositiveInteger(text) && !isUnsignedInteger(text))
        __builtin_trap();
    if (isUnsignedInteger(text) && !isSignedInteger(text))
        __builtin_trap();
    (void)isHexText(text);
    (void)isDecimalNumber(text);
    (void)encodePassword(text);
    (void)insertRelayMarker(text);
    (void)maskPasswordGroups(text);
    const ParsedLine parsed(text);
    for (int n = 0; n <= parsed.fieldCount() + 1; ++n)
        (void)parsed.fieldView(n);
    (void)RegisterCommand::fromWord(text);
    return 0;
}

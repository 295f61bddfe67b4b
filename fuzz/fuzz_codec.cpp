// Every conversion and validator on arbitrary text: no crash, no undefined behaviour, and the
// few invariants that must hold for any input.
#include "checkedinput.h"
#include "codec.h"
#include "messageline.h"
#include "registercommand.h"
#include "virtualcanbus.h"

#include <QBuffer>

#include <cmath>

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

    // A line of the virtual CAN bus: a frame it gives is written back as a line that gives the
    // same frame; lines out of any input are never longer than the bound.
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<QCanBusFrame> f = parseVirtualCanLine(bytes)) {
        const QByteArray written = virtualCanLine(1, *f);
        const std::optional<QCanBusFrame> back = parseVirtualCanLine(QByteArrayView(written).sliced(5).chopped(1));
        if (!back || back->frameId() != f->frameId() || back->payload() != f->payload() || back->frameType() != f->frameType()
            || back->hasExtendedFrameFormat() != f->hasExtendedFrameFormat()
            || back->hasFlexibleDataRateFormat() != f->hasFlexibleDataRateFormat())
            __builtin_trap();
    }
    QByteArray input(bytes.data(), bytes.size());
    QBuffer source(&input);
    source.open(QIODevice::ReadOnly);
    VirtualCanLineReader reader;
    while (const std::optional<QByteArrayView> line = reader.next(&source)) {
        if (line->size() > kVirtualCanMaxLine || line->contains('\n'))
            __builtin_trap();
    }

    // Typed input: a value that passes is exactly what the text says and lies in the range.
    if (const auto b = checkedUnsigned(text, 0, 255)) {
        if (b.value < 0 || b.value > 255 || !isUnsignedInteger(text) || text.toLongLong() != b.value)
            __builtin_trap();
    }
    if (const auto s = checkedSigned(text, -32768, 32767)) {
        if (s.value < -32768 || s.value > 32767 || text.toLongLong() != s.value)
            __builtin_trap();
    }
    if (const auto h = checkedHex(text, 8)) {
        if (text.size() > 8 || h.value != hexToUint(text))
            __builtin_trap();
    }
    if (const auto d = checkedDecimal(text, -1e6, 1e6)) {
        if (!isDecimalNumber(text) || !std::isfinite(float(d.value)) || d.value < -1e6 - 1 || d.value > 1e6 + 1)
            __builtin_trap();
    }
    // Whatever a received word holds, its text fits a label.
    if (formatMeasured(hexToFloat(text), int(size % 6)).size() > kMaxMeasuredChars)
        __builtin_trap();
    return 0;
}

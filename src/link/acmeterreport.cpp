/*
 * Recognises a meter report by its identifier and first word, and turns the second word into a
 * typed reading that text() later renders for display. parseAcMeterReport returns nothing for an
 * offset outside its switch, so a returned report has a kind that matches its offset. text() works
 * on those fields alone and does not go back to the message.
 */
#include "acmeterreport.h"

#include "codec.h"

#include <cmath>

namespace bms {

std::optional<AcMeterReport> parseAcMeterReport(const CanMessage& msg)
{
    const QString& id = msg.canId;
    if (id.size() != 8 || !id.startsWith(u"09A2103") || id.at(7) < u'0' || id.at(7) > u'2')
        return std::nullopt;
    if (msg.word1.size() != 8 || !msg.word1.startsWith(u"330000") || !isHexText(msg.word1))
        return std::nullopt;
    AcMeterReport r;
    r.meter = id.at(7).unicode() - u'0';
    r.offset = int(wordField(msg.word1, 7, 2));
    r.value = hexToFloat(msg.word2);
    using K = AcMeterReport::Kind;
    switch (r.offset) {
    case 0x00: r.kind = K::Power; r.index = 3; break;
    // The total sits at 0x00 as index 3, so the phases start one step later: offset 0x08 gives 8 /
    // 4 - 1 = 1, phase B.
    case 0x04: case 0x08: case 0x0C: r.kind = K::Power; r.index = r.offset / 4 - 1; break;
    case 0x10: case 0x14: case 0x18: r.kind = K::Voltage; r.index = (r.offset - 0x10) / 4; break;
    case 0x1C: case 0x20: case 0x24: r.kind = K::Current; r.index = (r.offset - 0x1C) / 4; break;
    case 0x28: r.kind = K::Frequency; break;
    case 0x2C: r.kind = K::Multiplier; break;
    case 0x30: case 0x34: case 0x38:
        r.kind = K::Counter;
        r.index = (r.offset - 0x30) / 4;
        r.counter = quint32(hexToUint(msg.word2));
        break;
    default:
        return std::nullopt;
    }
    return r;
}

QString AcMeterReport::text() const
{
    // Has to come before the switch, which would append a unit to NaN or an infinity.
    if (!std::isfinite(value))
        return formatMeasured(value, 1);
    switch (kind) {
    case Kind::Power: return formatEngineering(floatToText(value)) + QStringLiteral("W");
    case Kind::Voltage: return formatEngineering(floatToText(value)) + QStringLiteral("V");
    case Kind::Current: return formatEngineering(floatToText(value)) + QStringLiteral("A");
    case Kind::Frequency: return formatFixed(value, 2) + QStringLiteral("Hz");
    case Kind::Multiplier:
    case Kind::Counter: break;
    }
    return floatToText(value);
}

} // namespace bms

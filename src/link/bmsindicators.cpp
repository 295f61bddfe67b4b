#include "bmsindicators.h"

#include "canlogformats.h"

#include <algorithm>

namespace bms {

namespace {
// Byte k (0-based) of a word of hex digits; a byte the word does not have is 0.
int byteAt(QByteArrayView word, int k)
{
    return word.size() < 2 * k + 2 ? 0 : int(std::max<qint64>(0, hexNumber(word.sliced(2 * k, 2), 2)));
}
} // namespace

std::optional<BmsIndicators> bmsIndicators(quint32 canId, QByteArrayView word1)
{
    if (canId != kBmsStatusFrameId)
        return std::nullopt;
    return BmsIndicators{quint8(byteAt(word1, 0)), quint8(byteAt(word1, 1))};
}

std::optional<BmsIndicators> bmsIndicators(const CanMessage& msg)
{
    bool ok = false;
    const uint id = msg.canId.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return bmsIndicators(id, msg.word1.toLatin1());
}

} // namespace bms

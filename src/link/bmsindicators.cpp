#include "bmsindicators.h"

namespace bms {

namespace {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
int byteAt(QByteArrayView word, int k)
{
    if (word.size() < 2 * k + 2)
        return 0;
    const int hi = hexDigit(word[2 * k]), lo = hexDigit(word[2 * k + 1]);
    return hi < 0 || lo < 0 ? 0 : hi * 16 + lo;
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

// A CAN frame as the installation handles it: a 29-bit identifier and two 32-bit data words,
// plus the byte helpers that the module models use to pack their payloads.
#pragma once

#include <QtGlobal>
#include <bit>
#include <cmath>

namespace bms::sim {

struct CanFrame {
    quint32 id = 0;
    quint32 word1 = 0;
    quint32 word2 = 0;
    friend bool operator==(const CanFrame&, const CanFrame&) = default;
};

// Byte k (1..4, 1 = most significant) of a word.
inline quint8 wordByte(quint32 word, int k) { return quint8(word >> (8 * (4 - k))); }

inline quint32 packBytes(quint8 b1, quint8 b2, quint8 b3, quint8 b4)
{
    return (quint32(b1) << 24) | (quint32(b2) << 16) | (quint32(b3) << 8) | quint32(b4);
}

inline quint32 packHalves(quint16 high, quint16 low) { return (quint32(high) << 16) | low; }

inline quint32 floatBits(float value) { return std::bit_cast<quint32>(value); }
inline float bitsFloat(quint32 bits) { return std::bit_cast<float>(bits); }

// A signed temperature or similar value as a two's-complement byte, saturated to -128..127.
inline quint8 signedByte(double value)
{
    const long v = std::lround(value);
    return quint8(qint8(qBound(-128L, v, 127L)));
}

} // namespace bms::sim

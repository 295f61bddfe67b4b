/*
 * Packs and unpacks the register command word and keeps register bytes in a sparse hash keyed by
 * group and address. Word access is built on the single-byte calls, so both see the same data.
 */
#include "registerstore.h"

namespace bms::sim {

RegisterCommand RegisterCommand::fromWord(quint32 word)
{
    // For example 0x92000200 is a write of length 2 to group 2 at address 0x000200.
    RegisterCommand c;
    c.write = (word & 0x80000000u) != 0;
    c.length = int((word >> 28) & 3) + 1;
    c.group = int((word >> 24) & 7);
    c.address = word & 0xFFFFFFu;
    return c;
}

quint32 RegisterCommand::toWord() const
{
    return (write ? 0x80000000u : 0u) | (quint32(qBound(1, length, 4) - 1) << 28)
        | (quint32(group & 7) << 24) | (address & 0xFFFFFFu);
}

quint32 RegisterStore::read(int group, quint32 address, int length) const
{
    // Two bytes 0x12 and 0x34 read with length 2 give 0x12340000.
    quint32 value = 0;
    for (int i = 0; i < qBound(1, length, 4); ++i)
        value |= quint32(byte(group, address + quint32(i))) << (8 * (3 - i));
    return value;
}

void RegisterStore::write(int group, quint32 address, int length, quint32 leftAlignedValue)
{
    for (int i = 0; i < qBound(1, length, 4); ++i)
        setByte(group, address + quint32(i), quint8(leftAlignedValue >> (8 * (3 - i))));
}

quint8 RegisterStore::byte(int group, quint32 address) const
{
    return m_bytes.value(key(group, address), 0);
}

void RegisterStore::setByte(int group, quint32 address, quint8 value)
{
    m_bytes.insert(key(group, address), value);
}

} // namespace bms::sim

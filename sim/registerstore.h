// The registers of one module: groups 0..7, each a 24-bit byte address space. Bytes never
// written read as 0 unless a default was set. Multi-byte values are stored most significant
// byte first at ascending addresses, so overlapping reads see what the writes stored.
#pragma once

#include <QHash>
#include <QtGlobal>

namespace bms::sim {

// The first data word of register access: write flag, length 1..4, group 0..7, address.
struct RegisterCommand {
    bool write = false;
    int length = 1;
    int group = 0;
    quint32 address = 0;

    static RegisterCommand fromWord(quint32 word);
    quint32 toWord() const;
};

class RegisterStore {
public:
    // Value left-aligned in the word, the unused low bytes 0 (the layout of data word 2).
    quint32 read(int group, quint32 address, int length) const;
    void write(int group, quint32 address, int length, quint32 leftAlignedValue);
    quint8 byte(int group, quint32 address) const;
    void setByte(int group, quint32 address, quint8 value);
    qsizetype size() const { return m_bytes.size(); }

private:
    static quint32 key(int group, quint32 address) { return (quint32(group & 7) << 24) | (address & 0xFFFFFF); }
    QHash<quint32, quint8> m_bytes;
};

} // namespace bms::sim

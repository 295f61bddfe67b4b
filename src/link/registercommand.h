// Register access: the first data word of a register read or write carries the write flag,
// the length (1..4 bytes), the register group (0..7) and a 24-bit start address; the second
// word carries the value, left-aligned.
#pragma once

#include "messageline.h"

#include <QString>

namespace bms {

struct RegisterCommand {
    bool write = false;
    int length = 1;        // bytes, 1..4
    int group = 0;         // 0..7
    quint32 address = 0;   // low 24 bits

    // Reads a received word 1 the way replies are recognised: digit 1 holds the write flag
    // (value 8) and the length code, digit 2 the group, digits 3..8 the address.
    static RegisterCommand fromWord(const QString& word1);
    QString toWord() const;
    friend bool operator==(const RegisterCommand&, const RegisterCommand&) = default;
};

// write 1/0; length in bytes (1..4; anything else counts as 1); group AND 7; only the low
// 24 bits of the address count. Write of 4 bytes to group 5 at 0 gives "B5000000".
QString buildRegisterCommand(bool write, int length, int group, qint64 address);

// Word 2 of a write: the low `length` bytes (1..4) of the value left-aligned, the rest "0".
QString leftAlignedValue(quint64 value, int length);

// True when msg answers the given register: same identifier, group digit (as received, not
// masked) and start address; a read reply and a write acknowledgement both match, the write
// flag of RegisterCommand::fromWord tells them apart.
bool isRegisterReply(const CanMessage& msg, const QString& replyId, int group, quint32 address);

} // namespace bms

// The first data word of BMS register access (write flag, length, group, 24-bit address),
// built from the shared codecs. Kept here until the link layer offers its own builder.
#pragma once

#include "codec.h"

#include <QString>

namespace bms::bmsreg {

// write: read 0 / write 1; length 1..4 bytes (anything else counts as 1); group AND 7;
// only the address's low 24 bits count. Write of 4 bytes to group 5 at 0 gives "B5000000".
inline QString buildRegisterCommand(bool write, int length, int group, qint64 address)
{
    int top = write ? 128 : 0;
    if (length == 2)
        top += 16;
    else if (length == 3)
        top += 32;
    else if (length == 4)
        top += 48;
    top += group & 7;
    return toHex2(top) + decToHex8(QString::number(address)).right(6);
}

} // namespace bms::bmsreg

namespace bms {
using bmsreg::buildRegisterCommand;
}

// Composing a register read or write from the console's fields, and decoding a reply into the
// console's two decode lines. Pure functions; the window only moves text in and out.
#pragma once

#include "messageline.h"

#include <QString>

namespace bms {

struct RegisterComposeInput {
    enum class ValueType { Hex, SignedInteger, UnsignedInteger, Float };
    QString canId;            // request identifier, hex
    int writeIndex = 0;       // 0 read, 1 write (combo item)
    int lengthIndex = 3;      // 0..3 = 1..4 bytes (combo item)
    int groupIndex = 0;       // 0..7 (combo item)
    QString address;
    bool addressHex = true;   // "十六进制" (else "十进制")
    QString value;
    ValueType valueType = ValueType::Hex;
    QString receiveId;        // identifier whose replies are decoded
};

struct RegisterComposeResult {
    bool ok = false;          // every check passed: `message` is to be sent
    CanMessage message;
    QString log;              // what the compose log receives (CR LF line ends)
    bool canIdWrong = false;
    bool addressWrong = false;
    bool valueWrong = false;
    bool receiveIdWrong = false;
};

RegisterComposeResult composeRegisterMessage(const RegisterComposeInput& input);

// The value as word 2 for `lengthIndex` + 1 bytes, left-aligned and zero-filled on the right;
// empty when the value does not fit the type and length.
QString registerValueWord(const QString& value, RegisterComposeInput::ValueType type, int lengthIndex);

struct RegisterReplyText {
    QString line1;            // operation, length, group, start address, data value
    QString line2;            // word 2 as a 4-byte float
    QString logLine;          // "收到报文：ID,W1,W2," CR LF
};
RegisterReplyText describeRegisterReply(const CanMessage& msg);

} // namespace bms

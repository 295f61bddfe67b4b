/*
 * Converts register accesses between their fields and the eight hex digits of a data word, and
 * recognises the replies to them. The length travels as length minus one in bits 4 and 5 of the
 * first byte; fromWord undoes that by adding one.
 */
#include "registercommand.h"

#include "codec.h"

namespace bms {

QString buildRegisterCommand(bool write, int length, int group, qint64 address)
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

QString leftAlignedValue(quint64 value, int length)
{
    const int bytes = qBound(1, length, 4);
    // The 64-bit one keeps the shift by 32 valid for four bytes. Value 0x1234 with length 2 gives
    // "12340000".
    const quint64 masked = value & ((quint64(1) << (8 * bytes)) - 1);
    return QStringLiteral("%1").arg(masked, bytes * 2, 16, QLatin1Char('0')).toUpper()
           + QString(8 - bytes * 2, u'0');
}

RegisterCommand RegisterCommand::fromWord(const QString& word1)
{
    RegisterCommand c;
    const qint64 top = wordField(word1, 1, 1);
    c.write = (top & 8) == 8;
    c.length = int(top & 3) + 1;
    c.group = int(wordField(word1, 2, 1) & 7);
    c.address = quint32(wordField(word1, 3, 6));
    return c;
}

QString RegisterCommand::toWord() const
{
    return buildRegisterCommand(write, length, group, address);
}

bool isRegisterReply(const CanMessage& msg, const QString& replyId, int group, quint32 address)
{
    return msg.canId == replyId && wordField(msg.word1, 2, 1) == group
           && quint32(wordField(msg.word1, 3, 6)) == address;
}

} // namespace bms

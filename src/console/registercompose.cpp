/*
 * Converts in both directions between console fields and the two 8-digit hex words of a register
 * message. Composing runs every check even after one has failed, collecting the messages in one
 * log text and setting a flag for each wrong field, and fills in the message only if none failed.
 * The value word is made by a separate function that signals refusal with an empty string.
 * Describing a reply takes word 1 apart by its bit fields and shows word 2 both as hex and as a
 * float.
 */
#include "registercompose.h"

#include "checkedinput.h"
#include "codec.h"
#include "registercommand.h"

namespace bms {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
} // namespace

QString registerValueWord(const QString& value, RegisterComposeInput::ValueType type, int lengthIndex)
{
    if (lengthIndex < 0 || lengthIndex > 3)
        return {};
    const int bytes = lengthIndex + 1;
    const int width = bytes * 2;
    switch (type) {
    case RegisterComposeInput::ValueType::Hex:
        // Hex may be shorter than the length but not longer. With 2 bytes the width is 4, so "1A"
        // becomes "001A" and then "001A0000".
        if (!isHexText(value) || value.size() > width)
            return {};
        return padLeftZeros(value.toUpper(), width) + QString(8 - width, u'0');
    case RegisterComposeInput::ValueType::Float:
        // A float fills the whole word, so only index 3, 4 bytes, is accepted.
        if (lengthIndex != 3 || !isDecimalNumber(value))
            return {};
        return floatToHex8(value);
    case RegisterComposeInput::ValueType::SignedInteger: {
        if (!isSignedInteger(value))
            return {};
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        // Half the range of the length: 128 for 1 byte, so -128 to 127 fit. The 64-bit type keeps
        // the shifts below valid for 4 bytes, where they reach bit 32.
        const qint64 half = qint64(1) << (8 * bytes - 1);
        if (!ok || v < -half || v >= half)
            return {};
        // Cuts the sign extension down to the chosen bytes: -1 in 1 byte becomes FF, which is then
        // left-aligned as FF000000.
        const quint64 mask = (quint64(1) << (8 * bytes)) - 1;
        return leftAlignedValue(quint64(v) & mask, bytes);
    }
    case RegisterComposeInput::ValueType::UnsignedInteger: {
        if (!isUnsignedInteger(value))
            return {};
        bool ok = false;
        const quint64 v = value.toULongLong(&ok);
        // The limit is 255 for 1 byte and 4294967295 for 4. Text too large for 64 bits leaves ok
        // false and is refused as well.
        if (!ok || v > (quint64(1) << (8 * bytes)) - 1)
            return {};
        return leftAlignedValue(v, bytes);
    }
    }
    return {};
}

RegisterComposeResult composeRegisterMessage(const RegisterComposeInput& in)
{
    RegisterComposeResult r;
    QString& log = r.log;
    bool failed = false;
    // Records a failure without returning, so the user sees all the problems at once. The messages
    // end in commas and form one line, closed by the CR LF added at the end.
    const auto fail = [&](const char* message) {
        log += QString::fromUtf8(message);
        failed = true;
    };

    // 1. request identifier
    // An identifier of more than 8 digits is refused like a wrong one; it used to go as 00000000.
    const Checked<qint64> id = checkedHex(in.canId, 8);
    if (!in.canId.isEmpty() && !id) {
        fail("输入正确的CANID,");
        r.canIdWrong = true;
    }
    // Going through the number fills the identifier up to 8 digits: "123" is 291 and comes out as
    // 00000123.
    const QString canId = decToHex8(QString::number(id.value));
    // 2..4. combo items
    if (in.groupIndex < 0 || in.groupIndex > 7)
        fail("选择正确的寄存器组号,");
    if (in.lengthIndex < 0 || in.lengthIndex > 3)
        fail("选择正确的读写长度,");
    if (in.writeIndex < 0 || in.writeIndex > 1)
        fail("选择正确的读写标志,");
    // 5. start address, read in full: no 32-bit wrap (4294967297 is not register 1) and no
    // 9-digit hex text read as register 0.
    Checked<qint64> address;
    if (!in.address.isEmpty()) {
        // The upper limit is FFFFFF in hex, the largest address the lower 24 bits of word 1 can
        // hold.
        address = in.addressHex ? checkedHex(in.address, 8, 0, 16777215) : checkedUnsigned(in.address, 0, 16777215);
        if (address.malformed())
            fail(in.addressHex ? "输入正确16进制起始地址," : "输入正确的10进制起始地址,");
        else if (address.outOfRange())
            fail("起始地址超出范围,");
        r.addressWrong = !address;
    }
    // 6. required texts (the value too, although a read does not use it)
    if (in.canId.isEmpty() || in.address.isEmpty() || in.value.isEmpty()) {
        fail("CANID、或起始地址、或写入数据值不能为空,");
        r.canIdWrong = r.canIdWrong || in.canId.isEmpty();
        r.addressWrong = r.addressWrong || in.address.isEmpty();
        r.valueWrong = in.value.isEmpty();
    }

    // Word 1: write flag, length, group, address.
    const QString w1 = buildRegisterCommand(in.writeIndex == 1, qBound(0, in.lengthIndex, 3) + 1,
                                            qBound(0, in.groupIndex, 7),
                                            address.value);

    // Word 2 from the value.
    const QString w2 = registerValueWord(in.value, in.valueType, in.lengthIndex);
    // Empty is the only sign of refusal. An empty value or a wrong length index can therefore add
    // this message to the one already logged.
    if (w2.isEmpty()) {
        fail(in.valueType == RegisterComposeInput::ValueType::Float ? "写入数据值不是规范的浮点数（小数）,"
                                                                      : "写入数据值是否对应写入长度、且是否正确,");
        r.valueWrong = true;
    }

    // Both words were built even after a failure, with the indexes clamped to their ranges; they
    // leave this function only when every check passed.
    if (failed) {
        log += QStringLiteral("输入信息有误,") + kCrLf;
    } else {
        r.ok = true;
        r.message = CanMessage{canId, w1, w2};
        log += QStringLiteral("发送报文：") + canId + u',' + w1 + u',' + w2 + u',' + kCrLf;
    }

    // Does not count as a failure: ok stays true and the request can still be sent, but its reply
    // could not be matched.
    if (in.receiveId.isEmpty() || !isHexText(in.receiveId) || in.receiveId.size() > 8) {
        log += QStringLiteral("请正确输入接收的CANID，否则无法显示收到的报文,") + kCrLf;
        r.receiveIdWrong = true;
    }
    return r;
}

RegisterReplyText describeRegisterReply(const CanMessage& msg)
{
    // Bit 31 is the write flag, bits 28 and 29 the length less one, bits 24 to 26 the group and
    // the lower 24 bits the address. B2000010 reads as a write of 4 bytes, group 2, address 16.
    const quint32 w1 = quint32(hexToUint(msg.word1));
    const quint32 address = w1 & 0xFFFFFFu;
    RegisterReplyText t;
    t.line1 = ((w1 & 0x80000000u) ? QStringLiteral("写操作，") : QStringLiteral("读操作，"))
              + QString::number(((w1 >> 28) & 3u) + 1) + QStringLiteral("字节，")
              + QString::number((w1 >> 24) & 7u) + QStringLiteral("号寄存器，")
              + QStringLiteral("10进制起始地址") + QString::number(address) + QStringLiteral("，")
              + QStringLiteral("16进制起始地址0x") + QString::number(address, 16).toUpper() + QStringLiteral("，")
              + QStringLiteral("16进制数据值0x") + msg.word2 + QStringLiteral("，");
    // Made for every reply, whatever its length or type; the reader decides whether the float
    // applies.
    t.line2 = QStringLiteral("4字节浮点值") + floatToText(hexToFloat(msg.word2)) + QStringLiteral("，");
    t.logLine = QStringLiteral("收到报文：") + msg.canId + u',' + msg.word1 + u',' + msg.word2 + u',' + kCrLf;
    return t;
}

} // namespace bms

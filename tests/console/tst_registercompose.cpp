// Composing register reads and writes from the console's fields and describing replies.
#include "codec.h"
#include "registercompose.h"

#include <QTest>

using namespace bms;
using VT = RegisterComposeInput::ValueType;
// Registers the enum with Qt's metatype system, which lets QTest store it in a QVariant as a data
// column and QFETCH take it out again.
Q_DECLARE_METATYPE(VT)

class TstRegisterCompose : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row streams its cells in the order the columns are added below. QTest checks the type
    // of each cell against its column, so a new column needs a new cell at the same place in every
    // row.
    void compose_data()
    {
        QTest::addColumn<QString>("canId");
        QTest::addColumn<int>("write");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("addressHex");
        QTest::addColumn<QString>("value");
        QTest::addColumn<VT>("type");
        QTest::addColumn<QString>("receiveId");
        QTest::addColumn<QString>("log");   // the whole compose log; "" sent = not sent
        QTest::addColumn<QString>("word2");

        const QString bad = QStringLiteral("输入信息有误,\r\n");
        const QString rxHint = QStringLiteral("请正确输入接收的CANID，否则无法显示收到的报文,\r\n");
        // How the first data word is built: the top digit is 8 for a write plus the length index,
        // here 8 + 1 = 9, the next digit is the group, 2, and the last six are the address,
        // 000020. The value fills its 2 bytes as 001A from the left, and zeros pad the rest of the
        // word.
        QTest::newRow("write 2 bytes group 2 hex 20 value 1A")
            << "09A0000F" << 1 << 1 << 2 << "20" << true << "1A" << VT::Hex << "09A1000F"
            << "发送报文：09A0000F,92000020,001A0000,\r\n" << "001A0000";
        // 16777216 is 0x1000000, the first address that no longer fits the six hex digits left for
        // it.
        QTest::newRow("decimal address 16777216 out of range")
            << "09A0000F" << 0 << 3 << 0 << "16777216" << false << "0" << VT::Hex << "09A1000F"
            << "起始地址超出范围," + bad << "";
        // 0xFFFFFF fills all six address digits. A read has no 8 in the top digit, so length index
        // 3 gives just 3.
        QTest::newRow("decimal address 16777215 is the last")
            << "09A0000F" << 0 << 3 << 0 << "16777215" << false << "0" << VT::Hex << "09A1000F"
            << "发送报文：09A0000F,30FFFFFF,00000000,\r\n" << "00000000";
        // This is the largest unsigned 32-bit number, so it converts without error and has to be
        // stopped by the 24-bit limit itself.
        QTest::newRow("decimal 4294967295 out of range")
            << "09A0000F" << 0 << 3 << 0 << "4294967295" << false << "0" << VT::Hex << "09A1000F"
            << "起始地址超出范围," + bad << "";
        // 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1, and the write would go to
        // register 1.
        QTest::newRow("decimal 4294967297 does not wrap to 1")
            << "09A0000F" << 1 << 3 << 0 << "4294967297" << false << "5" << VT::Hex << "09A1000F"
            << "起始地址超出范围," + bad << "";
        // Too long even for a 64-bit conversion, yet it must be reported as out of range and not
        // as bad decimal text.
        QTest::newRow("decimal beyond 64 bits")
            << "09A0000F" << 0 << 3 << 0 << "99999999999999999999999" << false << "0" << VT::Hex << "09A1000F"
            << "起始地址超出范围," + bad << "";
        // Fourteen characters but the value is only 16, or 0x10: the range is judged by the value,
        // not by the length of the text.
        QTest::newRow("decimal with leading zeros")
            << "09A0000F" << 0 << 3 << 0 << "00000000000016" << false << "0" << VT::Hex << "09A1000F"
            << "发送报文：09A0000F,30000010,00000000,\r\n" << "00000000";
        // A failed Qt number conversion returns 0, which is itself a valid address, so the failure
        // has to be caught before the address is used.
        QTest::newRow("hex address of 9 digits is out of range, not register 0")
            << "09A0000F" << 0 << 3 << 0 << "123456789" << true << "0" << VT::Hex << "09A1000F"
            << "起始地址超出范围," + bad << "";
        QTest::newRow("hex address of 8 digits with leading zeros")
            << "09A0000F" << 0 << 3 << 0 << "00000010" << true << "0" << VT::Hex << "09A1000F"
            << "发送报文：09A0000F,30000010,00000000,\r\n" << "00000000";
        QTest::newRow("hex address above 24 bits")
            << "09A0000F" << 0 << 3 << 0 << "1000000" << true << "0" << VT::Hex << "09A1000F"
            << "起始地址超出范围," + bad << "";
        // 1.5 as an IEEE 754 single is 3FC00000. The first word starts with B for a write (8) with
        // length index 3, followed by group 1.
        QTest::newRow("4 bytes float 1.5")
            << "09A0000F" << 1 << 3 << 1 << "10" << true << "1.5" << VT::Float << "09A1000F"
            << "发送报文：09A0000F,B1000010,3FC00000,\r\n" << "3FC00000";
        QTest::newRow("float that is not a number")
            << "09A0000F" << 1 << 3 << 1 << "10" << true << "1.2.3" << VT::Float << "09A1000F"
            << "写入数据值不是规范的浮点数（小数）," + bad << "";
        // A float takes exactly 4 bytes, so length index 1 is refused with the float message even
        // though 1.5 is well formed.
        QTest::newRow("float with 2 bytes")
            << "09A0000F" << 1 << 1 << 1 << "10" << true << "1.5" << VT::Float << "09A1000F"
            << "写入数据值不是规范的浮点数（小数）," + bad << "";
        // Index 0 means 1 byte, which holds two hex digits at most; 1FF has three.
        QTest::newRow("hex value longer than the length")
            << "09A0000F" << 1 << 0 << 0 << "1" << true << "1FF" << VT::Hex << "09A1000F"
            << "写入数据值是否对应写入长度、且是否正确," + bad << "";
        // Index 2 means 3 bytes: 8 + 2 gives A, and abc becomes 000ABC plus one padding byte.
        // Lower case input comes out in upper case, the request id included.
        QTest::newRow("hex value 3 bytes lower case")
            << "09a0000f" << 1 << 2 << 7 << "ff" << true << "abc" << VT::Hex << "09a1000f"
            << "发送报文：09A0000F,A70000FF,000ABC00,\r\n" << "000ABC00";
        QTest::newRow("request id of 9 digits is refused, not sent as 00000000")
            << "109A0000F" << 0 << 3 << 0 << "0" << true << "0" << VT::Hex << "09A1000F"
            << "输入正确的CANID," + bad << "";
        QTest::newRow("request id of 8 digits with leading zeros")
            << "0000000F" << 0 << 3 << 0 << "0" << true << "0" << VT::Hex << "09A1000F"
            << "发送报文：0000000F,30000000,00000000,\r\n" << "00000000";
        // The messages add up instead of stopping at the first failure: id, then address, then
        // empty field. The empty value adds only the last one, not the complaint about value and
        // length.
        QTest::newRow("every failing check, in order")
            << "XYZ" << 0 << 3 << 0 << "G1" << true << "" << VT::Hex << "09A1000F"
            << "输入正确的CANID,输入正确16进制起始地址,CANID、或起始地址、或写入数据值不能为空," + bad << "";
        // A combo box without a selection reports index -1. Without a usable length the value 0
        // cannot be matched to a size, so the value message follows the three index messages.
        QTest::newRow("combo items out of range")
            << "1" << -1 << -1 << -1 << "0" << true << "0" << VT::Hex << "1"
            << "选择正确的寄存器组号,选择正确的读写长度,选择正确的读写标志,写入数据值是否对应写入长度、且是否正确," + bad
            << "";
        // A minus sign makes the text an invalid decimal address, which has its own message,
        // separate from out of range.
        QTest::newRow("decimal address not a number")
            << "1" << 0 << 3 << 0 << "-5" << false << "0" << VT::Hex << "1"
            << "输入正确的10进制起始地址," + bad << "";
        QTest::newRow("a read needs a value too")
            << "1" << 0 << 3 << 0 << "0" << true << "" << VT::Hex << "1"
            << "CANID、或起始地址、或写入数据值不能为空," + bad << "";
        // A missing receive id affects only the display of replies, so the message is still
        // composed and the hint is appended to the log after it.
        QTest::newRow("empty receive id is sent but hinted")
            << "1" << 0 << 3 << 0 << "0" << true << "0" << VT::Hex << ""
            << "发送报文：00000001,30000000,00000000,\r\n" + rxHint << "00000000";
        QTest::newRow("receive id of 9 characters")
            << "1" << 0 << 3 << 0 << "0" << true << "0" << VT::Hex << "109A1000F"
            << "发送报文：00000001,30000000,00000000,\r\n" + rxHint << "00000000";
        // Two's complement in 2 bytes gives FFFF, placed in the left half of the word.
        QTest::newRow("signed -1 in 2 bytes")
            << "1" << 1 << 1 << 0 << "0" << true << "-1" << VT::SignedInteger << "1"
            << "发送报文：00000001,90000000,FFFF0000,\r\n" << "FFFF0000";
        // One signed byte ends at -128, so -129 is the first value below its range.
        QTest::newRow("signed -129 does not fit 1 byte")
            << "1" << 1 << 0 << 0 << "0" << true << "-129" << VT::SignedInteger << "1"
            << "写入数据值是否对应写入长度、且是否正确," + bad << "";
        // The upper limit of 2 unsigned bytes. The resulting message is the same as for signed -1
        // above.
        QTest::newRow("unsigned 65535 in 2 bytes")
            << "1" << 1 << 1 << 0 << "0" << true << "65535" << VT::UnsignedInteger << "1"
            << "发送报文：00000001,90000000,FFFF0000,\r\n" << "FFFF0000";
        QTest::newRow("unsigned 300 does not fit 1 byte")
            << "1" << 1 << 0 << 0 << "0" << true << "300" << VT::UnsignedInteger << "1"
            << "写入数据值是否对应写入长度、且是否正确," + bad << "";
        // The full 32-bit range must be accepted; this value would not fit a signed 32-bit
        // integer.
        QTest::newRow("unsigned 4294967295 in 4 bytes")
            << "1" << 1 << 3 << 0 << "0" << true << "4294967295" << VT::UnsignedInteger << "1"
            << "发送报文：00000001,B0000000,FFFFFFFF,\r\n" << "FFFFFFFF";
    }
    // QFETCH declares a local variable named after its column, so each cell is fetched first and
    // then copied into the input structure.
    void compose()
    {
        RegisterComposeInput in;
        QFETCH(QString, canId);
        in.canId = canId;
        QFETCH(int, write);
        in.writeIndex = write;
        QFETCH(int, length);
        in.lengthIndex = length;
        QFETCH(int, group);
        in.groupIndex = group;
        QFETCH(QString, address);
        in.address = address;
        QFETCH(bool, addressHex);
        in.addressHex = addressHex;
        QFETCH(QString, value);
        in.value = value;
        QFETCH(VT, type);
        in.valueType = type;
        QFETCH(QString, receiveId);
        in.receiveId = receiveId;
        const RegisterComposeResult r = composeRegisterMessage(in);
        QTEST(r.log, "log");
        QFETCH(QString, word2);
        // An empty expected word marks a row that must be refused, so one column covers both the
        // result flag and the content. The message is compared only on success.
        QCOMPARE(r.ok, !word2.isEmpty());
        if (r.ok)
            QCOMPARE(r.message.word2, word2);
    }

    void describeReply_data()
    {
        QTest::addColumn<QString>("word1");
        QTest::addColumn<QString>("word2");
        QTest::addColumn<QString>("line1");
        QTest::addColumn<QString>("line2");
        // The word 92000020 is taken apart again: 9 is a write of 2 bytes, 2 the group and 0x20
        // the address, 32 in decimal. The data is shown as a whole word and as a float whatever
        // the length says, hence 1.5 here.
        QTest::newRow("write ack, 2 bytes, group 2")
            << "92000020" << "3FC00000"
            << "写操作，2字节，2号寄存器，10进制起始地址32，16进制起始地址0x20，16进制数据值0x3FC00000，"
            << "4字节浮点值1.5，";
        // An address using all three bytes, 0xABCDEF = 11259375, shows that the group digit 7 does
        // not leak into it.
        QTest::newRow("read, 4 bytes, group 7, high address")
            << "37ABCDEF" << "00000000"
            << "读操作，4字节，7号寄存器，10进制起始地址11259375，16进制起始地址0xABCDEF，16进制数据值0x00000000，"
            << "4字节浮点值0，";
    }
    void describeReply()
    {
        QFETCH(QString, word1);
        QFETCH(QString, word2);
        const RegisterReplyText t = describeRegisterReply({QStringLiteral("09a1000f"), word1, word2});
        QTEST(t.line1, "line1");
        QTEST(t.line2, "line2");
        // The log line keeps the received id as it came, in lower case, unlike the composed
        // messages, which are put in upper case.
        QCOMPARE(t.logLine, QStringLiteral("收到报文：09a1000f,") + word1 + u',' + word2 + QStringLiteral(",\r\n"));
    }
};

// The tests create no widgets, so this main runs without a GUI application. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstRegisterCompose)
#include "tst_registercompose.moc"

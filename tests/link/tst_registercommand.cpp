/*
 * Checks how register commands are packed into 8-digit hex words and how replies are matched to
 * them. One table of cases drives the builder and then feeds the same word to the parser, so both
 * directions must agree on the layout. A second table covers values packed for sending, and the
 * last test matches replies by identifier, group and address.
 */
#include "registercommand.h"

#include <QTest>

using namespace bms;

class TestRegisterCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs each slot with the _data slot of the same name and runs it once per row, so
    // the two must be renamed together.
    void build_data();
    void build();
    void values_data();
    void values();
    void replyRecognition();
};

void TestRegisterCommand::build_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("group");
    // Cells must have exactly the column's type, hence the qint64 casts in the rows; a plain int
    // would fail an assertion.
    QTest::addColumn<qint64>("address");
    QTest::addColumn<QString>("word");
    // The top digit is the write bit (8) plus length minus 1, so 8 + 3 gives B; then come the
    // group digit and six address digits.
    QTest::newRow("write 4 to group 2 at 20h") << true << 4 << 2 << qint64(0x20) << "B2000020";
    QTest::newRow("read 4 of group 2 at 0") << false << 4 << 2 << qint64(0) << "32000000";
    QTest::newRow("write 1 to group 2 at 0") << true << 1 << 2 << qint64(0) << "82000000";
    QTest::newRow("read 1 of group 2 at 4") << false << 1 << 2 << qint64(4) << "02000004";
    QTest::newRow("write 4 to group 5 at 0") << true << 4 << 5 << qint64(0) << "B5000000";
    QTest::newRow("read 2") << false << 2 << 0 << qint64(0x1234) << "10001234";
    QTest::newRow("read 3") << false << 3 << 7 << qint64(0xABCDEF) << "27ABCDEF";
    QTest::newRow("length 0 counts as 1") << false << 0 << 2 << qint64(0) << "02000000";
    QTest::newRow("length 5 counts as 1") << true << 5 << 2 << qint64(0) << "82000000";
    QTest::newRow("group 9 is group 1") << false << 1 << 9 << qint64(0) << "01000000";
    QTest::newRow("highest address") << false << 1 << 0 << qint64(16777215) << "00FFFFFF";
    QTest::newRow("address wraps to 24 bits") << false << 1 << 0 << qint64(16777216) << "00000000";
    QTest::newRow("address wraps, low bits kept") << false << 1 << 0 << qint64(16777216 + 5) << "00000005";
}

void TestRegisterCommand::build()
{
    QFETCH(bool, write);
    QFETCH(int, length);
    QFETCH(int, group);
    QFETCH(qint64, address);
    QFETCH(QString, word);
    QCOMPARE(buildRegisterCommand(write, length, group, address), word);

    // and the word reads back as what it says (length outside 1..4 reads as 1, group AND 7)
    const RegisterCommand c = RegisterCommand::fromWord(word);
    QCOMPARE(c.write, write);
    QCOMPARE(c.length, (length >= 1 && length <= 4) ? length : 1);
    QCOMPARE(c.group, group & 7);
    QCOMPARE(c.address, quint32(address & 0xFFFFFF));
    // Holds for out-of-range input too, because the word already carries the reduced fields: group
    // 9 is stored as 1.
    QCOMPARE(c.toWord(), word);
}

void TestRegisterCommand::values_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("word");
    QTest::newRow("1 byte") << quint64(0x5A) << 1 << "5A000000";
    QTest::newRow("1 byte keeps the low byte") << quint64(0x1FF) << 1 << "FF000000";
    // 3300 is 0CE4h; its two bytes fill the high end of the word and zeros follow.
    QTest::newRow("2 bytes") << quint64(3300) << 2 << "0CE40000";
    QTest::newRow("3 bytes") << quint64(0x0ABCDE) << 3 << "0ABCDE00";
    QTest::newRow("4 bytes") << quint64(4294967295u) << 4 << "FFFFFFFF";
    QTest::newRow("4 bytes small") << quint64(1) << 4 << "00000001";
}

void TestRegisterCommand::values()
{
    QFETCH(quint64, value);
    QFETCH(int, length);
    QFETCH(QString, word);
    QCOMPARE(leftAlignedValue(value, length), word);
}

void TestRegisterCommand::replyRecognition()
{
    const CanMessage readReply{"09A1000F", "06000001", "04000000"};
    const CanMessage writeAck{"09A1000F", "86000001", "04000000"};
    // Both directions match, since the check takes no write flag.
    QVERIFY(isRegisterReply(readReply, "09A1000F", 6, 1));
    QVERIFY(isRegisterReply(writeAck, "09A1000F", 6, 1));
    // the write flag alone tells the acknowledgement from the read reply
    QVERIFY(!RegisterCommand::fromWord(readReply.word1).write);
    QVERIFY(RegisterCommand::fromWord(writeAck.word1).write);
    // From here one expected field differs at a time: identifier, group, then address.
    QVERIFY(!isRegisterReply(readReply, "09A1000E", 6, 1));
    QVERIFY(!isRegisterReply(readReply, "09A1000F", 5, 1));
    QVERIFY(!isRegisterReply(readReply, "09A1000F", 6, 2));
    // A word that is not hex must be refused.
    QVERIFY(!isRegisterReply({"09A1000F", "zz", "0"}, "09A1000F", 6, 1));
}

QTEST_GUILESS_MAIN(TestRegisterCommand)
#include "tst_registercommand.moc"

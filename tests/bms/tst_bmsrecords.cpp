// The data record page and the main contactor control: exact requests, the confirmation code
// from the system settings, replies and acknowledgements.
#include "bmsharness.h"
#include "datarecordpage.h"

using namespace bms;
using namespace bms::test;

namespace {
const QString kFill = QStringLiteral("FFFFFFFF");
}

// Qt Test runs the private slots in turn, and one with a matching _data slot once per row of that
// table. Tests build their own BmsHarness, so no window, settings or sent frames carry over. A
// request is checked from both ends: the label shows at once whether the click was accepted, and
// settleFrames() lists what left. Replies are fed in through decode() with no link connected.
class TestBmsRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readButtons_data();
    void readButtons();
    void appendInfoRequests_data();
    void appendInfoRequests();
    void clearWithCode_data();
    void clearWithCode();
    void wrongCode_data();
    void wrongCode();
    void everyClearNeedsTheCodeAgain();
    void replies_data();
    void replies();
    void contactorCommands_data();
    void contactorCommands();
    void contactorWrongCode();
    void rowRequestsThatCannotLeave_data();
    void rowRequestsThatCannotLeave();
    void contactorAcknowledgements_data();
    void contactorAcknowledgements();
};

// The ids skip 09A00028, 2C, 32, 36, 3C and 40, which are the clear requests of
// clearWithCode_data(). A reply comes back under 09A1 with the id one higher: the read 09A0002E is
// answered by 09A1002F, as replies_data() shows.
void TestBmsRecords::readButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("id");
    auto row = [](const char* button, const char* value, const char* id) {
        QTest::newRow(button) << QString::fromUtf8(button) << QString::fromUtf8(value) << QString::fromLatin1(id);
    };
    row("读本次运行时间按钮", "本次运行时间值标签", "09A00022");
    row("读BMS累计运行时间按钮", "BMS累计运行时间值标签", "09A00024");
    row("读运行时间小计1按钮", "运行时间小计1值标签", "09A00026");
    row("读运行时间小计2按钮", "运行时间小计2值标签", "09A0002A");
    row("读总累计充电电量按钮", "总累计充电电量值标签", "09A0002E");
    row("读充电电量小计1按钮", "充电电量小计1值标签", "09A00030");
    row("读充电电量小计2按钮", "充电电量小计2值标签", "09A00034");
    row("读总累计放电电量按钮", "总累计放电电量值标签", "09A00038");
    row("读放电电量小计1按钮", "放电电量小计1值标签", "09A0003A");
    row("读放电电量小计2按钮", "放电电量小计2值标签", "09A0003E");
}

void TestBmsRecords::readButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, value);
    QFETCH(QString, id);
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    h.window->findChild<QPushButton*>(button)->click();
    QCOMPARE(h.window->findChild<QLabel*>(value)->text(), QStringLiteral("Wait"));
    // Comparing the whole list also rules out a second frame. For the first row it must hold just
    // 09A00022,FFFFFFFF,FFFFFFFF.
    QCOMPARE(h.settleFrames(), QStringList{id + QStringLiteral(",FFFFFFFF,FFFFFFFF")});
}

void TestBmsRecords::appendInfoRequests_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QStringList>("waiting");
    auto row = [](const char* name, const char* button, bool legacy, const char* frame, QStringList waiting) {
        QTest::newRow(name) << QString::fromUtf8(button) << legacy << QString::fromLatin1(frame) << waiting;
    };
    // The register form goes out under 09A0000F, an id shared with the contactor commands and the
    // BIC count request, so the first word is what tells these apart. The old form has an id of
    // its own.
    row("version, register form", "读BMC主机版本按钮", false, "09A0000F,37000004,00000000", {"BMC固件版本值标签"});
    row("version, old form", "读BMC主机版本按钮", true, "09A00012,FFFFFFFF,FFFFFFFF", {"BMC固件版本值标签"});
    row("extreme positions", "读极值位置按钮", false, "09A00042,FFFFFFFF,FFFFFFFF",
        {"最高单体电压位置值标签", "最低单体电压位置值标签", "最高温度点位置值标签", "最低温度点位置值标签"});
    row("extreme boards", "读极值BIC按钮", false, "09A00044,FFFFFFFF,FFFFFFFF",
        {"最高温度的BIC电路板值标签", "最低温度的BIC电路板值标签"});
    row("remaining energy", "读剩余KWH按钮", false, "09A00020,FFFFFFFF,FFFFFFFF", {"剩余电量值标签"});
    // Same frame as the row above although the old form is selected: the box changes the version
    // request and must leave this one alone.
    row("remaining energy ignores the old form", "读剩余KWH按钮", true, "09A00020,FFFFFFFF,FFFFFFFF",
        {"剩余电量值标签"});
}

void TestBmsRecords::appendInfoRequests()
{
    QFETCH(QString, button);
    QFETCH(bool, legacy);
    QFETCH(QString, frame);
    QFETCH(QStringList, waiting);
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    // The box starts clear, so one click selects the old form. It has to come before the request,
    // whose form depends on the box.
    if (legacy)
        h.click("旧版本选择框");
    auto* b = h.window->findChild<QPushButton*>(button);
    QVERIFY(b);
    b->click();
    for (const QString& name : waiting)
        QCOMPARE(h.window->findChild<QLabel*>(name)->text(), QStringLiteral("Wait"));
    QCOMPARE(h.settleFrames(), QStringList{frame});
    QCOMPARE(h.errors->count(), 0);
}

// These ids fill the gaps in readButtons_data(): a subtotal's clear request lies two above its
// read request, such as read 09A00026 and clear 09A00028.
void TestBmsRecords::clearWithCode_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("frame");
    auto row = [](const char* button, const char* edit, const char* value, const char* id) {
        // + binds tighter than <<, so the id and the fill words are joined first and enter the row
        // as one frame string.
        QTest::newRow(button) << QString::fromUtf8(button) << QString::fromUtf8(edit) << QString::fromUtf8(value)
                              << QString::fromLatin1(id) + QStringLiteral(",FFFFFFFF,FFFFFFFF");
    };
    row("清时间小计1按钮", "运行时间小计1确认码输入框", "运行时间小计1值标签", "09A00028");
    row("清时间小计2按钮", "运行时间小计2确认码输入框", "运行时间小计2值标签", "09A0002C");
    row("清充电电量小计1按钮", "充电电量小计1确认码输入框", "充电电量小计1值标签", "09A00032");
    row("清充电电量小计2按钮", "充电电量小计2确认码输入框", "充电电量小计2值标签", "09A00036");
    row("清放电电量小计1按钮", "放电电量小计1确认码输入框", "放电电量小计1值标签", "09A0003C");
    row("清放电电量小计2按钮", "放电电量小计2确认码输入框", "放电电量小计2值标签", "09A00040");
}

void TestBmsRecords::clearWithCode()
{
    QFETCH(QString, button);
    QFETCH(QString, edit);
    QFETCH(QString, value);
    QFETCH(QString, frame);
    BmsHarness h;
    SystemSettings settings;
    settings.confirmationCode = QStringLiteral("864");
    h.context.setSettings(settings);
    QVERIFY(h.connectLink());
    h.openStill();
    auto* code = h.window->findChild<QLineEdit*>(edit);
    code->setText(QStringLiteral("864"));
    h.window->findChild<QPushButton*>(button)->click();
    // An accepted code is wiped from its field, so a further clear needs it typed again. A refused
    // one stays, as wrongCode() checks.
    QCOMPARE(code->text(), QString());
    QCOMPARE(h.window->findChild<QLabel*>(value)->text(), QStringLiteral("Wait"));
    QCOMPARE(h.settleFrames(), QStringList{frame});
    QCOMPARE(h.errors->count(), 0);
}

// The code must match in full. With 864 configured, an empty field, a trailing space and the
// prefix 86 are refused alike, so the input is neither trimmed nor compared in part. The rows use
// both languages because the logged message follows the language of the window.
void TestBmsRecords::wrongCode_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("logged");
    const QString zh = QStringLiteral("请输入正确的确认码");
    const QString en = QStringLiteral("Please enter the correct confirmation code");
    QTest::newRow("empty") << false << QString() << zh;
    QTest::newRow("trailing space") << false << QStringLiteral("864 ") << zh;
    QTest::newRow("built-in default is not the setting") << true << QStringLiteral("123") << en;
    QTest::newRow("prefix") << true << QStringLiteral("86") << en;
}

void TestBmsRecords::wrongCode()
{
    QFETCH(bool, english);
    QFETCH(QString, typed);
    QFETCH(QString, logged);
    BmsHarness h(english ? UiLanguage::English : UiLanguage::Chinese);
    SystemSettings settings;
    settings.confirmationCode = QStringLiteral("864");
    h.context.setSettings(settings);
    QVERIFY(h.connectLink());
    h.openStill();
    // The spy starts after the link is up and the window open, so lines logged during those steps
    // stay out of the count.
    QSignalSpy log(&h.link, &Link::logReceivedLine);
    auto* code = h.window->findChild<QLineEdit*>(QStringLiteral("充电电量小计2确认码输入框"));
    code->setText(typed);
    h.click("清充电电量小计2按钮");
    QCOMPARE(h.errors->count(), 1);
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toString(), logged);
    QCOMPARE(code->text(), typed);
    QCOMPARE(h.text("充电电量小计2值标签"), QStringLiteral("*"));
    // The link is up, so an empty list means that the code check held the request back.
    QCOMPARE(h.settleFrames(), QStringList{});
}

// Two clicks follow one typing of the code. The first sends the clear and empties the field, so
// the second finds no code, raises the one error and sends nothing.
void TestBmsRecords::everyClearNeedsTheCodeAgain()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    const QString code = h.context.settings().confirmationCode;
    auto* edit = h.window->findChild<QLineEdit*>(QStringLiteral("运行时间小计1确认码输入框"));
    edit->setText(code);
    h.click("清时间小计1按钮");
    h.click("清时间小计1按钮");
    QCOMPARE(h.errors->count(), 1);
    QCOMPARE(h.settleFrames(), QStringList{QStringLiteral("09A00028,FFFFFFFF,FFFFFFFF")});
    // The hint tells the user the configured code.
    QVERIFY(h.text("运行时间小计1提示标签").contains(code));
}

// The before text is written into the label by hand, so a row can also prove that a reply leaves
// the label alone. Replies to clears start from Wait, the text a clear click puts there.
void TestBmsRecords::replies_data()
{
    QTest::addColumn<QString>("before");   // what the label shows before the reply
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    auto row = [](const char* name, const char* before, const char* id, const char* w1, const char* w2, const char* label,
                  const char* expected) {
        QTest::newRow(name) << QString::fromLatin1(before) << QString::fromLatin1(id) << QString::fromLatin1(w1)
                            << QString::fromLatin1(w2) << QString::fromUtf8(label) << QString::fromUtf8(expected);
    };
    // An energy is split over two words: a whole number, then a float holding thousandths.
    // 0000007B is 123 and 43FA0000 is 500.0, so the label reads 123 + 500 / 1000 = 123.500.
    row("energy", "*", "09A1002F", "0000007B", "43FA0000", "总累计充电电量值标签", "123.500");
    row("energy subtotal", "*", "09A1003F", "00000000", "3F800000", "放电电量小计2值标签", "0.001");
    // With all bits set the label must read 4294967295; a signed conversion would give -1.
    row("run time unsigned", "*", "09A10023", "FFFFFFFF", "FFFFFFFF", "本次运行时间值标签", "4294967295");
    row("cumulative run time", "*", "09A10025", "0034BC15", "FFFFFFFF", "BMS累计运行时间值标签", "3456021");
    row("subtotal read", "*", "09A1002B", "00000010", "FFFFFFFF", "运行时间小计2值标签", "16");
    // A first byte of AA confirms the clear. The 00 in the next row leaves Wait standing. The
    // bytes after AA do not matter: FFFFFF here, 000000 in the last acknowledgement.
    row("clear ack AA", "Wait", "09A10029", "AAFFFFFF", "FFFFFFFF", "运行时间小计1值标签", "Done");
    row("clear ack other byte", "Wait", "09A10033", "00FFFFFF", "FFFFFFFF", "充电电量小计1值标签", "Wait");
    row("last ack", "Wait", "09A10041", "AA000000", "FFFFFFFF", "放电电量小计2值标签", "Done");
    // This id lies one past the last clear acknowledgement, 09A10041. It carries the data of the
    // first row, so a decoder that ignored the id would show 123.500.
    row("not a record", "*", "09A10042", "0000007B", "43FA0000", "总累计充电电量值标签", "*");
}

void TestBmsRecords::replies()
{
    QFETCH(QString, before);
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QString, word2);
    QFETCH(QString, label);
    QFETCH(QString, expected);
    BmsHarness h;
    h.openStill();
    auto* l = h.window->findChild<QLabel*>(label);
    QVERIFY(l);
    l->setText(before);
    h.decode({id, word1, word2});
    QCOMPARE(l->text(), expected);
}

void TestBmsRecords::contactorCommands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("frame");   // empty: the link is down, nothing can leave
    // ON and OFF differ just in the first byte of the second word, 01 against 02. The top bit of
    // the first word marks a write; contactorAcknowledgements_data() has the same register without
    // it, as a read.
    QTest::newRow("ON") << QStringLiteral("高压上电按钮") << QStringLiteral("09A0000F,80000011,01000000");
    QTest::newRow("OFF") << QStringLiteral("高压断电按钮") << QStringLiteral("09A0000F,80000011,02000000");
    QTest::newRow("ON, link down") << QStringLiteral("高压上电按钮") << QString();
}

void TestBmsRecords::contactorCommands()
{
    QFETCH(QString, button);
    QFETCH(QString, frame);
    BmsHarness h;
    SystemSettings settings;
    settings.confirmationCode = QStringLiteral("309");
    h.context.setSettings(settings);
    // An empty frame stands for the link being down, so one flag picks both the setup and the
    // expected results.
    const bool up = !frame.isEmpty();
    if (up)
        QVERIFY(h.connectLink());
    h.openStill();
    auto* edit = h.find<QLineEdit>("高压控制确认码输入框");
    edit->setText(QStringLiteral("309"));
    h.window->findChild<QPushButton*>(button)->click();
    // The code was right, so the field empties even when the command could not leave, and a retry
    // needs the code again.
    QCOMPARE(edit->text(), QString());
    // a command that did not leave must not look sent
    QCOMPARE(h.text("高压控制响应标签"), up ? QStringLiteral("Wait") : QStringLiteral("Error"));
    QCOMPARE(h.errors->count(), up ? 0 : 1);
    QCOMPARE(h.settleFrames(), up ? QStringList{frame} : QStringList{});
    QVERIFY(h.text("重新尝试启动确认码提示标签").contains(QLatin1String("309")));
}

void TestBmsRecords::contactorWrongCode()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    QSignalSpy log(&h.link, &Link::logReceivedLine);
    auto* edit = h.find<QLineEdit>("高压控制确认码输入框");
    // The settings keep their defaults here, so 999 must not be the default code. The link is up,
    // which leaves the wrong code as the reason why nothing is sent.
    edit->setText(QStringLiteral("999"));
    h.click("高压断电按钮");
    QCOMPARE(h.errors->count(), 1);
    QCOMPARE(log.count(), 0);   // the contactor writes no log line
    QCOMPARE(edit->text(), QStringLiteral("999"));
    QCOMPARE(h.text("高压控制响应标签"), QStringLiteral("*"));
    QCOMPARE(h.settleFrames(), QStringList{});
}

void TestBmsRecords::rowRequestsThatCannotLeave_data()
{
    QTest::addColumn<QString>("edit");   // empty for a read
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("label");
    QTest::newRow("read") << QString() << QStringLiteral("读充电终止电压按钮") << QStringLiteral("充电终止电压值标签");
    QTest::newRow("save") << QStringLiteral("充电终止电压设定编辑框") << QStringLiteral("保存充电终止电压按钮")
                          << QStringLiteral("充电终止电压值标签");
}

void TestBmsRecords::rowRequestsThatCannotLeave()
{
    // With the link down a row's request does not leave: its label says Error, not Wait for an
    // answer that cannot come.
    QFETCH(QString, edit);
    QFETCH(QString, button);
    QFETCH(QString, label);
    BmsHarness h;
    h.openStill();
    // A save needs something to send. With 3600 in the field, the missing link is left as the
    // cause of the Error.
    if (!edit.isEmpty())
        h.window->findChild<QLineEdit*>(edit)->setText(QStringLiteral("3600"));
    h.window->findChild<QPushButton*>(button)->click();
    QCOMPARE(h.window->findChild<QLabel*>(label)->text(), QStringLiteral("Error"));
    QCOMPARE(h.errors->count(), 1);
    QCOMPARE(h.settleFrames(), QStringList{});
}

void TestBmsRecords::contactorAcknowledgements_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("expected");
    const QString ok = QStringLiteral("BMS is received");
    // On 09A1000F the acknowledgement repeats the command's first word, 80000011; without the top
    // bit it answers a read. On 09A1001F both leading bytes count: 01 AA is accepted, while 00 AA
    // and 01 00 leave the label at *.
    QTest::newRow("register ack") << QStringLiteral("09A1000F") << QStringLiteral("80000011") << ok;
    QTest::newRow("register read is no ack") << QStringLiteral("09A1000F") << QStringLiteral("00000011") << QStringLiteral("*");
    QTest::newRow("old form ack") << QStringLiteral("09A1001F") << QStringLiteral("01AAFFFF") << ok;
    QTest::newRow("setting mode answer") << QStringLiteral("09A1001F") << QStringLiteral("00AAFFFF") << QStringLiteral("*");
    QTest::newRow("old form refused") << QStringLiteral("09A1001F") << QStringLiteral("0100FFFF") << QStringLiteral("*");
}

void TestBmsRecords::contactorAcknowledgements()
{
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QString, expected);
    BmsHarness h;
    h.openStill();
    h.decode({id, word1, QStringLiteral("01000000")});   // no command was sent: still shown
    QCOMPARE(h.text("高压控制响应标签"), expected);
}

QTEST_MAIN(TestBmsRecords)
#include "tst_bmsrecords.moc"

// The auxiliary windows: each window's requests and answers by table, the mended ranges, the
// WiFi text blocks in any arrival order, the switch outputs' 64-bit on-times and typed-row rule,
// the GPS degree carry, the environment ages and the room overview's sources.
#include "codec.h"
#include "dataloggerwindow.h"
#include "environmentwindow.h"
#include "gpswindow.h"
#include "nrf24window.h"
#include "parallellinkwindow.h"
#include "roomwindow.h"
#include "switchwindow.h"
#include "valuelabel.h"
#include "wifiwindow.h"
#include "windowfit.h"
#include "windowharness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

using namespace bms;
using bms::test::can;
using bms::test::floatHex;

namespace {

// The wrapper the tests here drive their windows through. It adds to WindowHarness the three
// things they keep repeating: typing into a box by object name, pressing a button by name and
// catching the frames an action sends. Members of the base are reached through this-> because the
// base depends on W and plain names would not be looked up in it.
template <class W>
struct Harness : bms::test::WindowHarness<W> {
    using bms::test::WindowHarness<W>::WindowHarness;
    // Notes how many frames have gone out, runs the action, waits and returns what came after that
    // count, so frames of earlier steps in the same test do not count. The wait has to outlast a
    // pause the window leaves between its frames, or a later frame is missed.
    QStringList framesAfter(const std::function<void()>& action, int ms = 150)
    {
        const int before = int(this->sentFrames().size());
        action();
        return this->settleFrames(ms).mid(before);
    }
    // setText does not consult a validator, so an out-of-range text reaches the window's own check
    // at Save, which is what the refusal rows are about.
    void type(const QString& name, const QString& text)
    {
        auto* e = this->window->template findChild<QLineEdit*>(name);
        // On failure QVERIFY2 returns from type() only: the failure is recorded and the calling
        // test goes on without the text typed.
        QVERIFY2(e, qPrintable(name));
        e->setText(text);
    }
    void press(const QString& name) { this->click(name.toUtf8().constData()); }
    QString label(const QString& name) const { return this->text(name.toUtf8().constData()); }
};

// A row's input: text, or "#N" for combo item N.
template <class H>
void enter(H& h, const QString& key, const QString& value)
{
    // "#3" selects item 3, counted from zero; "255" goes into the edit box. The key is the part of
    // the object name that the row's controls share, and the suffix picks the control, so a key
    // must match the window's object names exactly.
    if (value.startsWith(u'#'))
        h.window->template findChild<QComboBox*>(key + QStringLiteral("选择组合框"))->setCurrentIndex(value.mid(1).toInt());
    else
        h.type(key + QStringLiteral("设定编辑框"), value);
}

// Saves a row of a table window and gives what left ("" when refused with the error notice).
template <class W>
QString saveRow(const QString& key, const QString& value)
{
    // A fresh window for each call, so a table row cannot depend on text or notices left by the
    // row before it.
    Harness<W> h;
    h.open();
    // The markers in angle brackets can equal neither a frame nor the "" of a refusal, so a
    // missing link fails the row rather than passing as a refused value.
    if (!h.connectLink())
        return QStringLiteral("<no link>");
    enter(h, key, value);
    const QStringList sent = h.framesAfter([&] { h.press(QStringLiteral("保存") + key + QStringLiteral("按钮")); });
    // A refusal counts only with exactly one error notice. A window that silently sends nothing,
    // or reports twice, returns the marker and fails even where the table expects "".
    if (sent.isEmpty())
        return h.errors->size() == 1 ? QString() : QStringLiteral("<nothing and no notice>");
    // Frames are joined with spaces, so a Save that sends two frames where the table has one fails
    // the comparison.
    return sent.join(u' ');
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot named with _data fills the
// table for the test of the same name. The tests share no members: each builds its own harness, so
// they can be reordered or run singly.
class TestAuxiliary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saves_data();
    void saves();
    void answers_data();
    void answers();
    void wifiTextBlocks();
    void wifiWritesAndPort();
    void wifiCloseFinishesAWriteAndStopsARead();
    void wifiNullBaudIsRefusedWithItsReason();
    void nrfCopyButtons();
    void nrfLayout();
    void dataLoggerClock();
    void environment();
    void switchOutputs_data();
    void switchOutputs();
    void switchAcknowledgements();
    void gps_data();
    void gps();
    void room();
    void liveLanguage();
};

// Rows come mostly in pairs around a limit: the last value accepted and the first refused. A small
// number travels in the first byte of word 2 (255 gives FF000000, 125 gives 7D000000), while user
// numbers and CAN identifiers fill the whole word (100000000 is 05F5E100).
void TestAuxiliary::saves_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("sent");   // "" refused
    struct R { const char* window; const char* key; const char* value; const char* sent; };
    // 4294967297 is 2^32 + 1: cut to 32 bits it would be 1 and look valid, so its refusal shows
    // that the range is checked before any narrowing. 1fffffff is the largest 29-bit CAN
    // identifier, hence 20000000 is refused; the lower-case input goes out in upper case.
    const R rows[] = {
        {"parallel", "通信地址ID", "255", "09A0FFF0,82000000,FF000000"},
        {"parallel", "通信地址ID", "256", ""},
        {"parallel", "通信地址ID", "-1", ""},
        {"parallel", "通信地址ID", "4294967297", ""},
        {"parallel", "转换后的CAN通信波特率", "#3", "09A0FFF0,82000001,03000000"},
        {"parallel", "RS485-Modbus-RTU通信波特率", "#1", "09A0FFF0,82000002,01000000"},
        {"nrf24", "无线主机设置_用户号", "100000000", "09A2000E,B0000000,05F5E100"},
        {"nrf24", "无线主机设置_用户号", "99999999", ""},
        {"nrf24", "无线主机设置_用户号", "1000000000", ""},
        {"nrf24", "无线从机设置_频点", "125", "09A2000E,82000005,7D000000"},
        {"nrf24", "无线从机设置_频点", "126", ""},
        {"nrf24", "无线主机设置_组号", "255", "09A2000E,80000004,FF000000"},
        {"nrf24", "无线主机设置_组号", "256", ""},
        {"nrf24", "开始CANID", "1fffffff", "09A2000E,B0000010,1FFFFFFF"},
        {"nrf24", "结束CANID", "20000000", ""},
        {"nrf24", "结束CANID", "9A2FFFF", ""},   // 7 digits: not typed in full
        {"environment", "传感器起始编号", "255", "09A20014,82000000,FF000000"},
        {"environment", "传感器起始编号", "256", ""},
        {"switch", "地址起始编号", "16", "09A20010,82000000,10000000"},
        {"switch", "模拟量或PWM初始值", "300", ""},
        {"switch", "模拟量或PWM初始值", "4294967297", ""},
        {"wifi", "用途", "#1", "20000000,8200006B,01000000"},
        {"wifi", "CAN通信波特率", "#5", "20000000,82000069,05000000"},
        {"wifi", "CAN通信波特率", "#6", ""},   // "NULL"
        {"wifi", "CAN通信波特率", "#7", ""},
    };
    // The tag is made of window, key and value, so a failing row can be found, or run alone, by
    // its name.
    for (const R& r : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(r.window, QString::fromUtf8(r.key), r.value)))
            << r.window << QString::fromUtf8(r.key) << r.value << r.sent;
}

// Turns the window's name into its type, since saveRow needs the class at compile time.
void TestAuxiliary::saves()
{
    QFETCH(QString, window);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, sent);
    QString got;
    // The last branch takes whatever name is left, so a new or misspelt window name in the table
    // would run against WifiWindow. Add a branch here along with rows for another window.
    if (window == u"parallel")
        got = saveRow<ParallelLinkWindow>(key, value);
    else if (window == u"nrf24")
        got = saveRow<Nrf24Window>(key, value);
    else if (window == u"environment")
        got = saveRow<EnvironmentWindow>(key, value);
    else if (window == u"switch")
        got = saveRow<SwitchWindow>(key, value);
    else
        got = saveRow<WifiWindow>(key, value);
    QCOMPARE(got, sent);
}

// Each row feeds one answer to a fresh window and reads one label. Untouched labels show "*",
// which is also what an answer under a foreign identifier must leave behind, as the row with
// 09A1FFF2 checks.
void TestAuxiliary::answers_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    struct R { const char* window; const char* id; const char* w1; const char* w2; const char* label; const char* shown; };
    // In most rows a word 1 with its top bit set acknowledges a write and shows "Done": 02000000
    // carries the address 42, 82000000 confirms a new one. The nRF24 answer 81000000 is an
    // exception and carries a version number, so the top bit alone does not decide. Versions are
    // read as one 32-bit number: 00010002 is 65536 + 2 = 65538.
    const R rows[] = {
        {"parallel", "09A1FFF1", "01000000", "00010002", "固件版本值标签", "65538"},
        {"parallel", "09A1FFF1", "02000000", "2A000000", "通信地址ID值标签", "42"},
        {"parallel", "09A1FFF1", "82000000", "2A000000", "通信地址ID值标签", "Done"},
        {"parallel", "09A1FFF1", "02000001", "05000000", "转换后的CAN通信波特率值标签", "50K"},
        {"parallel", "09A1FFF1", "02000001", "06000000", "转换后的CAN通信波特率值标签", "未设定"},
        {"parallel", "09A1FFF1", "02000002", "07000000", "RS485-Modbus-RTU通信波特率值标签", "1200"},
        {"parallel", "09A1FFF1", "02000002", "08000000", "RS485-Modbus-RTU通信波特率值标签", "未设定"},
        {"parallel", "09A1FFF2", "02000000", "2A000000", "通信地址ID值标签", "*"},
        {"nrf24", "09A2000F", "00000004", "0A000000", "无线主机设置_组号值标签", "10"},
        {"nrf24", "09A2000F", "02000000", "05F5E100", "无线从机设置_用户号值标签", "100000000"},
        {"nrf24", "09A2000F", "B0000010", "09A00000", "开始CANID值标签", "Done"},
        {"nrf24", "09A2000F", "00000014", "09A2ffff", "结束CANID值标签", "09A2ffff"},
        {"nrf24", "09A2000F", "81000000", "00000003", "无线主机设置_固件版本值标签", "3"},
        {"nrf24", "09A2000F", "03000000", "00000004", "无线从机设置_固件版本值标签", "4"},
        {"nrf24", "09A2000F", "82000005", "7D000000", "无线从机设置_频点值标签", "Done"},
        {"environment", "09A20015", "01000000", "00010003", "固件版本值标签", "65539"},
        {"environment", "09A20015", "02000000", "10000000", "传感器起始编号值标签", "16"},
        {"environment", "09A20015", "82000000", "10000000", "传感器起始编号值标签", "Done"},
        {"switch", "09A20011", "01000000", "00010004", "软件版本值标签", "65540"},
        {"switch", "09A20011", "02000001", "80000000", "模拟量或PWM初始值值标签", "128"},
        {"switch", "09A20011", "82000000", "10000000", "地址起始编号值标签", "Done"},
        {"wifi", "20000001", "31000000", "00030001", "固件版本值标签", "196609"},
        {"wifi", "20000001", "02000069", "06000000", "CAN通信波特率值标签", "未设定"},
        {"wifi", "20000001", "02000069", "02000000", "CAN通信波特率值标签", "250K"},
        {"wifi", "20000001", "0200006B", "01000000", "用途值标签", "For_EMS"},
        {"wifi", "20000001", "8200006B", "01000000", "用途值标签", "Done"},
        {"wifi", "20000001", "80000000", "01000000", "测试联网并开机自动连接值标签", "Done"},
    };
    for (const R& r : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3 %4").arg(r.window, r.id, r.w1, r.w2)))
            << r.window << r.id << r.w1 << r.w2 << QString::fromUtf8(r.label) << QString::fromUtf8(r.shown);
}

void TestAuxiliary::answers()
{
    QFETCH(QString, window);
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QString, word2);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    // A generic lambda, because the harness of each window is a type of its own. QCOMPARE returns
    // from the lambda only, which is enough as long as nothing follows the call. No link is
    // connected: decoding an answer does not need one.
    const auto check = [&](auto& h) {
        h.open();
        h.decode({id, word1, word2});
        QCOMPARE(h.label(label), shown);
    };
    // As in saves(), the final branch stands for WiFi and catches any other name.
    if (window == u"parallel") {
        Harness<ParallelLinkWindow> h;
        check(h);
    } else if (window == u"nrf24") {
        Harness<Nrf24Window> h;
        check(h);
    } else if (window == u"environment") {
        Harness<EnvironmentWindow> h;
        check(h);
    } else if (window == u"switch") {
        Harness<SwitchWindow> h;
        check(h);
    } else {
        Harness<WifiWindow> h;
        check(h);
    }
}

// Follows a 32-byte text through its eight 4-byte registers: first the pace and order of the
// requests, then the joining of answers, then what must not be mixed into a read.
void TestAuxiliary::wifiTextBlocks()
{
    Harness<WifiWindow> h;
    WifiWindow& w = h.open();
    QVERIFY(h.connectLink());
    // A read asks the eight words 100 ms apart.
    QElapsedTimer clock;
    // Started before the press, so the measured time covers all seven gaps between the eight
    // words.
    clock.start();
    const int before = int(h.sentFrames().size());
    h.press(QStringLiteral("读WiFi名称按钮"));
    QCOMPARE(h.label(QStringLiteral("WiFi名称值标签")), QStringLiteral("Wait"));
    QVERIFY(QTest::qWaitFor([&] { return h.sentFrames().size() - before >= 8; }, 3000));
    // Eight words have seven gaps. This is a lower bound only, so a slow machine cannot fail it,
    // while words sent in a burst would.
    QVERIFY(clock.elapsed() >= 7 * WifiWindow::kWordGapMs);
    QStringList expected;
    // Word 1 holds the register's byte offset, hence steps of 4: k = 0 asks 32000000 and k = 7
    // asks 3200001C.
    for (int k = 0; k < 8; ++k)
        expected << QStringLiteral("20000000,%1,00000000").arg(wordText(0x32000000u + 4u * quint32(k)));
    QCOMPARE(h.sentFrames().mid(before, 8), expected);

    // Replies in any order; a UTF-8 character across two registers; zero bytes add nothing.
    const QByteArray name = QStringLiteral("站点-AP1").toUtf8();   // 10 bytes
    // The first character is 3 bytes long, so register 0 holds it plus the first byte of the
    // second character, whose other two bytes lie in register 1. Converting register by register
    // would break that character; the bytes must be joined before they are read as UTF-8.
    QByteArray padded = name + QByteArray(32 - name.size(), '\0');
    QStringList words;
    for (int k = 0; k < 8; ++k)
        words << QString::fromLatin1(padded.mid(4 * k, 4).toHex().toUpper());
    // Register 4 is held back. The label must stay at "Wait" through seven answers, including the
    // ones for the highest and lowest register, so completeness cannot be judged from the last
    // offset arriving.
    for (int k : {5, 1, 7, 0, 3, 6, 2}) {
        h.decode({QStringLiteral("20000001"), wordText(0x32000000u + 4u * quint32(k)), words[k]});
        QCOMPARE(h.label(QStringLiteral("WiFi名称值标签")), QStringLiteral("Wait"));
    }
    // Offset 0x10 is 4 x 4, the register held back above; with it the text is complete and the
    // label changes at once.
    h.decode({QStringLiteral("20000001"), QStringLiteral("32000010"), words[4]});
    QCOMPARE(h.label(QStringLiteral("WiFi名称值标签")), QStringLiteral("站点-AP1"));
    // The read must also end for the window, not just for the label.
    QVERIFY(QTest::qWaitFor([&] { return !w.busy(); }, 2000));

    // A new read starts from no pieces: a half read from before cannot join it.
    h.decode({QStringLiteral("20000001"), QStringLiteral("32000040"), QStringLiteral("41424344")});
    h.press(QStringLiteral("读服务器地址按钮"));
    for (int k = 1; k < 8; ++k)
        h.decode({QStringLiteral("20000001"), wordText(0x32000040u + 4u * quint32(k)), QStringLiteral("00000000")});
    QCOMPARE(h.label(QStringLiteral("服务器地址值标签")), QStringLiteral("Wait"));
    // Only now does register 0 arrive for the current read. 61 62 are "ab" and the two zero bytes
    // end up nowhere in the text.
    h.decode({QStringLiteral("20000001"), QStringLiteral("32000040"), QStringLiteral("61620000")});
    QCOMPARE(h.label(QStringLiteral("服务器地址值标签")), QStringLiteral("ab"));
    // an answer whose word 1 is not the request's own (other length code) counts for nothing
    h.press(QStringLiteral("读服务器地址按钮"));
    // 02000040 differs from the requested 32000040 in its leading digits only. All eight offsets
    // are answered, so a check of the offset alone would show a text here.
    for (int k = 0; k < 8; ++k)
        h.decode({QStringLiteral("20000001"), wordText(0x02000040u + 4u * quint32(k)), QStringLiteral("61620000")});
    QCOMPARE(h.label(QStringLiteral("服务器地址值标签")), QStringLiteral("Wait"));
}

// Text writes go out as the same eight registers as a read, with the top bit of word 1 set:
// 32000000 becomes B2000000. The test also counts the notices of all refusals at its end, so an
// added bad value changes that sum.
void TestAuxiliary::wifiWritesAndPort()
{
    Harness<WifiWindow> h;
    WifiWindow& w = h.open();
    QVERIFY(h.connectLink());
    QCOMPARE(h.window->findChild<QLineEdit*>(QStringLiteral("WiFi密码设定编辑框"))->echoMode(), QLineEdit::Password);
    h.window->findChild<QCheckBox*>(QStringLiteral("显示密码选择框"))->setChecked(true);
    QCOMPARE(h.window->findChild<QLineEdit*>(QStringLiteral("WiFi密码设定编辑框"))->echoMode(), QLineEdit::Normal);
    QCOMPARE(h.window->findChild<QLineEdit*>(QStringLiteral("WiFi密码设定编辑框"))->text(), QString());   // not kept in the clear
    // The name box opens with the stored setting, in contrast to the password box, which opens
    // empty.
    QCOMPARE(h.window->findChild<QLineEdit*>(QStringLiteral("WiFi名称设定编辑框"))->text(), h.context.settings().wifiName);

    // A 3-byte name: its codes and 29 zero bytes; the last word B200001C with 00000000.
    h.type(QStringLiteral("WiFi名称设定编辑框"), QStringLiteral("abc"));
    const int before = int(h.sentFrames().size());
    h.press(QStringLiteral("保存WiFi名称按钮"));
    QVERIFY(QTest::qWaitFor([&] { return h.sentFrames().size() - before >= 8; }, 3000));
    const QStringList sent = h.sentFrames().mid(before, 8);
    // "abc" is 61 62 63 and one zero byte. The zero words after it are sent too, so the rest of a
    // longer old name is overwritten.
    QCOMPARE(sent.first(), QStringLiteral("20000000,B2000000,61626300"));
    QCOMPARE(sent.last(), QStringLiteral("20000000,B200001C,00000000"));
    // Each register is acknowledged separately. "Done" may appear only with the eighth, since
    // before that the module may hold a mixture of old and new text.
    for (int k = 0; k < 8; ++k) {
        h.decode({QStringLiteral("20000001"), wordText(0xB2000000u + 4u * quint32(k)), QStringLiteral("00000000")});
        QCOMPARE(h.label(QStringLiteral("WiFi名称值标签")), k < 7 ? QStringLiteral("Wait") : QStringLiteral("Done"));
    }
    QVERIFY(QTest::qWaitFor([&] { return !w.busy(); }, 2000));
    // 2..30 bytes
    for (const QString& bad : {QStringLiteral("a"), QString(31, u'x'), QString(11, QChar(0x4E2D))}) {   // 11 x 3 bytes = 33
        h.type(QStringLiteral("WiFi密码设定编辑框"), bad);
        QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("保存WiFi密码按钮")); }), QStringList());
    }
    // Port: its decimal digits; only a whole number 1..32766.
    h.type(QStringLiteral("服务器端口设定编辑框"), QStringLiteral("10000"));
    // The port is sent as ASCII digits, not as a number: "1000" is 31303030, and the fifth digit
    // 30 opens the second register, filled up with zeros.
    QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("保存服务器端口按钮")); }),
             (QStringList{"20000000,B2000060,31303030", "20000000,B2000064,30000000"}));
    // Trailing letters, a leading blank, both values just outside the range, an exponent, and 2^32
    // + 1, which would turn into the acceptable port 1 if cut to 32 bits.
    for (const char* bad : {"80abc", " 80", "0", "32767", "4294967297", "1e3"}) {
        h.type(QStringLiteral("服务器端口设定编辑框"), QString::fromLatin1(bad));
        QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("保存服务器端口按钮")); }), QStringList());
    }
    // One notice for each of the three passwords and the six ports; the accepted saves in between
    // add none.
    QCOMPARE(h.errors->size(), 3 + 6);
    QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("测试联网并开机自动连接按钮")); }), QStringList{"20000000,80000000,01000000"});
}

// Closing the window 330 ms into a password Save: the eight words all go out, at their pace,
// and the module is never left with half the old password; a read closed mid-way stops.
void TestAuxiliary::wifiCloseFinishesAWriteAndStopsARead()
{
    Harness<WifiWindow> h;
    h.open();
    QVERIFY(h.connectLink());
    const QString password = QStringLiteral("secret-pass-0123");   // 16 bytes: four words, then zeros
    h.type(QStringLiteral("WiFi密码设定编辑框"), password);
    // The expected words come from the window's own encoder. This test is about pace and
    // completeness; the byte layout is checked with literal words in wifiWritesAndPort.
    auto encoded = WifiWindow::encodeText(password, 32);
    QVERIFY(encoded);
    QStringList expected;
    for (int k = 0; k < 8; ++k)
        expected << QStringLiteral("20000000,%1,%2").arg(wordText(0xB2000020u + 4u * quint32(k)), (*encoded)[k]);
    int before = int(h.sentFrames().size());
    QElapsedTimer clock;
    clock.start();
    h.press(QStringLiteral("保存WiFi密码按钮"));
    // Waits for the fourth word, so that the close falls in the middle of the write.
    QTRY_VERIFY(h.sentFrames().size() - before >= 4);
    // Makes sure the write is really unfinished at the close. Had all seven gaps passed already,
    // the rest of the test would prove nothing.
    QVERIFY(clock.elapsed() < 7 * WifiWindow::kWordGapMs);
    // release() takes the window from the harness, because the closed window is deleted by itself
    // and the harness must not delete it again. The QPointer turns null at that deletion, which is
    // how the test sees it.
    QPointer<WifiWindow> gone = h.window.release();
    gone->close();
    QTRY_VERIFY(!gone);   // the window is deleted; its write is not
    // mid() without a length compares everything sent since the press, so a repeated or additional
    // word fails as well as a missing one.
    QTRY_COMPARE_WITH_TIMEOUT(h.sentFrames().mid(before), expected, 3000);
    QVERIFY(clock.elapsed() >= 7 * WifiWindow::kWordGapMs);   // still one word every 100 ms
    QCOMPARE(h.errors->size(), 0);

    // A read is only a question: closing the window ends it.
    h.open();
    before = int(h.sentFrames().size());
    h.press(QStringLiteral("读WiFi名称按钮"));
    QTRY_VERIFY(h.sentFrames().size() - before >= 2);
    gone = h.window.release();
    gone->close();
    QTRY_VERIFY(!gone);
    // Counted once the window is gone, as a word may still have left between the check above and
    // the deletion.
    const int afterClose = int(h.sentFrames().size()) - before;
    // Three gaps are time enough for further words of a running read to show up, so an unchanged
    // count means that it has stopped.
    QCOMPARE(h.settleFrames(3 * WifiWindow::kWordGapMs).size() - before, afterClose);
    // Guards the check above: a read that had already sent all eight words would also stay quiet.
    QVERIFY(afterClose < 8);
}

// Items 6 and 7 ("NULL") stay in the combo, but a Save of one sends nothing and says why.
void TestAuxiliary::wifiNullBaudIsRefusedWithItsReason()
{
    // Both languages run, since the reason is text for the user and must come in the language of
    // the window.
    for (UiLanguage language : {UiLanguage::Chinese, UiLanguage::English}) {
        Harness<WifiWindow> h(language);
        h.open();
        QVERIFY(h.connectLink());
        auto* baud = h.window->findChild<QComboBox*>(QStringLiteral("CAN通信波特率选择组合框"));
        QVERIFY(baud);
        QCOMPARE(baud->count(), 8);
        for (int item : {6, 7}) {
            QCOMPARE(baud->itemText(item), QStringLiteral("NULL"));
            baud->setCurrentIndex(item);
            QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("保存CAN通信波特率按钮")); }), QStringList());
            QCOMPARE(h.errors->size(), 1);
            // takeFirst() empties the record again, so the count of 1 holds for the next item too.
            // The first argument of the notice is its reason.
            QCOMPARE(h.errors->takeFirst().value(0).toString(),
                     tr2(language, QStringLiteral("\"NULL\" is no baud rate: choose 1M, 500K, 250K, 125K, 100K or 50K"),
                                   QStringLiteral("“NULL”不是波特率：请选择1M、500K、250K、125K、100K或50K")));
        }
        baud->setCurrentIndex(-1);   // no item: refused, but that is no "NULL"
        QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("保存CAN通信波特率按钮")); }), QStringList());
        // The notice is still given, but with an empty reason, so the "NULL" text is tied to items
        // 6 and 7 and not to any refused index.
        QCOMPARE(h.errors->takeFirst().value(0).toString(), QString());
        // A refused Save must not leave "Wait" in the label, as no answer will come to replace it.
        QCOMPARE(h.label(QStringLiteral("CAN通信波特率值标签")), QStringLiteral("*"));
    }
}

// The number goes from the link to the host's box, then to the slave's box. No link is connected
// here: copying fills boxes and needs no module.
void TestAuxiliary::nrfCopyButtons()
{
    Harness<Nrf24Window> h;
    h.open();
    h.link.setDeviceNumber(QStringLiteral("123456789"));
    h.press(QStringLiteral("复制系统主机编号按钮"));
    QCOMPARE(h.window->findChild<QLineEdit*>(QStringLiteral("无线主机设置_用户号设定编辑框"))->text(), QStringLiteral("123456789"));
    h.press(QStringLiteral("复制无线主机编号按钮"));
    QCOMPARE(h.window->findChild<QLineEdit*>(QStringLiteral("无线从机设置_用户号设定编辑框"))->text(), QStringLiteral("123456789"));
    QCOMPARE(h.window->size(), QSize(654, 498));
}

// Shown at its form's 654 x 498 with every control fitting, and "0x" before both the display
// and the edit box of each identifier row.
void TestAuxiliary::nrfLayout()
{
    Harness<Nrf24Window> h;
    h.open().show();
    // Control positions are compared below, so the window has to be on screen with its layout
    // settled first.
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    QCOMPARE(h.window->size(), QSize(654, 498));
    // The helper returns the name of a control that does not fit, so an empty text means that none
    // was found and a failure names the culprit.
    QCOMPARE(bms::test::squeezedControl(h.window.get()), QString());
    for (const char* key : {"开始CANID", "结束CANID"}) {
        const QString k = QString::fromUtf8(key);
        for (const QString& control : QStringList{k + QStringLiteral("值标签"), k + QStringLiteral("设定编辑框")}) {
            auto* w = h.window->findChild<QWidget*>(control);
            QVERIFY2(w, qPrintable(control));
            // Positions are mapped to the window before comparing, because a control's own
            // coordinates are relative to its parent and the two need not share one.
            const QRect at(w->mapTo(h.window.get(), QPoint(0, 0)), w->size());
            bool prefixed = false;
            for (QLabel* l : h.window->findChildren<QLabel*>()) {
                const QRect r(l->mapTo(h.window.get(), QPoint(0, 0)), l->size());
                // A label counts as the prefix if it reads "0x", ends left of the control with a
                // gap under 16 pixels and has its centre within 4 pixels of the same height. The
                // height keeps the prefix of one row from serving the other.
                prefixed = prefixed || (l->text() == u"0x" && r.right() < at.left() && at.left() - r.right() < 16
                                        && qAbs(r.center().y() - at.center().y()) < 4);
            }
            QVERIFY2(prefixed, qPrintable(control));
        }
    }
}

// Date and time each travel as four bytes in one word, and both directions are checked, then what
// the window refuses and what it leaves to the logger.
void TestAuxiliary::dataLoggerClock()
{
    Harness<DataLoggerWindow> h;
    h.open();
    QVERIFY(h.connectLink());
    const char* const date[] = {"年设定编辑框", "月设定编辑框", "日设定编辑框", "星期设定编辑框"};
    const char* const values[] = {"24", "5", "17", "5"};
    for (int i = 0; i < 4; ++i)
        h.type(QString::fromUtf8(date[i]), QString::fromLatin1(values[i]));
    // The bytes run from day of week to year, the reverse of the typing order above: 05 is the day
    // of week, 11 is day 17, 05 is May and 18 is year 24.
    QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("保存日期按钮")); }), QStringList{"09A21102,B0000004,05110518"});
    QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("读时间按钮")); }), QStringList{"09A21102,30000000,00000000"});
    // Time runs from seconds up: 1E is 30 seconds, 05 is 5 minutes, 0D is 13 hours, and the last
    // byte is not shown.
    h.decode(can("09A21103", "30000000", "1E050D00"));
    QCOMPARE(h.label(QStringLiteral("时值标签")), QStringLiteral("13"));
    QCOMPARE(h.label(QStringLiteral("分值标签")), QStringLiteral("5"));
    QCOMPARE(h.label(QStringLiteral("秒值标签")), QStringLiteral("30"));
    h.decode(can("09A21103", "B0000004", "05110518"));
    QCOMPARE(h.label(QStringLiteral("星期值标签")), QStringLiteral("Done"));
    // 1F would be 31 seconds, so a label still at 30 proves that the frame was ignored.
    h.decode(can("09A21103", "33000000", "1F050D00"));   // group 3: not the logger's clock
    QCOMPARE(h.label(QStringLiteral("秒值标签")), QStringLiteral("30"));
    // the logger judges its clock: a minute of 75, hour 24, day of week 0 and month 0 fit their
    // bytes and go out as typed; a sign, 256 or 2024 cannot and are refused
    h.type(QStringLiteral("时设定编辑框"), QStringLiteral("24"));
    h.type(QStringLiteral("分设定编辑框"), QStringLiteral("75"));
    h.type(QStringLiteral("秒设定编辑框"), QStringLiteral("0"));
    QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("保存时间按钮")); }), QStringList{"09A21102,B0000000,004B1800"});
    h.type(QStringLiteral("年设定编辑框"), QStringLiteral("24"));
    h.type(QStringLiteral("月设定编辑框"), QStringLiteral("0"));
    h.type(QStringLiteral("日设定编辑框"), QStringLiteral("17"));
    h.type(QStringLiteral("星期设定编辑框"), QStringLiteral("0"));
    QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("保存日期按钮")); }), QStringList{"09A21102,B0000004,00110018"});
    // Checked before the refusals start: the odd but encodable values above must not have raised a
    // notice.
    QCOMPARE(h.errors->size(), 0);
    // All three boxes are reset to 1 in each round before one is spoilt, so a refusal can only
    // come from the field under test.
    for (auto [field, bad] : {std::pair{"分设定编辑框", "-1"}, std::pair{"时设定编辑框", "256"}, std::pair{"秒设定编辑框", "1.5"}}) {
        h.type(QStringLiteral("时设定编辑框"), QStringLiteral("1"));
        h.type(QStringLiteral("分设定编辑框"), QStringLiteral("1"));
        h.type(QStringLiteral("秒设定编辑框"), QStringLiteral("1"));
        h.type(QString::fromUtf8(field), QString::fromLatin1(bad));
        QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("保存时间按钮")); }), QStringList());
    }
    // The other date boxes still hold 0, 17 and 0, which were accepted above, so 2024 alone causes
    // this refusal.
    h.type(QStringLiteral("年设定编辑框"), QStringLiteral("2024"));
    QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("保存日期按钮")); }), QStringList());
    // Three bad times and one bad year, one notice for each.
    QCOMPARE(h.errors->size(), 4);
}

void TestAuxiliary::environment()
{
    Harness<EnvironmentWindow> h;
    EnvironmentWindow& w = h.open();
    // From here ages advance only through secondTick(). With the window's timers running, a real
    // second could slip in and shift the counts below.
    w.stopTimers();
    // The sensor number is in the low part of word 1. Word 2 holds humidity, then temperature,
    // both in tenths: 0258 is 600 or 60.0, 0064 is 100 or 10.0.
    h.decode(can("09A20015", "30000003", "02580064"));
    QCOMPARE(h.label(QStringLiteral("传感器3湿度值标签")), QStringLiteral("60.0"));
    QCOMPARE(h.label(QStringLiteral("传感器3温度值标签")), QStringLiteral("10.0"));
    // Temperature is a signed 16-bit number: FF9C is -100, shown as -10.0. Read unsigned it would
    // be 6543.6.
    h.decode(can("09A20015", "30000003", "0258FF9C"));
    QCOMPARE(h.label(QStringLiteral("传感器3温度值标签")), QStringLiteral("-10.0"));
    // sensor 12 with 12 typed: only the typed row
    h.type(QStringLiteral("传感器X编号设定编辑框"), QStringLiteral("12"));
    // 0C is sensor 12, matched against the number typed in the row. 01F4 is 500 or 50.0, 0118 is
    // 280 or 28.0.
    h.decode(can("09A20015", "3000000C", "01F40118"));
    QCOMPARE(h.label(QStringLiteral("传感器X温度值标签")), QStringLiteral("28.0"));
    QCOMPARE(h.label(QStringLiteral("传感器X湿度值标签")), QStringLiteral("50.0"));
    // typing blanks the row; an empty box takes no reading (not even sensor 0's)
    h.type(QStringLiteral("传感器X编号设定编辑框"), QString());
    QCOMPARE(h.label(QStringLiteral("传感器X温度值标签")), QStringLiteral("*"));
    // This reading also starts the age of sensor 0 that is followed below; there must be no tick
    // before it is decoded or the counts move.
    h.decode(can("09A20015", "30000000", "01F40118"));
    QCOMPARE(h.label(QStringLiteral("传感器0温度值标签")), QStringLiteral("28.0"));
    QCOMPARE(h.label(QStringLiteral("传感器X温度值标签")), QStringLiteral("*"));
    // a write echo is no reading
    h.decode(can("09A20015", "B0000001", "01F40118"));
    QCOMPARE(h.label(QStringLiteral("传感器1温度值标签")), QStringLiteral("*"));
    // ages: 1, 2, 3 ... then the invalid text after 600 s
    w.secondTick();
    w.secondTick();
    QCOMPARE(h.label(QStringLiteral("传感器0时间值标签")), QStringLiteral("2"));
    // A sensor that has sent no reading has no age to count and goes to the invalid text on a
    // tick.
    QCOMPARE(h.label(QStringLiteral("传感器5时间值标签")), QStringLiteral("无效"));
    // 2 + 598 ticks make 600. That age is still shown as a number; the next tick, the 601st, is
    // the first to give the invalid text.
    for (int i = 0; i < 598; ++i)
        w.secondTick();
    QCOMPARE(h.label(QStringLiteral("传感器0时间值标签")), QStringLiteral("600"));
    w.secondTick();
    QCOMPARE(h.label(QStringLiteral("传感器0时间值标签")), QStringLiteral("无效"));
    QCOMPARE(h.label(QStringLiteral("传感器0温度值标签")), QStringLiteral("28.0"));   // the value stays
}

// The output number sits above the lowest hex digit of word 1: 7 gives 70, 200 (C8) gives C80.
// Word 2 is the on-time in milliseconds, with FFFFFFFF for plain on and 00000000 for off.
void TestAuxiliary::switchOutputs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("number");   // the ninth row's box
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("sent");     // "" refused with the message box
    QTest::newRow("7 on") << "开关7开按钮" << "" << "" << "09A20010,B0000070,FFFFFFFF";
    QTest::newRow("0 off") << "开关0关按钮" << "" << "" << "09A20010,B0000000,00000000";
    QTest::newRow("255 off") << "开关X关按钮" << "255" << "" << "09A20010,B0000FF0,00000000";
    QTest::newRow("256 off") << "开关X关按钮" << "256" << "" << "";
    QTest::newRow("empty number") << "开关X开按钮" << "" << "" << "";
    // 4294967 s are 4294967000 ms, the last whole second that fits 32 bits (FFFFFED8). One second
    // more would wrap to 704 ms, so the product must be formed in 64 bits before it is checked.
    QTest::newRow("1 for 4294967 s") << "开关1定时开按钮" << "" << "4294967" << "09A20010,B0000010,FFFFFED8";
    QTest::newRow("1 for 60 s") << "开关1定时开按钮" << "" << "60" << "09A20010,B0000010,0000EA60";
    QTest::newRow("4294968 s") << "开关1定时开按钮" << "" << "4294968" << "";
    // Zero seconds would give the word 00000000, which is the one for off, so a timed on of 0 is
    // refused.
    QTest::newRow("0 s") << "开关1定时开按钮" << "" << "0" << "";
    // 2^32 + 1 seconds would wrap to 1 s if the text were read as a 32-bit number, before any
    // multiplication.
    QTest::newRow("wrapping time") << "开关1定时开按钮" << "" << "4294967297" << "";
    QTest::newRow("typed timed") << "开关X定时开按钮" << "200" << "1" << "09A20010,B0000C80,000003E8";
}

void TestAuxiliary::switchOutputs()
{
    QFETCH(QString, button);
    QFETCH(QString, number);
    QFETCH(QString, time);
    QFETCH(QString, sent);
    Harness<SwitchWindow> h;
    h.open();
    QVERIFY(h.connectLink());
    h.type(QStringLiteral("开关X编号设定编辑框"), number);
    // A button with X in its name belongs to the row with the typed number, the others to a fixed
    // row. Timed rows of the table use output 1 or X only, so these two boxes are enough.
    h.type(button.contains(u'X') ? QStringLiteral("开关X定时设定编辑框") : QStringLiteral("开关1定时设定编辑框"), time);
    QCOMPARE(h.framesAfter([&] { h.press(button); }), sent.isEmpty() ? QStringList() : QStringList{sent});
    QCOMPARE(h.messages.size(), sent.isEmpty() ? 1 : 0);
    // Only looked at for a refusal, since first() must not be called on an empty list.
    if (sent.isEmpty())
        QCOMPARE(h.messages.first(), QStringLiteral("请检查输入的数值！"));
    QCOMPARE(h.errors->size(), 0);   // a message box, not the error notice
}

// An acknowledgement can mark two rows, the fixed one and the typed one, when both stand for the
// same output.
void TestAuxiliary::switchAcknowledgements()
{
    Harness<SwitchWindow> h;
    h.open();
    h.type(QStringLiteral("开关X编号设定编辑框"), QStringLiteral("3"));
    // 30 is output 3 shifted by one hex digit, so both the fixed row 3 and the row with 3 typed
    // show "Done".
    h.decode(can("09A20011", "B0000030", "FFFFFFFF"));
    QCOMPARE(h.label(QStringLiteral("开关3值标签")), QStringLiteral("Done"));
    QCOMPARE(h.label(QStringLiteral("开关X值标签")), QStringLiteral("Done"));
    // an empty box no longer takes output 0's acknowledgement
    Harness<SwitchWindow> e;
    e.open();
    // An empty box must not be taken as the number 0, or the typed row would react here together
    // with row 0.
    e.decode(can("09A20011", "B0000000", "FFFFFFFF"));
    QCOMPARE(e.label(QStringLiteral("开关0值标签")), QStringLiteral("Done"));
    QCOMPARE(e.label(QStringLiteral("开关X值标签")), QStringLiteral("*"));
    // The lowest digit of an output's address is 0. In 85 it is not, so the frame must not be
    // rounded down to output 8 or to any row.
    e.decode(can("09A20011", "B0000085", "FFFFFFFF"));   // not an output's address
    QCOMPARE(e.label(QStringLiteral("开关7值标签")), QStringLiteral("*"));
    // output 8 is no fixed row: with the box empty its acknowledgement marks nothing (the typed
    // row sits where a ninth fixed row would)
    e.decode(can("09A20011", "B0000080", "FFFFFFFF"));
    QCOMPARE(e.label(QStringLiteral("开关X值标签")), QStringLiteral("*"));
    // Goes through all fixed rows again, so a mark that landed on a wrong row would show up too.
    // Row 0 keeps its "Done" from above.
    for (int k = 0; k < 8; ++k)
        QCOMPARE(e.label(QStringLiteral("开关%1值标签").arg(k)), k == 0 ? QStringLiteral("Done") : QStringLiteral("*"));
    // The same frame as before now counts: only the typed number makes the difference.
    e.type(QStringLiteral("开关X编号设定编辑框"), QStringLiteral("8"));
    e.decode(can("09A20011", "B0000080", "FFFFFFFF"));
    QCOMPARE(e.label(QStringLiteral("开关X值标签")), QStringLiteral("Done"));
}

// The second hex digit of word 1 picks the report: 0 for time and state, 1 for latitude, 2 for
// longitude. The bit 00800000 means valid in the first, north in the second, and its absence in
// the third means west.
void TestAuxiliary::gps_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    // The time is a decimal number read as hhmmss: 00014447 is 83015, so 08:30:15, and 00FA adds
    // 250 milliseconds.
    QTest::newRow("valid time") << true << "108000FA" << "00014447" << "GPS时间值标签" << "Time: 08:30:15.250";
    QTest::newRow("valid") << true << "108000FA" << "00014447" << "定位状态值标签" << "Valid";
    QTest::newRow("invalid zh") << false << "100000FA" << "00014447" << "定位状态值标签" << "无效";
    // The number is just 5, so hours and minutes must be filled up with zeros rather than cut out
    // of a short text.
    QTest::newRow("just past midnight") << false << "10800000" << "00000005" << "GPS时间值标签" << "时间： 00:00:05.000";
    // 08CE is 2254, meaning 22 degrees 54 minutes, and 3F000000 is 0.5 of a minute. 54.5 / 60 is
    // 0.90833333..., whose nearest single-precision number prints as 0.90833336; the last decimals
    // expected here depend on that precision.
    QTest::newRow("north") << true << "118008CE" << "3F000000" << "纬度值标签" << "North:22.90833336";
    QTest::newRow("south zh") << false << "110008CE" << "3F000000" << "纬度值标签" << "南纬：22.90833336";
    // 2C4D is 11341, so 113 degrees 41 minutes; 41 / 60 gives the decimals.
    QTest::newRow("west") << true << "12002C4D" << "00000000" << "经度值标签" << "West:113.68333334";
    // 22°59.99999994' is 23 degrees in single precision
    QTest::newRow("carry to a whole degree") << true << "118008D3" << floatHex(0.99999994f) << "纬度值标签" << "North:23.00000000";
    QTest::newRow("other report") << true << "13800000" << "00000000" << "纬度值标签" << "*";
    // a minute that is none: no coordinate rather than a plausible one
    QTest::newRow("NaN fraction") << true << "118008CE" << "7FC00000" << "纬度值标签" << "*";
    QTest::newRow("infinite fraction") << true << "128008CE" << "7F800000" << "经度值标签" << "*";
    QTest::newRow("fraction 1e30") << true << "118008CE" << floatHex(1e30f) << "纬度值标签" << "*";
    // The fraction must lie in 0 up to but not including 1; with 1.0 the minute would belong to
    // the next whole number.
    QTest::newRow("fraction 1.0") << true << "118008CE" << "3F800000" << "纬度值标签" << "*";
    QTest::newRow("negative fraction") << false << "120008CE" << floatHex(-0.25f) << "经度值标签" << "*";
    // 08E3 is 2275. 75 minutes would come out as 23.25 degrees, a believable but wrong place.
    QTest::newRow("75 whole minutes") << true << "118008E3" << "00000000" << "纬度值标签" << "*";
    // The highest whole minute allowed, so the limit that refuses 75 does not also cut off 59.
    QTest::newRow("59 minutes and zero") << true << "118008D3" << "00000000" << "纬度值标签" << "North:22.98333335";
}

void TestAuxiliary::gps()
{
    QFETCH(bool, english);
    QFETCH(QString, word1);
    QFETCH(QString, word2);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    // The language is set when the window is made, as the label texts carry their words (North or
    // 南纬) along with the value.
    Harness<GpsWindow> h(english ? UiLanguage::English : UiLanguage::Chinese);
    h.open();
    h.decode({QStringLiteral("09A20017"), word1, word2});
    QCOMPARE(h.label(label), shown);
}

// Brings together frames from several senders: cooling water, tanks, room sensors and the power
// meter. Each is told apart by its identifier, then by word 1 where one sender has several values.
void TestAuxiliary::room()
{
    Harness<RoomWindow> h;
    h.open();
    // 01F4 is 500, shown as 0.500; 0BB8 is 3000 or 30.00 degrees; 0A28 is 2600 or 26.00 degrees.
    // The values have different scales, so a change to one divisor must not touch the others.
    h.decode(can("09A210E3", "01F40BB8", "0A280000"));
    QCOMPARE(h.label(QStringLiteral("水流量值标签")), QStringLiteral("0.500升/秒"));
    QCOMPARE(h.label(QStringLiteral("回水温度值标签")), QStringLiteral("30.00℃，"));
    QCOMPARE(h.label(QStringLiteral("出水温度值标签")), QStringLiteral("26.00℃，"));
    h.decode(can("09A210E2", "01000000", "00000000"));
    QCOMPARE(h.label(QStringLiteral("膨胀水箱水空值标签")), QStringLiteral("不缺水"));
    QCOMPARE(h.label(QStringLiteral("膨胀水箱水满值标签")), QStringLiteral("未满"));
    // The same byte 01 that means "not short, not full" for the expansion tank above means "short"
    // and "full" here. The tanks therefore cannot share one reading of the bits.
    h.decode(can("09A210E0", "01000000", "00000000"));
    QCOMPARE(h.label(QStringLiteral("饮用水上水箱水空值标签")), QStringLiteral("缺水"));
    QCOMPARE(h.label(QStringLiteral("饮用水上水箱水满值标签")), QStringLiteral("已满"));
    h.decode(can("09A210E1", "06000000", "00000000"));   // bits 2 and 3 (values 2 and 4)
    QCOMPARE(h.label(QStringLiteral("饮用水水池水空值标签")), QStringLiteral("不缺水"));
    QCOMPARE(h.label(QStringLiteral("饮用水水池水满值标签")), QStringLiteral("未满"));
    // The room window reads the same sensor frame as EnvironmentWindow, humidity first in the
    // word, but shows the temperature first.
    h.decode(can("09A20015", "30000002", "02580064"));
    QCOMPARE(h.label(QStringLiteral("室内1_温度和湿度值标签")), QStringLiteral("10.0℃，60.0%"));
    h.decode(can("09A20015", "30000001", "02580064"));   // sensor 1: not shown here
    QCOMPARE(h.label(QStringLiteral("地下室1_温度和湿度值值标签")), QStringLiteral("*"));
    // The meter sends watts as a float; 12345.6 W is shown in kilowatts, rounded to two decimals.
    h.decode(can("09A21030", "33000004", qPrintable(floatHex(12345.6f))));
    QCOMPARE(h.label(QStringLiteral("电表A相有功功率值标签")), QStringLiteral("12.35kW"));
    const QColor first = h.bg("电表A相有功功率值标签");
    // An equal value is decoded again on purpose: the text cannot change, so only the background
    // tells the user that a new reading came in.
    h.decode(can("09A21030", "33000004", qPrintable(floatHex(12345.6f))));
    QVERIFY(h.bg("电表A相有功功率值标签") != first);
    h.press(QStringLiteral("清除按钮"));
    QCOMPARE(h.label(QStringLiteral("水流量值标签")), QStringLiteral("*"));
    QCOMPARE(h.label(QStringLiteral("室内1_温度和湿度值标签")), QStringLiteral("*"));
    // Clearing leaves the meter's value in place, so the button must not simply blank every label.
    QCOMPARE(h.label(QStringLiteral("电表A相有功功率值标签")), QStringLiteral("12.35kW"));
    // the BMS's own frames change nothing and cost a comparison
    for (const char* id : {"09A10001", "09A1000F", "0AA10001", "", "09A210E4"})
        h.decode(can(id, "01F40BB8", "0A280000"));
    // The frames carry the payload that gave 0.500 above, and the label was cleared before, so any
    // one accepted by mistake would be visible. 09A210E4 lies just past the last identifier used.
    QCOMPARE(h.label(QStringLiteral("水流量值标签")), QStringLiteral("*"));
}

// Switches the language of windows that are already open, then checks titles, fixed texts and
// texts written later.
void TestAuxiliary::liveLanguage()
{
    {
        Harness<SwitchWindow> h(UiLanguage::Chinese);
        SwitchWindow& w = h.open();
        w.applyLanguage(UiLanguage::English);
        QCOMPARE(w.windowTitle(), QStringLiteral("Switch control"));
        QCOMPARE(h.label(QStringLiteral("开关0标记标签")), QStringLiteral("SW0"));
        QCOMPARE(h.label(QStringLiteral("开关5定时开按钮")), QStringLiteral("ON of time"));
        QCOMPARE(h.label(QStringLiteral("开关7秒标签")), QStringLiteral("Seconds"));
        // The typed row's unit stays Chinese in both windows tested for it, unlike the fixed rows;
        // the test holds this as the expected display.
        QCOMPARE(h.label(QStringLiteral("开关X秒标签")), QStringLiteral("秒"));
        // Switching back must restore the Chinese texts, so a switch may not depend on the text
        // that is currently shown.
        w.applyLanguage(UiLanguage::Chinese);
        QCOMPARE(h.label(QStringLiteral("开关0标记标签")), QStringLiteral("开关0"));
        QCOMPARE(h.label(QStringLiteral("开关5关按钮")), QStringLiteral("关"));
    }
    {
        Harness<EnvironmentWindow> h(UiLanguage::English);
        EnvironmentWindow& w = h.open();
        w.stopTimers();
        // The window is already English: applying the same language again must leave a correct
        // display.
        w.applyLanguage(UiLanguage::English);
        QCOMPARE(w.windowTitle(), QStringLiteral("BMS Environmental humidity monitoring data"));
        QCOMPARE(h.label(QStringLiteral("温度值标记标签")), QStringLiteral("Temperature"));
        QCOMPARE(h.label(QStringLiteral("传感器2秒标签")), QStringLiteral("Seconds"));
        QCOMPARE(h.label(QStringLiteral("传感器X秒标签")), QStringLiteral("秒"));
        // A tick writes its text after the switch, so this checks that the window uses the current
        // language for later texts too.
        w.secondTick();
        QCOMPARE(h.label(QStringLiteral("传感器2时间值标签")), QStringLiteral("Invalid"));
    }
    {
        Harness<GpsWindow> h(UiLanguage::Chinese);
        GpsWindow& w = h.open();
        w.applyLanguage(UiLanguage::English);
        QCOMPARE(w.windowTitle(), QStringLiteral("GPS position info"));
        QCOMPARE(h.label(QStringLiteral("读取5秒按钮")), QStringLiteral("Read 5 second"));
        QVERIFY(h.connectLink());
        // The second byte of word 1 is the reading time: FF for continuous, 05 for five seconds,
        // 00 to stop. The buttons are pressed after the switch, so they must still work under
        // their new captions.
        QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("持续读取按钮")); }), QStringList{"09A20016,10FFFFFF,FFFFFFFF"});
        QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("读取5秒按钮")); }), QStringList{"09A20016,1005FFFF,FFFFFFFF"});
        QCOMPARE(h.framesAfter([&] { h.press(QStringLiteral("停止读取按钮")); }), QStringList{"09A20016,1000FFFF,FFFFFFFF"});
    }
}

// Supplies main() with an application object, which the widgets need. The .moc file is included
// below because the class with Q_OBJECT is declared in a .cpp file, and without it the test would
// not link.
QTEST_MAIN(TestAuxiliary)
#include "tst_auxiliary.moc"

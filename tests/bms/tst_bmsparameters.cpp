// The parameter pages 允许设定, 单体电压, 温度 and 功率表 and the cooling/heating window: the exact
// frame each Save and Read sends (or that it sends nothing and raises the error), the answers
// of every reply family, the setting-mode sequences with their pause, and the captions of
// these pages in both languages as the page descriptions give them.
#include "valuelabel.h"
#include "allowsetpage.h"
#include "bicpage.h"
#include "biccalibrationwindow.h"
#include "bmsharness.h"
#include "coolingheatingwindow.h"
#include "factorycalibrationwindow.h"
#include "gbtchargingpage.h"
#include "insulationwindow.h"
#include "parameterrow.h"
#include "powermeterpage.h"
#include "stepsequence.h"

#include "codec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPointer>
#include <QRadioButton>

using namespace bms;
using namespace bms::test;

namespace {
// Polls until the gateway has logged at least n frames, for at most 3 seconds, with the event loop
// running meanwhile so that timers and socket traffic go on. It returns at the n-th frame and
// knows nothing of later ones: a surplus frame already logged passes here and is caught only by
// the caller's comparison of the whole list. It also cannot show that nothing was sent; the tests
// use settleFrames for that.
bool waitFrames(BmsHarness& h, qsizetype n)
{
    return QTest::qWaitFor([&] { return h.sentFrames().size() >= n; }, 3000);
}
} // namespace

// Each test function builds its own BmsHarness, so edit boxes, displays, error counts and logged
// frames do not leak from one test or data row into the next. In the request tables an empty frame
// column stands for a refusal, checked as one error notice and no frame; a filled one must equal
// the whole list of sent frames, so an extra frame fails the row as surely as a wrong one.
class TestBmsParameters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a test with its table by name: saveSendsOrRefuses_data runs first, then
    // saveSendsOrRefuses is called for each row it made. Renaming one of the two without the other
    // leaves the test without its table. The same holds for the other _data slots here.
    void saveSendsOrRefuses_data();
    void saveSendsOrRefuses();
    void readRequests_data();
    void readRequests();
    void answers_data();
    void answers();
    void protectionRow();
    void comboSaves_data();
    void comboSaves();
    void ratedEnergyFollowsTheDisplays();
    void autoHighVoltageRegister();
    void bicPageRequests_data();
    void bicPageRequests();
    void bicPageOldForms();
    void bicPageAnswers();

    void enterSettingModeRegisterForm();
    void enterSettingModeLegacyForm();
    void secondClickDuringPauseSendsBothStatusReads();
    void closingTheWindowMidPauseSendsNothingMore();
    void pauseWithTheLinkDownFailsBothSends();
    void settingModeAnswers_data();
    void settingModeAnswers();

    void powerMeterSends_data();
    void powerMeterSends();
    void powerMeterAnswers();
    void builtInResistorBox();

    void coolingWindowModesAndItems();
    void coolingWindowOutlivesNothing();
    void insulationWindow();
    void gbtRequests_data();
    void gbtRequests();
    void gbtAnswers_data();
    void gbtAnswers();
    void gbtSocketTitleTogglesAndGunSequence();

    void captionsOfThesePages_data();
    void captionsOfThesePages();
};

// ---- rows ---------------------------------------------------------------------------------------

void TestBmsParameters::saveSendsOrRefuses_data()
{
    // Column names and types must match the QFETCH lines of saveSendsOrRefuses exactly, and each
    // row must stream its values in this order. The edit column may carry a second part after "|",
    // the display's object name, for rows whose display cannot be derived from the edit box's
    // name.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("frame");   // "" = refused with the error notice
    // cell voltages, index rows and limits
    QTest::newRow("stop charge 3650") << "充电终止电压设定编辑框" << "3650" << "保存充电终止电压按钮"
                                      << "09A00182,000E42FF,FFFFFFFF";
    // Indexed rows share one id and are told apart by the first byte: 07 here, then the value high
    // byte first, 3200 = 0C80, and FF as filler up to eight bytes.
    QTest::newRow("start balance 3200") << "开始均衡电压设定编辑框" << "3200" << "保存开始均衡电压按钮"
                                        << "09A00182,070C80FF,FFFFFFFF";
    // The two limits have ids of their own, so there is no index byte and the value starts at byte
    // 1: 3700 = 0E74.
    QTest::newRow("max limit 3700") << "最高极限电压设定编辑框" << "3700" << "保存最高极限电压按钮"
                                    << "09A00176,0E74FFFF,FFFFFFFF";
    // The largest value two bytes hold is accepted. Its bytes FFFF look the same as the filler, so
    // this frame shows no visible border between value and padding.
    QTest::newRow("min limit 65535") << "最低极限电压设定编辑框" << "65535" << "保存最低极限电压按钮"
                                     << "09A0017A,FFFFFFFF,FFFFFFFF";
    // 70000 does not fit 16 bits: cut down it would be 70000 - 65536 = 4464 = 0x1170, a plausible
    // voltage that nobody typed. The row demands a refusal instead.
    QTest::newRow("70000 no longer goes as 1170") << "充电终止电压设定编辑框" << "70000" << "保存充电终止电压按钮" << "";
    // One above the largest accepted value; its low 16 bits are 0000.
    QTest::newRow("65536") << "最高极限电压设定编辑框" << "65536" << "保存最高极限电压按钮" << "";
    // 4294967297 is 2^32 + 1, so a conversion that wraps at 32 bits would see 1 and find it within
    // range. The range check has to see the number as typed.
    QTest::newRow("4294967297 is not 1") << "最高极限电压设定编辑框" << "4294967297" << "保存最高极限电压按钮" << "";
    // The same trap one size up: the text is 2^64 + 3000, which wraps to an ordinary 3000 mV in a
    // 64-bit integer. Overflow has to be noticed during the conversion, because afterwards the
    // result looks valid.
    QTest::newRow("2^64 + 3000 is not 3000 mV") << "充电终止电压设定编辑框" << "18446744073709554616" << "保存充电终止电压按钮" << "";
    // Four leading zeros make the text longer without changing its number, so the overflow must be
    // caught whatever the zeros in front.
    QTest::newRow("2^64 + 3000 behind zeros") << "充电终止电压设定编辑框" << "000018446744073709554616" << "保存充电终止电压按钮" << "";
    // Zero is outside the range of a cell voltage although it fits the field, unlike the
    // temperature differences below, where 0 is accepted.
    QTest::newRow("zero mV") << "放电终止电压设定编辑框" << "0" << "保存放电终止电压按钮" << "";
    QTest::newRow("-5 mV") << "放电终止电压设定编辑框" << "-5" << "保存放电终止电压按钮" << "";
    QTest::newRow("empty") << "放电终止电压设定编辑框" << "" << "保存放电终止电压按钮" << "";
    // Millivolts are whole numbers here: a fraction is refused rather than cut to 2700.
    QTest::newRow("decimal mV") << "放电终止电压设定编辑框" << "2700.5" << "保存放电终止电压按钮" << "";
    // temperatures
    QTest::newRow("charge low -20") << "充电低温保护设定编辑框" << "-20" << "保存充电低温保护按钮"
                                    << "09A00192,05ECFFFF,FFFFFFFF";
    // Temperatures travel as one signed byte after the index: -100 is 256 - 100 = 156 = 9C. This
    // row and the next are the two ends of the accepted range, -100 and 120, and the two after
    // them lie one step outside.
    QTest::newRow("-100") << "极限低温保护设定编辑框" << "-100" << "保存极限低温保护按钮" << "09A00192,019CFFFF,FFFFFFFF";
    QTest::newRow("120") << "极限高温保护设定编辑框" << "120" << "保存极限高温保护按钮" << "09A00192,0078FFFF,FFFFFFFF";
    QTest::newRow("-101") << "极限低温保护设定编辑框" << "-101" << "保存极限低温保护按钮" << "";
    QTest::newRow("121") << "极限高温保护设定编辑框" << "121" << "保存极限高温保护按钮" << "";
    // A difference uses the same signed byte but runs from 0, and its upper end is the byte's own
    // limit, 127 = 7F.
    QTest::newRow("difference 127") << "温度恢复回差设定编辑框" << "127" << "保存温度恢复回差按钮"
                                    << "09A00192,0A7FFFFF,FFFFFFFF";
    // 200 would fit the byte as C8, but the answer is decoded as signed and C8 then shows as -56;
    // answers_data has that very reply. Refusing above 127 keeps what is saved equal to what is
    // read back.
    QTest::newRow("difference 200 would read back as -56") << "温度恢复回差设定编辑框" << "200" << "保存温度恢复回差按钮"
                                                          << "";
    QTest::newRow("difference -1") << "允许均衡温差设定编辑框" << "-1" << "保存允许均衡温差按钮" << "";
    // Zero is a valid difference: index 0B and value 00, while -1 in the row above is refused.
    QTest::newRow("balance gap 0") << "允许均衡温差设定编辑框" << "0" << "保存允许均衡温差按钮"
                                   << "09A00192,0B00FFFF,FFFFFFFF";
    // pack parameters: the typed text as a single in word 2, greater than 0
    const QString capacity = QStringLiteral("修改额定容量编辑框|额定容量值标签");
    // Byte 1 is the parameter's index, 00 for the capacity, and word 2 the IEEE 754 single, high
    // byte first: 280 = 1.09375 x 2^8 = 438C0000. The capacity variable names the display too,
    // since this edit box begins with "修改" and lacks the usual ending.
    QTest::newRow("capacity 280") << capacity << "280" << "保存额定容量按钮" << "09A00132,00FFFFFF,438C0000";
    // There is no lower bound but zero itself: 0.001 is above 0 and goes out as its nearest
    // single, 3A83126F.
    QTest::newRow("capacity 0.001") << capacity << "0.001" << "保存额定容量按钮" << "09A00132,00FFFFFF,3A83126F";
    QTest::newRow("capacity 0") << capacity << "0" << "保存额定容量按钮" << "";
    QTest::newRow("capacity -1") << capacity << "-1" << "保存额定容量按钮" << "";
    // Forty nines are close to 1e40, above the largest single of about 3.4e38. Converted without a
    // check it would become infinity, so the row expects the error notice and no frame.
    QTest::newRow("capacity beyond a single") << capacity << QString(40, u'9') << "保存额定容量按钮" << "";
    QTest::newRow("min discharge current 1") << "修改最小放电电流编辑框|最小放电电流值标签" << "1" << "保存最小放电电流按钮"
                                             << "09A00132,07FFFFFF,3F800000";
    // SOC in tenths, 0 to 100
    QTest::newRow("SOC 100") << "标定SOC设定编辑框" << "100" << "标定SOC按钮" << "09A00046,03E8FFFF,FFFFFFFF";
    // The percentage is sent in tenths as a 16-bit number: 12.3 becomes 123 = 007B, just as 100
    // becomes 1000 = 03E8.
    QTest::newRow("SOC 12.3") << "标定SOC设定编辑框" << "12.3" << "标定SOC按钮" << "09A00046,007BFFFF,FFFFFFFF";
    QTest::newRow("SOC 0") << "标定SOC设定编辑框" << "0" << "标定SOC按钮" << "09A00046,0000FFFF,FFFFFFFF";
    // 100.05 is 1000.5 tenths, and dropping the half would give the permitted 1000. The refusal
    // shows that the limit applies to the typed value and not to the shortened one.
    QTest::newRow("SOC 100.05") << "标定SOC设定编辑框" << "100.05" << "标定SOC按钮" << "";
    // -5 would be -50 tenths, which as 16 bits without a sign is 65536 - 50 = FFCE, so a negative
    // has to be refused before the conversion.
    QTest::newRow("SOC -5 no longer goes as FFCE") << "标定SOC设定编辑框" << "-5" << "标定SOC按钮" << "";
}

// Most of these rows send an index byte and then the item number, under one shared id. The
// automatic high voltage row writes a register instead, and the battery type sends a code that
// differs from the item number.
void TestBmsParameters::comboSaves_data()
{
    QTest::addColumn<QString>("combo");
    // A combo box index, counted from 0; -1 means nothing is selected and has to be refused.
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("frame");   // "" = refused
    QTest::newRow("wakeup Only Turn ON") << "放电唤醒信号选择组合框" << 1 << "保存放电唤醒信号按钮" << "09A00162,0101FFFF,FFFFFFFF";
    QTest::newRow("buzzer YES") << "是否打开蜂鸣器选择组合框" << 1 << "保存是否打开蜂鸣器按钮" << "09A00162,0501FFFF,FFFFFFFF";
    QTest::newRow("one signal NO") << "单信号充放电设置选择组合框" << 0 << "保存单信号充放电设置按钮" << "09A00162,0600FFFF,FFFFFFFF";
    QTest::newRow("automatic discharge") << "自动开放电选择组合框" << 1 << "保存自动开启放电按钮" << "09A00162,0001FFFF,FFFFFFFF";
    QTest::newRow("sintering") << "是否安装烧结检测模块选择组合框" << 1 << "保存是否安装烧结检测模块按钮" << "09A00162,0401FFFF,FFFFFFFF";
    // Register form: 82000000 is the address 02000000 with its top bit set, which marks a write,
    // and the value 01 stands in the first byte of word 2. autoHighVoltageRegister decodes answers
    // with both addresses.
    QTest::newRow("auto high voltage YES") << "是否自动上高压选择组合框" << 1 << "保存是否自动上高压按钮" << "09A0000F,82000000,01000000";
    QTest::newRow("no item") << "是否安装PCC选择组合框" << -1 << "保存是否安装PCC按钮" << "";
    // The battery type code is not the item index: item 2 sends 03 here, and item 8 in the next
    // row sends FF. Reordering the combo's items would therefore change what is saved.
    QTest::newRow("battery type 03") << "电池类型选择组合框" << 2 << "保存电池类型按钮" << "09A0012E,03FFFFFF,FFFFFFFF";
    QTest::newRow("battery type FF") << "电池类型选择组合框" << 8 << "保存电池类型按钮" << "09A0012E,FFFFFFFF,FFFFFFFF";
}

// Selects an item, presses Save and compares everything sent. Each row starts from a window just
// opened, so the index checked first is the window's own preset and not the remains of another
// row.
void TestBmsParameters::comboSaves()
{
    QFETCH(QString, combo);
    QFETCH(int, item);
    QFETCH(QString, save);
    QFETCH(QString, frame);
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    auto* c = h.find<QComboBox>(combo.toUtf8().constData());
    QVERIFY2(c, qPrintable(combo));
    QCOMPARE(c->currentIndex(), 0);   // every combo starts at its first item
    c->setCurrentIndex(item);
    h.click(save.toUtf8().constData());
    // On a refusal settleFrames rather than waitFrames supplies the list, because a frame that
    // should not exist cannot be waited for.
    if (frame.isEmpty()) {
        QCOMPARE(h.errors->count(), 1);
        QCOMPARE(h.settleFrames(), QStringList{});
    } else {
        QVERIFY(waitFrames(h, 1));
        QCOMPARE(h.sentFrames(), QStringList{frame});
    }
}

// Rated energy has no reply of its own in this test: it is worked out from the capacity and
// voltage displays when one of their answers arrives. The steps are in a fixed order, as each
// check relies on what the earlier answers left in the displays.
void TestBmsParameters::ratedEnergyFollowsTheDisplays()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    // Builds a pack parameter answer: the index in byte 1, FF as filler and the value as a single
    // in word 2, the layout that the capacity rows of saveSendsOrRefuses_data use for saving.
    const auto pack = [&](const char* index, float value) {
        h.decode({QStringLiteral("09A10131"), QString::fromLatin1(index) + QStringLiteral("FFFFFF"), floatHex(value)});
    };
    pack("00", 280.0f);
    QCOMPARE(h.text("额定容量值标签"), QStringLiteral("280.000"));
    // With the capacity alone there is no voltage to multiply by, so the energy keeps its initial
    // "*".
    QCOMPARE(h.text("额定电量值标签"), QStringLiteral("*"));
    pack("01", 51.2f);
    QCOMPARE(h.text("额定总电压值标签"), QStringLiteral("51.2"));
    // 280 x 51.2 / 1000 = 14.336, shown as soon as the second of the two values is in.
    QCOMPARE(h.text("额定电量值标签"), QStringLiteral("14.336"));
    // while the voltage reads "Wait" a capacity answer leaves the energy as it was
    h.click("读取额定总电压按钮");
    pack("00", 100.0f);
    QCOMPARE(h.text("额定容量值标签"), QStringLiteral("100.000"));
    // 100 x 51.2 / 1000 would be 5.12. The energy stays at 14.336 because the voltage display has
    // held "Wait" since the click and offers no number to compute with, although a voltage was
    // received earlier.
    QCOMPARE(h.text("额定电量值标签"), QStringLiteral("14.336"));
    pack("02", 380.0f);
    QCOMPARE(h.text("最高充电总电压值标签"), QStringLiteral("380.0"));
    pack("08", 1.0f);   // no such index
    h.decode(can("09A10133", "03AAFFFF", "FFFFFFFF"));
    // An acknowledgement carries the index and then AA. Index 03 is the maximum charge current, so
    // that display alone is looked at.
    QCOMPARE(h.text("最大充电电流值标签"), QStringLiteral("Done"));
    // For the SOC calibration the arrival of the reply id is enough: neither word holds AA here
    // and the display still turns to "Done".
    h.decode(can("09A10047", "12345678", "00000000"));
    QCOMPARE(h.text("标定SOC值标签"), QStringLiteral("Done"));
    // The SOC can be calibrated but not read back, so the row must come without a Read button.
    QVERIFY(!h.find<QPushButton>("读标定SOC按钮"));
}

// Types a value, presses Save and checks three things together: the error count, the row's display
// and the frames. A refused value must leave the display at "*"; "Wait" there would promise an
// answer to a request that never went out.
void TestBmsParameters::saveSendsOrRefuses()
{
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(QString, save);
    QFETCH(QString, frame);
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    // "edit box|display" where the display is not named after the edit box
    const QString display = edit.contains(u'|') ? edit.section(u'|', 1) : edit.chopped(5) + QStringLiteral("值标签");
    // The display's name is worked out before this line, since the part after "|" is lost here.
    // For rows without "|" section returns the whole text, and the display comes from swapping the
    // five characters "设定编辑框" at the end for "值标签": "充电终止电压设定编辑框" gives "充电终止电压值标签".
    edit = edit.section(u'|', 0, 0);
    auto* e = h.find<QLineEdit>(edit.toUtf8().constData());
    QVERIFY2(e, qPrintable(edit));
    e->setText(text);
    h.click(save.toUtf8().constData());
    if (frame.isEmpty()) {
        QCOMPARE(h.errors->count(), 1);
        QCOMPARE(h.text(display.toUtf8().constData()), QStringLiteral("*"));
        QCOMPARE(h.settleFrames(), QStringList{});
    } else {
        QCOMPARE(h.errors->count(), 0);
        QCOMPARE(h.text(display.toUtf8().constData()), QStringLiteral("Wait"));
        QVERIFY(waitFrames(h, 1));
        QCOMPARE(h.sentFrames(), QStringList{frame});
    }
}

// A read request has a place for the index but no value, so the rest is FF. The two limits, with
// ids of their own, send nothing but FF, and the register form sends the address with its top bit
// clear and a zero word.
void TestBmsParameters::readRequests_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("frame");
    QTest::newRow("run parameter 02") << "读降电流充电电压按钮" << "09A00180,02FFFFFF,FFFFFFFF";
    QTest::newRow("max limit") << "读最高极限电压按钮" << "09A00174,FFFFFFFF,FFFFFFFF";
    QTest::newRow("min limit") << "读最低极限电压按钮" << "09A00178,FFFFFFFF,FFFFFFFF";
    QTest::newRow("temperature 0B") << "读允许均衡温差按钮" << "09A00190,0BFFFFFF,FFFFFFFF";
    QTest::newRow("protection") << "读_是否启用参数保护_按钮" << "09A0000F,06000000,00000000";
}

void TestBmsParameters::readRequests()
{
    QFETCH(QString, read);
    QFETCH(QString, frame);
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    h.click(read.toUtf8().constData());
    QVERIFY(waitFrames(h, 1));
    QCOMPARE(h.sentFrames(), QStringList{frame});
}

// In the replies below, the id is that of the request with A1 in place of A0 and one added: a read
// on 09A00180 is answered by 09A10181, a save on 09A00182 by 09A10183. "*" is the initial text of
// a display, so it shows that the frame left the row alone.
void TestBmsParameters::answers_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("text");   // "*" = ignored
    // Index 06, then 001E = 16 + 14 = 30 in the two bytes after it.
    QTest::newRow("index 06 value 001E") << "09A10181" << "06001EFF" << "均衡开启压差值标签" << "30";
    QTest::newRow("index 00 value 0E42") << "09A10181" << "000E42FF" << "充电终止电压值标签" << "3650";
    // The value bytes are the same as in the row for index 06 and only the index differs. The
    // decoder must not hand an unknown index to a neighbouring row.
    QTest::newRow("index 08 is nobody's") << "09A10181" << "08001EFF" << "均衡开启压差值标签" << "*";
    QTest::newRow("07AA is Done") << "09A10183" << "07AAFFFF" << "开始均衡电压值标签" << "Done";
    // The frame of the row above, seen from a different display: an acknowledgement may mark the
    // row of its own index and no other.
    QTest::newRow("07AA is not 06's") << "09A10183" << "07AAFFFF" << "均衡开启压差值标签" << "*";
    // 55 in place of AA leaves this display as it was and raises no "Done". The installed BIC
    // count treats 55 differently and shows "Error"; see bicPageOldForms.
    QTest::newRow("07 without AA") << "09A10183" << "0755FFFF" << "开始均衡电压值标签" << "*";
    QTest::newRow("max limit value") << "09A10175" << "0E74FFFF" << "最高极限电压值标签" << "3700";
    QTest::newRow("max limit Done") << "09A10177" << "AAFFFFFF" << "最高极限电压值标签" << "Done";
    QTest::newRow("max limit not AA") << "09A10177" << "55FFFFFF" << "最高极限电压值标签" << "*";
    QTest::newRow("min limit value") << "09A10179" << "0960FFFF" << "最低极限电压值标签" << "2400";
    QTest::newRow("min limit Done") << "09A1017B" << "AAFFFFFF" << "最低极限电压值标签" << "Done";
    QTest::newRow("temperature -20") << "09A10191" << "05ECFFFF" << "充电低温保护值标签" << "-20";
    // C8 is 200 without a sign and -56 with one. The display follows the signed reading, which is
    // why saving stops at 127.
    QTest::newRow("difference C8 reads -56") << "09A10191" << "0AC8FFFF" << "温度恢复回差值标签" << "-56";
    QTest::newRow("temperature index 0C") << "09A10191" << "0C14FFFF" << "允许均衡温差值标签" << "*";
    QTest::newRow("temperature Done") << "09A10193" << "0BAAFFFF" << "允许均衡温差值标签" << "Done";
    // Word 1 ends after the index byte, so there is no value to read. The decoder has to notice
    // the length and leave the row as it is.
    QTest::newRow("short word") << "09A10181" << "06" << "均衡开启压差值标签" << "*";
    QTest::newRow("wakeup Only Turn ON") << "09A10161" << "0101FFFF" << "放电唤醒信号值标签" << "Only Turn ON";
    QTest::newRow("wakeup Turn ON/OFF") << "09A10161" << "0100FFFF" << "放电唤醒信号值标签" << "Turn ON/OFF";
    QTest::newRow("one signal NO") << "09A10161" << "0600FFFF" << "单信号充放电设置值标签" << "NO";
    // 02 is neither of the two states 00 and 01, so the display keeps its text rather than showing
    // a guess.
    QTest::newRow("leakage 02 changes nothing") << "09A10161" << "0302FFFF" << "是否安装漏电检测模块值标签" << "*";
    QTest::newRow("buzzer Done") << "09A10163" << "05AAFFFF" << "是否打开蜂鸣器值标签" << "Done";
    // The type is shown as the two hex digits received, not as a decimal number: FF and, in the
    // next row, 03 with its leading zero.
    QTest::newRow("type FF") << "09A1012D" << "FFFFFFFF" << "电池类型值标签" << "FF";
    QTest::newRow("type 03") << "09A1012D" << "03FFFFFF" << "电池类型值标签" << "03";
    // This acknowledgement has no index, so AA is expected in byte 1; the 00 of the next row is
    // ignored.
    QTest::newRow("type Done") << "09A1012F" << "AAFFFFFF" << "电池类型值标签" << "Done";
    QTest::newRow("type not AA") << "09A1012F" << "00FFFFFF" << "电池类型值标签" << "*";
}

// The last byte of a 09A024 request id addresses the BIC: 00 reaches all of them, otherwise it is
// the number typed while the address box is ticked. In word 1 the first byte tells a read, 00,
// from a write, 01, and bytes 2 and 3 select the item.
void TestBmsParameters::bicPageRequests_data()
{
    QTest::addColumn<QString>("specified");   // "" = box clear, otherwise the address typed
    QTest::addColumn<QStringList>("edits");    // name=text
    QTest::addColumn<QStringList>("unchecked"); // write boxes to clear
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("frame");        // "" = refused, "none" = nothing sent and no error
    // 253 = FD is the largest count accepted and travels in the first byte of word 2. The address
    // 86000001 is the one read as 06000001, with the write bit set.
    QTest::newRow("count 253") << "" << QStringList{"安装BIC数量设定编辑框=253"} << QStringList{} << "保存安装BIC数量按钮"
                               << "09A0000F,86000001,FD000000";
    QTest::newRow("count 254") << "" << QStringList{"安装BIC数量设定编辑框=254"} << QStringList{} << "保存安装BIC数量按钮" << "";
    QTest::newRow("count 4294967297") << "" << QStringList{"安装BIC数量设定编辑框=4294967297"} << QStringList{}
                                      << "保存安装BIC数量按钮" << "";
    QTest::newRow("count read") << "" << QStringList{} << QStringList{} << "读安装BIC数量按钮" << "09A0000F,06000001,00000000";
    // This Read button has no request behind it: the row demands neither a frame nor an error,
    // which is why the frame column needs "none" beside the empty string.
    QTest::newRow("test cycle only waits") << "" << QStringList{} << QStringList{} << "读BIC检测周期按钮" << "none";
    QTest::newRow("thermistor 255") << "" << QStringList{"热敏电阻类型设定编辑框=255"} << QStringList{} << "保存热敏电阻类型按钮"
                                    << "09A00106,FFFFFFFF,FFFFFFFF";
    QTest::newRow("thermistor 256") << "" << QStringList{"热敏电阻类型设定编辑框=256"} << QStringList{} << "保存热敏电阻类型按钮" << "";
    QTest::newRow("thermistor read") << "" << QStringList{} << QStringList{} << "读热敏电阻类型按钮" << "09A00104,FFFFFFFF,FFFFFFFF";
    QTest::newRow("cells of every BIC") << "" << QStringList{} << QStringList{} << "读BIC单体数量按钮" << "09A02400,000101FF,FFFFFFFF";
    // With the box ticked and 12 typed, the id ends in 0C where the row above has 00; the data
    // bytes stay the same.
    QTest::newRow("cells of BIC 12") << "12" << QStringList{} << QStringList{} << "读BIC单体数量按钮" << "09A0240C,000101FF,FFFFFFFF";
    QTest::newRow("specified 253") << "253" << QStringList{} << QStringList{} << "读BIC温感数量按钮" << "09A024FD,000102FF,FFFFFFFF";
    QTest::newRow("specified 254") << "254" << QStringList{} << QStringList{} << "读BIC温感数量按钮" << "";
    // The low byte of 256 is 00, the address of all BICs, so cutting it down would turn a request
    // for one into a request for all. The next row has the quieter form, 268 = 256 + 12, which
    // would reach BIC 12.
    QTest::newRow("specified 256 is not 00") << "256" << QStringList{} << QStringList{} << "读BIC单体数量按钮" << "";
    QTest::newRow("specified 268 is not 12") << "268" << QStringList{} << QStringList{} << "读BIC单体数量按钮" << "";
    // 0 is refused when typed as a specific address although 00 is sent while the box is clear:
    // reaching all BICs takes the clear box and not a typed zero.
    QTest::newRow("specified 0") << "0" << QStringList{} << QStringList{} << "读BIC单体数量按钮" << "";
    // A write to BIC 5: 01 in front, item 0101, and the count 16 = 10 in the first byte of word 2.
    QTest::newRow("cell count 16") << "5" << QStringList{"安装单体数量设定编辑框=16"} << QStringList{} << "保存BIC单体数量按钮"
                                   << "09A02405,010101FF,10FFFFFF";
    QTest::newRow("cell count 256") << "" << QStringList{"安装单体数量设定编辑框=256"} << QStringList{} << "保存BIC单体数量按钮" << "";
    // A BIC with no cells is refused, while the next row accepts a BIC with no temperature
    // sensors.
    QTest::newRow("cell count 0") << "" << QStringList{"安装单体数量设定编辑框=0"} << QStringList{} << "保存BIC单体数量按钮" << "";
    QTest::newRow("sensor count 0") << "" << QStringList{"温度传感器数量设定编辑框=0"} << QStringList{} << "保存BIC温感数量按钮"
                                    << "09A02400,010102FF,00FFFFFF";
    QTest::newRow("sensor count 256") << "" << QStringList{"温度传感器数量设定编辑框=256"} << QStringList{} << "保存BIC温感数量按钮" << "";
    // Channel n owns bit n - 1 and a cleared box sets the bit: channel 3 gives 0004 and channel 15
    // gives 4000, together 4004, sent high byte first.
    QTest::newRow("voltage mask 3 and 15") << "" << QStringList{} << QStringList{"电压通道3设定选择框", "电压通道15设定选择框"}
                                           << "保存BIC电压通道屏蔽设置按钮" << "09A02400,010200FF,4004FFFF";
    // Seven temperature channels fit one byte: channel 1 gives 01 and channel 7 gives 40, together
    // 41. The typed address 2 ends the id.
    QTest::newRow("temperature mask 1 and 7") << "2" << QStringList{} << QStringList{"温感通道1设定选择框", "温感通道7设定选择框"}
                                              << "保存BIC温感通道屏蔽设置按钮" << "09A02402,010100FF,41FFFFFF";
    // The address is checked for reads as well as for saves; text that is no number is refused.
    QTest::newRow("mask read, bad address") << "x" << QStringList{} << QStringList{} << "读取BIC电压通道屏蔽设置按钮" << "";
    QTest::newRow("voltage mask read") << "" << QStringList{} << QStringList{} << "读取BIC电压通道屏蔽设置按钮"
                                       << "09A02400,000200FF,FFFFFFFF";
    // 12 is typed and the box ticked, yet the id ends in 00: the firmware read does not use the
    // specified address.
    QTest::newRow("firmware always to every BIC") << "12" << QStringList{} << QStringList{} << "读取BIC固件版本按钮"
                                                  << "09A02400,000000FF,FFFFFFFF";
    QTest::newRow("address 12") << "" << QStringList{"BIC地址设定编辑框=12"} << QStringList{} << "保存BIC地址按钮"
                                << "09A02200,0CFFFFFF,FFFFFFFF";
    QTest::newRow("address 256") << "" << QStringList{"BIC地址设定编辑框=256"} << QStringList{} << "保存BIC地址按钮" << "";
    QTest::newRow("address read") << "" << QStringList{} << QStringList{} << "读取BIC地址按钮" << "09A02000,FFFFFFFF,FFFFFFFF";
}

// Sets the page up in the order a user would, address box first, then the texts, then the channel
// boxes, and presses one button. The frame column decides between refused, silent and sent; the
// silent case must be tested before the last branch, or the word "none" would be compared with a
// frame.
void TestBmsParameters::bicPageRequests()
{
    QFETCH(QString, specified);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, unchecked);
    QFETCH(QString, button);
    QFETCH(QString, frame);
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    auto* box = h.find<QCheckBox>("指定BIC地址选择框");
    auto* address = h.find<QLineEdit>("指定BIC地址设定编辑框");
    // The address edit box stays hidden until its check box is ticked, so a row with an empty
    // address leaves it out of sight and untouched.
    QVERIFY(address->isHidden());
    if (!specified.isEmpty()) {
        // click goes through the box's own toggling as a user's click does, and the next two
        // checks show that the edit box and its title both appear.
        box->click();
        QVERIFY(!address->isHidden());
        QVERIFY(!h.find<QLabel>("指定BIC地址标题标签")->isHidden());
        address->setText(specified);
    }
    for (const QString& e : edits)
        h.window->findChild<QLineEdit*>(e.section(u'=', 0, 0))->setText(e.section(u'=', 1));
    for (const QString& c : unchecked)
        h.window->findChild<QCheckBox*>(c)->setChecked(false);
    h.click(button.toUtf8().constData());
    if (frame.isEmpty()) {
        QCOMPARE(h.errors->count(), 1);
        QCOMPARE(h.settleFrames(), QStringList{});
    } else if (frame == u"none") {
        QCOMPARE(h.errors->count(), 0);
        QCOMPARE(h.settleFrames(), QStringList{});
    } else {
        QCOMPARE(h.errors->count(), 0);
        QVERIFY(waitFrames(h, 1));
        QCOMPARE(h.sentFrames(), QStringList{frame});
    }
}

// With the old version box ticked, the count is saved and read through ids of its own instead of
// the register. The box steers the requests; the answers of both forms are decoded while it stays
// ticked, as the last checks show.
void TestBmsParameters::bicPageOldForms()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    h.click("旧版本选择框");
    h.find<QLineEdit>("安装BIC数量设定编辑框")->setText(QStringLiteral("4"));
    h.click("保存安装BIC数量按钮");
    h.click("读安装BIC数量按钮");
    QVERIFY(waitFrames(h, 2));
    // The old save puts 4 in byte 1 and FF elsewhere, and the old read is all FF. Under the
    // register form the same two buttons send 09A0000F.
    QCOMPARE(h.sentFrames(), (QStringList{"09A00102,04FFFFFF,FFFFFFFF", "09A00100,FFFFFFFF,FFFFFFFF"}));
    h.decode(can("09A10103", "AAFFFFFF", "FFFFFFFF"));
    QCOMPARE(h.text("安装BIC数量值标签"), QStringLiteral("Done"));
    h.decode(can("09A10101", "05FFFFFF", "FFFFFFFF"));
    QCOMPARE(h.text("安装BIC数量值标签"), QStringLiteral("5"));
    QCOMPARE(h.errors->count(), 0);
    h.decode(can("09A10103", "55FFFFFF", "FFFFFFFF"));
    // Unlike the indexed rows, which ignore an acknowledgement without AA, this one reports it:
    // the display turns to "Error" and the notice is raised once.
    QCOMPARE(h.text("安装BIC数量值标签"), QStringLiteral("Error"));
    QCOMPARE(h.errors->count(), 1);
    // the register form's acknowledgement and read answer, whatever the box
    h.decode(can("09A1000F", "86000001", "03000000"));
    QCOMPARE(h.text("安装BIC数量值标签"), QStringLiteral("Done"));
    h.decode(can("09A1000F", "06000001", "03000000"));
    // The same value word 03000000 follows both addresses, and the address alone decides: 86000001
    // is the write's acknowledgement and shows "Done", 06000001 is the read's answer and shows 3.
    QCOMPARE(h.text("安装BIC数量值标签"), QStringLiteral("3"));
}

// The harness is not connected here, since frames are handed straight to the decoder and nothing
// has to leave the window. Several checks depend on a text set by an earlier one, so the order of
// the frames matters.
void TestBmsParameters::bicPageAnswers()
{
    BmsHarness h;
    h.openStill();
    // Builds the name of a read-back box from the channel group and the number, such as "电压通道" and
    // 3, and tells whether it is checked. These boxes show the state read from the BIC; the boxes
    // for writing are separate and end in "设定选择框".
    const auto status = [&](const char* prefix, int n) {
        return h.window->findChild<QCheckBox*>(QString::fromUtf8(prefix) + QString::number(n) + QStringLiteral("状态框"))
            ->isChecked();
    };
    h.decode(can("09A10105", "07FFFFFF", "FFFFFFFF"));
    QCOMPARE(h.text("热敏电阻类型值标签"), QStringLiteral("7"));
    h.decode(can("09A10107", "AAFFFFFF", "FFFFFFFF"));
    QCOMPARE(h.text("热敏电阻类型值标签"), QStringLiteral("Done"));
    h.decode(can("09A10107", "00FFFFFF", "FFFFFFFF"));
    QCOMPARE(h.text("热敏电阻类型值标签"), QStringLiteral("Error"));
    QCOMPARE(h.errors->count(), 1);
    // any BIC's answer
    h.decode(can("09A12507", "000101AA", "10FFFFFF"));
    // The answer comes from BIC 07 and 10 is hex for 16. The first byte 00 marks it as a read's
    // answer, so the value in word 2 counts.
    QCOMPARE(h.text("安装单体数量值标签"), QStringLiteral("16"));
    h.decode(can("09A12501", "000102AA", "08FFFFFF"));
    QCOMPARE(h.text("温度传感器数量值标签"), QStringLiteral("8"));
    // The first byte 01 makes this the acknowledgement of a write, so "Done" replaces the 8 and
    // word 2 is not shown.
    h.decode(can("09A12501", "010102AA", "FFFFFFFF"));
    QCOMPARE(h.text("温度传感器数量值标签"), QStringLiteral("Done"));
    h.decode(can("09A12501", "000000AA", "00010203"));
    // All four bytes form one number, high byte first: 00010203 = 65536 + 512 + 3 = 66051.
    QCOMPARE(h.text("BIC固件版本值标签"), QStringLiteral("66051"));
    h.decode(can("09A12501", "00010155", "20FFFFFF"));   // byte 4 not AA
    // The frame carried 20 = 32 cells. The display still holds the 16 from before, so a missing AA
    // in byte 4 discards the whole frame.
    QCOMPARE(h.text("安装单体数量值标签"), QStringLiteral("16"));
    // masks: bit 15 ignored; every box checked first
    h.decode(can("09A12501", "000200AA", "8001FFFF"));
    QCOMPARE(h.text("电压通道提示标签"), QStringLiteral("Done"));
    // In 8001, bit 0 masks channel 1 and clears its box. Bit 15 would belong to a channel 16,
    // which does not exist, so channels 2 to 15 must all remain checked.
    QVERIFY(!status("电压通道", 1));
    for (int c = 2; c <= 15; ++c)
        QVERIFY(status("电压通道", c));
    h.decode(can("09A12501", "000100AA", "7FFFFFFF"));
    for (int c = 1; c <= 7; ++c)
        QVERIFY(!status("温感通道", c));
    // All seven temperature boxes were cleared by 7F just before. A mask of 00 has to check them
    // again, which shows that an answer sets both states and does not merely clear boxes.
    h.decode(can("09A12501", "000100AA", "00FFFFFF"));
    for (int c = 1; c <= 7; ++c)
        QVERIFY(status("温感通道", c));
    h.decode(can("09A12501", "010100AA", "FFFFFFFF"));
    QCOMPARE(h.text("温感通道提示标签"), QStringLiteral("Done"));
    // the address, from whichever BIC answers
    h.decode(can("09A12105", "05FFFFFF", "FFFFFFFF"));
    QCOMPARE(h.text("BIC地址值标签"), QStringLiteral("5"));
    h.decode(can("09A12305", "AAFFFFFF", "FFFFFFFF"));
    QCOMPARE(h.text("BIC地址值标签"), QStringLiteral("Done"));
    // "All" checks every write box
    for (int c = 1; c <= 15; ++c)
        h.window->findChild<QCheckBox*>(QStringLiteral("电压通道%1设定选择框").arg(c))->setChecked(c % 2);
    // The loop above leaves the even channels unchecked, a mask of 2AAA. After the button the mask
    // must be 0, as a checked box means a channel that is not masked.
    h.click("电压通道All按钮");
    QCOMPARE(h.window->bicPage()->voltageMask(), quint16(0));
}

// Three register frames in a row, each replacing the text of the one before. 05 shows that a first
// byte other than 00 reads as "YES" and not 01 alone, and the address with the write bit shows
// "Done" whatever its value word holds.
void TestBmsParameters::autoHighVoltageRegister()
{
    BmsHarness h;
    h.openStill();
    h.decode(can("09A1000F", "02000000", "05000000"));
    QCOMPARE(h.text("是否自动上高压值标签"), QStringLiteral("YES"));
    h.decode(can("09A1000F", "02000000", "00000000"));
    QCOMPARE(h.text("是否自动上高压值标签"), QStringLiteral("NO"));
    h.decode(can("09A1000F", "82000000", "01000000"));
    QCOMPARE(h.text("是否自动上高压值标签"), QStringLiteral("Done"));
}

// One frame against one display in a new window, with word 2 all FF because these replies keep
// their content in word 1. A row may name a display that its frame does not address; the text it
// expects is then "*".
void TestBmsParameters::answers()
{
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QString, display);
    QFETCH(QString, text);
    BmsHarness h;
    h.openStill();
    h.decode({id, word1, QStringLiteral("FFFFFFFF")});
    QCOMPARE(h.text(display.toUtf8().constData()), text);
}

// Takes the protection row through refusal, save, acknowledgement and read answer in one window,
// since each display check depends on the text left by the frame before.
void TestBmsParameters::protectionRow()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    auto* combo = h.find<QComboBox>("是否启用参数保护_选择框");
    QVERIFY(combo);
    QCOMPARE(combo->count(), 2);
    // Deselecting is done by program so that Save meets an empty choice. It must raise the error
    // and send nothing, which the list of exactly two frames further down confirms.
    combo->setCurrentIndex(-1);
    h.click("保存_是否启用参数保护_按钮");
    QCOMPARE(h.errors->count(), 1);
    combo->setCurrentIndex(1);
    h.click("保存_是否启用参数保护_按钮");
    combo->setCurrentIndex(0);
    h.click("保存_是否启用参数保护_按钮");
    QVERIFY(waitFrames(h, 2));
    QCOMPARE(h.sentFrames(), (QStringList{"09A0000F,86000000,01000000", "09A0000F,86000000,00000000"}));
    QCOMPARE(h.text("是否启用参数保护值标签"), QStringLiteral("Wait"));
    h.decode(can("09A1000F", "86000000", "01000000"));
    QCOMPARE(h.text("是否启用参数保护值标签"), QStringLiteral("Done"));
    // 02 reads as "YES" as well: a value other than 00 counts as on, while saving writes 01.
    h.decode(can("09A1000F", "06000000", "02000000"));
    QCOMPARE(h.text("是否启用参数保护值标签"), QStringLiteral("YES"));
    h.decode(can("09A1000F", "06000000", "00000000"));
    QCOMPARE(h.text("是否启用参数保护值标签"), QStringLiteral("NO"));
    // another register of group 6 is not this row's
    h.decode(can("09A1000F", "06000001", "01000000"));
    // Address 06000001 belongs to the installed BIC count. Its value 01 would read as "YES" here,
    // so the unchanged "NO" shows that the full address is compared and not just its first byte.
    QCOMPARE(h.text("是否启用参数保护值标签"), QStringLiteral("NO"));
}

// ---- setting mode -------------------------------------------------------------------------------

void TestBmsParameters::enterSettingModeRegisterForm()
{
    BmsHarness h(UiLanguage::English);
    QVERIFY(h.connectLink());
    h.openStill();
    QElapsedTimer clock;
    // Started before the click, so the time measured covers the whole pause between the command
    // and the status read.
    clock.start();
    h.click("发送进入设定模式的按钮");
    QCOMPARE(h.text("设定模式状态标签"),
             QStringLiteral("Please wait. If there is no response after a few seconds, please check the communication line or other"));
    QVERIFY(waitFrames(h, 1));
    // The command goes out at once: register 00000012 with the write bit and the value 01 for
    // entering. After the pause the read of register 00000013 asks whether it worked.
    QCOMPARE(h.sentFrames(), QStringList{"09A0000F,80000012,01000000"});
    QVERIFY(waitFrames(h, 2));
    // The pause must really have passed before the second frame. The 20 ms of leeway keep the test
    // from failing when the timer fires slightly early.
    QVERIFY2(clock.elapsed() >= AllowSetPage::kStatusPauseMs - 20, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(h.sentFrames().last(), QStringLiteral("09A0000F,00000013,00000000"));

    // leaving: "Wait", then the same pair with 02; no old form even with the box ticked
    h.click("旧版本选择框");
    // Leaving uses the value 02 and keeps the register form although the old version box is now
    // ticked; only entering has an old form.
    h.click("退出设定模式按钮");
    QCOMPARE(h.text("设定模式状态标签"), QStringLiteral("Wait"));
    QVERIFY(waitFrames(h, 4));
    QCOMPARE(h.sentFrames().mid(2), (QStringList{"09A0000F,80000012,02000000", "09A0000F,00000013,00000000"}));
}

void TestBmsParameters::enterSettingModeLegacyForm()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    h.click("旧版本选择框");
    h.click("发送进入设定模式的按钮");
    QVERIFY(waitFrames(h, 1));
    QCOMPARE(h.sentFrames(), QStringList{"09A0001E,00FFFFFF,FFFFFFFF"});
    // The old form is a single frame with no pause and no status read after it, so no sequence may
    // be under way once it is out.
    QVERIFY(!w.allowSetPage()->sequence().running());
    QCOMPARE(h.settleFrames(), QStringList{"09A0001E,00FFFFFF,FFFFFFFF"});
}

// Two commands inside one pause run side by side: the second neither cancels nor delays the first.
// Both command frames therefore come first, and each run then adds its own status read.
void TestBmsParameters::secondClickDuringPauseSendsBothStatusReads()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    h.click("发送进入设定模式的按钮");
    // 300 ms lie well inside the pause. If the wait outlasted it, the first status read would come
    // before the second command and the expected order would break.
    QTest::qWait(300);
    h.click("退出设定模式按钮");
    QCOMPARE(w.allowSetPage()->sequence().runsUnderWay(), 2);
    QVERIFY(waitFrames(h, 4));
    QCOMPARE(h.sentFrames(), (QStringList{"09A0000F,80000012,01000000", "09A0000F,80000012,02000000",
                                          "09A0000F,00000013,00000000", "09A0000F,00000013,00000000"}));
}

// The status read waits on a timer that belongs to the window's page, so deleting the window has
// to cancel it. The harness and its gateway outlive the window, and a late frame would still be
// logged.
void TestBmsParameters::closingTheWindowMidPauseSendsNothingMore()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    h.click("发送进入设定模式的按钮");
    QVERIFY(waitFrames(h, 1));
    h.window.reset();   // the window goes while the pause runs
    // Waits 300 ms longer than the pause, so that a status read that had survived the window would
    // have had time to appear.
    QTest::qWait(AllowSetPage::kStatusPauseMs + 300);
    QCOMPARE(h.sentFrames(), QStringList{"09A0000F,80000012,01000000"});
}

// Without connectLink both sends of the run fail: the command at the click, and the status read
// once the pause is over. The first failure does not end the run, hence one notice after the click
// and two in the end.
void TestBmsParameters::pauseWithTheLinkDownFailsBothSends()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    h.click("发送进入设定模式的按钮");
    QCOMPARE(h.errors->count(), 1);
    QVERIFY(QTest::qWaitFor([&] { return !w.allowSetPage()->sequence().running(); }, 3000));
    QCOMPARE(h.errors->count(), 2);
    // The prompt from the click stays in place; a failed send does not overwrite it with another
    // text.
    QCOMPARE(h.text("设定模式状态标签"), QStringLiteral("请稍候，如果超过几秒没有响应，请检查通信线路等"));
}

// The old version box is set one way or the other on purpose: it decides how the request is sent,
// and the decoder must take both kinds of answer whatever its state.
void TestBmsParameters::settingModeAnswers_data()
{
    QTest::addColumn<bool>("legacyBox");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<QString>("status");   // "*" = unchanged
    QTest::addColumn<int>("errors");
    QTest::newRow("status 1") << false << "09A1000F" << "00000013" << "01000000" << "BMS主机已进入设定模式" << 0;
    QTest::newRow("status 0, box ticked") << true << "09A1000F" << "00000013" << "00000000" << "BMS主机不在设定模式" << 0;
    // Register 00000013 knows 00 and 01 here; 02 leaves the label as it was, without a notice.
    QTest::newRow("status 2 changes nothing") << false << "09A1000F" << "00000013" << "02000000" << "*" << 0;
    // The acknowledgement of the command only says that it arrived. Whether the mode was entered
    // is told by the status register, so the label must not change yet.
    QTest::newRow("command register ack changes nothing") << false << "09A1000F" << "80000012" << "01000000" << "*" << 0;
    QTest::newRow("legacy entered, box clear") << false << "09A1001F" << "00AAFFFF" << "FFFFFFFF" << "已经进入设定模式" << 0;
    // A refusal in the old form is the one case in this table that raises the error notice besides
    // changing the label.
    QTest::newRow("legacy refused") << true << "09A1001F" << "0055FFFF" << "FFFFFFFF" << "未能进入设定模式，请检查BMC状态等。" << 1;
    // Byte 1 tells what was acknowledged: 00 is the setting mode, while 01 must not touch its
    // label even though AA follows.
    QTest::newRow("contactor ack is not ours") << false << "09A1001F" << "01AAFFFF" << "FFFFFFFF" << "*" << 0;
}

// Ticks the box if the row asks for it, decodes one frame, and checks the label together with the
// error count, so a notice raised for an ignored frame is noticed too.
void TestBmsParameters::settingModeAnswers()
{
    QFETCH(bool, legacyBox);
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QString, word2);
    QFETCH(QString, status);
    QFETCH(int, errors);
    BmsHarness h;
    h.openStill();
    if (legacyBox)
        h.click("旧版本选择框");
    h.decode({id, word1, word2});
    QCOMPARE(h.text("设定模式状态标签"), status);
    QCOMPARE(h.errors->count(), errors);
}

// ---- power meter --------------------------------------------------------------------------------

void TestBmsParameters::powerMeterSends_data()
{
    QTest::addColumn<QStringList>("edits");   // name=text pairs
    QTest::addColumn<QString>("combo");       // name=index, or ""
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("frame");       // "" = refused
    // Each constant ends in "=", so that a row only adds the text to type and powerMeterSends can
    // split name from text at the sign.
    const QString rx = QStringLiteral("扩展电阻设定编辑框="), ra = QStringLiteral("Ra设定编辑框="),
                  rb = QStringLiteral("Rb设定编辑框="), zero = QStringLiteral("电流传感器零位设定编辑框="),
                  sensor = QStringLiteral("电流传感器参数输入编辑框=");
    // Ra and Rb keep their presets 800 and 10. Byte 1 is 00 for setting the scale outright, and
    // word 2 is a single of about 0.00618.
    QTest::newRow("Rx 0 Ra 800 Rb 10") << QStringList{rx + "0"} << "" << "总电压检测标定按钮"
                                       << "09A0011A,00FFFFFF,3BCA80C2";
    QTest::newRow("Rb 0") << QStringList{rb + "0"} << "" << "总电压检测标定按钮" << "";
    QTest::newRow("Ra negative") << QStringList{ra + "-1"} << "" << "总电压检测标定按钮" << "";
    QTest::newRow("Rx of 40 digits") << QStringList{rx + QString(40, u'9')} << "" << "总电压检测标定按钮" << "";
    // Exponent notation is refused in these boxes even though 1e3 would convert to 1000; the zero
    // position has the same rule further down.
    QTest::newRow("Rx not a number") << QStringList{rx + "1e3"} << "" << "总电压检测标定按钮" << "";
    // Byte 1 is 01 for a fine step, and word 2 is the factor to multiply by, not the difference:
    // 0.01% more is 1.0001 = 3F800347.
    QTest::newRow("increase 0.01%") << QStringList{} << "总电压检测步进微调选择组合框=0" << "总电压检测步进微调加大按钮"
                                    << "09A0011A,01FFFFFF,3F800347";
    // Ten percent less is the factor 0.9 = 3F666666, so a decrease is a factor below 1 and not a
    // negative step.
    QTest::newRow("decrease 10%") << QStringList{} << "总电流检测步进微调选择组合框=3" << "总电流检测步进微调减小按钮"
                                  << "09A0011E,01FFFFFF,3F666666";
    QTest::newRow("no step") << QStringList{} << "总电流检测步进微调选择组合框=-1" << "总电流检测步进微调加大按钮" << "";
    // The selected model supplies the multiplier, 40 at index 1 and 50 at index 0: 3 x 40 / 32767
    // is about 0.003662. The expected value passes through its text form before it becomes hex, so
    // it carries the rounding of that text; comparing with the plain quotient could differ in the
    // last bits.
    QTest::newRow("model 1 sensor 3") << QStringList{sensor + "3"} << "BMC型号选择组合框=1" << "电流检测标定按钮"
                                      << "09A0011E,00FFFFFF," + floatToHex8(floatToText(float(3.0 * 40 / 32767)));
    // A negative sensor value is allowed and turns the sign of the scale, unlike the resistors,
    // where -1 is refused.
    QTest::newRow("sensor -3") << QStringList{sensor + "-3"} << "BMC型号选择组合框=0" << "电流检测标定按钮"
                               << "09A0011E,00FFFFFF," + floatToHex8(floatToText(float(-3.0 * 50 / 32767)));
    QTest::newRow("no model") << QStringList{sensor + "3"} << "BMC型号选择组合框=-1" << "电流检测标定按钮" << "";
    QTest::newRow("sensor empty") << QStringList{sensor} << "" << "电流检测标定按钮" << "";
    // Byte 1 is 01 for a zero position set by hand, followed by 16 bits: 20000 = 4E20. This and
    // 40000 = 9C40 are the two accepted ends of the range.
    QTest::newRow("zero 20000") << QStringList{zero + "20000"} << "" << "手动设置电流传感器零位按钮" << "09A00122,014E20FF,FFFFFFFF";
    QTest::newRow("zero 40000") << QStringList{zero + "40000"} << "" << "手动设置电流传感器零位按钮" << "09A00122,019C40FF,FFFFFFFF";
    // The fraction is dropped and not rounded: 30000.7 is sent as 7530 = 30000, where rounding
    // would give 7531.
    QTest::newRow("zero 30000.7") << QStringList{zero + "30000.7"} << "" << "手动设置电流传感器零位按钮"
                                  << "09A00122,017530FF,FFFFFFFF";
    QTest::newRow("zero 19999.5") << QStringList{zero + "19999.5"} << "" << "手动设置电流传感器零位按钮" << "";
    // Dropping the fraction would bring 40000.5 back to the permitted 40000, so the refusal shows
    // that the range is checked on the number as typed, before it is shortened.
    QTest::newRow("zero 40000.5") << QStringList{zero + "40000.5"} << "" << "手动设置电流传感器零位按钮" << "";
    QTest::newRow("zero 3e4 is no number") << QStringList{zero + "3e4"} << "" << "手动设置电流传感器零位按钮" << "";
    // Byte 1 is 00 for the automatic zero, which carries no value.
    QTest::newRow("zero auto") << QStringList{} << "" << "自动设置电流传感器零位按钮" << "09A00122,00FFFFFF,FFFFFFFF";
    QTest::newRow("read zero") << QStringList{} << "" << "读电流传感器零位按钮" << "09A00120,FFFFFFFF,FFFFFFFF";
    QTest::newRow("read voltage range") << QStringList{} << "" << "读总电压量程按钮" << "09A00118,FFFFFFFF,FFFFFFFF";
    QTest::newRow("read current range") << QStringList{} << "" << "读总电流量程按钮" << "09A0011C,FFFFFFFF,FFFFFFFF";
}

// Fills in the boxes a row names, leaves the others at their presets, presses one button and
// compares the result. Both lists may be empty; the rows for the read buttons use neither.
void TestBmsParameters::powerMeterSends()
{
    QFETCH(QStringList, edits);
    QFETCH(QString, combo);
    QFETCH(QString, button);
    QFETCH(QString, frame);
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    h.click("修改内置分压电阻选择框");   // Ra and Rb editable
    for (const QString& e : edits) {
        const QString name = e.section(u'=', 0, 0);
        auto* edit = h.window->findChild<QLineEdit*>(name);
        QVERIFY2(edit, qPrintable(name));
        edit->setText(e.section(u'=', 1));
    }
    if (!combo.isEmpty()) {
        auto* box = h.window->findChild<QComboBox*>(combo.section(u'=', 0, 0));
        QVERIFY(box);
        // setCurrentIndex also takes the -1 of the rows that expect a refusal for want of a
        // choice.
        box->setCurrentIndex(combo.section(u'=', 1).toInt());
    }
    h.click(button.toUtf8().constData());
    if (frame.isEmpty()) {
        QCOMPARE(h.errors->count(), 1);
        QCOMPARE(h.settleFrames(), QStringList{});
    } else {
        QCOMPARE(h.errors->count(), 0);
        QVERIFY(waitFrames(h, 1));
        QCOMPARE(h.sentFrames(), QStringList{frame});
    }
}

// The value of these replies stands in word 1. Each display is checked for the text left by the
// frame before it, so the order of the frames is part of the test.
void TestBmsParameters::powerMeterAnswers()
{
    BmsHarness h;
    h.openStill();
    h.decode(can("09A10119", "43CA8000", "FFFFFFFF"));
    QCOMPARE(h.text("核对总电压量程值标签"), QStringLiteral("405.000"));
    h.decode(can("09A1011B", "55FFFFFF", "FFFFFFFF"));
    // 55 in place of AA is ignored, and the display keeps 405.000 from the read answer.
    QCOMPARE(h.text("核对总电压量程值标签"), QStringLiteral("405.000"));
    h.decode(can("09A1011B", "AAFFFFFF", "FFFFFFFF"));
    QCOMPARE(h.text("核对总电压量程值标签"), QStringLiteral("Done"));
    h.decode(can("09A1011D", "FFFFFFFF", "FFFFFFFF"));
    // FFFFFFFF is the bit pattern of a not-a-number single, which is also what an all-filler word
    // amounts to. The display says so in plain text and not with a made-up figure.
    QCOMPARE(h.text("核对电流量程值标签"), QStringLiteral("NaN"));
    h.decode(can("09A1011F", "AAFFFFFF", "FFFFFFFF"));
    QCOMPARE(h.text("核对电流量程值标签"), QStringLiteral("Done"));
    h.decode(can("09A10121", "8003FFFF", "FFFFFFFF"));
    // 8003 is read without a sign: 32768 + 3 = 32771. Read as signed it would show -32765, far
    // outside the range that can be set.
    QCOMPARE(h.text("电流传感器零位值标签"), QStringLiteral("32771"));
    h.decode(can("09A10123", "AAFFFFFF", "FFFFFFFF"));
    QCOMPARE(h.text("电流传感器零位值标签"), QStringLiteral("Done"));
    // the live values beside the groups
    h.decode(can("09A10003", floatHex(12.5f).toLatin1().constData(), floatHex(400.0f).toLatin1().constData()));
    // One live frame feeds both labels, the current from word 1 and the voltage from word 2, each
    // with five decimals and its unit.
    QCOMPARE(h.text("电流检测实时值标签"), QStringLiteral("12.50000A"));
    QCOMPARE(h.text("总电压检测实时值标签"), QStringLiteral("400.00000V"));
}

// The tick box guards the built-in resistor values: ticking it opens Ra and Rb for editing, and
// clearing it locks them and puts the presets back. The typed 1000 and 20 must not survive, or the
// calibration would go on using values that look locked.
void TestBmsParameters::builtInResistorBox()
{
    BmsHarness h;
    h.openStill();
    auto* ra = h.find<QLineEdit>("Ra设定编辑框");
    auto* rb = h.find<QLineEdit>("Rb设定编辑框");
    QVERIFY(!ra->isEnabled() && !rb->isEnabled());
    QCOMPARE(ra->text(), QStringLiteral("800"));
    QCOMPARE(rb->text(), QStringLiteral("10"));
    QCOMPARE(h.find<QComboBox>("BMC型号选择组合框")->currentText(), QStringLiteral("BMC-5270(50mV)"));
    QCOMPARE(h.find<QComboBox>("总电压检测步进微调选择组合框")->currentText(), QStringLiteral("0.01%"));
    h.click("修改内置分压电阻选择框");
    QVERIFY(ra->isEnabled() && rb->isEnabled());
    ra->setText(QStringLiteral("1000"));
    rb->setText(QStringLiteral("20"));
    h.click("修改内置分压电阻选择框");
    QVERIFY(!ra->isEnabled());
    QCOMPARE(ra->text(), QStringLiteral("800"));
    QCOMPARE(rb->text(), QStringLiteral("10"));
}

// ---- cooling and heating ------------------------------------------------------------------------

void TestBmsParameters::coolingWindowModesAndItems()
{
    BmsHarness h(UiLanguage::English);
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    h.click("打开制冷和加热控制模块设定窗口按钮");
    // The router hands back the decoder registered for this kind of window. The cast tells whether
    // it really is the cooling window, and gives a null pointer if none is open.
    auto* cooling = dynamic_cast<CoolingHeatingWindow*>(h.router.decoder(WindowKind::Cooling));
    QVERIFY(cooling && cooling->isVisible());
    QCOMPARE(cooling->windowTitle(), QStringLiteral("Cooling and Heating control module Settings"));
    QVERIFY(cooling->memoryMode());
    // a second click brings the same window forward
    h.click("打开制冷和加热控制模块设定窗口按钮");
    // Comparing the registered decoder with the first pointer shows that no second window was
    // created. The cast is needed since the router deals in ReplyDecoder pointers.
    QCOMPARE(h.router.decoder(WindowKind::Cooling), static_cast<ReplyDecoder*>(cooling));

    const auto child = [&](const char* name) { return cooling->findChild<QWidget*>(QString::fromUtf8(name)); };
    const auto text = [&](const char* name) { return static_cast<QLabel*>(child(name))->text(); };
    auto* temporary = static_cast<QRadioButton*>(child("临时调节参数选择框"));
    auto* excessRead = static_cast<QPushButton*>(child("读临时调节最大超量按钮"));
    auto* excessSave = static_cast<QPushButton*>(child("保存临时调节最大超量按钮"));
    QVERIFY(excessRead->isEnabled() && excessSave->isEnabled());

    // answers: values, enable switches, Done, and what is ignored
    cooling->decode(can("09A1FE11", "0001AAFB", "FFFFFFFF"));
    // Layout of these answers: 00 for a read or 01 for a write, then the item, AA, and the value
    // as a signed byte. Here item 01 has FB = 251 - 256 = -5.
    QCOMPARE(text("制冷关闭温度值标签"), QStringLiteral("-5"));
    cooling->decode(can("09A1FE13", "0005AA02", "FFFFFFFF"));
    // This frame came under id 09A1FE13, not 09A1FE11 as the one before, and is decoded although
    // the window is in memory mode. 02 is the third state of an enable switch, besides yes and no.
    QCOMPARE(text("制冷使能值标签"), QStringLiteral("Not_Set"));
    cooling->decode(can("09A1FE11", "0006AA01", "FFFFFFFF"));
    QCOMPARE(text("加热使能值标签"), QStringLiteral("YES"));
    cooling->decode(can("09A1FE11", "0102AA00", "FFFFFFFF"));
    // A first byte of 01 makes it the acknowledgement of a save, so the trailing 00 is not shown
    // as a temperature.
    QCOMPARE(text("加热开启温度值标签"), QStringLiteral("Done"));
    cooling->decode(can("09A1FE11", "000355FF", "FFFFFFFF"));
    // 55 stands where AA belongs, so FF is not taken for a temperature of -1 and the display keeps
    // "*".
    QCOMPARE(text("加热关闭温度值标签"), QStringLiteral("*"));

    // temporary mode: every display back to "*", item 07 off, requests to 09A0FE12
    temporary->click();
    QVERIFY(!cooling->memoryMode());
    // These two displays held -5 and "Not_Set". Values read for one mode say nothing about the
    // other, so switching has to clear them.
    QCOMPARE(text("制冷关闭温度值标签"), QStringLiteral("*"));
    QCOMPARE(text("制冷使能值标签"), QStringLiteral("*"));
    QVERIFY(!excessRead->isEnabled() && !excessSave->isEnabled());
    static_cast<QLineEdit*>(child("制冷关闭温度设定编辑框"))->setText(QStringLiteral("-5"));
    static_cast<QPushButton*>(child("保存制冷关闭温度按钮"))->click();
    static_cast<QLineEdit*>(child("允许温控工作的最大电池包温差设定编辑框"))->setText(QStringLiteral("31"));
    static_cast<QPushButton*>(child("保存允许温控工作的最大电池包温差按钮"))->click();
    // 31 is one above the limit for this item and is refused; 30 = 1E in the next lines is sent.
    QCOMPARE(h.errors->count(), 1);
    static_cast<QLineEdit*>(child("允许温控工作的最大电池包温差设定编辑框"))->setText(QStringLiteral("30"));
    static_cast<QPushButton*>(child("保存允许温控工作的最大电池包温差按钮"))->click();
    static_cast<QLineEdit*>(child("制冷开启温度设定编辑框"))->setText(QStringLiteral("4294967297"));
    static_cast<QPushButton*>(child("保存制冷开启温度按钮"))->click();
    // 4294967297 would wrap to 1 in 32 bits, a perfectly good temperature, so this must count as
    // the second refusal.
    QCOMPARE(h.errors->count(), 2);
    static_cast<QPushButton*>(child("读制冷使能按钮"))->click();
    QVERIFY(waitFrames(h, 3));
    // Five presses, two of them refused, leave three frames in the order of the clicks. In
    // temporary mode they go to 09A0FE12; a save has 01 in front and its value in byte 4, such as
    // FB for -5, and a read has FF there.
    QCOMPARE(h.sentFrames(), (QStringList{"09A0FE12,010100FB,FFFFFFFF", "09A0FE12,0104001E,FFFFFFFF",
                                          "09A0FE12,0005FFFF,FFFFFFFF"}));
    // back to memory mode
    static_cast<QRadioButton*>(child("设定参数记忆选择框"))->click();
    QVERIFY(excessRead->isEnabled() && excessSave->isEnabled());
    static_cast<QComboBox*>(child("加热使能选择组合框"))->setCurrentIndex(1);
    static_cast<QPushButton*>(child("保存加热使能按钮"))->click();
    QVERIFY(waitFrames(h, 4));
    // The same kind of save in memory mode goes to 09A0FE10: 01 for a save, item 06 and the value
    // 01.
    QCOMPARE(h.sentFrames().last(), QStringLiteral("09A0FE10,01060001,FFFFFFFF"));

    // "切换至运行信息界面" shows the BMS window's first page
    w.tabs()->setCurrentIndex(4);
    static_cast<QPushButton*>(child("切换至运行信息界面按钮"))->click();
    // The window moved the BMS window's tabs from page 4 back to 0, so it acts on the window that
    // opened it and not only on itself.
    QCOMPARE(w.tabs()->currentIndex(), 0);
    // the live language switch
    cooling->applyLanguage(UiLanguage::Chinese);
    QCOMPARE(cooling->windowTitle(), QStringLiteral("制冷和加热控制模块设定"));
    QCOMPARE(text("允许温控工作的最大电池包温差标记标签"), QStringLiteral("允许温控工作的最大电池包温差"));
    QCOMPARE(static_cast<QPushButton*>(child("读制冷使能按钮"))->text(), QStringLiteral("读取"));
}

// Checks the lifetime of the two windows against each other: the cooling window goes when its BMS
// window does, leaves the router, and works without a BMS window behind it.
void TestBmsParameters::coolingWindowOutlivesNothing()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    QPointer<CoolingHeatingWindow> cooling = w.openCoolingWindow();
    QVERIFY(cooling);
    // the BMS window goes first: the cooling window closes with it
    h.window.reset();
    // A window that deletes itself later waits for the event loop to do so. Sending the deferred
    // deletions by hand completes them here; without it the pointer could still be set although
    // all is in order.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!cooling);
    QVERIFY(!h.router.isOpen(WindowKind::Cooling));

    // a cooling window whose BMS window is gone never reaches it
    CoolingHeatingWindow orphan(h.context, nullptr);
    // The window was made with a null BMS window, so asking it to show the run information has to
    // do nothing and must not follow the null pointer.
    orphan.showRunInfo();
    h.open().stopTimers();
    auto* second = h.window->openCoolingWindow();
    // Takes a second pair of windows down in the same order while the orphan still exists;
    // reaching the end without a crash is the check.
    h.window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Q_UNUSED(second);
}

// ---- insulation monitoring ----------------------------------------------------------------------

void TestBmsParameters::insulationWindow()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    h.click("P6信息按钮");
    auto* ins = dynamic_cast<InsulationMonitorWindow*>(h.router.decoder(WindowKind::Insulation));
    QVERIFY(ins && ins->isVisible());
    QCOMPARE(ins->windowTitle(), QStringLiteral("绝缘监测模块调试"));
    QCOMPARE(ins->timer().interval(), 250);
    h.click("P6信息按钮");
    // A second click leaves the same window registered and opens no other.
    QCOMPARE(h.router.decoder(WindowKind::Insulation), static_cast<ReplyDecoder*>(ins));
    ins->timer().stop();   // the test drives the ticks
    const auto child = [&](const char* name) { return ins->findChild<QWidget*>(QString::fromUtf8(name)); };
    const auto text = [&](const char* name) { return static_cast<QLabel*>(child(name))->text(); };
    // Returns the background colour of a named child, which is how the lamps and the activity
    // indicator show their state.
    const auto bg = [&](const char* name) { return background(child(name)); };
    const auto type = [&](const char* name, const QString& t) { static_cast<QLineEdit*>(child(name))->setText(t); };
    const auto press = [&](const char* name) { static_cast<QAbstractButton*>(child(name))->click(); };

    // saves: the rating as a fifth; every value a decimal number, the rating above 0, the others at least 0
    type("霍尔互感器规格设定编辑框", QStringLiteral("100"));
    // The rating is sent as a fifth: 100 / 5 = 20 = 41A00000. The two leakage values go out as
    // typed: 30 = 41F00000, and 0, which is allowed for them but not for the rating.
    press("保存霍尔互感器规格按钮");
    type("漏电预警值设定编辑框", QStringLiteral("30"));
    press("保存漏电预警值按钮");
    type("漏电保护值设定编辑框", QStringLiteral("0"));
    press("保存漏电保护值按钮");
    for (const auto& [name, bad] : {std::pair{"霍尔互感器规格设定编辑框", "0"}, std::pair{"漏电预警值设定编辑框", "-1"},
                                    std::pair{"漏电保护值设定编辑框", "1e3"}}) {
        type(name, QString::fromLatin1(bad));
        // Derives the Save button's name from the edit box's by cutting the ending and adding "保存"
        // and "按钮": "漏电预警值设定编辑框" gives "保存漏电预警值按钮". The names are UTF-8 bytes here, so the length
        // to cut is counted with strlen and not in characters.
        press(QByteArray("保存").append(QByteArray(name).chopped(int(strlen("设定编辑框")))).append("按钮").constData());
    }
    QCOMPARE(h.errors->count(), 3);
    press("读漏电预警值按钮");
    press("StartRead按钮");
    press("读固件版本按钮");
    // Requesting the reading sets both the type and the value display to "Wait", since a single
    // report fills the two.
    QCOMPARE(text("传感器类型值标签"), QStringLiteral("Wait"));
    QCOMPARE(text("测量值值标签"), QStringLiteral("Wait"));
    QVERIFY(waitFrames(h, 6));
    // The three refused saves leave no gap in the list: three writes with B2 in front, a read of
    // 02000004, the start request, which is all FF under an id of its own, and the firmware read.
    QCOMPARE(h.sentFrames(), (QStringList{"09A0FB02,B2000000,41A00000", "09A0FB02,B2000004,41F00000",
                                          "09A0FB02,B2000008,00000000", "09A0FB02,02000004,00000000",
                                          "09A0FAFF,FFFFFFFF,FFFFFFFF", "09A0FB02,01000000,00000000"}));
    // the buttons of the insulation-resistance page do nothing
    press("读介入电阻按钮");
    press("保存绝缘保护值按钮");
    // The count is still the three from the refused saves, so these two buttons do not even raise
    // a notice.
    QCOMPARE(h.errors->count(), 3);

    // register answers
    ins->decode(can("09A1FB03", "02000000", "41A00000"));
    // The reverse of the save: the module answers with 41A00000 = 20 and the display multiplies by
    // five, giving 100.0. The leakage values are shown as they come.
    QCOMPARE(text("霍尔互感器规格值标签"), QStringLiteral("100.0"));
    ins->decode(can("09A1FB03", "B2000004", "41F00000"));
    QCOMPARE(text("漏电预警值值标签"), QStringLiteral("Done"));
    ins->decode(can("09A1FB03", "02000008", "42480000"));
    QCOMPARE(text("漏电保护值值标签"), QStringLiteral("50.0"));
    ins->decode(can("09A1FB03", "01000000", "00020001"));
    // The version is a whole number and not a single: 00020001 = 2 x 65536 + 1 = 131073.
    QCOMPARE(text("固件版本值标签"), QStringLiteral("131073"));
    ins->decode(can("09A1FB03", "0200000C", "42480000"));   // no such setting
    QCOMPARE(text("漏电保护值值标签"), QStringLiteral("50.0"));

    // reports, lamps and the activity indicator
    ins->decode(can("09A0FB00", "8100FFFF", "3FC00000"));
    QCOMPARE(text("传感器类型值标签"), QStringLiteral("剩余电流型00"));
    // 3FC00000 is 1.5. The type byte 00 picks the label and the unit mA; 01 in a later report
    // gives Ohm, and the unknown type 02 gives no figure at all.
    QCOMPARE(text("测量值值标签"), QStringLiteral("1.5mA"));
    ins->tick();   // phase 0: activity only
    QCOMPARE(bg("Module_ACT标签"), colors::green);
    QCOMPARE(bg("严重漏电或故障指示灯"), colors::white);
    ins->tick();   // phase 1: both lamps
    // No message came since the last tick, so the indicator goes white again, while the lamps,
    // which the first tick left alone, now show the alarm bits 81 of the report.
    QCOMPARE(bg("Module_ACT标签"), colors::white);
    QCOMPARE(bg("严重漏电或故障指示灯"), colors::red);
    QCOMPARE(bg("一般漏电指示灯"), colors::red);
    ins->tick();
    ins->tick();   // no report in between: white again
    // Two more ticks without a report bring the lamps round again and turn them white, so a red
    // lamp does not outlast the reports behind it.
    QCOMPARE(bg("严重漏电或故障指示灯"), colors::white);
    QCOMPARE(bg("一般漏电指示灯"), colors::white);
    ins->decode(can("09A0FB00", "0101FFFF", "447A0000"));
    QCOMPARE(text("传感器类型值标签"), QStringLiteral("绝缘电阻型01"));
    QCOMPARE(text("测量值值标签"), QStringLiteral("1000.0Ohm"));
    ins->decode(can("09A0FB00", "0002FFFF", "447A0000"));
    QCOMPARE(text("传感器类型值标签"), QStringLiteral("未定义02"));
    QCOMPARE(text("测量值值标签"), QStringLiteral("unknown"));
    ins->tick();
    ins->tick();
    // Two reports arrived since the lamps were last set, with 01 and then 00 in byte 1. The
    // general lamp is red and the severe one stays white, whereas the 81 of the first report lit
    // both.
    QCOMPARE(bg("一般漏电指示灯"), colors::red);
    QCOMPARE(bg("严重漏电或故障指示灯"), colors::white);
    ins->tick();
    // The id is none of those decoded above and its words mean nothing to the window. It still
    // counts as a sign of life, so the next tick turns the indicator green, and the reading stays
    // as it was.
    ins->decode(can("09A1FB07", "12345678", "12345678"));   // any message of the module
    ins->tick();
    QCOMPARE(bg("Module_ACT标签"), colors::green);
    QCOMPARE(text("测量值值标签"), QStringLiteral("unknown"));
    // the same texts whatever the language
    w.applyLanguage(UiLanguage::English);
    // The language is changed on the BMS window and arrives in this one. The Read button follows
    // it, while the caption checked next keeps its Chinese text in English too.
    QCOMPARE(static_cast<QPushButton*>(child("读漏电预警值按钮"))->text(), QStringLiteral("Read"));
    QCOMPARE(text("漏电预警值标记标签"), QStringLiteral("漏电预警值"));

    // closing stops the timer at once; the window goes with the BMS window
    ins->timer().start();
    QPointer<InsulationMonitorWindow> gone = ins;
    ins->close();
    // Must hold right after close and before the deletion is carried out: the window object still
    // exists then, and a running timer would go on ticking a closed window.
    QVERIFY(!ins->timer().isActive());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!gone);
    QPointer<InsulationMonitorWindow> second = w.openInsulationWindow();
    h.window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // This one was never closed by itself; deleting the BMS window takes it along.
    QVERIFY(!second);
}

// ---- GB/T charging -----------------------------------------------------------------------------

void TestBmsParameters::gbtRequests_data()
{
    // An input is either an edit box with its text after "=" or a combo box with its item number
    // after "#"; gbtRequests tells the two apart by the sign.
    QTest::addColumn<QStringList>("inputs");   // edit=text or combo#index
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("frame");        // "" = refused
    // A limit from 0.1 to 400, both ends included, sent as a single in word 2: 400 = 43C80000 and,
    // in the next row, 0.1 = 3DCCCCCD.
    QTest::newRow("limit 400") << QStringList{"充电插座电流限制值设定编辑框=400"} << "保存充电插座电流限制值按钮"
                               << "09A0FA16,00FFFFFF,43C80000";
    QTest::newRow("limit 0.1") << QStringList{"充电插座电流限制值设定编辑框=0.1"} << "保存充电插座电流限制值按钮"
                               << "09A0FA16,00FFFFFF,3DCCCCCD";
    QTest::newRow("limit 400.01") << QStringList{"充电插座电流限制值设定编辑框=400.01"} << "保存充电插座电流限制值按钮" << "";
    QTest::newRow("limit 0.05") << QStringList{"充电插座电流限制值设定编辑框=0.05"} << "保存充电插座电流限制值按钮" << "";
    QTest::newRow("limit read") << QStringList{} << "读充电插座电流限制值按钮" << "09A0FA14,00FFFFFF,FFFFFFFF";
    // Small settings share the id 09A0FA12: the index, here 01, and then the value in one byte,
    // 100 = 64.
    QTest::newRow("SOC 100") << QStringList{"报告给充电机最高的SOC设定编辑框=100"} << "保存报告给充电机最高的SOC按钮"
                             << "09A0FA12,0164FFFF,FFFFFFFF";
    QTest::newRow("SOC 101") << QStringList{"报告给充电机最高的SOC设定编辑框=101"} << "保存报告给充电机最高的SOC按钮" << "";
    QTest::newRow("SOC -5") << QStringList{"报告给充电机最高的SOC设定编辑框=-5"} << "保存报告给充电机最高的SOC按钮" << "";
    // The SOC sent to the charger is a whole percentage, so 50.5 is refused; the calibration SOC
    // of the pack page takes tenths.
    QTest::newRow("SOC 50.5") << QStringList{"报告给充电机最高的SOC设定编辑框=50.5"} << "保存报告给充电机最高的SOC按钮" << "";
    QTest::newRow("SOC read") << QStringList{} << "读报告给充电机最高的SOC按钮" << "09A0FA10,01FFFFFF,FFFFFFFF";
    // 95 = 5F is the highest socket temperature accepted, and the row after it tries 96 on the
    // warning value, which has the same limit.
    QTest::newRow("socket protection 95") << QStringList{"充电插座温度保护值设定编辑框=95"} << "保存充电插座温度保护值按钮"
                                          << "09A0FA12,025FFFFF,FFFFFFFF";
    QTest::newRow("socket warning 96") << QStringList{"充电插座温度预警值设定编辑框=96"} << "保存充电插座温度预警值按钮" << "";
    QTest::newRow("source BMC") << QStringList{"测量电流值来源选择组合框#2"} << "保存测量电流值来源按钮"
                                << "09A0FA12,0002FFFF,FFFFFFFF";
    QTest::newRow("two sensors") << QStringList{"充电插座温度传感器数量选择组合框#2"} << "保存充电插座温度传感器数量按钮"
                                 << "09A0FA12,0402FFFF,FFFFFFFF";
    QTest::newRow("zero 19999") << QStringList{"直流充电口电流传感器零位设定编辑框=19999"} << "直流充电口手动设置电流传感器零位按钮" << "";
    // The charging port's own current sensor takes the same form as the pack's: 01 in front and
    // 20000 = 4E20, but under id 09A0FA1E.
    QTest::newRow("zero 20000") << QStringList{"直流充电口电流传感器零位设定编辑框=20000"} << "直流充电口手动设置电流传感器零位按钮"
                                << "09A0FA1E,014E20FF,FFFFFFFF";
    QTest::newRow("zero auto") << QStringList{} << "直流充电口自动设置电流传感器零位按钮" << "09A0FA1E,00FFFFFF,FFFFFFFF";
    // 100 x 50 / 32767 is about 0.15259 = 3E1C4139. The 50 comes from the selected model, the same
    // scale that the power meter page uses for its first model.
    QTest::newRow("method 1: 100 A/mV, 50 mV") << QStringList{"直流充电口电流传感器参数输入编辑框=100", "直流充电口模块型号选择组合框#0"}
                                               << "直流充电口电流检测标定按钮" << "09A0FA1A,00FFFFFF,3E1C4139";
    // Item 2 is the 1% step, and Increase sends the factor 1.01 = 3F8147AE with 01 in byte 1.
    QTest::newRow("method 2 up 1%") << QStringList{"直流充电口总电流检测步进微调选择组合框#2"} << "直流充电口总电流检测步进微调加大按钮"
                                    << "09A0FA1A,01FFFFFF,3F8147AE";
    QTest::newRow("range read") << QStringList{} << "直流充电口读总电流量程按钮" << "09A0FA18,FFFFFFFF,FFFFFFFF";
    QTest::newRow("live current") << QStringList{} << "读实时电流按钮" << "09A0FA32,FFFFFFFF,FFFFFFFF";
    QTest::newRow("adjust 50 A") << QStringList{"调节充电电流设定编辑框=50"} << "保存调节充电电流按钮" << "09A0FA36,00FFFFFF,42480000";
    QTest::newRow("adjust 0") << QStringList{"调节充电电流设定编辑框=0"} << "保存调节充电电流按钮" << "";
    QTest::newRow("CCM version") << QStringList{} << "读CCM模块版本按钮" << "09A0FA38,00FFFFFF,FFFFFFFF";
    QTest::newRow("reset fault") << QStringList{} << "复位充电故障状态按钮" << "09A0FA0E,00FFFFFF,FFFFFFFF";
    QTest::newRow("socket temperatures") << QStringList{} << "读直流充电插座温度值按钮" << "09A0FA30,FFFFFFFF,FFFFFFFF";
    QTest::newRow("charger row 02") << QStringList{} << "读充电机最大输出电流按钮" << "09A0FA20,02FFFFFF,FFFFFFFF";
    QTest::newRow("charger 12 V") << QStringList{} << "读充电机12V供电电压按钮" << "09A0FA26,FFFFFFFF,FFFFFFFF";
    // Pause and continue share index 01 and differ in the byte after it, 00 against 01. The reply
    // 09A1FA23 reports the state with the same two values.
    QTest::newRow("pause") << QStringList{} << "暂停按钮" << "09A0FA24,0100FFFF,FFFFFFFF";
    QTest::newRow("continue") << QStringList{} << "继续按钮" << "09A0FA24,0101FFFF,FFFFFFFF";
    // The AC page uses registers under one id. Start and stop write the same register 80000004
    // with 01 and 02, so the value decides and not the address.
    QTest::newRow("AC start") << QStringList{} << "启动按钮" << "09A0FA0D,80000004,01000000";
    QTest::newRow("AC stop") << QStringList{} << "停止按钮" << "09A0FA0D,80000004,02000000";
    // 6600 = 1.611328125 x 2^12 = 45CE4000, written to B0000000. The answer to a read comes with
    // 30000000, the same address without the write bit.
    QTest::newRow("AC power 6600") << QStringList{"临时调节充电功率设定编辑框=6600"} << "保存临时调节充电功率按钮"
                                   << "09A0FA0D,B0000000,45CE4000";
    QTest::newRow("AC power not a number") << QStringList{"临时调节充电功率设定编辑框=1e3"} << "保存临时调节充电功率按钮" << "";
    // No input is given: the factor box starts out at 1.0, so Save sends 3F800000 straight away.
    QTest::newRow("PWM factor preset 1.0") << QStringList{} << "保存PWM峰值电压校准系数按钮" << "09A0FA0D,B2000004,3F800000";
    QTest::newRow("gun factor read") << QStringList{} << "读枪头电阻校准系数按钮" << "09A0FA0D,32000000,00000000";
}

// Applies the inputs, presses the button and compares the result, each row in its own window. A
// name that is not found ends the row with that name in the message, so a renamed control is not
// mistaken for a wrong frame.
void TestBmsParameters::gbtRequests()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, button);
    QFETCH(QString, frame);
    BmsHarness h;
    QVERIFY(h.connectLink());
    h.openStill();
    for (const QString& in : inputs) {
        if (in.contains(u'#')) {
            auto* c = h.window->findChild<QComboBox*>(in.section(u'#', 0, 0));
            QVERIFY2(c, qPrintable(in));
            c->setCurrentIndex(in.section(u'#', 1).toInt());
        } else {
            auto* e = h.window->findChild<QLineEdit*>(in.section(u'=', 0, 0));
            QVERIFY2(e, qPrintable(in));
            e->setText(in.section(u'=', 1));
        }
    }
    h.click(button.toUtf8().constData());
    if (frame.isEmpty()) {
        QCOMPARE(h.errors->count(), 1);
        QCOMPARE(h.settleFrames(), QStringList{});
    } else {
        QCOMPARE(h.errors->count(), 0);
        QVERIFY(waitFrames(h, 1));
        QCOMPARE(h.sentFrames(), QStringList{frame});
    }
}

void TestBmsParameters::gbtAnswers_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("text");
    QTest::newRow("limit") << "09A1FA15" << "00FFFFFF" << "43C80000" << "充电插座电流限制值值标签" << "400.0";
    QTest::newRow("limit Done") << "09A1FA17" << "00AAFFFF" << "FFFFFFFF" << "充电插座电流限制值值标签" << "Done";
    QTest::newRow("source independent") << "09A1FA11" << "0001FFFF" << "FFFFFFFF" << "测量电流值来源值标签" << "独立的电流检测";
    // 03 is outside the known sources, and the display says "未设置" instead of keeping its text as
    // the yes/no rows of the signal page do.
    QTest::newRow("source unknown") << "09A1FA11" << "0003FFFF" << "FFFFFFFF" << "测量电流值来源值标签" << "未设置";
    QTest::newRow("SOC") << "09A1FA11" << "0164FFFF" << "FFFFFFFF" << "报告给充电机最高的SOC值标签" << "100";
    QTest::newRow("socket sensors Done") << "09A1FA13" << "04AAFFFF" << "FFFFFFFF" << "充电插座温度传感器数量值标签" << "Done";
    QTest::newRow("range") << "09A1FA19" << "43960000" << "FFFFFFFF" << "直流充电口核对电流量程值标签" << "300.000";
    QTest::newRow("calibration Done") << "09A1FA1B" << "AAFFFFFF" << "FFFFFFFF" << "直流充电口核对电流量程值标签" << "Done";
    QTest::newRow("zero") << "09A1FA1D" << "8002FFFF" << "FFFFFFFF" << "直流充电口电流传感器零位值标签" << "32770";
    // This frame is checked twice: the live current shows 12.5000 with four decimals, and the
    // port's calibration group in the next row shows 12.500 with three. Byte 1 is 01 while the
    // measurement is in use; 02 gives "Not used" whatever the value.
    QTest::newRow("live current") << "09A1FA33" << "01FFFFFF" << "41480000" << "实时电流值标签" << "12.5000";
    QTest::newRow("port current") << "09A1FA33" << "01FFFFFF" << "41480000" << "直流充电口电流检测值值标签" << "12.500";
    QTest::newRow("port not used") << "09A1FA33" << "02FFFFFF" << "41480000" << "直流充电口电流检测值值标签" << "Not used";
    // Byte 1 is the number of sensors and their temperatures follow: 19 = 25 and 0A = 10.
    QTest::newRow("socket temperatures") << "09A1FA31" << "02190AFF" << "FFFFFFFF" << "直流充电插座温度值值标签" << "1: 25,  2: 10";
    // With one sensor the second byte is filler and must not be shown as -1 degree, so the count
    // decides what is printed. EC is -20, a signed byte as on the temperature page.
    QTest::newRow("one socket sensor") << "09A1FA31" << "01ECFFFF" << "FFFFFFFF" << "直流充电插座温度值值标签"
                                       << "1: -20,  2: No Sensor";
    QTest::newRow("no socket sensor") << "09A1FA31" << "00FFFFFF" << "FFFFFFFF" << "直流充电插座温度值值标签" << "No Sensor";
    QTest::newRow("reset received") << "09A1FA0F" << "00AAFFFF" << "FFFFFFFF" << "复位充电故障状态值标签" << "Module is received";
    QTest::newRow("adjust") << "09A1FA35" << "00FFFFFF" << "42480000" << "调节充电电流值标签" << "50.0";
    QTest::newRow("version") << "09A1FA39" << "00FFFFFF" << "00010002" << "CCM模块版本值标签" << "65538";
    // The byte after the index says whether the charger's value has been obtained: at 00 the 200
    // in word 2 is not shown, at 01 in the next row it is.
    QTest::newRow("charger not read") << "09A1FA21" << "0200FFFF" << "43480000" << "充电机最大输出电流值标签" << "Not read";
    QTest::newRow("charger read") << "09A1FA21" << "0201FFFF" << "43480000" << "充电机最大输出电流值标签" << "200.0";
    QTest::newRow("charger row 06 is nobody's") << "09A1FA21" << "0601FFFF" << "43480000" << "充电机最大输出电流值标签" << "*";
    QTest::newRow("12 V") << "09A1FA27" << "4149999A" << "FFFFFFFF" << "充电机12V供电电压值标签" << "12.60";
    QTest::newRow("continue") << "09A1FA23" << "0101FFFF" << "FFFFFFFF" << "充电机报告当前暂停状态值标签" << "Continue";
    QTest::newRow("pause") << "09A1FA23" << "0100FFFF" << "FFFFFFFF" << "充电机报告当前暂停状态值标签" << "Pause";
    // Here byte 1 is the flag: 00 means not read, and the FF after it is not taken for a state.
    QTest::newRow("pause not read") << "09A1FA23" << "00FFFFFF" << "FFFFFFFF" << "充电机报告当前暂停状态值标签" << "Not read";
    QTest::newRow("AC start Done") << "09A1FA0D" << "80000004" << "01000000" << "充电启动停止控制值标签" << "Done";
    QTest::newRow("AC power") << "09A1FA0D" << "30000000" << "45CE4000" << "临时调节充电功率值标签" << "6600.000";
    QTest::newRow("PWM peak") << "09A1FA0D" << "31000004" << "410E6666" << "充电PWM峰电压值标签" << "8.9V";
    // The register holds a fraction, 3F07AE14 = 0.53, and the display turns it into percent.
    QTest::newRow("duty cycle") << "09A1FA0D" << "31000008" << "3F07AE14" << "充电PWM占空比值标签" << "53%";
    QTest::newRow("plug resistor") << "09A1FA0D" << "3100000C" << "442A0000" << "充电插头识别值标签" << "R=680";
    // The run state is one byte at the front of word 2, unlike the singles of the registers around
    // it: 01 is running and 00 is stopped.
    QTest::newRow("run state") << "09A1FA0D" << "01000028" << "01000000" << "充电机启停状态值标签" << "运行";
    QTest::newRow("stopped") << "09A1FA0D" << "01000028" << "00000000" << "充电机启停状态值标签" << "停机";
    // One socket frame with 83 in byte 2 feeds two displays, the plug here and the connection in
    // the next row.
    QTest::newRow("plug detected") << "09A1FA0C" << "0083FFFF" << "FFFFFFFF" << "充电插头值标签" << "检测到充电插头";
    QTest::newRow("connected") << "09A1FA0C" << "0083FFFF" << "FFFFFFFF" << "插座连接值标签" << "已连接";
    QTest::newRow("socket byte 1 not 00") << "09A1FA0C" << "0183FFFF" << "FFFFFFFF" << "插座连接值标签" << "*";
}

// Decodes one frame in an unconnected window and checks one display. A frame that feeds two
// displays therefore has two rows.
void TestBmsParameters::gbtAnswers()
{
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QString, word2);
    QFETCH(QString, display);
    QFETCH(QString, text);
    BmsHarness h;
    h.openStill();
    h.decode({id, word1, word2});
    QCOMPARE(h.text(display.toUtf8().constData()), text);
}

void TestBmsParameters::gbtSocketTitleTogglesAndGunSequence()
{
    BmsHarness h(UiLanguage::English);
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    QCOMPARE(h.bg("插座状态标记标签"), colors::white);
    h.decode(can("09A1FA0C", "0001FFFF", "FFFFFFFF"));
    // The title changes colour with each socket frame, silver and then white again, so a user can
    // see that messages keep coming even when the texts stay the same.
    QCOMPARE(h.bg("插座状态标记标签"), colors::silver);
    QCOMPARE(h.text("充电插头值标签"), QStringLiteral("无充电插头"));
    QCOMPARE(h.text("插座连接值标签"), QStringLiteral("故障"));
    h.decode(can("09A1FA0C", "0002FFFF", "FFFFFFFF"));
    QCOMPARE(h.bg("插座状态标记标签"), colors::white);
    // the captions stay in English too, but for the heading
    QCOMPARE(h.text("充电插座电流限制值标记标签"), QStringLiteral("充电插座电流限制值"));
    QCOMPARE(h.text("保存充电插座电流限制值按钮"), QStringLiteral("保存"));
    QCOMPARE(h.text("国标充电设置页面标题标签"),
             QStringLiteral("Need add-install CCM-R4417 moudle.this module compatibility China electric vehicle charge standard GB/T 27930-2015"));

    // gun information: six 4-byte reads 200 ms apart, then the 1-byte run state at once
    QElapsedTimer clock;
    clock.start();
    h.click("读枪头信息按钮");
    // The display changes with the click itself, before the read of its own register has gone out
    // later in the run.
    QCOMPARE(h.text("充电机目标电流值标签"), QStringLiteral("Wait"));
    QVERIFY(QTest::qWaitFor([&] { return h.sentFrames().size() >= 7; }, 4000));
    // Six spaced reads have five pauses between them, and the run state follows the sixth at once,
    // so five pauses are the least time that seven frames can take.
    QVERIFY2(clock.elapsed() >= 5 * GbtChargingPage::kGunReadPauseMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(h.sentFrames(), (QStringList{"09A0FA0D,31000004,00000000", "09A0FA0D,31000008,00000000",
                                          "09A0FA0D,3100000C,00000000", "09A0FA0D,31000010,00000000",
                                          "09A0FA0D,31000020,00000000", "09A0FA0D,31000024,00000000",
                                          "09A0FA0D,01000028,00000000"}));
    // the window closed mid-sequence: nothing more goes out
    h.click("读枪头信息按钮");
    QVERIFY(waitFrames(h, 8));
    // Confirms that the second run is really in the middle before the window goes; otherwise the
    // closing check below would prove nothing.
    QVERIFY(w.gbtPage()->gunSequence().running());
    h.window.reset();
    QTest::qWait(3 * GbtChargingPage::kGunReadPauseMs);
    // Seven frames of the first run and the first read of the second. The wait before it is three
    // pauses long, enough for more reads to show up had the run survived the window.
    QCOMPARE(h.sentFrames().size(), 8);
}

// ---- captions -----------------------------------------------------------------------------------

void TestBmsParameters::captionsOfThesePages_data()
{
    // Taken from the page descriptions, not from the program's tables.
    QTest::addColumn<QString>("object");
    // The chinese and english columns hold the expected caption in each language. Rows where both
    // are equal check that a language change leaves the text alone, or that a label such as "Exit"
    // is the same in both.
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    // Each row is an object name, the Chinese caption and the English one. An entry must match the
    // window letter for letter, odd spellings included, as the texts are compared whole.
    const char* rows[][3] = {
        {"允许设定页", "允许设定", "AllowSet"},
        {"单体电压页", "单体电压", "CellVoltage"},
        {"温度页", "温度", "Temperature"},
        {"功率表页", "功率表", "PowerMeter"},
        {"发送进入设定模式的按钮", "发进入设定模式的指令", "Send the instruction to enter the setting mode"},
        {"退出设定模式按钮", "Exit", "Exit"},
        {"出厂标定按钮", "出厂标定", "出厂标定"},
        {"旧版本选择框", "旧版本", "旧版本"},
        {"是否启用参数保护标题标签", "是否启用参数保护", "Enable Parameter Protection"},
        {"读_是否启用参数保护_按钮", "读取", "Read"},
        {"保存_是否启用参数保护_按钮", "保存", "Save"},
        {"方式1分组框", "方式1", "Method 1"},
        {"方式2分组框", "方式2", "Method 2"},
        {"快捷设定分组框", "快捷设定", "Quick settings"},
        {"方法2提示",
         "BMS的主机，有一个允许设定的小按钮。当按钮在按下保持期间，可以改动部分参数设定。具体细节请阅读说明文档。",
         "BMS Master, there is a small button to allow Settings. When the button is held down, you can change some "
         "parameter Settings. Please read the documentation for details."},
        {"磷酸铁锂按钮", "一键磷酸铁锂3.2V", "Quick LiFePO4 3.2V"},
        {"钛酸锂按钮", "一键钛酸锂2.3V", "Quick LpTO 2.3V"},
        {"三元按钮", "一键三元3.6V", "Quick NCM 3.6V"},
        {"聚合物按钮", "一键聚合物3.8V", "Quick LIP 3.8V"},
        {"超级电容按钮", "一键超级电容2.2V", "Quick Supercapacitor 2.2V"},
        {"钠离子按钮", "一键钠离子3.1V", "Quick Sodium-ion 3.1V"},
        {"单体电芯极限保护分组框", "单体电芯极限保护设定", "Cell limit protection setting"},
        {"单体电芯运行参数设定分组框", "单体电芯运行参数设定", "Cell run parameter setting"},
        {"最高极限电压标记标签", "最高极限电压", "Maximum Limit Cell Voltage"},
        {"最低极限电压标记标签", "最低极限电压", "Minimum Limit Cell Voltage"},
        {"充电终止电压标记标签", "充电终止电压", "Stop charge voltage"},
        {"恢复充电电压标记标签", "恢复充电电压", "Restore charge voltage"},
        {"降电流充电电压标记标签", "降电流充电电压", "Decrease charge-current voltage"},
        {"降电流放电电压标记标签", "降电流放电电压", "Decrease discharge-current voltage"},
        {"恢复放电电压标记标签", "恢复放电电压", "Restore discharge voltage"},
        {"放电终止电压标记标签", "放电终止电压", "Stop discharge voltage"},
        {"均衡开启压差标记标签", "均衡开启压差", "Balance ON voltage diff"},
        {"开始均衡电压标记标签", "开始均衡电压", "Start Balance voltage"},
        {"读最高极限电压按钮", "读取", "Read"},
        {"保存开始均衡电压按钮", "保存", "Save"},
        {"充放电温度保护设定分组框", "充放电温度保护设定", "Charging and discharging temperature protection setting"},
        {"极限高温保护标记标签", "极限高温保护", "Max-highest temperature protection"},
        {"极限低温保护标记标签", "极限低温保护", "Min-lowest temperature protection"},
        {"充电高温保护标记标签", "充电高温保护", "Charge high temperature protection"},
        {"降电流充电高温值标记标签", "降电流充电高温值", "High temperature decrease charge-current"},
        {"降电流充电低温值标记标签", "降电流充电低温值", "Low temperature decrease charge-current"},
        {"充电低温保护标记标签", "充电低温保护", "Charge low temperature protection"},
        {"放电高温保护标记标签", "放电高温保护", "Discharge high temperature protection"},
        {"降电流放电高温值标记标签", "降电流放电高温值", "High temperature decrease discharge-current"},
        {"降电流放电低温值标记标签", "降电流放电低温值", "Low temperature decrease discharge-current"},
        {"放电低温保护标记标签", "放电低温保护", "Discharge low temperature protection"},
        {"温度恢复回差标记标签", "温度恢复回差", "Temperature recovery return-difference"},
        {"允许均衡温差标记标签", "允许均衡温差", "Allowable balance temperature-gap"},
        {"读允许均衡温差按钮", "读取", "Read"},
        {"保存极限高温保护按钮", "保存", "Save"},
        {"打开制冷和加热控制模块设定窗口按钮", "制冷和加热控制模块设定", "Cooling and Heating control module Settings"},
        {"电流检测标定分组框", "电流检测标定", "Current detection and calibration"},
        {"选择BMC型号标记", "选择BMC型号", "Select BMC model"},
        {"传感器输出值标记", "传感器输出值", "Sensor output value"},
        {"总电流检测标定方式1标记标签", "方式1：标定传感器", "Method 1: calibrate the sensor"},
        {"总电流检测标定方式2标记标签", "方式2：步进微调", "Method 2: step fine adjustment"},
        {"核对电流量程标记标签", "核对电流量程", "Check current range"},
        {"电流检测标定按钮", "标定", "Calibration"},
        {"总电流检测步进微调加大按钮", "加大", "Increase"},
        {"总电流检测步进微调减小按钮", "减小", "Decrease"},
        {"读总电流量程按钮", "读取", "Read"},
        {"电流传感器零位标记标签", "电流传感器零位", "Current sensor zero position"},
        {"读电流传感器零位按钮", "读取", "Read"},
        {"自动设置电流传感器零位按钮", "自动", "Auto"},
        {"手动设置电流传感器零位按钮", "手动", "Manual"},
        {"总电压检测标定分组框", "总电压检测标定", "Total voltage detection and calibration"},
        {"扩展电阻标记", "扩展电阻", "Res-extend"},
        {"总电压检测标定方式1标签", "方式1：设置分压电阻比例", "Method 1:Calibrate dividing V Res"},
        {"总电压检测标定方式2标签", "方式2：步进微调", "Method 2: step fine adjustment"},
        {"核对总电压量程标签", "核对总电压量程", "Check total voltage range"},
        {"总电压检测标定按钮", "标定", "Calibration"},
        {"总电压检测步进微调加大按钮", "加大", "Increase"},
        {"总电压检测步进微调减小按钮", "减小", "Decrease"},
        {"读总电压量程按钮", "读取", "Read"},
        {"修改内置分压电阻选择框", "更改内置电阻", "Change built-in Res"},
        {"整组设置页", "整组设置", "PackSet"},
        {"特性页", "特性", "Characteristic"},
        {"信号页", "信号", "Signal"},
        {"容量参数分组框", "容量", "Capacity"},
        {"充电能力参数分组框", "充电接受能力", "Charge accept ability"},
        {"放电能力参数分组框", "放电输出能力", "Discharge output ability"},
        {"额定Ah容量标记标签", "额定Ah容量", "Rated Ah capacity"},
        {"额定总电压标记标签", "额定总电压", "Rated Total voltage"},
        {"最高充电总电压标记标签", "最高充电总电压", "Maximum charge total voltage"},
        {"最大充电电流标记标签", "最大充电电流", "Maximum charge current"},
        {"最小充电电流标记标签", "最小充电电流", "Minimum charge current"},
        {"最低放电总电压标记标签", "最低放电总电压", "Minimum discharge total voltage"},
        {"最大放电电流标记标签", "最大放电电流", "Maximum discharge current"},
        {"最小放电电流标记标签", "最小放电电流", "Minimum discharge current"},
        {"读取额定容量按钮", "读取", "Read"},
        {"保存额定容量按钮", "保存", "Save"},
        {"读最低放电总电压按钮", "读取", "Read"},
        {"标定SOC标记标签", "标定电量百分比", "Calibration SOC percentage"},
        {"标定SOC按钮", "保存", "Save"},
        {"电池类型标记标签", "电池类型代码", "Battery type code"},
        {"读电池类型按钮", "读取", "Read"},
        {"保存电池类型按钮", "保存", "Save"},
        {"单信号控制充放电标题标签", "单信号控制充电和放电程序", "One-signal control charge-discharge procedures"},
        {"充放电唤醒设置分组框", "充放电唤醒设置", "Charge and discharge wakeup settings"},
        {"HVDC设置分组框", "HVDC相关", "About HVDC"},
        {"自动开启放电标记标签", "自动开启放电", "Automatic start discharge"},
        {"放电唤醒信号标记标签", "放电唤醒信号", "Wakeup signal for discharge"},
        {"是否打开蜂鸣器标记标签", "是否打开蜂鸣器", "Whether to turn-ON buzzer"},
        {"是否安装预充电模块标题标签", "是否安装预充电控制模块", "Whether to install pre-charge controller"},
        {"是否安装漏电检测模块标题标签", "是否安装漏电检测模块", "Whether to install Leakage detection module"},
        {"是否安装接触器烧结检测模块标题标签", "是否安装接触器烧结检测模块",
         "Whether to install Contactor sintering detection module"},
        {"读取单信号充放电设置按钮", "读取", "Read"},
        {"保存单信号充放电设置按钮", "保存", "Save"},
        {"如果不使用单信号控制充放电程序分组框", "如果不使用单信号控制充放电程序时",
         "If one-signal control charge-discharge procedure is not used"},
        {"蜂鸣器分组框", "蜂鸣器", "Buzzer"},
        {"读是否安装PCC按钮", "读取", "Read"},
        {"保存是否安装烧结检测模块按钮", "保存", "Save"},
        {"是否自动上高压标题标签", "是否自动上高压", "Auto DCHV Enable"},
        {"保存是否自动上高压按钮", "保存", "Save"},
        {"读是否自动上高压按钮", "读取", "Read"},
        {"BIC页", "BIC", "BIC"},
        {"所有BIC页", "所有BIC", "AllBIC"},
        {"每个BIC页", "每个BIC", "EachBIC"},
        {"方法1页", "方法1", "Method 1"},
        {"方法2页", "方法2", "Method 2"},
        {"BIC连接设定分组框", "BIC连接设定", "BIC Connection setting"},
        {"安装BIC数量标记标签", "安装BIC数量", "Quantity of installed BICs"},
        {"BIC检测周期标记标签", "BIC检测周期", "BIC test cycle"},
        {"读安装BIC数量按钮", "读取", "Read"},
        {"读BIC检测周期按钮", "读取", "Read"},
        {"保存安装BIC数量按钮", "保存", "Save"},
        {"保存BIC检测周期按钮", "保存", "Save"},
        {"热敏电阻类型设定分组框", "热敏电阻类型设定", "Thermistor type setting"},
        {"热敏电阻类型标记标签", "热敏电阻类型", "Thermistor type"},
        {"读热敏电阻类型按钮", "读取", "Read"},
        {"保存热敏电阻类型按钮", "保存", "Save"},
        {"BIC地址设定分组框", "地址", "Address"},
        {"BIC传感器通道设置分组框", "传感器通道", "Sensor channel"},
        {"BIC地址标记标签", "BIC地址", "BIC address"},
        {"读取BIC地址按钮", "读取", "Read"},
        {"保存BIC地址按钮", "保存", "Save"},
        {"读取BIC固件版本按钮", "读取", "Read"},
        {"BIC固件版本标记标签", "BIC固件版本", "BIC firmware version"},
        {"指定BIC地址选择框", "指定BIC地址", "Specified BIC address"},
        {"指定BIC地址标题标签", "地址：", "Address:"},
        {"安装单体数量标记标签", "安装的单体数量", "Quantity of installed cells"},
        {"温度传感器数量标记标签", "安装的温度传感器数量", "Quantity of installed temperature sensors"},
        {"读BIC单体数量按钮", "读取", "Read"},
        {"保存BIC单体数量按钮", "保存", "Save"},
        {"读BIC温感数量按钮", "读取", "Read"},
        {"保存BIC温感数量按钮", "保存", "Save"},
        {"读取BIC电压通道屏蔽设置按钮", "读取", "Read"},
        {"保存BIC电压通道屏蔽设置按钮", "保存", "Save"},
        {"读取BIC温感通道屏蔽设置按钮", "读取", "Read"},
        {"保存BIC温感通道屏蔽设置按钮", "保存", "Save"},
        {"电压通道标记标签", "电压通道", "Voltage channel"},
        {"温感通道标记标签", "温感通道", "Temperature channel"},
        {"BIC校准按钮", "BIC校准", "BIC校准"},
        {"P6信息按钮", "P6 Info", "P6 Info"},
        // the other pages of the window
        {"运行监视页", "运行监视", "RunMonitoring"},
        {"附加信息页", "附加信息", "AppendInfo"},
        {"控制页", "控制", "Control"},
        {"数据查询页", "数据查询", "DataQuery"},
        {"参数标定页", "参数标定", "ParameterCalibration"},
        {"数据记录页", "数据记录", "DataRecord"},
        {"GB/T充电页", "GB/T充电", "GB/T_Charge"},
        {"预计电量标记标签", "电量", "Battery Level"},
        {"电流标记标签", "电流", "Current"},
        {"总电压标记标签", "总电压", "Total Voltage"},
        {"功率标记标签", "功率", "Power"},
        {"最高单体电压标记标签", "最高单体电压", "Max Voltage Cell"},
        {"最低单体电压标记标签", "最低单体电压", "Min Voltage Cell"},
        {"最高单体温度标记标签", "最高单体温度", "Max Temperature Cell"},
        {"最低单体温度标记标签", "最低单体温度", "Min Temperature Cell"},
        {"充电控制标记标签", "充电接受能力", "Charge accept ability"},
        {"放电控制标记标签", "放电输出能力", "Discharge output ability"},
        {"管理器主机温度标记标签", "管理器主机温度", "BMC Temperature"},
        {"最高BIC温度标记标签", "最高BIC电路板温度", "Max BIC PCB Temperature"},
        {"最低BIC温度标记标签", "最低BIC电路板温度", "Min BIC PCB temperature"},
        {"低压供电12V值标记标签", "12V供电电源", "BMS 12V voltage"},
        {"主接触器标记框", "主接触器", "Main Relay"},
        {"系统安装BIC数量标记标签1", "系统安装了", "System have"},
        {"系统安装BIC数量标记标签2", "个BIC", "BICs"},
        {"实时BIC编号标记标签1", "当前第", "Now No."},
        {"实时BIC编号标记标签2", "号BIC,电路板温度", "BIC,PCB TEMP is"},
        {"计划读取BIC编号标记标签1", "计划读取第", "Plan to read No."},
        {"计划读取BIC编号标记标签2", "号BIC单体信息", "BIC cell Info"},
        {"读取单体信息选择框", "读取单体信息", "Read Cell Info"},
        {"单体序号标记标签", "单体", "Cell"},
        {"单体电压标记标签", "电压", "Voltage"},
        {"平衡状态标记标签", "平衡", "Balance"},
        {"温度传感器标记标签", "传感器", "Sensor"},
        {"温度值标记标签", "温度", "TEMP"},
        {"最高单体电压位置标题标签", "最高单体电压位置", "Max voltage cell location"},
        {"最低单体电压位置标题标签", "最低单体电压位置", "Min voltage cell location"},
        {"最高温度点位置标题标签", "最高温度点位置", "Max temperature location"},
        {"最低温度点位置标题标签", "最低温度点位置", "Min temperature location"},
        {"最高温度的BIC电路板标题标签", "最高温度的BIC电路板", "Max temperature BIC"},
        {"最低温度的BIC电路板标题标签", "最低温度的BIC电路板", "Min temperature BIC"},
        {"BMC固件版本标题", "BMC固件版本", "BMC firmware version"},
        {"读BMC主机版本按钮", "读取", "Read"},
        {"剩余电量标记标签", "剩余电量", "Remaining kWh"},
        {"读剩余KWH按钮", "读取", "Read"},
        {"高压上电控制分组框", "直流高压控制", "HVDC Control"},
        {"本次运行时间标题", "本次运行时间（秒）", "This time running sec"},
        {"BMS累计运行时间标题", "BMS累计运行时间（秒）", "Cumulative running sec"},
        {"运行时间小计1标题", "运行时间小计1（秒）", "Subtotal 1 running sec"},
        {"运行时间小计2标题", "运行时间小计2（秒）", "Subtotal 2 running sec"},
        {"总累计充电电量标题", "总累计充电电量（kWh）", "Cumulative charge kWh"},
        {"充电电量小计1标题", "充电电量小计1（kWh）", "Subtotal 1 charge kWh"},
        {"充电电量小计2标题", "充电电量小计2（kWh）", "Subtotal 2 charge kWh"},
        {"总累计放电电量标题", "总累计放电电量（kWh）", "Cumulative discharge kWh"},
        {"放电电量小计1标题", "放电电量小计1（kWh）", "Subtotal 1 discharge kWh"},
        {"放电电量小计2标题", "放电电量小计2（kWh）", "Subtotal 2 discharge kWh"},
        {"读本次运行时间按钮", "读取", "Read"},
        {"读放电电量小计2按钮", "读取", "Read"},
        {"清时间小计1按钮", "清零", "Zero"},
        {"清放电电量小计2按钮", "清零", "Zero"},
        // left out of the tables: the same in both languages
        {"国标充电设置页面标题标签", "需配套安装代号为R4417的控制模块。该模块可兼容《GB/T 27930-2015》标准中的通信协议部分。",
         "Need add-install CCM-R4417 moudle.this module compatibility China electric vehicle charge standard GB/T 27930-2015"},
        {"充电插座电流限制值标记标签", "充电插座电流限制值", "充电插座电流限制值"},
        {"保存充电插座电流限制值按钮", "保存", "保存"},
        {"读充电机12V供电电压按钮", "读取", "读取"},
        {"保存调节充电电流按钮", "调节", "调节"},
        {"直流充电口电流检测标定按钮", "标定", "标定"},
        {"直流充电口电流检测值单位标签", "A", "A"},
        {"启动按钮", "启动", "启动"},
        {"直流页", "直流", "直流"},
        {"基础设置页", "基础设置", "基础设置"},
        {"交流页", "交流", "交流"},
        {"BIC断线故障压差标记标签", "BIC断线故障压差", "BIC断线故障压差"},
        {"BIC断线预警压差标记标签", "BIC断线预警压差", "BIC断线预警压差"},
    };
    // The object name doubles as the row's tag, so a failing row points straight at its widget.
    // The strings are UTF-8 in the source and have to be converted explicitly.
    for (const auto& r : rows)
        QTest::newRow(r[0]) << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1]) << QString::fromUtf8(r[2]);
}

// Starts in English, switches to Chinese and back, and compares the caption after each step. The
// way back matters: a caption set once at construction, or changed in one direction only, would
// pass the first checks.
void TestBmsParameters::captionsOfThesePages()
{
    QFETCH(QString, object);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    BmsHarness h(UiLanguage::English);
    BmsDebugWindow& w = h.openStill();
    // Finds the widget again at each call and reads its caption by kind. It never returns an empty
    // text for a missing widget but a marker in angle brackets, so the failure message tells a
    // missing control from a wrong caption.
    const auto caption = [&]() -> QString {
        QWidget* c = w.findChild<QWidget*>(object);
        if (!c)
            return QStringLiteral("<missing>");
        if (auto* l = qobject_cast<QLabel*>(c))
            return l->text();
        // QAbstractButton covers push buttons, check boxes and radio buttons alike, as each of
        // them has its caption in text.
        if (auto* b = qobject_cast<QAbstractButton*>(c))
            return b->text();
        if (auto* g = qobject_cast<QGroupBox*>(c))
            return g->title();
        // a tab page: its tab's text
        for (QTabWidget* t : w.findChildren<QTabWidget*>())
            if (const int i = t->indexOf(c); i >= 0)
                return t->tabText(i);
        // Reached when the widget is neither a label, a button nor a group box and no tab widget
        // holds it as a page.
        return QStringLiteral("<no caption>");
    };
    QCOMPARE(caption(), english);
    w.applyLanguage(UiLanguage::Chinese);
    QCOMPARE(caption(), chinese);
    w.applyLanguage(UiLanguage::English);
    QCOMPARE(caption(), english);
    // The title is read while the window is in English and once more after the last switch, so
    // both of its texts are covered in each row.
    QCOMPARE(w.windowTitle(), QStringLiteral("BMS Debug"));
    w.applyLanguage(UiLanguage::Chinese);
    QCOMPARE(w.windowTitle(), QStringLiteral("BMS调试"));
}

// Supplies main with an application object, which the widgets need, and runs the test slots. The
// class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// file has to be included after it, or its meta-object code would be missing at link time.
QTEST_MAIN(TestBmsParameters)
#include "tst_bmsparameters.moc"

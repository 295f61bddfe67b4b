// The factory tools of the BMS window: factory parameter calibration (identity, counters, the
// presets that fill the BMS window and the pre-calibrations that press its Save buttons) and
// BIC calibration, against a loopback gateway.
#include "biccalibrationwindow.h"
#include "bmsharness.h"
#include "codec.h"
#include "factorycalibrationwindow.h"

#include <QComboBox>
#include <QPointer>

using namespace bms;
using namespace bms::test;

namespace {
bool waitFrames(BmsHarness& h, qsizetype n)
{
    return QTest::qWaitFor([&] { return h.sentFrames().size() >= n; }, 3000);
}
} // namespace

class TestBmsFactory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bicCalibrationWindow();
    void factoryCalibrationRows();
    void factoryCalibrationSequences();
    void factoryPreCalibrationStopsWithTheWindow();
};

// ---- BIC calibration ----------------------------------------------------------------------------

void TestBmsFactory::bicCalibrationWindow()
{
    BmsHarness h(UiLanguage::English, true);
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    QVERIFY(!h.find<QPushButton>("BIC校准按钮")->isHidden());
    // the BMS window shows BIC 3
    h.countAndRead(4);
    h.click("下一个BIC按钮");
    h.click("下一个BIC按钮");
    h.decode(can("09A11103", "10080000", "19008000"));
    QCOMPARE(h.text("实时BIC编号值标签"), QStringLiteral("3"));
    h.click("BIC校准按钮");
    auto* cal = dynamic_cast<BicCalibrationWindow*>(h.router.decoder(WindowKind::BicCalibration));
    QVERIFY(cal && cal->isVisible());
    QCOMPARE(cal->windowTitle(), QStringLiteral("BIC校准"));
    cal->timer().stop();
    cal->tick();
    const auto child = [&](const char* name) { return cal->findChild<QWidget*>(QString::fromUtf8(name)); };
    const auto text = [&](const char* name) { return static_cast<QLabel*>(child(name))->text(); };
    const auto edit = [&](const char* name) { return static_cast<QLineEdit*>(child(name)); };
    const auto press = [&](const char* name) { static_cast<QAbstractButton*>(child(name))->click(); };
    QCOMPARE(text("当前BIC编号值标签"), QStringLiteral("3"));
    QCOMPARE(text("计划读取BIC编号值标签"), QStringLiteral("3"));

    press("读REF按钮");
    edit("REF设定编辑框")->setText(QStringLiteral("2500"));
    press("保存REF按钮");
    edit("单体号设定编辑框")->setText(QStringLiteral("1"));
    edit("电压值设定编辑框")->setText(QStringLiteral("3301"));
    press("校准按钮");
    QVERIFY(waitFrames(h, 3));
    const QStringList sent = h.sentFrames().filter(QStringLiteral("09A02"));
    QCOMPARE(sent, (QStringList{"09A02C03,FFFFFFFF,FFFFFFFF", "09A02E03,0009C4FF,FFFFFFFF", "09A02E03,010CE500,FFFFFFFF"}));
    // refused: REF outside 2400..2600, a cell outside 1..16, a voltage above 65535
    const int errors = h.errors->count();
    for (const auto& [box, value] : {std::pair{"REF设定编辑框", "2399"}, std::pair{"REF设定编辑框", "2601"}}) {
        edit(box)->setText(QString::fromLatin1(value));
        press("保存REF按钮");
    }
    for (const auto& [cell, mv] : {std::pair{"0", "3300"}, std::pair{"17", "3300"}, std::pair{"300", "3300"},
                                   std::pair{"1", "70000"}, std::pair{"1", "0"}}) {
        edit("单体号设定编辑框")->setText(QString::fromLatin1(cell));
        edit("电压值设定编辑框")->setText(QString::fromLatin1(mv));
        press("校准按钮");
    }
    QCOMPARE(h.errors->count(), errors + 7);
    QCOMPARE(h.settleFrames().filter(QStringLiteral("09A02")).size(), 3);

    // "+", "-" and "复制" keep REF in its band
    edit("REF设定编辑框")->clear();
    press("+按钮");
    QCOMPARE(edit("REF设定编辑框")->text(), QStringLiteral("2496"));
    edit("REF设定编辑框")->setText(QStringLiteral("2500"));
    press("-按钮");
    QCOMPARE(edit("REF设定编辑框")->text(), QStringLiteral("2499"));
    press("复制按钮");   // the display reads "Wait"
    QCOMPARE(edit("REF设定编辑框")->text(), QStringLiteral("2495"));

    // answers: only BIC 3's count
    cal->decode(can("09A12D02", "0A280000", "FFFFFFFF"));
    QCOMPARE(text("REF值标签"), QStringLiteral("Wait"));
    cal->decode(can("09A12D03", "09C40000", "FFFFFFFF"));
    QCOMPARE(text("REF值标签"), QStringLiteral("2500"));
    press("复制按钮");
    QCOMPARE(edit("REF设定编辑框")->text(), QStringLiteral("2500"));
    cal->decode(can("09A12F03", "55FFFFFF", "FFFFFFFF"));
    QCOMPARE(text("REF值标签"), QStringLiteral("2500"));
    cal->decode(can("09A12F03", "AAFFFFFF", "FFFFFFFF"));
    QCOMPARE(text("REF值标签"), QStringLiteral("Done"));
    // through the BMS window's decoder (the router's second level)
    h.router.route(can("09A12D03", "09C30000", "FFFFFFFF"));
    QCOMPARE(text("REF值标签"), QStringLiteral("2499"));

    // "<" acts as the BMS window's, and the cell page comes forward
    press("上一个BIC按钮");
    QCOMPARE(w.state().selectedBic, 2);
    w.tabs()->setCurrentIndex(4);
    press("切换至BIC单体查看页面按钮");
    QCOMPARE(w.tabs()->currentIndex(), 0);

    // the BMS window goes: the tick touches nothing, the window follows it
    QPointer<BicCalibrationWindow> gone = cal;
    h.window.reset();
    cal->tick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!gone);
}

// ---- factory calibration ------------------------------------------------------------------------

void TestBmsFactory::factoryCalibrationRows()
{
    BmsHarness h(UiLanguage::Chinese, true);
    QVERIFY(h.connectLink());
    h.openStill();
    h.click("出厂标定按钮");
    auto* f = dynamic_cast<FactoryCalibrationWindow*>(h.router.decoder(WindowKind::FactoryCalibration));
    QVERIFY(f && f->isVisible());
    QCOMPARE(f->windowTitle(), QStringLiteral("出厂参数标定"));
    const auto edit = [&](const QString& name) { return f->findChild<QLineEdit*>(name); };
    const auto text = [&](const char* name) { return f->findChild<QLabel*>(QString::fromUtf8(name))->text(); };
    const auto press = [&](const char* name) { f->findChild<QPushButton*>(QString::fromUtf8(name))->click(); };
    const auto number = [&](const char* a, const char* b, const char* c) {
        edit(QStringLiteral("BMC编号1设定编辑框"))->setText(QString::fromLatin1(a));
        edit(QStringLiteral("BMC编号2设定编辑框"))->setText(QString::fromLatin1(b));
        edit(QStringLiteral("BMC编号3设定编辑框"))->setText(QString::fromLatin1(c));
    };
    // the coordinate code comes from the settings and is never shown
    QCOMPARE(edit(QStringLiteral("密保卡坐标加密密码1设定编辑框"))->echoMode(), QLineEdit::Password);
    QCOMPARE(edit(QStringLiteral("密保卡坐标加密密码1设定编辑框"))->text(), h.context.settings().coordinateCode1);

    number("12", "345", "678");
    press("标定BMC编号按钮");
    QCOMPARE(text("BMC编号值标签"), QStringLiteral("Error"));
    number("1a3", "345", "678");
    press("标定BMC编号按钮");
    edit(QStringLiteral("累计工作时间设定编辑框"))->setText(QStringLiteral("4294967296"));
    press("标定累计工作时间按钮");
    QCOMPARE(text("累计工作时间值标签"), QStringLiteral("Error"));
    edit(QStringLiteral("累计充电电量小数设定编辑框"))->setText(QStringLiteral("-1"));
    press("标定累计充电电量按钮");
    QCOMPARE(text("累计充电电量值标签"), QStringLiteral("Error"));
    edit(QStringLiteral("密保卡坐标加密密码2设定编辑框"))->setText(QStringLiteral("256"));
    press("标定密保卡坐标加密密码按钮");
    QCOMPARE(text("密保卡坐标加密密码值标签"), QStringLiteral("Error"));
    QCOMPARE(h.errors->count(), 5);
    QCOMPARE(h.settleFrames(), QStringList{});

    number("100", "200", "300");
    press("标定BMC编号按钮");
    QCOMPARE(text("BMC编号值标签"), QStringLiteral("Wait"));
    press("读BMC编号按钮");
    edit(QStringLiteral("累计工作时间设定编辑框"))->setText(QStringLiteral("3600"));
    press("标定累计工作时间按钮");
    edit(QStringLiteral("累计充电电量整数设定编辑框"))->setText(QStringLiteral("12"));
    edit(QStringLiteral("累计充电电量小数设定编辑框"))->setText(QStringLiteral("0.5"));
    press("标定累计充电电量按钮");
    press("标定累计放电电量按钮");
    edit(QStringLiteral("密保卡坐标加密密码1设定编辑框"))->setText(QStringLiteral("17"));
    edit(QStringLiteral("密保卡坐标加密密码2设定编辑框"))->setText(QStringLiteral("42"));
    press("标定密保卡坐标加密密码按钮");
    press("进入工厂模式按钮");
    QVERIFY(waitFrames(h, 7));
    QCOMPARE(h.sentFrames(), (QStringList{"09A0000F,B7000000,05F8EF6C", "09A0000F,37000000,00000000",
                                          "09A03002,00000E10,FFFFFFFF", "09A03004,0000000C,3F000000",
                                          "09A03006,00000000,00000000", "09A0000F,B7000008,01112A00",
                                          "09A00000,46414354,4F525931"}));
    // answers, through the BMS window's decoder
    h.router.route(can("09A1000F", "37000000", "05F5E100"));
    QCOMPARE(text("BMC编号值标签"), QStringLiteral("100000000"));
    h.router.route(can("09A1000F", "B7000000", "05F8EF6C"));
    QCOMPARE(text("BMC编号值标签"), QStringLiteral("Done"));
    h.router.route(can("09A13003", "AAFFFFFF", "FFFFFFFF"));
    QCOMPARE(text("累计工作时间值标签"), QStringLiteral("Done"));
    h.router.route(can("09A13005", "55FFFFFF", "FFFFFFFF"));
    QCOMPARE(text("累计充电电量值标签"), QStringLiteral("Wait"));
    h.router.route(can("09A13007", "AAFFFFFF", "FFFFFFFF"));
    QCOMPARE(text("累计放电电量值标签"), QStringLiteral("Done"));
    h.router.route(can("09A1000F", "B7000008", "01112A00"));
    QCOMPARE(text("密保卡坐标加密密码值标签"), QStringLiteral("Done"));

    // the delay is clamped before a sequence; pre-calibration needs its preset
    edit(QStringLiteral("操作间隔延时设定编辑框"))->setText(QStringLiteral("50"));
    QCOMPARE(f->operationDelay(), 200);
    QCOMPARE(edit(QStringLiteral("操作间隔延时设定编辑框"))->text(), QStringLiteral("200"));
    edit(QStringLiteral("操作间隔延时设定编辑框"))->setText(QStringLiteral("9000"));
    QCOMPARE(f->operationDelay(), 3000);
    press("预标定BMC模块按钮");
    press("预标定CCM模块按钮");
    QCOMPARE(h.messages, (QStringList{"请先预置BMC参数组", "请先预置CCM参数组"}));
}

void TestBmsFactory::factoryCalibrationSequences()
{
    BmsHarness h(UiLanguage::Chinese, true);
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    FactoryCalibrationWindow* f = w.openFactoryCalibrationWindow();
    f->findChild<QLineEdit*>(QStringLiteral("操作间隔延时设定编辑框"))->setText(QStringLiteral("200"));
    const auto press = [&](const char* name) { f->findChild<QPushButton*>(QString::fromUtf8(name))->click(); };
    const auto status = [&](const char* name) { return f->findChild<QLabel*>(QString::fromUtf8(name))->text(); };

    // one key: every step in order, 200 ms before each
    press("一键内部参数标定按钮");
    QVERIFY(f->sequence().running());
    press("预置BMC参数组1按钮");   // one sequence at a time
    QCOMPARE(status("预置BMC参数组1状态标签"), QStringLiteral("*"));
    QVERIFY(QTest::qWaitFor([&] { return !f->sequence().running(); }, 5000));
    QVERIFY(waitFrames(h, 7));
    QCOMPARE(h.sentFrames().size(), 7);
    QCOMPARE(h.sentFrames().first(), QStringLiteral("09A00000,46414354,4F525931"));
    QCOMPARE(h.sentFrames().last(), QStringLiteral("09A0000F,37000000,00000000"));

    // the BMC preset fills the BMS window's fields tab by tab and sends nothing
    press("预置BMC参数组1按钮");
    QCOMPARE(status("预置BMC参数组1状态标签"), QStringLiteral("Wait"));
    QVERIFY(QTest::qWaitFor([&] { return status("预置BMC参数组1状态标签") == u"OK"; }, 10000));
    QVERIFY(f->sequence().running());   // the protection row of tab 0 comes after the OK
    QVERIFY(QTest::qWaitFor([&] { return !f->sequence().running(); }, 5000));
    QCOMPARE(h.find<QComboBox>("是否启用参数保护_选择框")->currentIndex(), 1);
    QCOMPARE(h.find<QLineEdit>("修改额定容量编辑框")->text(), QStringLiteral("135"));
    QCOMPARE(h.find<QLineEdit>("极限低温保护设定编辑框")->text(), QStringLiteral("-10"));
    QCOMPARE(h.find<QComboBox>("电池类型选择组合框")->currentIndex(), 2);
    QCOMPARE(h.find<QLineEdit>("电流传感器参数输入编辑框")->text(), QStringLiteral("0.2666666"));
    QCOMPARE(w.tabs()->currentIndex(), 4);
    QCOMPARE(w.findChild<QTabWidget*>(QStringLiteral("参数标定选择夹"))->currentIndex(), 0);
    QCOMPARE(h.sentFrames().size(), 7);

    // the CCM preset and its pre-calibration: the page's own Save buttons, in order
    press("预置CCM参数组1按钮");
    QVERIFY(QTest::qWaitFor([&] { return status("预置CCM参数组1状态标签") == u"OK"; }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return !f->sequence().running(); }, 5000));
    QCOMPARE(h.find<QLineEdit>("充电插座电流限制值设定编辑框")->text(), QStringLiteral("6.5"));
    press("预标定CCM模块按钮");
    QVERIFY(QTest::qWaitFor([&] { return !f->sequence().running(); }, 8000));
    QVERIFY(waitFrames(h, 15));
    QCOMPARE(h.sentFrames().mid(7), (QStringList{"09A0FA12,0001FFFF,FFFFFFFF", "09A0FA12,0164FFFF,FFFFFFFF",
                                                 "09A0FA12,023CFFFF,FFFFFFFF", "09A0FA12,0332FFFF,FFFFFFFF",
                                                 "09A0FA12,0402FFFF,FFFFFFFF", "09A0FA16,00FFFFFF,40D00000",
                                                 "09A0FA1A,00FFFFFF," + floatToHex8(numberToText(float(0.6666666 * 40 / 32767))),
                                                 "09A0FA1E,00FFFFFF,FFFFFFFF"}));

    // a control the preset names that is not there fails its step visibly; the run goes on
    delete h.find<QLineEdit>("修改额定容量编辑框");
    const int errors = h.errors->count();
    press("预置BMC参数组1按钮");
    QVERIFY(QTest::qWaitFor([&] { return !f->sequence().running(); }, 15000));
    QCOMPARE(status("预置BMC参数组1状态标签"), QStringLiteral("Error: 修改额定容量编辑框"));
    QCOMPARE(h.errors->count(), errors + 1);
    QCOMPARE(h.find<QLineEdit>("修改额定总电压编辑框")->text(), QStringLiteral("320"));
    press("预置BMC参数组1按钮");   // and the OK that pre-calibration needs is not given
    QVERIFY(QTest::qWaitFor([&] { return !f->sequence().running(); }, 15000));
    QVERIFY(status("预置BMC参数组1状态标签") != u"OK");
    h.messages.clear();
    press("预标定BMC模块按钮");
    QCOMPARE(h.messages, QStringList{"请先预置BMC参数组"});
}

void TestBmsFactory::factoryPreCalibrationStopsWithTheWindow()
{
    BmsHarness h(UiLanguage::Chinese, true);
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    FactoryCalibrationWindow* f = w.openFactoryCalibrationWindow();
    f->findChild<QLineEdit*>(QStringLiteral("操作间隔延时设定编辑框"))->setText(QStringLiteral("200"));
    const auto press = [&](const char* name) { f->findChild<QPushButton*>(QString::fromUtf8(name))->click(); };
    press("预置BMC参数组1按钮");
    QVERIFY(QTest::qWaitFor([&] { return !f->sequence().running(); }, 15000));
    // the BMC pre-calibration, stopped by closing the window: nothing more goes out
    press("预标定BMC模块按钮");
    QVERIFY(QTest::qWaitFor([&] { return h.sentFrames().size() >= 8; }, 5000));
    f->close();
    const qsizetype sent = h.sentFrames().size();
    QTest::qWait(600);
    QCOMPARE(h.sentFrames().size(), sent);
}

QTEST_MAIN(TestBmsFactory)
#include "tst_bmsfactory.moc"

// The factory tools of the BMS window: factory parameter calibration (identity, counters, the
// presets that fill the BMS window and the pre-calibrations that press its Save buttons, what
// closing either window does to them) and BIC calibration, against a loopback gateway.
#include "biccalibrationwindow.h"
#include "bmcprecalibration.h"
#include "bmsharness.h"
#include "coolingheatingwindow.h"
#include "gbtchargingpage.h"
#include "insulationwindow.h"
#include "windowfit.h"
#include "codec.h"
#include "factorycalibrationwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QScopeGuard>

#include <functional>

using namespace bms;
using namespace bms::test;

namespace {
bool waitFrames(BmsHarness& h, qsizetype n)
{
    return QTest::qWaitFor([&] { return h.sentFrames().size() >= n; }, 3000);
}

QPushButton* button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QString::fromUtf8(name)); }
QString labelText(QWidget* w, const char* name)
{
    auto* l = w->findChild<QLabel*>(QString::fromUtf8(name));
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QString::fromUtf8(name));
}

// A BMS window in factory mode with its factory window, the BMC preset made.
FactoryCalibrationWindow* withBmcPreset(BmsHarness& h)
{
    FactoryCalibrationWindow* f = h.window->openFactoryCalibrationWindow();
    button(f, "预置BMC参数组1按钮")->click();
    if (!walk(f) || labelText(f, "预置BMC参数组1状态标签") != u"OK")
        return nullptr;
    return f;
}
} // namespace

class TestBmsFactory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bicCalibrationWindow();
    void factoryCalibrationRows();
    void factoryCalibrationSequences();
    void bmcPreCalibrationFrames_data();
    void bmcPreCalibrationFrames();
    void closingAWindowAsksBeforeStoppingAPreCalibration_data();
    void closingAWindowAsksBeforeStoppingAPreCalibration();
    void closingStopsReadsAndOneKeyWithoutAsking();
    void childWindowsOpenAtTheirSizes_data();
    void childWindowsOpenAtTheirSizes();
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
    // the coordinate code comes from the settings, masked until "显示" is ticked
    for (const char* box : {"密保卡坐标加密密码1设定编辑框", "密保卡坐标加密密码2设定编辑框"})
        QCOMPARE(edit(QString::fromUtf8(box))->echoMode(), QLineEdit::Password);
    QCOMPARE(edit(QStringLiteral("密保卡坐标加密密码1设定编辑框"))->text(), h.context.settings().coordinateCode1);
    auto* show = f->findChild<QCheckBox*>(QStringLiteral("显示密保卡坐标加密密码选择框"));
    QVERIFY(show && !show->isChecked());
    show->click();
    for (const char* box : {"密保卡坐标加密密码1设定编辑框", "密保卡坐标加密密码2设定编辑框"})
        QCOMPARE(edit(QString::fromUtf8(box))->echoMode(), QLineEdit::Normal);
    show->click();
    QCOMPARE(edit(QStringLiteral("密保卡坐标加密密码2设定编辑框"))->echoMode(), QLineEdit::Password);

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
    QCOMPARE(status("一键内部参数标定状态标签"), QStringLiteral("Wait"));
    // one sequence at a time: a second click says so on its own row
    press("预置BMC参数组1按钮");
    QCOMPARE(status("预置BMC参数组1状态标签"), QStringLiteral("Busy: 一键内部参数标定"));
    press("预标定CCM模块按钮");
    QCOMPARE(status("预标定CCM模块状态标签"), QStringLiteral("Busy: 一键内部参数标定"));
    press("一键内部参数标定按钮");
    QCOMPARE(status("一键内部参数标定状态标签"), QStringLiteral("Busy: 一键内部参数标定"));
    QVERIFY(h.messages.isEmpty());   // not the missing-preset box: it is busy, nothing else
    QVERIFY(QTest::qWaitFor([&] { return !f->sequence().running(); }, 5000));
    QCOMPARE(status("一键内部参数标定状态标签"), QStringLiteral("Done"));
    QVERIFY(waitFrames(h, 7));
    QCOMPARE(h.sentFrames().size(), 7);
    QCOMPARE(h.sentFrames().first(), QStringLiteral("09A00000,46414354,4F525931"));
    QCOMPARE(h.sentFrames().last(), QStringLiteral("09A0000F,37000000,00000000"));

    // the BMC preset fills the BMS window's fields tab by tab and sends nothing
    press("预置BMC参数组1按钮");
    QCOMPARE(status("预置BMC参数组1状态标签"), QStringLiteral("Wait"));
    QVERIFY(walk(f, [&] { return status("预置BMC参数组1状态标签") == u"OK"; }));
    QVERIFY(f->sequence().running());   // the protection row of tab 0 comes after the OK
    QVERIFY(walk(f));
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
    QVERIFY(walk(f));
    QCOMPARE(status("预置CCM参数组1状态标签"), QStringLiteral("OK"));
    QCOMPARE(h.find<QLineEdit>("充电插座电流限制值设定编辑框")->text(), QStringLiteral("6.5"));
    press("预标定CCM模块按钮");
    QCOMPARE(status("预标定CCM模块状态标签"), QStringLiteral("Wait"));
    QVERIFY(QTest::qWaitFor([&] { return status("预标定CCM模块状态标签") == u"1/8"; }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return !f->sequence().running(); }, 8000));
    QCOMPARE(status("预标定CCM模块状态标签"), QStringLiteral("Done"));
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
    QVERIFY(walk(f));
    QCOMPARE(status("预置BMC参数组1状态标签"), QStringLiteral("Error: 修改额定容量编辑框"));
    QCOMPARE(h.errors->count(), errors + 1);
    QCOMPARE(h.find<QLineEdit>("修改额定总电压编辑框")->text(), QStringLiteral("320"));
    press("预置BMC参数组1按钮");   // and the OK that pre-calibration needs is not given
    QVERIFY(walk(f));
    QVERIFY(status("预置BMC参数组1状态标签") != u"OK");
    h.messages.clear();
    press("预标定BMC模块按钮");
    QCOMPARE(h.messages, QStringList{"请先预置BMC参数组"});
}

// The 45 presses of "预标定BMC模块" after "预置BMC参数组1", each with the frame it sends.
void TestBmsFactory::bmcPreCalibrationFrames_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("frame");
    int step = 0;
    for (const PreCalibrationStep& s : kBmcPreCalibration) {
        QTest::newRow(s.button) << step << QString::fromUtf8(s.frame);
        ++step;
    }
}

void TestBmsFactory::bmcPreCalibrationFrames()
{
    // One run for every row, its pauses walked through.
    static const QStringList sent = [] {
        BmsHarness h(UiLanguage::Chinese, true);
        if (!h.connectLink())
            return QStringList{QStringLiteral("<no link>")};
        h.openStill();
        FactoryCalibrationWindow* f = withBmcPreset(h);
        if (!f)
            return QStringList{QStringLiteral("<no preset>")};
        button(f, "预标定BMC模块按钮")->click();
        if (!walk(f))
            return QStringList{QStringLiteral("<stuck>")};
        // frames missing after the wait show in the frames compared
        (void)QTest::qWaitFor([&] { return h.sentFrames().size() >= qsizetype(std::size(kBmcPreCalibration)); }, 3000);
        QStringList frames = h.settleFrames();
        if (labelText(f, "预标定BMC模块状态标签") != u"Done" || h.errors->count() != 0)
            frames << QStringLiteral("<status %1, %2 errors>").arg(labelText(f, "预标定BMC模块状态标签")).arg(h.errors->count());
        return frames;
    }();
    QFETCH(int, step);
    QFETCH(QString, frame);
    QCOMPARE(sent.size(), qsizetype(std::size(kBmcPreCalibration)));
    QCOMPARE(sent.at(step), frame);
}

void TestBmsFactory::closingAWindowAsksBeforeStoppingAPreCalibration_data()
{
    QTest::addColumn<bool>("closeBms");   // the BMS window is closed, otherwise the factory window
    QTest::addColumn<bool>("stop");       // the answer to the question
    QTest::newRow("factory window, go on") << false << false;
    QTest::newRow("factory window, stop") << false << true;
    QTest::newRow("BMS window, go on") << true << false;
    QTest::newRow("BMS window, stop") << true << true;
}

// The pre-calibration presses the BMS window's buttons, so it cannot outlive that window:
// closing either one asks first, at the step it is at; "no" keeps both open and the run
// going, "yes" stops it there and the window that stays says how far it got.
void TestBmsFactory::closingAWindowAsksBeforeStoppingAPreCalibration()
{
    QFETCH(bool, closeBms);
    QFETCH(bool, stop);
    BmsHarness h(UiLanguage::Chinese, true);
    QVERIFY(h.connectLink());
    h.openStill().show();
    QPointer<FactoryCalibrationWindow> f = withBmcPreset(h);
    QVERIFY(f);
    const auto closeAtEnd = qScopeGuard([&] {
        h.context.setModalBoxesSuppressed(true, true);
        if (f)
            f->close();
    });
    button(f, "预标定BMC模块按钮")->click();
    QVERIFY(walk(f, [&] { return f->bmsStepProgress().first == 17; }));
    QCOMPARE(f->bmsStepProgress(), (std::pair{17, 45}));
    QVERIFY(waitFrames(h, 17));

    h.context.setModalBoxesSuppressed(true, stop);
    QPointer<BmsDebugWindow> bms = h.window.release();   // a closed window deletes itself
    QWidget* closing = closeBms ? static_cast<QWidget*>(bms.data()) : f.data();
    closing->close();
    QCOMPARE(h.messages.value(0), QStringLiteral("预标定BMC模块 正在运行：在第 17 步（共 45 步）后停止？"));
    if (!stop) {
        QVERIFY(closing->isVisible());
        h.window.reset(bms.data());
        QCOMPARE(f->bmsStepProgress(), (std::pair{17, 45}));   // held while the question was up, going on now
        QVERIFY(walk(f));
        QVERIFY(waitFrames(h, 45));
        QCOMPARE(labelText(f, "预标定BMC模块状态标签"), QStringLiteral("Done"));
        QCOMPARE(h.messages.size(), 1);
        return;
    }
    QTRY_VERIFY(closeBms ? !bms : !f);
    QCOMPARE(h.settleFrames(300).size(), 17);   // nothing after the step it was at
    if (!closeBms) {
        // the BMS window stays and says it
        QVERIFY(bms && bms->isVisible());
        QCOMPARE(h.messages.value(1), QStringLiteral("预标定BMC模块：已在第 17 步（共 45 步）后停止"));
        h.window.reset(bms.data());
        return;
    }
    // the factory window stays and says it; the fields the preset filled went with the BMS window
    QVERIFY(f && f->isVisible());
    QVERIFY(!f->sequence().running());
    QCOMPARE(labelText(f, "预标定BMC模块状态标签"), QStringLiteral("预标定BMC模块：已在第 17 步（共 45 步）后停止（BMS窗口已关闭）"));
    QCOMPARE(labelText(f, "预置BMC参数组1状态标签"), QStringLiteral("*"));
    button(f, "预标定BMC模块按钮")->click();
    QCOMPARE(h.messages.value(1), QStringLiteral("请先预置BMC参数组"));
    // a BMS window opened again is the one its presets fill
    h.open().stopTimers();
    button(f, "预置CCM参数组1按钮")->click();
    QVERIFY(walk(f));
    QCOMPARE(labelText(f, "预置CCM参数组1状态标签"), QStringLiteral("OK"));
    QCOMPARE(h.find<QLineEdit>("充电插座电流限制值设定编辑框")->text(), QStringLiteral("6.5"));
}

// Reads, repeating tests and one-key calibration touch nothing of the other window: closing
// stops them, and nobody is asked.
void TestBmsFactory::closingStopsReadsAndOneKeyWithoutAsking()
{
    BmsHarness h(UiLanguage::Chinese, true);
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    QPointer<FactoryCalibrationWindow> f = w.openFactoryCalibrationWindow();
    button(f, "一键内部参数标定按钮")->click();
    QVERIFY(f->sequence().running());
    f->close();
    QTRY_VERIFY(!f);
    QCOMPARE(h.settleFrames(2 * FactoryCalibrationWindow::kMinDelayMs), QStringList{});   // its first step waits a delay

    f = w.openFactoryCalibrationWindow();   // open, idle: no reason to ask
    h.click("读枪头信息按钮");
    QVERIFY(waitFrames(h, 1));
    QVERIFY(w.gbtPage()->gunSequence().running());
    QPointer<BmsDebugWindow> bms = h.window.release();
    bms->close();
    QTRY_VERIFY(!bms && !f);   // the factory window went with it
    QCOMPARE(h.settleFrames(3 * GbtChargingPage::kGunReadPauseMs).size(), 1);
    QVERIFY(h.messages.isEmpty());
}

void TestBmsFactory::childWindowsOpenAtTheirSizes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QSize>("size");
    QTest::newRow("cooling and heating") << int(WindowKind::Cooling) << false << QSize(741, 315);
    QTest::newRow("cooling and heating, English") << int(WindowKind::Cooling) << true << QSize(741, 315);
    QTest::newRow("BIC calibration") << int(WindowKind::BicCalibration) << false << QSize(382, 270);
    QTest::newRow("factory calibration") << int(WindowKind::FactoryCalibration) << false << QSize(461, 501);
    QTest::newRow("insulation") << int(WindowKind::Insulation) << false << QSize(563, 430);
    QTest::newRow("insulation, English") << int(WindowKind::Insulation) << true << QSize(563, 430);
}

// Shown at the size the form gives it, with every control inside and at no less than its
// smallest size.
void TestBmsFactory::childWindowsOpenAtTheirSizes()
{
    QFETCH(int, kind);
    QFETCH(bool, english);
    QFETCH(QSize, size);
    BmsHarness h(english ? UiLanguage::English : UiLanguage::Chinese, true);
    BmsDebugWindow& w = h.openStill();
    QWidget* child = nullptr;
    switch (WindowKind(kind)) {
    case WindowKind::Cooling: child = w.openCoolingWindow(); break;
    case WindowKind::BicCalibration: child = w.openBicCalibrationWindow(); break;
    case WindowKind::FactoryCalibration: child = w.openFactoryCalibrationWindow(); break;
    default: child = w.openInsulationWindow(); break;
    }
    QVERIFY(QTest::qWaitForWindowExposed(child));
    QCOMPARE(child->size(), size);
    QCOMPARE(squeezedControl(child), QString());
}

QTEST_MAIN(TestBmsFactory)
#include "tst_bmsfactory.moc"

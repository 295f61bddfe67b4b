// The power module and meter windows against the simulated installation: every power module row
// saves and reads back, the lamps follow the modules' status, the charging module takes the
// command test; the AC meter reports its readings and energies and keeps its settings; the DC
// meters report, their totals and subtotals read and clear, and their calibration moves what
// they measure.
#include "valuelabel.h"
#include "acmeterwindow.h"
#include "dcmeterwindow.h"
#include "metermodules.h"
#include "powermodules.h"
#include "powermodulewindow.h"
#include "simrig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

using namespace bms;

namespace {

// The spec comes in as a template argument, namely the function that returns it. Each module's
// window thus becomes a type of its own that can be built from an AppContext alone, which lets the
// rigs below name it as their window type.
template <const PowerModuleSpec& (*Spec)()>
struct ModuleWindowOf : PowerModuleWindow {
    explicit ModuleWindowOf(AppContext& context) : PowerModuleWindow(context, Spec()) {}
};

// One state for the whole process, built at the first call. It outlives any DcWindow that works on
// it and is not reset when a second window is made.
DcMeterState& dcState()
{
    static DcMeterState state;
    return state;
}
struct DcWindow : DcMeterWindow {
    explicit DcWindow(AppContext& context) : DcMeterWindow(context, dcState()) {}
};

// One BIC and a fixed seed for every test here. The caller gets a copy, so a test can alter its
// options before the start, as lampsFollowTheModules does.
sim::SimOptions options()
{
    sim::SimOptions o;
    o.bics = 1;
    o.seed = 8;
    return o;
}

// Sets an input, presses Save, waits for "Done", presses Read and gives what it shows.
template <class Rig>
QString saveAndRead(Rig& r, const QString& key, const QString& value)
{
    // A value that begins with # is the index of a combo box entry: "#4" picks the fifth one.
    // Anything else is typed into the edit box, whose object name has another ending.
    if (value.startsWith(u'#'))
        r.template find<QComboBox>(key + QStringLiteral("选择组合框"))->setCurrentIndex(value.mid(1).toInt());
    else
        r.template find<QLineEdit>(key + QStringLiteral("设定编辑框"))->setText(value);
    // Save and read both report on this one label, so its old text must be ruled out before a new
    // answer is believed.
    const QString display = key + QStringLiteral("值标签");
    // Failures come back as text in angle brackets. The QCOMPARE of the caller then prints the
    // stage that failed, and QVERIFY could not be used in a function that returns a value.
    if (!r.click(QStringLiteral("保存") + key + QStringLiteral("按钮")))
        return QStringLiteral("<no save>");
    if (r.waitValue(display) != u"Done")
        return QStringLiteral("<no Done: %1>").arg(r.text(display));
    r.click(QStringLiteral("读") + key + QStringLiteral("按钮"));
    // "Done" is still there from the save, so it is excluded along with "Wait"; otherwise the wait
    // could end on the old text. If the read click has no effect, this runs out and returns "<no
    // answer: Done>".
    if (!QTest::qWaitFor([&] { return r.text(display) != u"Wait" && r.text(display) != u"Done"; }, 4000))
        return QStringLiteral("<no answer: %1>").arg(r.text(display));
    return r.text(display);
}

} // namespace

// Each test starts its own rig, and powerModuleRows one for each data row, so settings written to
// one installation do not reach the next test and the tests can run singly.
class TestE2eModules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void powerModuleRows_data();
    void powerModuleRows();
    void lampsFollowTheModules();
    void chargerCommand();
    void acMeter();
    void dcMeters();
};

void TestE2eModules::powerModuleRows_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    struct R { const char* module; const char* key; const char* value; const char* shown; };
    // The last column is the formatted answer, not an echo of the input: "54321" comes back as
    // "54321.0" where the row shows one decimal, while counts such as "4" stay whole. Rows with #
    // expect the text that belongs to the chosen entry.
    const R rows[] = {
        {"pcs", "PCS安装数量（未）", "4", "4"},        {"pcs", "EMS指令超时时间", "30", "30"},
        {"pcs", "直接关联我方BMS控制（未）", "#1", "YES"}, {"pcs", "限制最大充电功率", "12345.5", "12345.5"},
        {"pcs", "限制最大放电功率", "54321", "54321.0"}, {"pcs", "PCS地址来源", "#1", "Manual"},
        {"pcs", "手动指定首台PCS地址", "247", "247"},    {"pcs", "调节最大充电功率", "1000", "1000.0"},
        {"pcs", "调节最大放电功率", "2000", "2000.0"},
        {"mppt", "EMS指令超时时间", "20", "20"},       {"mppt", "直接关联我方BMS控制", "#0", "NO"},
        {"mppt", "MPPT安装数量", "3", "3"},            {"mppt", "最大充电限制电流", "75.5", "75.5"},
        {"mppt", "调节充电限制电流", "33", "33.0"},
        {"charger", "模块安装数量", "2", "2"},         {"charger", "最大充电电流", "60", "60.0"},
        {"charger", "模块支持最低电压", "120", "120.0"}, {"charger", "模块支持最高电压", "800", "800.0"},
        {"charger", "调节充电限制电流", "12.5", "12.5"},
    };
    // The module is part of the row's name because a key can occur twice: the EMS timeout row
    // exists for both pcs and mppt, and only the prefix tells a failure of one from the other.
    for (const R& r : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(r.module, QString::fromUtf8(r.key))))
            << r.module << QString::fromUtf8(r.key) << r.value << r.shown;
}

void TestE2eModules::powerModuleRows()
{
    QFETCH(QString, module);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    // The spec is fixed at compile time, so the module's name can only choose between three
    // complete rigs. A name other than "pcs" or "mppt" ends up with the charging module.
    if (module == u"pcs") {
        bms::test::SimRig<ModuleWindowOf<pcsModule>> r;
        QVERIFY(r.start(options()));
        QCOMPARE(saveAndRead(r, key, value), shown);
    } else if (module == u"mppt") {
        bms::test::SimRig<ModuleWindowOf<mpptModule>> r;
        QVERIFY(r.start(options()));
        QCOMPARE(saveAndRead(r, key, value), shown);
    } else {
        bms::test::SimRig<ModuleWindowOf<chargingModule>> r;
        QVERIFY(r.start(options()));
        QCOMPARE(saveAndRead(r, key, value), shown);
    }
}

void TestE2eModules::lampsFollowTheModules()
{
    bms::test::SimRig<ModuleWindowOf<pcsModule>> r;
    sim::SimOptions o = options();
    o.faultBits = 0x02;   // a cell voltage fault: the PCS module reports a fault
    QVERIFY(r.start(o));
    // The lamp need not have its colour as soon as the rig has started, so the background is
    // polled for up to four seconds.
    QVERIFY(QTest::qWaitFor([&] { return background(r.window->findChild<QWidget*>(QStringLiteral("参数故障指示灯")))
                                        == QColor(255, 0, 0); }, 4000));
    // This label is expected green while the fault is still set: the two indications do not
    // exclude each other.
    QVERIFY(QTest::qWaitFor([&] { return background(r.window->findChild<QWidget*>(QStringLiteral("PCS_ACT标签")))
                                        == QColor(0, 255, 0); }, 4000));
    QVERIFY(r.click(QStringLiteral("读固件版本按钮")));
    QCOMPARE(r.waitValue(QStringLiteral("固件版本值标签")), QStringLiteral("65540"));
    // the EMS's target for the PCS
    QVERIFY(QTest::qWaitFor([&] { return r.text(QStringLiteral("PCS控制目标值标签")).startsWith(QStringLiteral("PCS控制目标：")); }, 4000));
}

void TestE2eModules::chargerCommand()
{
    bms::test::SimRig<ModuleWindowOf<chargingModule>> r;
    QVERIFY(r.start(options()));
    // The pointer leads into the simulated module, so the checks below see what arrived there and
    // not what the window believes it sent. It is valid only as long as the rig lives.
    sim::ChargerCommand* command = sim::chargerCommand(*r.server.installation().module(QStringLiteral("Charger")));
    QVERIFY(command);
    r.find<QLineEdit>(QStringLiteral("电流设定编辑框"))->setText(QStringLiteral("10"));
    r.find<QLineEdit>(QStringLiteral("电压设定编辑框"))->setText(QStringLiteral("400"));
    // The tick box starts the repeated sending, so both set values are entered before it. Waiting
    // for a count of two shows that the command is repeated and not sent just once.
    r.find<QCheckBox>(QStringLiteral("定时发送选择框"))->setChecked(true);
    QVERIFY(QTest::qWaitFor([&] { return command->count >= 2; }, 5000));
    // The values are compared as single precision bit patterns. 10 is 1.25 x 2^3, which gives
    // 0x41200000, and 400 is 1.5625 x 2^8, which gives 0x43C80000. Both are exact, so no tolerance
    // is needed.
    QCOMPARE(command->current, 0x41200000u);
    QCOMPARE(command->voltage, 0x43C80000u);
}

void TestE2eModules::acMeter()
{
    bms::test::SimRig<AcMeterWindow> r;
    QVERIFY(r.start(options()));
    // The report list brings power, voltage, current and frequency on its own.
    QVERIFY(r.waitValue(QStringLiteral("A相电压值标签")).endsWith(u'V'));
    QVERIFY(r.waitValue(QStringLiteral("频率值标签")).endsWith(QStringLiteral("Hz")));
    const double v = r.text(QStringLiteral("A相电压值标签")).chopped(1).toDouble();
    QVERIFY2(v > 220 && v < 240, qPrintable(r.text(QStringLiteral("A相电压值标签"))));
    // Energies on request.
    QVERIFY(r.click(QStringLiteral("读正向有功总电能按钮")));
    // Only the leading digits are compared. That is enough to rule out "Wait" and leaves the
    // decimals and the unit open.
    QVERIFY(QTest::qWaitFor([&] { return r.text(QStringLiteral("正向有功总电能值标签")).startsWith(QStringLiteral("123")); }, 4000));
    // Settings read back.
    QCOMPARE(saveAndRead(r, QStringLiteral("通信周期"), QStringLiteral("1000")), QStringLiteral("1000"));
    QCOMPARE(saveAndRead(r, QStringLiteral("电压互感器倍率"), QStringLiteral("2.5")), QStringLiteral("2.5"));
    // The same row is written a second time. The answer must follow the latest save, and a whole
    // ratio is shown without decimals.
    QCOMPARE(saveAndRead(r, QStringLiteral("电压互感器倍率"), QStringLiteral("1")), QStringLiteral("1"));
    QCOMPARE(saveAndRead(r, QStringLiteral("模块ID"), QStringLiteral("7")), QStringLiteral("7"));
    QCOMPARE(saveAndRead(r, QStringLiteral("通信波特率"), QStringLiteral("#4")), QStringLiteral("9600"));
    // The tick box is saved together with the number. The same "3" reads back as "3" with the box
    // ticked and as "None" without it.
    r.find<QCheckBox>(QStringLiteral("开启选择框"))->setChecked(true);
    QCOMPARE(saveAndRead(r, QStringLiteral("优先报告信息项"), QStringLiteral("3")), QStringLiteral("3"));
    r.find<QCheckBox>(QStringLiteral("开启选择框"))->setChecked(false);
    QCOMPARE(saveAndRead(r, QStringLiteral("优先报告信息项"), QStringLiteral("3")), QStringLiteral("None"));
    // The report list: only frequency from now on.
    for (const char* box : {"有功功率选择框", "电压选择框", "电流选择框"})
        r.find<QCheckBox>(QString::fromUtf8(box))->setChecked(false);
    // All four boxes are brought to their state before the single Save.
    r.find<QCheckBox>(QStringLiteral("频率选择框"))->setChecked(true);
    QVERIFY(r.click(QStringLiteral("保存主动上报信息按钮")));
    QCOMPARE(r.waitValue(QStringLiteral("主动上报信息值标签")), QStringLiteral("Done"));
    QVERIFY(r.click(QStringLiteral("读主动上报信息按钮")));
    // The box checks below do not wait by themselves, so the answer has to be in before them; the
    // text of the fourth list label serves as the sign of that.
    QVERIFY(QTest::qWaitFor([&] { return r.text(QStringLiteral("上报列表4值标签")) == u"FFFFFFFF"; }, 4000));
    // Frequency is the one item that was saved, so read-back box 3 stands for it, and box 0
    // belongs to one of the three that were cleared.
    QVERIFY(r.find<QCheckBox>(QStringLiteral("读回3选择框"))->isChecked());
    QVERIFY(!r.find<QCheckBox>(QStringLiteral("读回0选择框"))->isChecked());
}

// The steps build on each other in one window. What is pressed between the "next meter" and
// "previous meter" buttons concerns meter 1, the rest concerns meter 0, so moving a step can
// change the meter it acts on.
void TestE2eModules::dcMeters()
{
    bms::test::SimRig<DcWindow> r;
    QVERIFY(r.start(options()));
    DcMeterWindow& w = *r.window;
    sim::Module& module = *r.server.installation().module(QStringLiteral("DC meters"));
    // Meter 0 reports the pack once a second.
    QVERIFY(r.waitValue(QStringLiteral("电压值标签")).endsWith(u'V'));
    QVERIFY(r.waitValue(QStringLiteral("功率值标签")).endsWith(u'W'));
    // Meter 1, the PV string, after ">".
    QVERIFY(r.click(QStringLiteral("下一个电表按钮")));
    // The ending "_#1" names the meter a reading came from. Without this wait the next check could
    // still see the voltage of meter 0.
    QVERIFY(QTest::qWaitFor([&] { return r.text(QStringLiteral("实时电压值标签")).endsWith(QStringLiteral("V_#1")); }, 4000));
    QVERIFY(r.text(QStringLiteral("电压值标签")).startsWith(QStringLiteral("38")));
    QVERIFY(r.click(QStringLiteral("读正向总电能按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r.text(QStringLiteral("正向总电能值标签")).startsWith(QStringLiteral("812.3")); }, 4000));

    // Clear subtotal 1, then its read shows (about) zero; the baseline is the total.
    r.find<QLineEdit>(QStringLiteral("正向总电能小计1确认码输入框"))->setText(r.context.settings().confirmationCode);
    // The clear is pressed with the confirmation code from the settings already in its box.
    QVERIFY(r.click(QStringLiteral("清正向总电能小计1按钮")));
    // Clearing runs as a sequence of steps, so the result is looked at only after the sequence has
    // ended.
    QVERIFY(QTest::qWaitFor([&] { return !w.sequenceRunning(); }, 7000));
    QCOMPARE(r.waitValue(QStringLiteral("正向总电能小计1值标签")), QStringLiteral("Done"));
    const sim::DcMeterSim* meter1 = sim::dcMeter(module, 1);
    // The total is 812.3 and something, and this field holds its whole part. With 812 alone as the
    // baseline the subtotal would read about 0.3, so the limit of 0.01 below also shows that the
    // fraction was taken into account.
    QCOMPARE(meter1->baselines[0][1], 812u);
    QVERIFY(r.click(QStringLiteral("读正向总电能小计1按钮")));
    QVERIFY(QTest::qWaitFor([&] { return !w.sequenceRunning() && r.text(QStringLiteral("正向总电能小计1值标签")) != u"Wait"; }, 5000));
    const double subtotal = r.text(QStringLiteral("正向总电能小计1值标签")).toDouble();
    QVERIFY2(subtotal >= 0 && subtotal < 0.01, qPrintable(r.text(QStringLiteral("正向总电能小计1值标签"))));

    // A total written in the factory page is what the meter then counts from.
    r.find<QCheckBox>(QStringLiteral("更改出厂参数选择框"))->setChecked(true);
    r.find<QLineEdit>(QStringLiteral("反向总电能设定编辑框"))->setText(QStringLiteral("1234.567"));
    QVERIFY(r.click(QStringLiteral("保存反向总电能按钮")));
    QCOMPARE(r.waitValue(QStringLiteral("反向总电能值标签")), QStringLiteral("Done"));
    QVERIFY(r.click(QStringLiteral("读反向总电能按钮")));
    // The last of the three decimals written is left open; the text only has to begin with
    // 1234.56.
    QVERIFY(QTest::qWaitFor([&] { return r.text(QStringLiteral("反向总电能值标签")).startsWith(QStringLiteral("1234.56")); }, 4000));

    // Calibration: read the current range, step it up 10 %: meter 0 measures 10 % more.
    r.click(QStringLiteral("上一个电表按钮"));
    // The window is back on meter 0 here, the meter whose factors are checked from now on.
    QVERIFY(r.click(QStringLiteral("读电流量程（A）按钮")));
    QCOMPARE(r.waitValue(QStringLiteral("电流量程（A）值标签")), QStringLiteral("1.000"));
    r.find<QComboBox>(QStringLiteral("电流检测_步长选择组合框"))->setCurrentIndex(3);
    QVERIFY(r.click(QStringLiteral("电流检测_加大按钮")));
    QCOMPARE(r.waitValue(QStringLiteral("电流量程（A）值标签")), QStringLiteral("Done"));
    // 0.0275 is 0.025 raised by 10 %, the same step that takes the displayed range from 1.000 to
    // 1.100. The product is not exact in single precision, hence the tolerance.
    QVERIFY(std::abs(sim::dcMeter(module, 0)->currentFactor - 0.0275f) < 1e-6f);
    QVERIFY(r.click(QStringLiteral("读电流量程（A）按钮")));
    QCOMPARE(r.waitValue(QStringLiteral("电流量程（A）值标签")), QStringLiteral("1.100"));
    // Voltage range 200V and the zero reset.
    r.find<QComboBox>(QStringLiteral("电压量程选择组合框"))->setCurrentIndex(1);
    QVERIFY(r.click(QStringLiteral("保存电压量程（V）按钮")));
    QCOMPARE(r.waitValue(QStringLiteral("电压量程（V）值标签")), QStringLiteral("Done"));
    QCOMPARE(sim::dcMeter(module, 0)->voltageFactor, 41.0f);
    QCOMPARE(saveAndRead(r, QStringLiteral("报告数据周期（秒）"), QStringLiteral("2")), QStringLiteral("2"));
}

// The macro supplies main with the application object the widgets need. The .moc include after it
// is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestE2eModules)
#include "tst_e2e_modules.moc"

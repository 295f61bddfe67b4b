// The power conversion module windows (PCS, MPPT, charging module) from their descriptions:
// the exact words every row sends, the answers each takes, the ranges, the lamps, the PCS target
// and the charging module's command test.
#include "codec.h"
#include "powermodulewindow.h"
#include "valuelabel.h"
#include "windowharness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

using namespace bms;
using bms::test::can;
using bms::test::floatHex;

namespace {

// The getter for the module's description is a template argument, so each module becomes its own
// window type that can be constructed from the context alone. The getter runs when a window is
// constructed, and its result is handed to the PowerModuleWindow base.
template <const PowerModuleSpec& (*Spec)()>
struct ModuleWindowOf : PowerModuleWindow {
    explicit ModuleWindowOf(AppContext& context) : PowerModuleWindow(context, Spec()) {}
};
using PcsWindow = ModuleWindowOf<pcsModule>;
using MpptWindow = ModuleWindowOf<mpptModule>;
using ChargerWindow = ModuleWindowOf<chargingModule>;

// One harness whichever module: the window is opened from the module's name.
struct Harness : bms::test::WindowHarness<PowerModuleWindow> {
    using WindowHarness::WindowHarness;
    // The harness owns the window and the returned reference points into it: a second call
    // replaces the window and leaves the earlier reference dangling. A name other than "pcs" or
    // "mppt" opens the charging module, so a misspelt module in a data row would run against the
    // charger instead of failing here.
    PowerModuleWindow& openModule(const QString& module)
    {
        if (module == u"pcs")
            window = std::make_unique<PcsWindow>(context);
        else if (module == u"mppt")
            window = std::make_unique<MpptWindow>(context);
        else
            window = std::make_unique<ChargerWindow>(context);
        // Tests call lampTick and faultTick themselves and compare the colour after each call. A
        // timer firing in between would shift the blink phase they expect.
        window->stopTimers();
        return *window;
    }
    // Returns just the frames that the action caused, and an empty list when it sent nothing,
    // which is what the refused inputs are checked against.
    QStringList framesAfter(const std::function<void()>& action)
    {
        const int before = int(sentFrames().size());
        action();
        // settleFrames has to return the whole list since the start for this cut to be right: with
        // 2 frames before the action and 3 after it, mid(2) leaves the one new frame.
        return settleFrames().mid(before);
    }
};

} // namespace

// Qt Test runs the private slots, and a slot ending in _data fills the table for the slot of the
// same name. Every test builds its own Harness, so no window, link or frame list carries over from
// one row to the next.
class TestPowerModules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowRequests_data();
    void rowRequests();
    void answers_data();
    void answers();
    void ranges_data();
    void ranges();
    void lampsAndOtherIdentifiers();
    void pcsTarget();
    void chargerCommandTest();
    void layoutAndTitles();
};

// The first word of a write is that of the read with flag bits added to its top byte. One-byte
// values turn 02 into 82 and floats turn 02 into B2 or 00 into B0. The exception is the first PCS
// address, which goes with B2 although its value is the single byte F7 (247).
void TestPowerModules::rowRequests_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("input");   // typed text, "#N" combo item, "" read only
    QTest::addColumn<QString>("read");    // the read request
    QTest::addColumn<QString>("write");   // the write request ("" none)
    // 250.5 has an exact float form, 437A8000, so no rounding can blur the comparison. Floats are
    // written with the high byte first, whereas a small number stands in the first byte: 3 is
    // 03000000.
    const QString p = floatHex(250.5f);
    // Only the write text is a QString, because some rows join it with p at run time. A plain
    // pointer to such a temporary would dangle.
    struct R { const char* module; const char* key; const char* input; const char* read; QString write; };
    const R rows[] = {
        {"pcs", "固件版本", "", "09A21040,01000000,00000000", ""},
        {"pcs", "PCS安装数量（未）", "3", "09A21040,02000000,00000000", "09A21040,82000000,03000000"},
        {"pcs", "EMS指令超时时间", "255", "09A21040,02000001,00000000", "09A21040,82000001,FF000000"},
        {"pcs", "直接关联我方BMS控制（未）", "#1", "09A21040,02000002,00000000", "09A21040,82000002,01000000"},
        {"pcs", "限制最大充电功率", "250.5", "09A21040,02000003,00000000", "09A21040,B2000003," + p},
        {"pcs", "限制最大放电功率", "250.5", "09A21040,02000007,00000000", "09A21040,B2000007," + p},
        {"pcs", "PCS地址来源", "#1", "09A21040,0200000B,00000000", "09A21040,8200000B,01000000"},
        {"pcs", "手动指定首台PCS地址", "247", "09A21040,0200000C,00000000", "09A21040,B200000C,F7000000"},
        {"pcs", "调节最大充电功率", "250.5", "09A21040,00000000,00000000", "09A21040,B0000000," + p},
        {"pcs", "调节最大放电功率", "250.5", "09A21040,00000004,00000000", "09A21040,B0000004," + p},
        {"mppt", "固件版本", "", "09A21060,01000000,00000000", ""},
        {"mppt", "EMS指令超时时间", "10", "09A21060,02000001,00000000", "09A21060,82000001,0A000000"},
        {"mppt", "直接关联我方BMS控制", "#0", "09A21060,02000002,00000000", "09A21060,82000002,00000000"},
        {"mppt", "MPPT安装数量", "2", "09A21060,02000000,00000000", "09A21060,82000000,02000000"},
        {"mppt", "最大充电限制电流", "250.5", "09A21060,02000003,00000000", "09A21060,B2000003," + p},
        {"mppt", "调节充电限制电流", "250.5", "09A21060,00000000,00000000", "09A21060,B0000000," + p},
        {"charger", "固件版本", "", "09A210A0,01000000,00000000", ""},
        {"charger", "模块安装数量", "1", "09A210A0,02000000,00000000", "09A210A0,82000000,01000000"},
        {"charger", "EMS指令超时时间", "60", "09A210A0,02000001,00000000", "09A210A0,82000001,3C000000"},
        {"charger", "直接关联我方BMS控制", "#1", "09A210A0,02000002,00000000", "09A210A0,82000002,01000000"},
        {"charger", "最大充电电流", "250.5", "09A210A0,02000003,00000000", "09A210A0,B2000003," + p},
        {"charger", "模块支持最低电压", "250.5", "09A210A0,02000007,00000000", "09A210A0,B2000007," + p},
        {"charger", "模块支持最高电压", "250.5", "09A210A0,0200000B,00000000", "09A210A0,B200000B," + p},
        {"charger", "调节充电限制电流", "250.5", "09A210A0,00000000,00000000", "09A210A0,B0000000," + p},
    };
    // The module is part of the row name because keys such as 固件版本 occur in all three modules and
    // would otherwise give equal names.
    for (const R& r : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(r.module, QString::fromUtf8(r.key))))
            << r.module << QString::fromUtf8(r.key) << r.input << r.read << r.write;
}

// Takes one row of a window through its read and then its write. The link is connected before the
// first click, and frames are counted per click, so the read request cannot be mistaken for the
// write.
void TestPowerModules::rowRequests()
{
    QFETCH(QString, module);
    QFETCH(QString, key);
    QFETCH(QString, input);
    QFETCH(QString, read);
    QFETCH(QString, write);
    Harness h;
    h.openModule(module);
    QVERIFY(h.connectLink());
    // Every control name is this key with a fixed text around it, so the key must match the row's
    // full name, including a suffix such as （未）. The temporary byte arrays below live until their
    // call returns, which keeps constData valid for that long.
    const QByteArray k = key.toUtf8();
    QCOMPARE(h.framesAfter([&] { h.click(QByteArray("读" + k + "按钮").constData()); }), QStringList{read});
    // Nothing answers in this test, so the label keeps the text that the read click gave it.
    QCOMPARE(h.text(QByteArray(k + "值标签").constData()), QStringLiteral("Wait"));
    // A read-only row must have no save button at all. The return also keeps the steps below from
    // looking for an input control that such a row has no entry for.
    if (write.isEmpty()) {
        QVERIFY(!h.find<QWidget>(QByteArray("保存" + k + "按钮").constData()));
        return;
    }
    // "#1" selects combo item 1, which the table expects on the wire as 01000000, and "#0" gives
    // 00000000. Other text is typed into the edit field as it stands.
    if (input.startsWith(u'#'))
        h.find<QComboBox>(QByteArray(k + "选择组合框").constData())->setCurrentIndex(input.mid(1).toInt());
    else
        h.find<QLineEdit>(QByteArray(k + "设定编辑框").constData())->setText(input);
    // Comparing with a list of one frame also fails when a save sends the same frame twice.
    QCOMPARE(h.framesAfter([&] { h.click(QByteArray("保存" + k + "按钮").constData()); }), QStringList{write});
    QCOMPARE(h.errors->size(), 0);
}

// Rows differ in the identifier, the first word or the value. A first word with its write flag set
// is an echo and shows "Done" instead of the value, apart from the firmware row. Rows expecting
// "*" are frames the window must ignore.
void TestPowerModules::answers_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");   // "*": unchanged
    // The firmware number is read with the high byte first: 00010004 is 65536 + 4 = 65540. The
    // counts below take the first byte instead, so 05000000 is 5.
    QTest::newRow("pcs firmware") << "pcs" << "09A21050" << "01000000" << "00010004" << "固件版本值标签" << "65540";
    // The write flag makes no echo of a firmware answer: 81000000 still shows the number, where
    // 82000000 on the count row shows "Done".
    QTest::newRow("pcs firmware with write flag") << "pcs" << "09A21050" << "81000000" << "00000007" << "固件版本值标签" << "7";
    QTest::newRow("pcs count") << "pcs" << "09A21050" << "02000000" << "05000000" << "PCS安装数量（未）值标签" << "5";
    QTest::newRow("pcs count echo") << "pcs" << "09A21050" << "82000000" << "05000000" << "PCS安装数量（未）值标签" << "Done";
    // 02 is neither of the combo's values for this row and shows "Not Set". The address source
    // treats the same byte differently: there 02 counts as manual.
    QTest::newRow("pcs follow 02") << "pcs" << "09A21050" << "02000002" << "02000000" << "直接关联我方BMS控制（未）值标签" << "Not Set";
    QTest::newRow("pcs follow yes") << "pcs" << "09A21050" << "02000002" << "01000000" << "直接关联我方BMS控制（未）值标签" << "YES";
    QTest::newRow("pcs source 00") << "pcs" << "09A21050" << "0200000B" << "00000000" << "PCS地址来源值标签" << "CAN_Sync";
    QTest::newRow("pcs source 02 is manual") << "pcs" << "09A21050" << "0200000B" << "02000000" << "PCS地址来源值标签" << "Manual";
    QTest::newRow("pcs first address") << "pcs" << "09A21050" << "0200000C" << "F7000000" << "手动指定首台PCS地址值标签" << "247";
    QTest::newRow("pcs first address echo") << "pcs" << "09A21050" << "B200000C" << "F7000000" << "手动指定首台PCS地址值标签" << "Done";
    QTest::newRow("pcs limit") << "pcs" << "09A21050" << "02000003" << "437A8000" << "限制最大充电功率值标签" << "250.5";
    QTest::newRow("pcs adjusted") << "pcs" << "09A21050" << "00000004" << "437A8000" << "调节最大放电功率值标签" << "250.5";
    QTest::newRow("pcs adjusted echo") << "pcs" << "09A21050" << "B0000000" << "437A8000" << "调节最大充电功率值标签" << "Done";
    // 0A000003 differs from a valid limit answer, 02000003, only in the second hex digit, so this
    // row fails if that digit is masked down to the bits of group 2.
    QTest::newRow("group digit A is no group") << "pcs" << "09A21050" << "0A000003" << "437A8000" << "限制最大充电功率值标签" << "*";
    // The same words under 09A21050 would set the label. Under the window's own request identifier
    // they must not, or a request seen on the bus would pass for an answer.
    QTest::newRow("the request identifier") << "pcs" << "09A21040" << "02000003" << "437A8000" << "限制最大充电功率值标签" << "*";
    QTest::newRow("mppt count") << "mppt" << "09A21070" << "02000000" << "02000000" << "MPPT安装数量值标签" << "2";
    QTest::newRow("mppt current") << "mppt" << "09A21070" << "02000003" << floatHex(80) << "最大充电限制电流值标签" << "80.0";
    QTest::newRow("mppt adjusted") << "mppt" << "09A21070" << "00000000" << floatHex(40) << "调节充电限制电流值标签" << "40.0";
    // Address 07 is a row in the PCS and charger windows but not in the MPPT one, so the echo must
    // not land on a neighbouring row.
    QTest::newRow("mppt 0x07 echo: nothing") << "mppt" << "09A21070" << "B2000007" << floatHex(40) << "最大充电限制电流值标签" << "*";
    QTest::newRow("mppt not the pcs reply") << "mppt" << "09A21050" << "02000000" << "02000000" << "MPPT安装数量值标签" << "*";
    QTest::newRow("charger lowest voltage") << "charger" << "09A210B0" << "02000007" << floatHex(150) << "模块支持最低电压值标签" << "150.0";
    QTest::newRow("charger highest echo") << "charger" << "09A210B0" << "B200000B" << floatHex(750) << "模块支持最高电压值标签" << "Done";
    // FFFFFFFF has all exponent bits and the fraction bits set, which is a float NaN. The label
    // must say so instead of printing a number.
    QTest::newRow("charger NaN") << "charger" << "09A210B0" << "02000003" << "FFFFFFFF" << "最大充电电流值标签" << "NaN";
}

// Decodes the frame with no link and no read before it, so an answer is taken even when the window
// has not asked for one.
void TestPowerModules::answers()
{
    QFETCH(QString, module);
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QString, word2);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    Harness h;
    h.openModule(module);
    h.decode({id, word1, word2});
    QCOMPARE(h.text(label.toUtf8().constData()), shown);
}

// Each text must be refused on save. 248 is one above the highest address that rowRequests sends,
// and 256 and 300 do not fit in a byte. 4294967297 is 2^32 + 1, which would become an acceptable 1
// if cut to 32 bits. 1e2 and 1e3 are refused for their notation, since plain digits of that size
// are in range for a timeout or a power, and the long row of zeros is too large for a float.
void TestPowerModules::ranges_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    struct R { const char* module; const char* key; const char* text; };
    const R rows[] = {
        {"pcs", "手动指定首台PCS地址", "0"},   {"pcs", "手动指定首台PCS地址", "248"},
        {"pcs", "手动指定首台PCS地址", "4294967297"}, {"pcs", "PCS安装数量（未）", "0"},
        {"pcs", "PCS安装数量（未）", "300"},   {"pcs", "EMS指令超时时间", "300"},
        {"pcs", "EMS指令超时时间", "0.5"},     {"pcs", "EMS指令超时时间", "1e2"},
        {"pcs", "限制最大充电功率", "0"},      {"pcs", "限制最大充电功率", "-5"},
        {"pcs", "限制最大充电功率", "1e3"},    {"pcs", "限制最大充电功率", "1000000000000000000000000000000000000000"},
        {"mppt", "MPPT安装数量", "0"},         {"mppt", "MPPT安装数量", "256"},
        {"charger", "模块支持最低电压", "0"},  {"charger", "模块安装数量", "300"},
    };
    // The text is cut to 12 characters to keep the row name short. The data column still carries
    // it in full.
    for (const R& r : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(r.module, QString::fromUtf8(r.key), QString::fromLatin1(r.text).left(12))))
            << r.module << QString::fromUtf8(r.key) << r.text;
}

void TestPowerModules::ranges()
{
    QFETCH(QString, module);
    QFETCH(QString, key);
    QFETCH(QString, text);
    Harness h;
    h.openModule(module);
    QVERIFY(h.connectLink());
    const QByteArray k = key.toUtf8();
    h.find<QLineEdit>(QByteArray(k + "设定编辑框").constData())->setText(text);
    // A refused value must send nothing and raise exactly one error, and the label must keep its
    // first text instead of turning to "Wait".
    QCOMPARE(h.framesAfter([&] { h.click(QByteArray("保存" + k + "按钮").constData()); }), QStringList());
    QCOMPARE(h.errors->size(), 1);
    QCOMPARE(h.text(QByteArray(k + "值标签").constData()), QStringLiteral("*"));
}

void TestPowerModules::lampsAndOtherIdentifiers()
{
    for (const char* module : {"pcs", "mppt", "charger"}) {
        Harness h;
        PowerModuleWindow& w = h.openModule(QString::fromLatin1(module));
        // The identifier and the lamp name come from the window's own description, so the same
        // steps serve all three modules.
        const QString status = wordText(w.spec().status);
        const QByteArray activity = QByteArray(w.spec().activity) + "标签";
        h.decode({status, QStringLiteral("80000000"), QStringLiteral("00000000")});
        // One status frame lights the activity lamp for one tick. With no further frame the next
        // tick turns it white, so steady green would need a frame between ticks.
        w.lampTick();
        QCOMPARE(h.bg(activity.constData()), QColor(0, 255, 0));
        w.lampTick();
        QCOMPARE(h.bg(activity.constData()), QColor(255, 255, 255));
        // The top bit of the first word reports a fault. The lamp then alternates with every tick,
        // red, white, red, without needing new frames.
        w.faultTick();
        QCOMPARE(h.bg("参数故障指示灯"), QColor(255, 0, 0));
        w.faultTick();
        QCOMPARE(h.bg("参数故障指示灯"), QColor(255, 255, 255));
        w.faultTick();
        QCOMPARE(h.bg("参数故障指示灯"), QColor(255, 0, 0));
        // The lamp is red at this point, so the clearing frame is tested in the harder phase. The
        // second tick after it proves that blinking has ended and not merely reached its white
        // half.
        h.decode({status, QStringLiteral("00000000"), QStringLiteral("00000000")});
        w.faultTick();   // white within one tick
        QCOMPARE(h.bg("参数故障指示灯"), QColor(255, 255, 255));
        w.faultTick();
        QCOMPARE(h.bg("参数故障指示灯"), QColor(255, 255, 255));
        QCOMPARE(h.bg("参数预警指示灯"), QColor(255, 255, 255));
    }
    // 09A21042 reaches the PCS window (it begins with 09A2104) and changes nothing.
    Harness h;
    // Both frames would have an effect under a neighbouring identifier: the first is a control
    // target under 09A21041, the second a 250.5 limit under 09A21050. Matching by prefix alone
    // would therefore show up in one of the two labels.
    h.openModule(QStringLiteral("pcs"));
    h.decode(can("09A21042", "03020064", "3F800000"));
    h.decode(can("09A21042", "02000003", "437A8000"));
    QCOMPARE(h.text("PCS控制目标值标签"), QStringLiteral("PCS受控信息"));
    QCOMPARE(h.text("限制最大充电功率值标签"), QStringLiteral("*"));
}

// In 03020064 the byte 03 gives both on and grid-connected, 02 is the mode, and 0064 is 100
// tenths, shown as 10.0. The second word is the power as a float, whose minus sign must survive
// into the text.
void TestPowerModules::pcsTarget()
{
    Harness h;
    h.openModule(QStringLiteral("pcs"));
    h.decode(can("09A21041", "03020064", qPrintable(floatHex(-1500))));
    QCOMPARE(h.text("PCS控制目标值标签"), QStringLiteral("PCS控制目标：开机，并网，模式2，基准SOC=10.0，功率=-1500.000000W"));
    // Only a change of colour between the two targets is required, so the shades themselves can be
    // altered without touching this test.
    const QColor first = h.bg("PCS控制目标值标签");
    h.decode(can("09A21041", "00000000", "00000000"));
    QCOMPARE(h.text("PCS控制目标值标签"), QStringLiteral("PCS控制目标：关机，离网，模式0，基准SOC=0.0，功率=0.000000W"));
    QVERIFY(h.bg("PCS控制目标值标签") != first);
    // the others show no target
    Harness m;
    m.openModule(QStringLiteral("mppt"));
    QVERIFY(!m.find<QLabel>("PCS控制目标值标签"));
}

void TestPowerModules::chargerCommandTest()
{
    Harness h;
    PowerModuleWindow& w = h.openModule(QStringLiteral("charger"));
    QVERIFY(h.connectLink());
    // Current goes in the first word and voltage in the second: 10 is 41200000 and 400 is
    // 43C80000.
    h.find<QLineEdit>("电流设定编辑框")->setText(QStringLiteral("10"));
    h.find<QLineEdit>("电压设定编辑框")->setText(QStringLiteral("400"));
    auto* periodic = h.find<QCheckBox>("定时发送选择框");
    const int before = int(h.sentFrames().size());
    // The clock starts before the box is ticked, so the elapsed time covers both periods in full.
    QElapsedTimer clock;
    clock.start();
    periodic->setChecked(true);
    QVERIFY(w.commandRunning());
    QVERIFY(QTest::qWaitFor([&] { return h.sentFrames().size() - before >= 2; }, 4000));
    // Two frames must take two periods, less 50 ms for timer tolerance. If the first went out as
    // soon as the box was ticked, the second would arrive after one period and this would fail.
    QVERIFY(clock.elapsed() >= 2 * PowerModuleWindow::kCommandMs - 50);
    QCOMPARE(h.sentFrames().mid(before, 2), (QStringList{"09A210A1,41200000,43C80000", "09A210A1,41200000,43C80000"}));
    periodic->setChecked(false);
    QVERIFY(!w.commandRunning());
    // unvalidated: a text that is no number goes as 0.0
    h.find<QLineEdit>("电流设定编辑框")->setText(QStringLiteral("abc"));
    // The tick is called directly while the periodic sending is off, so exactly one frame is
    // expected. The voltage field was not touched and keeps its 43C80000.
    QCOMPARE(h.framesAfter([&] { w.commandTick(); }), QStringList{"09A210A1,00000000,43C80000"});
    // closing the window ends the test
    periodic->setChecked(true);
    // Ownership must be given up before closing, or the harness would delete the window a second
    // time.
    PowerModuleWindow* closing = h.window.release();   // it deletes itself once closed
    closing->close();
    // The window is still read after close, which relies on its deletion waiting for the event
    // loop. Nothing that processes events may be put between these two lines.
    QVERIFY(!closing->commandRunning());
}

// The expected title does not depend on the language: each module is opened in both and compared
// with the same Chinese text.
void TestPowerModules::layoutAndTitles()
{
    const std::pair<const char*, const char*> titles[] = {
        {"pcs", "PCS控制模块设置窗口"}, {"mppt", "MPPT控制模块设置"}, {"charger", "充电模块设置窗口"}};
    for (auto [module, title] : titles) {
        for (UiLanguage language : {UiLanguage::Chinese, UiLanguage::English}) {
            Harness h(language);
            h.openModule(QString::fromLatin1(module)).applyLanguage(language);
            QCOMPARE(h.window->windowTitle(), QString::fromUtf8(title));
            QCOMPARE(h.text("读固件版本按钮"), QStringLiteral("Read"));   // the same in both languages
        }
    }
    // MPPT: the last three rows on the DC_MPPT page, the first page empty.
    Harness h;
    h.openModule(QStringLiteral("mppt"));
    auto* tabs = h.find<QTabWidget>("mppt页面选择夹");
    QVERIFY(tabs);
    QCOMPARE(tabs->tabText(0), QStringLiteral("AC_MPPT"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("DC_MPPT"));
    QWidget* dc = tabs->widget(1);
    // findChild also searches nested children, so the labels may sit in any layout or group on the
    // page. The name is passed as the message to show which one is absent.
    for (const char* name : {"MPPT安装数量值标签", "最大充电限制电流值标签", "调节充电限制电流值标签"})
        QVERIFY2(dc->findChild<QLabel*>(QString::fromUtf8(name)), name);
    // The firmware row has to be outside the DC page, and the check below allows no label on the
    // AC page either.
    QVERIFY(!dc->findChild<QLabel*>(QStringLiteral("固件版本值标签")));
    QVERIFY(tabs->widget(0)->findChildren<QLabel*>().isEmpty());
}

// Widgets need a full QApplication, which this macro creates. The moc include has to follow
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPowerModules)
#include "tst_powermodules.moc"

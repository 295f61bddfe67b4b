// The EMS window: its decoders by table (storage-unit frames, the summary, register replies,
// the clock report, targets and meter power), the ages, the requests its buttons send with the
// ranges they check, run hold, the clock, the period sequences and the captions.
#include "valuelabel.h"
#include "emsperiodpage.h"
#include "emsunittable.h"
#include "emswindow.h"
#include "windowharness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>

using namespace bms;
using bms::test::can;
using bms::test::floatHex;

namespace {

// Adds what this window needs to the shared harness: labels looked up by the row and unit in their
// object names, storage-unit frames built from a unit number, and the frames that one action
// sends.
struct Harness : bms::test::WindowHarness<EmsWindow> {
    using WindowHarness::WindowHarness;

    QLineEdit* edit(const char* name) { return find<QLineEdit>(name); }
    // QVERIFY2 returns from this helper only. A missing edit box marks the test as failed, but the
    // calling test still runs on to its next statement.
    void type(const char* name, const QString& text)
    {
        QLineEdit* e = edit(name);
        QVERIFY2(e, name);
        e->setText(text);
    }
    // Rows and units are the two numbers in the label's object name, so row 7 of unit 3 is
    // unitCell_7_3. A label that does not exist yields a text with its name, so a failed
    // comparison says which cell was missing.
    QString cell(int row, int unit) const
    {
        const QString name = QStringLiteral("unitCell_%1_%2").arg(row).arg(unit);
        auto* l = window->findChild<QLabel*>(name);
        return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
    }
    QString global(int row) const
    {
        auto* l = window->findChild<QLabel*>(QStringLiteral("globalCell_%1").arg(row));
        return l ? l->text() : QStringLiteral("<missing>");
    }
    QColor cellBackground(int row, int unit) const
    {
        return background(window->findChild<QLabel*>(QStringLiteral("unitCell_%1_%2").arg(row).arg(unit)));
    }
    // Frames 1..6 of `unit` with these words (frame -> "W1,W2"), in the order given.
    void unitFrames(int unit, const std::vector<std::pair<int, QString>>& frames)
    {
        for (const auto& [f, words] : frames) {
            // The unit sits in the identifier from bit 20 upwards, counted from 0x9A, and the
            // frame number in the lowest digits. Unit 3, frame 4 gives 0x9D shifted by 20, plus
            // 0x10000, plus 4: 09D10004. Unit 16 would be 0AA10004, the first unit without a
            // column.
            const QStringList w = words.split(u',');
            window->decode({QStringLiteral("%1").arg((0x9Au + quint32(unit)) << 20 | 0x10000u | quint32(f), 8, 16, QLatin1Char('0')).toUpper(),
                            w.value(0), w.value(1)});
        }
    }
    // Returns the frames that the action caused and leaves out those sent earlier. The count is
    // taken before the action runs, and settleFrames() is read after it, so frames that an earlier
    // step still has under way would be counted here too.
    QStringList framesAfter(const std::function<void()>& action)
    {
        const int before = int(sentFrames().size());
        action();
        return settleFrames().mid(before);
    }
};

// A believable report: charge acceptance 50 A, discharge 80 A, -10 A at 200 V, contactor closed
// with SOC 50.0 %, cells 3.300/3.200 V, 30/20 °C, no alarms, 5000 and 9000 of capacity.
std::vector<std::pair<int, QString>> report()
{
    // In frame 4, 81F4 holds the contactor in its top bit and 0x1F4 = 500, shown as 50.0 %. 0CE4
    // is 3300 mV and 0C80 is 3200 mV, and the bytes 1E and 14 are 30 and 20 degrees. Tests that
    // rely on these defaults, such as the aging test with its 50.0, change with this table.
    return {{1, floatHex(50) + ",00000000"}, {2, floatHex(80) + ",00000000"}, {3, floatHex(-10) + "," + floatHex(200)},
            {4, "81F40CE4,0C801E14"}, {5, "00000000,00000000"}, {6, floatHex(5000) + "," + floatHex(9000)}};
}

// Gives the whole report with one frame's words replaced, so the unit still decodes and derived
// values can use the other frames. The charge acceptance row, for example, replaces frame 1 and
// takes its 200 V from frame 3.
std::vector<std::pair<int, QString>> reportWith(int frame, const QString& words)
{
    auto r = report();
    for (auto& [f, w] : r)
        if (f == frame)
            w = words;
    return r;
}

} // namespace

// The slots ending in _data fill the table for the slot of the same name, which then runs once per
// row. The test bodies build their own harness, so no window state passes from one row or test to
// the next.
class TestEmsWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unitReport_data();
    void unitReport();
    void unitNeedsFramesOneToSixAgain();
    void framesThatAreNotAUnit();
    void agingGreysAndTimesOut();
    void cellsAreWrittenOnTheRefreshOnly();
    void summary();
    void registerReplies_data();
    void registerReplies();
    void statusAndClockReport();
    void targetsAndMeters();
    void buttonRequests_data();
    void buttonRequests();
    void runHoldAndStop();
    void syncTakesOneSnapshot();
    void periodSave_data();
    void periodSave();
    void periodReadAssembly();
    void periodNavigationAndSequences();
    void factoryGroup();
    void captions_data();
    void captions();
};

// Each row replaces one frame of the default report and names the cell row to look at. Above 1 the
// values show four digits with k or M, as in 200.0, -10.00 and 5.000k; at a magnitude of 1 or less
// they show one decimal.
void TestEmsWindow::unitReport_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("shown");
    const QString current = floatHex(-10) + "," + floatHex(200);
    QTest::newRow("current") << 3 << current << 7 << "-10.00";
    QTest::newRow("voltage") << 3 << current << 6 << "200.0";
    // The power is derived: -10 A times 200 V is -2000 W, shown as -2.000k. Both factors come from
    // frame 3.
    QTest::newRow("power I x V") << 3 << current << 5 << "-2.000k";
    QTest::newRow("small voltage, one decimal") << 3 << floatHex(-10) + "," + floatHex(0.5f) << 6 << "0.5";
    QTest::newRow("small negative current") << 3 << floatHex(-0.8f) + "," + floatHex(200) << 7 << "-0.8";
    // The acceptance current arrives in frame 1 and the voltage in frame 3, so this product can
    // only be formed when the report is whole: 50 A times 200 V is 10000 W.
    QTest::newRow("charge acceptance x V") << 1 << floatHex(50) + ",00000000" << 12 << "10.00k";
    QTest::newRow("discharge acceptance x V") << 2 << floatHex(80) + ",00000000" << 13 << "16.00k";
    // 83E8 is the contactor bit 0x8000 plus 0x3E8 = 1000, which is 100.0 %. The off row further
    // down sends 01F4, the same layout with the top bit clear.
    QTest::newRow("contactor on") << 4 << "83E80DAC,0C801E14" << 15 << "ON";
    QTest::newRow("SOC 0x3E8") << 4 << "83E80DAC,0C801E14" << 4 << "100.0";
    QTest::newRow("highest cell") << 4 << "83E80DAC,0C801E14" << 8 << "3.500";
    QTest::newRow("lowest cell") << 4 << "83E80DAC,0C801E14" << 9 << "3.200";
    QTest::newRow("contactor off") << 4 << "01F40CE4,0C801E14" << 15 << "OFF";
    // The temperatures are signed bytes: F6 is 246 unsigned but -10 in two's complement, while 19
    // is plain 25.
    QTest::newRow("highest temperature signed") << 4 << "81F40CE4,0C80F619" << 10 << "-10";
    QTest::newRow("lowest temperature") << 4 << "81F40CE4,0C80F619" << 11 << "25";
    QTest::newRow("warning only") << 5 << "00010000,00000000" << 14 << "预警";
    // Both a warning bit and a fault bit are set here. The cell has room for one word, and the
    // fault must win.
    QTest::newRow("fault whatever the warning") << 5 << "04010000,00000000" << 14 << "故障";
    QTest::newRow("no alarm") << 5 << "00000000,00000000" << 14 << "*";
    QTest::newRow("charge capacity") << 6 << floatHex(5000) + "," + floatHex(9000) << 2 << "5.000k";
    QTest::newRow("discharge capacity") << 6 << floatHex(5000) + "," + floatHex(9000) << 3 << "9.000k";
    QTest::newRow("capacity at most 1: one decimal") << 6 << floatHex(1) + "," + floatHex(9000) << 2 << "1.0";
    // Text that is not hexadecimal counts as zero and does not block the decode: the frame still
    // marks itself as received and the report completes.
    QTest::newRow("bad hex is zero") << 3 << "XYZ,12" << 7 << "0.0";
    // FFFFFFFF is a not-a-number pattern in IEEE single precision. It must reach the cell as NaN
    // and not as some number.
    QTest::newRow("not-a-number current") << 3 << "FFFFFFFF," + floatHex(200) << 7 << "NaN";
}

void TestEmsWindow::unitReport()
{
    QFETCH(int, frame);
    QFETCH(QString, words);
    QFETCH(int, row);
    QFETCH(QString, shown);
    Harness h;
    h.openStill();
    // any order, frame 0 never sent
    auto frames = reportWith(frame, words);
    // Together with the swap below, the frames go out as 6, 2, 4, 3, 5, 1. Frame 1 comes last, so
    // a decoder that waited for frame 6 as the end mark would fail here.
    std::reverse(frames.begin(), frames.end());
    std::swap(frames[1], frames[4]);
    h.unitFrames(3, frames);
    h.window->dataTick();
    QCOMPARE(h.cell(row, 3), shown);
    QCOMPARE(h.cell(1, 3), QStringLiteral("3"));
    QCOMPARE(h.cell(row, 2), QStringLiteral("*"));   // no other column
    // Row 16 holds the age in refreshes. The first refresh after a decode shows 0.
    QCOMPARE(h.cell(16, 3), QStringLiteral("0"));
}

void TestEmsWindow::unitNeedsFramesOneToSixAgain()
{
    Harness h;
    h.openStill();
    auto frames = report();
    // Five of the six frames must neither fill the cells nor count as a sign of life: row 16 stays
    // at the timeout text.
    frames.pop_back();   // no frame 6
    h.unitFrames(0, frames);
    h.window->dataTick();
    QCOMPARE(h.cell(7, 0), QStringLiteral("*"));
    QCOMPARE(h.cell(16, 0), QStringLiteral("超时"));
    // The five frames sent before the refresh still count. Completing a report depends on which
    // frames have arrived, not on their arriving between the same two refreshes.
    h.unitFrames(0, {{6, floatHex(5000) + "," + floatHex(9000)}});
    h.window->dataTick();
    QCOMPARE(h.cell(7, 0), QStringLiteral("-10.00"));
    // The marks were cleared: a new current alone (and again frames 1..5) decodes nothing ...
    h.unitFrames(0, {{3, floatHex(-20) + "," + floatHex(200)}});
    // With frame 3 just above, this makes five of six again. The new -20 A is held back, and the
    // cell keeps the -10 A of the last whole report.
    h.unitFrames(0, {{1, floatHex(50) + ",0"}, {2, floatHex(80) + ",0"}, {4, "81F40CE4,0C801E14"}, {5, "0,0"}});
    h.window->dataTick();
    QCOMPARE(h.cell(7, 0), QStringLiteral("-10.00"));
    // ... until frame 6 comes again; the latest copy of frame 3 counts.
    h.unitFrames(0, {{6, floatHex(5000) + "," + floatHex(9000)}});
    h.window->dataTick();
    QCOMPARE(h.cell(7, 0), QStringLiteral("-20.00"));
}

void TestEmsWindow::framesThatAreNotAUnit()
{
    Harness h;
    h.openStill();
    // Until a refresh has run, the notice label still carries its form caption.
    QCOMPARE(h.text("编号大于15号的储能单元值标签"), QStringLiteral("编号大于15号的储能单元"));
    // frame 7 of unit 0, an identifier below the first unit, garbage
    for (const char* id : {"09A10007", "09910003", "ZZZZZZZZ", "", "09A1000"})
        h.decode(can(id, "00000000", "00000000"));
    // A whole report for unit 0 follows the odd identifiers, to show that they left its assembly
    // in working order. Frame 7 of the same unit then brings -99 A, which must not reach the
    // current cell.
    h.unitFrames(0, report());
    h.unitFrames(0, {{7, floatHex(-99) + "," + floatHex(200)}});
    // unit 16: only the notice
    h.decode(can("0AA10001", "00000000", "00000000"));
    h.window->dataTick();
    QCOMPARE(h.cell(7, 0), QStringLiteral("-10.00"));
    for (int u = 1; u < 16; ++u)
        QCOMPARE(h.cell(7, u), QStringLiteral("*"));
    QCOMPARE(h.text("编号大于15号的储能单元值标签"), QStringLiteral("检测到编号超过15的电池！"));
    const QColor first = h.bg("编号大于15号的储能单元值标签");
    h.window->dataTick();
    QVERIFY(h.bg("编号大于15号的储能单元值标签") != first);   // blinks while it lasts
    // Two refreshes have run since the unit 16 frame, and these 13 make 15. The notice is still up
    // then, and the sixteenth refresh clears it to the star and the grey background.
    for (int i = 0; i < 13; ++i)
        h.window->dataTick();
    QCOMPARE(h.text("编号大于15号的储能单元值标签"), QStringLiteral("检测到编号超过15的电池！"));   // 15 s after
    h.window->dataTick();
    QCOMPARE(h.text("编号大于15号的储能单元值标签"), QStringLiteral("*"));
    QCOMPARE(h.bg("编号大于15号的储能单元值标签"), QColor(192, 192, 192));
}

void TestEmsWindow::agingGreysAndTimesOut()
{
    Harness h;
    h.openStill();
    h.window->dataTick();
    QCOMPARE(h.cell(16, 5), QStringLiteral("超时"));   // ages start old
    QCOMPARE(h.global(16), QStringLiteral("超时"));
    QCOMPARE(h.cellBackground(4, 5), QColor(190, 190, 190));
    h.unitFrames(5, report());
    // Sixteen refreshes show the ages 0 to 15 with a white background. The seventeenth passes the
    // limit, which turns the age into the timeout text and the column grey.
    for (int age = 0; age < 16; ++age) {
        h.window->dataTick();
        QCOMPARE(h.cell(16, 5), QString::number(age));
        QCOMPARE(h.cellBackground(4, 5), QColor(255, 255, 255));
    }
    h.window->dataTick();
    QCOMPARE(h.cell(16, 5), QStringLiteral("超时"));
    QCOMPARE(h.cellBackground(4, 5), QColor(190, 190, 190));
    QCOMPARE(h.window->findChild<QLabel*>(QStringLiteral("unitCell_4_5"))->palette().color(QPalette::WindowText),
             QColor(140, 140, 140));
    // A timeout changes colours, not contents: the last SOC stays readable so that an operator can
    // still see what the unit reported before it fell silent.
    QCOMPARE(h.cell(4, 5), QStringLiteral("50.0"));   // the value stays
    QCOMPARE(h.cellBackground(1, 5), QColor(255, 255, 255));   // the header is not greyed

    // The header blinks green once per decode.
    h.unitFrames(5, report());
    // The header lamp has its own tick. The first one after a decode turns it green and the next
    // turns it white again, with no dataTick() in between.
    h.window->lampTick();
    QCOMPARE(h.cellBackground(1, 5), QColor(0, 255, 0));
    h.window->lampTick();
    QCOMPARE(h.cellBackground(1, 5), QColor(255, 255, 255));
}

void TestEmsWindow::cellsAreWrittenOnTheRefreshOnly()
{
    // A flood of frames costs one write per cell a second: the labels change on the refresh.
    Harness h;
    h.openStill();
    for (int i = 0; i < 50; ++i)
        h.unitFrames(2, report());
    // 300 frames have been decoded by now and the label still shows its star. Writing from the
    // decoder instead of the refresh would fail here.
    QCOMPARE(h.cell(7, 2), QStringLiteral("*"));
    h.window->dataTick();
    QCOMPARE(h.cell(7, 2), QStringLiteral("-10.00"));
}

void TestEmsWindow::summary()
{
    Harness h;
    h.openStill();
    // G1..G24: SOC 0x0320 (80.0 %), discharge 2500000, charge 0.5, power -1500, accept 5120, 150000
    const QString g = QStringLiteral("0320") + floatHex(2500000) + floatHex(0.5f) + floatHex(-1500) + floatHex(5120)
                      + floatHex(150000) + QStringLiteral("0000");
    // The 24 bytes travel in four parts of six. The first word holds 01, the part number and two
    // bytes, the second word four bytes. Values can straddle parts: -1500 is C4BB8000, so part 1
    // ends with C4BB and part 2 begins with 8000, and no part can be decoded alone.
    const auto part = [&](int k) {
        return can("09A21011", qPrintable(QStringLiteral("010%1").arg(k) + g.mid(12 * k, 4)), qPrintable(g.mid(12 * k + 4, 8)));
    };
    // The parts arrive as 3, 0, 1 and later 2, so the assembly must go by part number and not by
    // order.
    h.decode(part(3));
    h.decode(part(0));
    h.decode(part(1));
    // Part number 4 is out of range. It must not stand in for the missing part 2 nor write past
    // the 24 bytes.
    h.decode(can("09A21011", "01040000", "00000000"));   // no such part
    h.window->dataTick();
    QCOMPARE(h.global(4), QStringLiteral("*"));
    QCOMPARE(h.global(16), QStringLiteral("超时"));
    h.decode(part(2));
    h.window->dataTick();
    QCOMPARE(h.global(1), QStringLiteral("全局"));
    QCOMPARE(h.global(4), QStringLiteral("80.0"));
    // The rows do not follow the message order: the discharge capacity comes first in the message
    // but is shown in row 3, the charge capacity after it in row 2.
    QCOMPARE(h.global(3), QStringLiteral("2.500M"));
    QCOMPARE(h.global(2), QStringLiteral("0.5"));
    QCOMPARE(h.global(5), QStringLiteral("-1.500k"));
    QCOMPARE(h.global(12), QStringLiteral("5.120k"));
    QCOMPARE(h.global(13), QStringLiteral("150.0k"));
    // The summary carries no alarm and no voltage, so rows 14 and 6 keep their stars.
    QCOMPARE(h.global(14), QStringLiteral("*"));
    QCOMPARE(h.global(6), QStringLiteral("*"));
    QCOMPARE(h.global(16), QStringLiteral("0"));
    h.window->lampTick();
    QCOMPARE(h.bg("globalCell_1"), QColor(0, 255, 0));
}

// The first word is a register address with its kind in the leading digits, the second word the
// value. An empty expected text means that the label keeps its star.
void TestEmsWindow::registerReplies_data()
{
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");   // "" = unchanged ("*")
    const QString p = floatHex(250.5f);
    QTest::newRow("adjusted charge power") << "00000000" << p << "调节最大充电功率值标签" << "250.5";
    // The leading B is the 3 of a plain reply with the top bit set, which marks the echo of a
    // write. An echo confirms with Done and does not show the value that came with it.
    QTest::newRow("adjusted discharge echo") << "B0000004" << p << "调节最大放电功率值标签" << "Done";
    QTest::newRow("off-grid, Chinese") << "00000008" << "00000000" << "并网或离网值标签" << "离网";
    QTest::newRow("on-grid, Chinese") << "00000008" << "01000000" << "并网或离网值标签" << "并网";
    QTest::newRow("grid 02 not set") << "00000008" << "02000000" << "并网或离网值标签" << "Not Set";
    QTest::newRow("work mode 2") << "00000009" << "02000000" << "并网工作模式值标签" << "2_Set_Power_DisChg";
    QTest::newRow("work mode 4") << "00000009" << "04000000" << "并网工作模式值标签" << "Not Set";
    // The countdown is a whole number over all four bytes: 3C is 60. The power limits in this same
    // table are read as single-precision values instead.
    QTest::newRow("countdown") << "3000000A" << "0000003C" << "停机倒计时值标签" << "60";
    // The second digit selects the group, and its top bit is not treated alike everywhere: A is
    // accepted as group 2, as the next row shows, but 8 is not accepted as group 0.
    QTest::newRow("group 0 needs the digit 0") << "08000000" << p << "调节最大充电功率值标签" << "";
    QTest::newRow("group digit A is group 2") << "0A000000" << p << "限制最大充电功率值标签" << "250.5";
    QTest::newRow("limit discharge echo") << "B2000004" << p << "限制最大放电功率值标签" << "Done";
    QTest::newRow("run mode external") << "0200002F" << "02000000" << "运行控制方式值标签" << "External_Ctrl";
    QTest::newRow("run mode 05") << "0200002F" << "05000000" << "运行控制方式值标签" << "Not_Set";
    QTest::newRow("reserve 01") << "0200001F" << "01000000" << "保留1值标签" << "01";
    // A value that is neither of the known ones falls back to 00, while other selections in this
    // table fall back to Not Set or Not_Set. Keep the fallbacks apart when the tables are edited.
    QTest::newRow("reserve other") << "0200001F" << "07000000" << "保留1值标签" << "00";
    QTest::newRow("capacity reference") << "02000015" << "01000000" << "根据用户容量自动限制充电功率_功率自动控制参考值标签" << "1_Total_Power";
    QTest::newRow("backflow reference") << "02000014" << "00000000" << "并网放电防倒流功率自动控制_功率自动控制参考值标签" << "0_Min_Phase_Power_x3";
    QTest::newRow("backflow 03") << "02000014" << "03000000" << "并网放电防倒流功率自动控制_功率自动控制参考值标签" << "Not Set";
    // Register values are shown in full, so 250000 stays 250000.0 and does not become 250.0k as it
    // would in a unit cell.
    QTest::newRow("installed capacity") << "02000016" << floatHex(250000) << "用户安装电力容量值标签" << "250000.0";
    QTest::newRow("minimum grid load") << "02000008" << floatHex(2000) << "保留最小电网负载值标签" << "2000.0";
    QTest::newRow("AC-MPPT count") << "02000020" << "FF000000" << "安装AC_MPPT数量值标签" << "255";
    QTest::newRow("protection off") << "06000000" << "00000000" << "是否启用参数保护值标签" << "NO";
    // Protection counts as on for a value other than 01 too; it is the zero byte that reads as NO.
    QTest::newRow("protection 02 is on") << "06000000" << "02000000" << "是否启用参数保护值标签" << "YES";
    QTest::newRow("EMS number") << "37000000" << "05F5E100" << "EMS编号值标签" << "100000000";
    QTest::newRow("EMS number echo") << "B7000000" << "05F5E100" << "EMS编号值标签" << "Done";
    // 00020003 is read as one whole number: 2 times 65536 plus 3 is 131075.
    QTest::newRow("firmware") << "37000004" << "00020003" << "固件版本值标签" << "131075";
    QTest::newRow("firmware write echo: nothing") << "B7000004" << "00020003" << "固件版本值标签" << "";
    // The time bytes run second, minute, hour: 1E is 30, 05 is 5 and 0D is 13. The date rows below
    // run weekday, day, month, year: 05 is Friday, 11 is 17, 05 is May and 18 is 24.
    QTest::newRow("time: hour b3") << "33000000" << "1E050D00" << "时值标签" << "13";
    QTest::newRow("time: second b1") << "33000000" << "1E050D00" << "秒值标签" << "30";
    QTest::newRow("time echo") << "B3000000" << "1E050D00" << "分值标签" << "Done";
    QTest::newRow("date: year b4") << "33000004" << "05110518" << "年值标签" << "24";
    QTest::newRow("date: day of week b1") << "33000004" << "05110518" << "星期值标签" << "5";
    QTest::newRow("date echo") << "B3000004" << "05110518" << "日值标签" << "Done";
    QTest::newRow("clock fault reset echo") << "80000031" << "01000000" << "复位时钟故障标志值标签" << "Done";
    QTest::newRow("unknown address") << "02000099" << p << "限制最大充电功率值标签" << "";
    // An address word of six digits is not padded to eight; the reply is dropped.
    QTest::newRow("short word") << "020000" << p << "限制最大充电功率值标签" << "";
}

void TestEmsWindow::registerReplies()
{
    QFETCH(QString, word1);
    QFETCH(QString, word2);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    Harness h;
    h.openStill();
    h.decode({QStringLiteral("09A21010"), word1, word2});
    QCOMPARE(h.text(label.toUtf8().constData()), shown.isEmpty() ? QStringLiteral("*") : shown);
    // another identifier with the same words changes nothing
    Harness other;
    // A second, fresh window is needed: the first one already shows the decoded value and could
    // not prove that the other identifier is ignored.
    other.openStill();
    other.decode({QStringLiteral("09A21013"), word1, word2});
    QCOMPARE(other.text(label.toUtf8().constData()), QStringLiteral("*"));
}

void TestEmsWindow::statusAndClockReport()
{
    // The English window checks as well that the texts of the clock report stay Chinese in both
    // languages.
    Harness h(UiLanguage::English);
    h.openStill();
    h.window->dataTick();
    QCOMPARE(h.text("内部时间获取标签"), QStringLiteral("时间无效"));
    // The byte 55 holds month 5 and weekday 5, 11 is day 17 and 18 is year 24, shown as 2024. 0D,
    // 05 and 1E are 13, 5 and 30; the parts are written without leading zeros. The value label
    // changes at once, while the age label waits for the refresh.
    h.decode(can("09A21011", "03005511", "180D051E"));
    QCOMPARE(h.text("内部时间值标签"), QStringLiteral("2024-5-17，13:5:30，星期5"));
    h.window->dataTick();
    QCOMPARE(h.text("内部时间获取标签"), QStringLiteral("获取于0秒前"));
    h.window->lampTick();
    QCOMPARE(h.bg("EMS_ACT标签"), QColor(0, 255, 0));
    h.window->lampTick();
    QCOMPARE(h.bg("EMS_ACT标签"), QColor(255, 255, 255));
    // One refresh has already shown 0, so 180 more reach the last valid age. The next one calls
    // the time invalid and also wipes the value, unlike a unit's cells, which keep theirs.
    for (int i = 1; i <= 180; ++i)
        h.window->dataTick();
    QCOMPARE(h.text("内部时间获取标签"), QStringLiteral("获取于180秒前"));
    h.window->dataTick();
    QCOMPARE(h.text("内部时间获取标签"), QStringLiteral("时间无效"));
    QCOMPARE(h.text("内部时间值标签"), QStringLiteral("*"));
    // clock error, and the age starts again
    h.decode(can("09A21011", "030080FF", "00000000"));
    QCOMPARE(h.text("内部时间值标签"), QStringLiteral("时钟错误"));
    h.window->dataTick();
    QCOMPARE(h.text("内部时间获取标签"), QStringLiteral("获取于0秒前"));

    // Alarm flags: parameter fault (bit 7) blinks red, BMS timeout (bit 6) follows its own bit.
    h.decode(can("09A21011", "00800000", "00000000"));
    h.window->alarmTick();
    QCOMPARE(h.bg("参数故障指示灯"), QColor(255, 0, 0));
    QCOMPARE(h.bg("BMS超时指示灯"), QColor(255, 255, 255));
    // The lamp turns white although the flag is still set: a set flag makes it alternate from one
    // tick to the next.
    h.window->alarmTick();
    QCOMPARE(h.bg("参数故障指示灯"), QColor(255, 255, 255));
    // This report replaces the flags as a whole. Bit 7 is now clear, so the parameter lamp stays
    // white on the tick that turns the BMS lamp red.
    h.decode(can("09A21011", "00400000", "00000000"));
    h.window->alarmTick();
    QCOMPARE(h.bg("参数故障指示灯"), QColor(255, 255, 255));
    QCOMPARE(h.bg("BMS超时指示灯"), QColor(255, 0, 0));
    QCOMPARE(h.bg("参数预警指示灯"), QColor(255, 255, 255));

    // Read asks for a report.
    QVERIFY(h.connectLink());
    const QStringList sent = h.framesAfter([&] { h.click("读内部时间按钮"); });
    QCOMPARE(sent, QStringList{"09A21000,80000030,01000000"});
    // Both labels go to Wait when the request is sent, so that an old time cannot be taken for the
    // answer to it.
    QCOMPARE(h.text("内部时间值标签"), QStringLiteral("Wait"));
    QCOMPARE(h.text("内部时间获取标签"), QStringLiteral("Wait"));
}

void TestEmsWindow::targetsAndMeters()
{
    Harness h;
    h.openStill();
    QCOMPARE(h.text("全局PCS控制目标值标签"), QStringLiteral("*"));
    // In the first byte, bit 0 is on and bit 1 is on-grid; the second byte is the mode. 0064 is
    // 100, shown as 10.0, and 3F800000 is the single 1.0.
    h.decode(can("09A21012", "03020064", "3F800000"));
    QCOMPARE(h.text("全局PCS控制目标值标签"), QStringLiteral("开机，并网，模式2，基准SOC=10.0，系数=1.000000"));
    const QColor first = h.bg("全局PCS控制目标值标签");
    h.decode(can("09A21012", "00000000", "00000000"));
    QCOMPARE(h.text("全局PCS控制目标值标签"), QStringLiteral("关机，离网，模式0，基准SOC=0.0，系数=0.000000"));
    QVERIFY(h.bg("全局PCS控制目标值标签") != first);   // every arrival toggles the background
    // The first byte 01 is on but off-grid. Only the low ten bits of FFFF count for the SOC, 1023,
    // which gives 102.3. The second word is a power in watts here, where the global target has a
    // factor.
    h.decode(can("09A21041", "0103FFFF", qPrintable(floatHex(-1500))));
    QCOMPARE(h.text("本机PCS控制目标值标签"), QStringLiteral("开机，离网，模式3，基准SOC=102.3，功率=-1500.000000W"));
    // a five-digit power keeps its fixed form in the wide label
    h.decode(can("09A21041", "0103FFFF", qPrintable(floatHex(-10190))));
    QCOMPARE(h.text("本机PCS控制目标值标签"), QStringLiteral("开机，离网，模式3，基准SOC=102.3，功率=-10190.000000W"));
    // The count 2 comes from the low bits of E2; the upper three bits are set and must not enter
    // it.
    h.decode(can("09A21061", "E2000000", qPrintable(floatHex(30000))));
    QCOMPARE(h.text("AC_MPPT控制目标值标签"), QStringLiteral("AC_MPPT数量 = 2，功率限制值 = 30000.0W"));

    // The last digit of the identifier picks the meter. 44FA0000 is 2000, which is shown in kW,
    // while the -750 of meter 2 stays in W.
    h.decode(can("09A21030", "33000000", "44FA0000"));
    QCOMPARE(h.text("0号电表值标签"), QStringLiteral("2.000kW"));
    h.decode(can("09A21032", "33000000", qPrintable(floatHex(-750))));
    QCOMPARE(h.text("2号电表值标签"), QStringLiteral("-750.0W"));
    h.decode(can("09A21031", "33000004", "44FA0000"));   // not the total power
    QCOMPARE(h.text("1号电表值标签"), QStringLiteral("*"));
}

// The names time and date in the edit column stand for a group of boxes, whose values are listed
// with commas. An empty last column means that the input is refused with one error and no frame.
void TestEmsWindow::buttonRequests_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("sent");   // "" = refused
    QTest::newRow("limit 250.5") << "限制最大充电功率设定编辑框" << "250.5" << "保存限制最大充电功率按钮" << "09A21000,B2000000,437A8000";
    QTest::newRow("limit 0.0001") << "限制最大充电功率设定编辑框" << "0.0001" << "保存限制最大充电功率按钮" << "09A21000,B2000000," + floatHex(0.0001f);
    // The last entry is a 1 with 40 zeros, beyond the largest single of about 3.4e38. 1e3 would be
    // a valid number to Qt's own conversion, so the check must look at the typed text too. The row
    // names are cut to six characters.
    for (const QString& bad : {QStringLiteral("0"), QStringLiteral("-5"), QStringLiteral("abc"), QStringLiteral("1e3"), QString(),
                               QString(QStringLiteral("1") + QString(40, u'0'))})
        QTest::newRow(qPrintable(QStringLiteral("limit '%1'").arg(bad.left(6)))) << "限制最大充电功率设定编辑框" << bad
                                                                               << "保存限制最大充电功率按钮" << "";
    QTest::newRow("adjusted 5000") << "调节最大放电功率设定编辑框" << "5000" << "保存调节最大放电功率按钮" << "09A21000,B0000004,459C4000";
    QTest::newRow("capacity") << "用户安装电力容量设定编辑框" << "250000" << "保存用户安装电力容量按钮" << "09A21000,B2000016," + floatHex(250000);
    QTest::newRow("grid load") << "保留最小电网负载设定编辑框" << "2000" << "保存保留最小电网负载按钮" << "09A21000,B2000008," + floatHex(2000);
    QTest::newRow("Run Shot 60") << "停机倒计时设定编辑框" << "60" << "RunShot按钮" << "09A21000,B000000A,0000003C";
    // 4200000000 is above the signed 32-bit range, so the countdown must be handled as unsigned on
    // its way into FA56EA00.
    QTest::newRow("Run Shot 4.2e9 whole") << "停机倒计时设定编辑框" << "4200000000" << "RunShot按钮" << "09A21000,B000000A,FA56EA00";
    // 4200000001 is one past the limit. 4294967297 is 2 to the power 32 plus 1 and would pass as 1
    // if it were cut to 32 bits before the range check.
    for (const char* bad : {"0", "0.5", "1e3", "60.9", "4200000001", "-1", "4294967297"})
        QTest::newRow(qPrintable(QStringLiteral("Run Shot %1").arg(bad))) << "停机倒计时设定编辑框" << bad << "RunShot按钮" << "";
    // The count goes out in the first byte of the value word, so 255 is FF000000 and not 000000FF.
    // 256 in the list below would wrap to 0 in that byte and has to be refused.
    QTest::newRow("MPPT count 255") << "安装AC_MPPT数量设定编辑框" << "255" << "保存安装AC_MPPT数量按钮" << "09A21000,82000020,FF000000";
    QTest::newRow("MPPT count 2") << "安装AC_MPPT数量设定编辑框" << "2" << "保存安装AC_MPPT数量按钮" << "09A21000,82000020,02000000";
    for (const char* bad : {"300", "0", "256", "4294967297", "2.5"})
        QTest::newRow(qPrintable(QStringLiteral("MPPT count %1").arg(bad))) << "安装AC_MPPT数量设定编辑框" << bad << "保存安装AC_MPPT数量按钮" << "";
    // The number must have nine digits: the list below tries eight and ten digits as well as a
    // trailing letter. It is sent as a whole number, 123456789 being 075BCD15.
    QTest::newRow("EMS number") << "标定EMS编号设定编辑框" << "123456789" << "保存标定EMS编号按钮" << "09A21000,B7000000,075BCD15";
    for (const char* bad : {"99999999", "1000000000", "12345678a", "4294967297"})
        QTest::newRow(qPrintable(QStringLiteral("EMS number %1").arg(bad))) << "标定EMS编号设定编辑框" << bad << "保存标定EMS编号按钮" << "";
    // clock fields: "h,m,s" or "y,mo,d,dow"
    QTest::newRow("time 23:59:58") << "time" << "23,59,58" << "保存时间按钮" << "09A21000,B3000000,3A3B1700";
    QTest::newRow("time 0:0:0") << "time" << "0,0,0" << "保存时间按钮" << "09A21000,B3000000,00000000";
    // the module judges the clock: what fits a field's byte is sent as typed
    QTest::newRow("time hour 25") << "time" << "25,0,0" << "保存时间按钮" << "09A21000,B3000000,00001900";
    // The bytes go out as second, minute, hour, the order in which the replies bring them: 60 is
    // 3C, 75 is 4B and 1 is 01.
    QTest::newRow("time minute 75, second 60") << "time" << "1,75,60" << "保存时间按钮" << "09A21000,B3000000,3C4B0100";
    QTest::newRow("time 255 in every byte") << "time" << "255,255,255" << "保存时间按钮" << "09A21000,B3000000,FFFFFF00";
    QTest::newRow("time leading zeros") << "time" << "007,0059,000" << "保存时间按钮" << "09A21000,B3000000,003B0700";
    // These rows mark the edge of what a byte can take: a sign, a fraction, an empty box or 256 is
    // refused. The long number is 2 to the power 64 plus 1, which would wrap to 1 even in 64 bits.
    for (const char* bad : {"-1,0,0", "256,0,0", "1,a,0", "1,0,", "1,0,2.5", "1,+5,0", "1,18446744073709551617,0"})
        QTest::newRow(qPrintable(QStringLiteral("time %1").arg(bad))) << "time" << bad << "保存时间按钮" << "";
    QTest::newRow("date 24-5-17 Fri") << "date" << "24,5,17,5" << "保存日期按钮" << "09A21000,B3000004,05110518";
    QTest::newRow("date month 0, day 32, weekday 0") << "date" << "24,0,32,0" << "保存日期按钮" << "09A21000,B3000004,00200018";
    QTest::newRow("date month 13, weekday 8, year 255") << "date" << "255,13,1,8" << "保存日期按钮" << "09A21000,B3000004,08010DFF";
    // The year box takes the two-digit year, so 2024 does not fit the byte and is refused, not
    // shortened to 24.
    for (const char* bad : {"2024,5,17,5", "24,256,17,5", "24,5,-1,5", "24,5,17,x"})
        QTest::newRow(qPrintable(QStringLiteral("date %1").arg(bad))) << "date" << bad << "保存日期按钮" << "";
}

void TestEmsWindow::buttonRequests()
{
    QFETCH(QString, edit);
    QFETCH(QString, value);
    QFETCH(QString, button);
    QFETCH(QString, sent);
    // The second argument shows the factory group, as factoryGroup() checks.
    Harness h(UiLanguage::Chinese, true);
    h.openStill();
    QVERIFY(h.connectLink());
    if (edit == u"time" || edit == u"date") {
        // split() keeps empty parts, so "1,0," still gives three values and the last one empties
        // the seconds box.
        const QStringList v = value.split(u',');
        const char* const time[] = {"时设定编辑框", "分设定编辑框", "秒设定编辑框"};
        const char* const date[] = {"年设定编辑框", "月设定编辑框", "日设定编辑框", "星期设定编辑框"};
        for (int i = 0; i < v.size(); ++i)
            h.type(edit == u"time" ? time[i] : date[i], v[i]);
    } else {
        h.type(edit.toUtf8().constData(), value);
    }
    const QStringList frames = h.framesAfter([&] { h.click(button.toUtf8().constData()); });
    if (sent.isEmpty()) {
        QCOMPARE(frames, QStringList());
        // Exactly one error must come up, however many of the boxes are bad.
        QCOMPARE(h.errors->size(), 1);
    } else {
        QCOMPARE(frames, QStringList{sent});
        QCOMPARE(h.errors->size(), 0);
    }
}

void TestEmsWindow::runHoldAndStop()
{
    Harness h;
    h.openStill();
    QVERIFY(h.connectLink());
    const QStringList atOnce = h.framesAfter([&] { h.click("RunHold按钮"); });
    QCOMPARE(atOnce, QStringList());   // the first refresh waits for the first tick
    QVERIFY(h.window->runHoldActive());
    // While the hold runs, the controls that could contradict it are locked: a single run, the
    // grid choice and the work mode. Stop must stay usable, as it is the way out.
    for (const char* name : {"RunHold按钮", "RunShot按钮", "保存并网或离网按钮", "保存并网工作模式按钮"})
        QVERIFY2(!h.find<QWidget>(name)->isEnabled(), name);
    QVERIFY(!h.edit("停机倒计时设定编辑框")->isEnabled());
    QVERIFY(!h.find<QComboBox>("并网或离网选择组合框")->isEnabled());
    QVERIFY(!h.find<QComboBox>("并网工作模式选择组合框")->isEnabled());
    QVERIFY(h.find<QWidget>("Stop按钮")->isEnabled());
    // Each tick renews a countdown of 0A, ten seconds' worth of the same register that Run Shot
    // writes. Stop writes zero to that register.
    QCOMPARE(h.framesAfter([&] { h.window->runHoldTick(); }), QStringList{"09A21000,B000000A,0000000A"});
    QCOMPARE(h.text("停机倒计时值标签"), QStringLiteral("Wait"));

    QCOMPARE(h.framesAfter([&] { h.click("Stop按钮"); }), QStringList{"09A21000,B000000A,00000000"});
    QVERIFY(!h.window->runHoldActive());
    for (const char* name : {"RunHold按钮", "RunShot按钮", "保存并网或离网按钮", "保存并网工作模式按钮", "停机倒计时设定编辑框"})
        QVERIFY2(h.find<QWidget>(name)->isEnabled(), name);

    // Run hold ends with the window.
    h.click("RunHold按钮");
    // release() hands the window over, so that the harness does not delete it a second time. The
    // check after close() relies on the deletion being deferred until events are processed.
    EmsWindow* closing = h.window.release();   // it deletes itself once closed
    closing->close();
    QVERIFY(!closing->runHoldActive());

    // With the link down the timer keeps trying: each tick raises the error.
    Harness down;
    down.openStill();
    down.click("RunHold按钮");
    down.window->runHoldTick();
    down.window->runHoldTick();
    // Two ticks raise two errors and the click itself raises none. A failed send must not end the
    // hold, so that it can take effect once the link is back.
    QCOMPARE(down.errors->size(), 2);
    QVERIFY(down.window->runHoldActive());
}

void TestEmsWindow::syncTakesOneSnapshot()
{
    Harness h;
    h.openStill();
    QVERIFY(h.connectLink());
    // Sunday 5 May 2024, 09:07:03
    const QStringList sent = h.framesAfter(
        [&] { h.window->syncComputerTime(QDateTime(QDate(2024, 5, 5), QTime(9, 7, 3))); });
    // The date goes first, then the time, both from the one QDateTime that was passed in; reading
    // the clock twice could pair a date with a time from after midnight. 07 is Sunday in the count
    // that starts with Monday as 1, and the year 2024 is sent as 18, which is 24.
    QCOMPARE(sent, (QStringList{"09A21000,B3000004,07050518", "09A21000,B3000000,03070900"}));
    QStringList boxes;
    for (const char* name : {"年设定编辑框", "月设定编辑框", "日设定编辑框", "时设定编辑框", "分设定编辑框", "秒设定编辑框", "星期设定编辑框"})
        boxes << h.edit(name)->text();
    QCOMPARE(boxes, (QStringList{"24", "5", "5", "9", "7", "3", "7"}));
}

void TestEmsWindow::periodSave_data()
{
    QTest::addColumn<bool>("used");
    QTest::addColumn<QString>("fields");   // start h, start m, end h, end m, power
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("sent");
    // The record is laid over four words four addresses apart. 01, 08, 1E, 11 are used, hour 8,
    // minute 30, hour 17. Then come minute 0, mode 3 and the first half of 5000 as a single, 459C;
    // its second half, 4000, opens the third word. Period 2 starts at 40 because period 1 starts
    // at 30 and each record takes 10 hexadecimal.
    QTest::newRow("8:30-17:00 mode 3 5000 W") << true << "8,30,17,0,5000" << 3
                                          << QStringList{"09A21000,B2000040,01081E11", "09A21000,B2000044,0003459C",
                                                         "09A21000,B2000048,40000000", "09A21000,B200004C,00000000"};
    // An unused period is saved as zeros without checking the boxes: neither the hour 99 nor the
    // letter x may raise an error.
    QTest::newRow("not used: zeros whatever the boxes") << false << "99,x,1,1,0" << 0
                                                    << QStringList{"09A21000,B2000040,00000000", "09A21000,B2000044,00000000",
                                                                   "09A21000,B2000048,00000000", "09A21000,B200004C,00000000"};
    // Singles near 1e8 are 8 apart, so 100000001 rounds to 100000000 and is accepted at the limit.
    // In the list below, 100000005 rounds to 100000008 and is refused: the rounded value is what
    // the range check sees.
    QTest::newRow("power 100000001 is 1e8 as a single") << true << "8,30,17,0,100000001" << 3
                                                        << QStringList{"09A21000,B2000040,01081E11", "09A21000,B2000044,00034CBE",
                                                                       "09A21000,B2000048,BC200000", "09A21000,B200004C,00000000"};
    for (const char* bad : {"8,30,17,0,0.5", "8,30,17,0,200000000", "8,30,17,0,100000005", "24,0,17,0,5000", "8,60,17,0,5000",
                            "8,30,17,0,abc", "8,30,-1,0,5000", "4294967297,0,1,0,5000"})
        QTest::newRow(bad) << true << bad << 1 << QStringList();
}

void TestEmsWindow::periodSave()
{
    QFETCH(bool, used);
    QFETCH(QString, fields);
    QFETCH(int, mode);
    QFETCH(QStringList, sent);
    Harness h;
    h.openStill();
    QVERIFY(h.connectLink());
    h.click("下一时段按钮");   // period 2 (reads it)
    // The step to period 2 starts a read of four words, 200 ms apart. The wait outlasts it, so
    // that those reads fall before the count taken next and do not mix with the frames of the
    // save.
    QTest::qWait(900);
    const int before = int(h.sentFrames().size());
    h.find<QCheckBox>("是否使用该时段选择框")->setChecked(used);
    const QStringList f = fields.split(u',');
    const char* const names[] = {"开始时设定编辑框", "开始分设定编辑框", "结束时设定编辑框", "结束分设定编辑框", "功率限制设定编辑框"};
    for (int i = 0; i < 5; ++i)
        h.type(names[i], f[i]);
    h.find<QComboBox>("工作模式选择组合框")->setCurrentIndex(mode);
    h.click("保存时段按钮");
    if (sent.isEmpty()) {
        QCOMPARE(h.settleFrames().mid(before), QStringList());
        QCOMPARE(h.errors->size(), 1);
        return;
    }
    QVERIFY(h.window->periods().saving());
    // The words go out one by one on a timer, so the save is over only after the last of them. The
    // frames are compared after that, not straight after the click.
    QVERIFY(QTest::qWaitFor([&] { return !h.window->periods().saving(); }, 3000));
    QCOMPARE(h.settleFrames().mid(before), sent);
    QCOMPARE(h.text("开始时值标签"), QStringLiteral("Wait"));
    // Four echoes: "Done".
    for (int k = 0; k < 4; ++k) {
        h.decode({QStringLiteral("09A21010"), QStringLiteral("B20000%1").arg(0x40 + 4 * k, 2, 16, QLatin1Char('0')).toUpper(),
                  QStringLiteral("00000000")});
        // Done needs the echoes of all four words. After three the label still says Wait, so a
        // record that was only partly taken over is not reported as saved.
        QCOMPARE(h.text("功率限制值标签"), k < 3 ? QStringLiteral("Wait") : QStringLiteral("Done"));
    }
}

void TestEmsWindow::periodReadAssembly()
{
    Harness h;
    h.openStill();
    // Plays a plain reply for one word of a period record: the address 0x3C becomes 3200003C.
    const auto word = [&](int address, const QString& value) {
        h.decode({QStringLiteral("09A21010"), QStringLiteral("320000%1").arg(address, 2, 16, QLatin1Char('0')).toUpper(), value});
    };
    // period 1: not used, 7:15 to 22:45, mode 4, 1234.5 W
    word(0x30, "00070F16");
    // 2D is end minute 45, 04 the mode and 449A the first half of 449A5000, which is 1234.5. The
    // second half comes with the next word.
    word(0x34, "2D04449A");
    word(0x38, "5000" "0000");
    word(0x40, "FFFFFFFF");   // period 2: not shown
    // Three words of period 1 are in. The word of period 2 does not count as the fourth, since
    // period 1 is the one on the page.
    QCOMPARE(h.text("开始时值标签"), QStringLiteral("*"));
    word(0x3C, "00000000");
    QCOMPARE(h.text("是否使用该时段值标签"), QStringLiteral("Not_Used"));
    QCOMPARE(h.text("开始时值标签"), QStringLiteral("7"));
    QCOMPARE(h.text("开始分值标签"), QStringLiteral("15"));
    QCOMPARE(h.text("结束时值标签"), QStringLiteral("22"));
    QCOMPARE(h.text("结束分值标签"), QStringLiteral("45"));
    QCOMPARE(h.text("工作模式值标签"), QStringLiteral("4"));
    QCOMPARE(h.text("功率限制值标签"), QStringLiteral("1234.5"));
    // 0.1 W shows every digit of the single
    const QString tenth = floatHex(0.1f);
    word(0x30, "01000000");
    // 0.1 is 3DCCCCCD as a single: 3DCC goes at the end of this word and CCCD at the start of the
    // next. The nearest single lies slightly above 0.1, which is why the label shows
    // 0.1000000014901.
    word(0x34, "0000" + tenth.left(4));
    word(0x38, tenth.mid(4) + "0000");
    word(0x3C, "00000000");
    QCOMPARE(h.text("是否使用该时段值标签"), QStringLiteral("Used"));
    QCOMPARE(h.text("功率限制值标签"), QStringLiteral("0.1000000014901"));
}

void TestEmsWindow::periodNavigationAndSequences()
{
    Harness h;
    h.openStill();
    QVERIFY(h.connectLink());
    // "<" on 1 stays at 1 and reads period 1; the four reads go 200 ms apart.
    int before = int(h.sentFrames().size());
    QElapsedTimer clock;
    clock.start();
    h.click("上一时段按钮");
    QCOMPARE(h.text("时段编号值标签"), QStringLiteral("1"));
    QVERIFY(QTest::qWaitFor([&] { return h.sentFrames().size() - before >= 4; }, 3000));
    // Four words have three gaps between them, so at least 600 ms must have passed since the
    // click.
    QVERIFY(clock.elapsed() >= 3 * EmsPeriodPage::kWordGapMs);
    QCOMPARE(h.sentFrames().mid(before), (QStringList{"09A21000,32000030,00000000", "09A21000,32000034,00000000",
                                                      "09A21000,32000038,00000000", "09A21000,3200003C,00000000"}));
    before = int(h.sentFrames().size());
    // From period 1, nine presses reach period 10 and the other three stay there, each starting
    // its read anew.
    for (int i = 0; i < 12; ++i)
        h.window->periods().next();
    QCOMPARE(h.text("时段编号值标签"), QStringLiteral("10"));
    QVERIFY(QTest::qWaitFor([&] { return h.sentFrames().endsWith(QStringLiteral("09A21000,320000CC,00000000")); }, 3000));
    // Each press started a new read that replaced the one before: of the earlier periods only
    // the first words went out, and period 10 (">" on 10 stays at 10) was read whole.
    const QStringList reads = h.settleFrames(300).mid(before);
    // Each of the twelve presses sends its first word at once. The last read then adds its other
    // three, so that 15 frames go out and not 48.
    QCOMPARE(reads.size(), 12 + 3);
    QCOMPARE(reads.mid(12), (QStringList{"09A21000,320000C4,00000000", "09A21000,320000C8,00000000",
                                         "09A21000,320000CC,00000000"}));
    QCOMPARE(reads.first(), QStringLiteral("09A21000,32000040,00000000"));

    // A read's marks start empty: words of a read before do not complete the next.
    h.decode({QStringLiteral("09A21010"), QStringLiteral("320000C0"), QStringLiteral("01000000")});
    h.decode({QStringLiteral("09A21010"), QStringLiteral("320000C4"), QStringLiteral("00000000")});
    h.decode({QStringLiteral("09A21010"), QStringLiteral("320000C8"), QStringLiteral("00000000")});
    // Three of the four words are already in when this read begins. It has to forget them,
    // otherwise the single word that follows would complete the record with old values.
    h.click("读时段按钮");
    h.decode({QStringLiteral("09A21010"), QStringLiteral("320000CC"), QStringLiteral("00000000")});
    QCOMPARE(h.text("是否使用该时段值标签"), QStringLiteral("Wait"));
    // Lets the words of the read just started go out, so that they are not counted among the
    // frames of the save below.
    QTest::qWait(800);

    // While a Save runs, "<", ">", Read and Save are off; closing the window does not cut the
    // record in two: the words still to come follow at their pace, with no window left.
    h.find<QCheckBox>("是否使用该时段选择框")->setChecked(false);
    before = int(h.sentFrames().size());
    h.click("保存时段按钮");
    for (const char* name : {"上一时段按钮", "下一时段按钮", "读时段按钮", "保存时段按钮"})
        QVERIFY2(!h.find<QWidget>(name)->isEnabled(), name);
    // Calls the page directly, since a disabled button would swallow the click. The page itself
    // has to refuse to change period during a save.
    h.window->periods().previous();   // not while saving
    QCOMPARE(h.text("时段编号值标签"), QStringLiteral("10"));
    // The window leaves the harness, but the harness stays alive and still records what is sent.
    // The QPointer turns null when the window is really gone.
    QPointer<EmsWindow> gone = h.window.release();
    gone->close();   // it deletes itself once closed
    QTRY_VERIFY(!gone);
    // The window is gone with one word sent. The remaining three must come from something that
    // outlives it, or the module would keep a record half new and half old.
    QCOMPARE(h.sentFrames().mid(before), QStringList{"09A21000,B20000C0,00000000"});
    QTRY_COMPARE_WITH_TIMEOUT(h.sentFrames().mid(before),
                              (QStringList{"09A21000,B20000C0,00000000", "09A21000,B20000C4,00000000",
                                           "09A21000,B20000C8,00000000", "09A21000,B20000CC,00000000"}),
                              3000);
    QCOMPARE(h.errors->size(), 0);
}

void TestEmsWindow::factoryGroup()
{
    {
        Harness h;
        h.openStill();
        // isHidden() asks whether the group itself was hidden. isVisible() would also be false for
        // a group on a tab page that is not in front, and could not tell the two cases apart.
        QVERIFY(h.find<QGroupBox>("出厂设置分组框")->isHidden());
    }
    Harness h(UiLanguage::Chinese, true);
    h.openStill();
    QVERIFY(!h.find<QGroupBox>("出厂设置分组框")->isHidden());
    QVERIFY(h.connectLink());
    const SystemSettings& s = h.context.settings();
    // The two words come from the settings, not from constants in the window, so the expected
    // frame is built from the same settings.
    QCOMPARE(h.framesAfter([&] { h.click("进入工厂模式按钮"); }),
             QStringList{"09A00000," + s.emsFactoryWord1 + "," + s.emsFactoryWord2});
    QCOMPARE(h.text("EMS编号值标签"), QStringLiteral("*"));   // no "Wait"
}

void TestEmsWindow::captions_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("caption");
    // From the window's description: the captions that follow the language ...
    const char* const rows[][3] = {
        {"充电容量标记标签", "充电容量", "Chg_Cap"},         {"放电容量标记标签", "放电容量", "DisChg_Cap"},
        {"SOC标记标签", "SOC", "SOC"},                       {"实时功率标记标签", "实时功率", "Power"},
        {"实时电压标记标签", "实时电压", "Voltage"},         {"实时电流标记标签", "实时电流", "Current"},
        {"最高单体电压标记标签", "最高单体电压", "Max_Cell_V"}, {"最低单体电压标记标签", "最低单体电压", "Min_Cell_V"},
        {"最高单体温度标记标签", "最高单体温度", "Max_Cell_T"}, {"最低单体温度标记标签", "最低单体温度", "Min_Cell_T"},
        {"充电接受能力标记标签", "充电接受能力", "Chg_Accept"}, {"放电接受能力标记标签", "放电接受能力", "DisChg_Accept"},
        {"故障和预警标记标签", "故障和预警", "Warn_Fauit"},   {"主接触器标记标签", "主接触器", "Main_Relay"},
        {"最近更新标记标签", "最近更新", "Latest_ACK"},       {"globalCell_1", "全局", "All"},
        {"0号电表标记标签", "0号电表", "P_Meter0"},          {"1号电表标记标签", "1号电表", "P_Meter1"},
        {"2号电表标记标签", "2号电表", "P_Meter2"},
        {"全局PCS控制目标标记标签", "全局PCS控制目标", "All_PCS_Control_Target"},
        {"本机PCS控制目标标记标签", "本机PCS控制目标", "Local_PCS_Control_Target"},
        {"AC_MPPT控制目标标记标签", "AC_MPPT控制目标", "AC_MPPT_Control_Target"},
        {"内部时间标记标签", "内部时间", "EMS_Time"},
        // ... and some that stay as the form has them
        {"调节最大充电功率标记标签", "调节最大充电功率", "调节最大充电功率"},
        {"读调节最大充电功率按钮", "Read", "Read"},          {"保存限制最大放电功率按钮", "Save", "Save"},
        {"读是否启用参数保护按钮", "读取", "读取"},          {"保存是否启用参数保护按钮", "保存", "保存"},
        {"保留1标记标签", "*", "*"},                          {"根据用户容量自动限制充电功率_功率自动控制参考标记标签", "功率自动控制参考", "功率自动控制参考"},
        {"RunShot按钮", "Run Shot", "Run Shot"},             {"同步电脑时间按钮", "同步电脑时间", "同步电脑时间"},
        {"EMS_ACT标签", "EMS_ACT", "EMS_ACT"},
    };
    // Each object gives two rows, one per language. Column 1 of the table is the Chinese caption
    // and column 2 the English one; for captions that do not follow the language the two are
    // equal.
    for (bool english : {false, true})
        for (const auto& r : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(english ? "en" : "zh", QString::fromUtf8(r[0]))))
                << english << QString::fromUtf8(r[0]) << QString::fromUtf8(r[english ? 2 : 1]);
}

void TestEmsWindow::captions()
{
    QFETCH(bool, english);
    QFETCH(QString, object);
    QFETCH(QString, caption);
    // Opened in the other language, then switched live.
    Harness h(english ? UiLanguage::Chinese : UiLanguage::English);
    h.openStill();
    // First applies the language the window already has, which must do no harm, and then switches.
    // Captions set only when the window is built would fail after the second call.
    h.window->applyLanguage(english ? UiLanguage::Chinese : UiLanguage::English);
    h.window->applyLanguage(english ? UiLanguage::English : UiLanguage::Chinese);
    QCOMPARE(h.text(object.toUtf8().constData()), caption);
    QCOMPARE(h.window->windowTitle(), QStringLiteral("EMS设置窗口"));
    // the form's six pages, fixed in both languages, and the trends added after them
    const QStringList tabs{"运行信息", "全局设置", "时段设置", "并网设置", "光伏控制", "other", english ? "Trends" : "趋势"};
    auto* tabWidget = h.find<QTabWidget>("EMS项目选择夹");
    // Six pages from the form plus the trends page make seven. The trends page is last, and its
    // title is the one that follows the language.
    QCOMPARE(tabWidget->count(), 7);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(tabWidget->tabText(i), tabs[i]);
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated meta-object code has to be
// included below; without it the slots could not be found by name and the program would not link.
QTEST_MAIN(TestEmsWindow)
#include "tst_emswindow.moc"

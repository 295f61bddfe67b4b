// The BMS window's frame: poll schedule, reset, indicators, cell detail, child windows, captions.
#include "bmscaptions.h"
#include "bmsharness.h"
#include "trendpage.h"
#include "cellvoltagechart.h"
#include "valuelabel.h"

#include <QGroupBox>
#include <QStackedWidget>
#include <QTabBar>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QProgressBar>

using namespace bms;
using namespace bms::test;

namespace {
// Sent frames are compared as one string of identifier, word 1 and word 2 joined by commas, so a
// request must match in every digit.
const QString kCountRequest = QStringLiteral("09A0000F,06000001,00000000");
const QString kLegacyCountRequest = QStringLiteral("09A00100,FFFFFFFF,FFFFFFFF");
// Both data words of a cell request are filled with F, so the identifier alone tells which BIC is
// asked; see cellRequestIdentifiers.
QString cellRequest(const char* id) { return QString::fromLatin1(id) + QStringLiteral(",FFFFFFFF,FFFFFFFF"); }

// Reads the label the user sees, found by object name with the 1-based cell number at its end. The
// result of findChild is used at once, so the label has to exist. A hidden or reset cell reads
// "*".
QString voltage(const BmsHarness& h, int cell)
{
    return h.window->findChild<QLabel*>(QStringLiteral("单体电压值标签%1").arg(cell))->text();
}
QString balance(const BmsHarness& h, int cell)
{
    return h.window->findChild<QLabel*>(QStringLiteral("平衡状态值标签%1").arg(cell))->text();
}
QString temperature(const BmsHarness& h, int sensor)
{
    return h.window->findChild<QLabel*>(QStringLiteral("温度值标签%1").arg(sensor))->text();
}
// Frame 1 of BIC 1 with cell count, sensor count, balance bits, board temperature byte, mask half.
CanMessage frame1(int cells, int sensors, quint16 balanceBits, const char* board, const char* maskHalf, int bic = 1)
{
    // The BIC number becomes two upper-case hex digits, so BIC 10 gives 09A1110A. As an example,
    // frame1(12, 8, 0x0805, "19", "0000") gives word 1 as 0C080805 and word 2 as 19000000. The
    // board byte and mask half are inserted as written, so callers must pass exactly two and four
    // hex digits.
    return {QStringLiteral("09A111%1").arg(bic, 2, 16, QLatin1Char('0')).toUpper(),
            QStringLiteral("%1%2%3").arg(cells, 2, 16, QLatin1Char('0')).arg(sensors, 2, 16, QLatin1Char('0'))
                .arg(balanceBits, 4, 16, QLatin1Char('0')).toUpper(),
            QString::fromLatin1(board) + QStringLiteral("00") + QString::fromLatin1(maskHalf)};
}
// Frames 2..5 of BIC 1: every cell i at 3000 + i mV.
void sendVoltages(BmsHarness& h, int bic = 1)
{
    // Four frames with four cells each cover cells 1 to 16.
    for (int k = 2; k <= 5; ++k) {
        // Cell number is 4 * (k - 2) + j. Frame 2 starts with cell 1 at 3001 mV, hex 0BB9, and
        // frame 5 ends with cell 16 at 3016 mV, hex 0BC8. Distinct values let a test notice cells
        // that are swapped.
        auto mv = [&](int j) { return QStringLiteral("%1").arg(3000 + 4 * (k - 2) + j, 4, 16, QLatin1Char('0')).toUpper(); };
        // The upper-casing matters for BIC numbers with a hex letter: a frame with a lower-case
        // BIC is ignored, as framesIgnored checks.
        h.decode({QStringLiteral("09A11%1%2").arg(k).arg(bic, 2, 16, QLatin1Char('0')).toUpper(), mv(1) + mv(2), mv(3) + mv(4)});
    }
}
} // namespace

// Drives the BMS window from outside: each test builds its own BmsHarness, feeds raw frames
// through decode, calls the window's tick methods by hand and then reads labels, colours, sent
// frames or state. No state passes from one test to the next. The tick calls stand for elapsed
// time, so their number and order are part of each expectation. Only bicCountCadenceWithRealTimers
// and closingClosesChildren use open instead of openStill. Slots ending in _data supply the rows
// for the slot of the same name.
class TestBmsWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the slots in the order declared here, so this one runs first although its body
    // stands near the end.
    void trendsFollowTheLiveFrames();
    // poll schedule
    void noLinkResetsAndSendsNothing();
    void bicCountRequestForms_data();
    void bicCountRequestForms();
    void bicCountFollowsTheReplyForm_data();
    void bicCountFollowsTheReplyForm();
    void smallerCountClampsTheSelection();
    void bicCountCadenceWithRealTimers();
    void cellRequestsOnlyWhileWatched();
    void cellRequestIdentifiers_data();
    void cellRequestIdentifiers();
    void linkLossResetsEverything();
    // indicators
    void statusFrameLatchAndRelease();
    void standingWarningStaysLit();
    void resetReleasesBicCommunicationLamps();
    void runLampFlashesOncePerRefresh();
    void hcmFreshnessAndBlink();
    void hcmErrorLamp();
    void contactorLamp();
    void settingsHintBlinks();
    void liveAgeIndicator();
    // cell detail
    void countEnablesTheBox();
    void cellCountHidesCells();
    void masks_data();
    void masks();
    void showMaskedButton();
    void selectionBounds();
    void uncheckingResets();
    void framesIgnored_data();
    void framesIgnored();
    void temperaturesAndBoard();
    void numberLabelsFlash();
    void chartFollowsVoltages();
    void chartSummaryWaitsForTheSelectedBic();
    // window
    void changingValuesNeverLayOutThePageAgain();
    void closingClosesChildren();
    void factoryButtons_data();
    void factoryButtons();
    void captionsFollowLanguage();
    void parameterSetFailureTitled_data();
    void parameterSetFailureTitled();
    void captionTableFitsWindow();
    void captionRoundTrip();
    void controlNamesAreUnique();
};

// ---- poll schedule ----------------------------------------------------------------------------

void TestBmsWindow::noLinkResetsAndSendsNothing()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    // 3F800000 is 1.0 as an IEEE 754 single. Showing a real current first proves that the
    // asterisks checked later come from the reset and not from a window that was never filled.
    h.decode(can("09A10003", "3F800000", "43C80000"));
    QCOMPARE(h.text("电流值标签"), QStringLiteral("1.000A"));
    w.bmsPollTick();
    QCOMPARE(h.errors->count(), 0);          // no request tried
    QCOMPARE(w.pollPeriodMs(), 1000);
    for (const char* name : {"电量值标签", "电流值标签", "功率值标签", "总电压值标签", "最高单体电压值标签",
                             "最低单体电压值标签", "最高单体温度值标签", "最低单体温度值标签", "充电接受能力值标签",
                             "放电输出能力值标签", "管理器主机温度值标签", "最高BIC温度值标签", "最低BIC温度值标签",
                             "系统安装BIC数量值标签", "低压供电12V值标签", "剩余电量值标签"})
        QCOMPARE(h.text(name), QStringLiteral("*"));
    // Without a known BIC count there is nothing to choose from, so the cell reading box stays
    // disabled.
    QVERIFY(!h.find<QCheckBox>("读取单体信息选择框")->isEnabled());
}

// One row per protocol form; the row says whether the old version box is ticked and which request
// must then go out.
void TestBmsWindow::bicCountRequestForms_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QString>("request");
    QTest::newRow("register form") << false << kCountRequest;
    QTest::newRow("old version") << true << kLegacyCountRequest;
}

void TestBmsWindow::bicCountRequestForms()
{
    QFETCH(bool, legacy);
    QFETCH(QString, request);
    BmsHarness h;
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    if (legacy)
        h.click("旧版本选择框");
    QCOMPARE(w.state().legacyProtocol, legacy);
    // Two ticks without a reply must send the request twice: an unanswered count request is
    // repeated at each poll.
    w.bmsPollTick();
    w.bmsPollTick();
    // settleFrames returns everything sent so far, not just what is new, which is why the later
    // check still expects two frames.
    QCOMPARE(h.settleFrames(), (QStringList{request, request}));
    QCOMPARE(w.pollPeriodMs(), 1000);
    // The count arrives (in the reply form of the protocol): no more count requests.
    if (legacy)
        h.decode(can("09A10101", "03FFFFFF", "FFFFFFFF"));
    else
        h.decode(can("09A1000F", "06000001", "03000000"));
    // Both reply forms carry the count in the first byte of a word: word 1 for the old version
    // (03FFFFFF), word 2 for the register form (03000000).
    QCOMPARE(h.text("系统安装BIC数量值标签"), QStringLiteral("3"));
    w.bmsPollTick();
    QCOMPARE(h.settleFrames().size(), 2);
    // With the count known and no cell reading ticked there is nothing urgent to ask, so the
    // period grows from 1000 to 3000 ms.
    QCOMPARE(w.pollPeriodMs(), 3000);
}

// The rows cross both reply forms with both box settings. The identifier of the reply decides the
// word: 09A1000F is read from word 2 and 09A10101 from word 1, whatever the box says.
void TestBmsWindow::bicCountFollowsTheReplyForm_data()
{
    QTest::addColumn<bool>("legacyBox");   // the box as the reply arrives
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<int>("count");
    // The box toggled while the request was on its way must not move where the count is read.
    QTest::newRow("register reply, box ticked") << true << "09A1000F" << "06000001" << "03000000" << 3;
    QTest::newRow("legacy reply, box clear") << false << "09A10101" << "03FFFFFF" << "FFFFFFFF" << 3;
    QTest::newRow("register reply, box clear") << false << "09A1000F" << "06000001" << "05000000" << 5;
    QTest::newRow("legacy reply, box ticked") << true << "09A10101" << "05FFFFFF" << "FFFFFFFF" << 5;
}

void TestBmsWindow::bicCountFollowsTheReplyForm()
{
    QFETCH(bool, legacyBox);
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QString, word2);
    QFETCH(int, count);
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    // The box is set before the reply is decoded, which puts the window in the state it has when
    // the user toggles it during a pending request.
    if (legacyBox)
        h.click("旧版本选择框");
    h.decode({id, word1, word2});
    QCOMPARE(h.text("系统安装BIC数量值标签"), QString::number(count));
    QCOMPARE(w.state().installedBicCount, count);
}

void TestBmsWindow::smallerCountClampsTheSelection()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    // With six BICs and the selection starting at 1, the five clicks below end exactly on the last
    // one.
    h.countAndRead(6);
    for (int i = 0; i < 5; ++i)
        h.click("下一个BIC按钮");
    QCOMPARE(w.state().selectedBic, 6);
    // The count drops from 6 to 2 while BIC 6 is selected, so the selection has to come down to 2
    // and the label has to follow without a click.
    h.decode(can("09A1000F", "06000001", "02000000"));
    QCOMPARE(w.state().selectedBic, 2);
    QCOMPARE(h.text("计划读取BIC编号值标签"), QStringLiteral("2"));
    // The new count also bounds later clicks: the next button must not step past 2.
    h.click("下一个BIC按钮");
    QCOMPARE(w.state().selectedBic, 2);
    // no BIC at all: the selection stays at the first
    h.decode(can("09A1000F", "06000001", "00000000"));
    // A plain clamp to the count would give 0, but BIC numbers start at 1, so 1 is the lower limit
    // even when no BIC is installed.
    QCOMPARE(w.state().selectedBic, 1);
}

void TestBmsWindow::bicCountCadenceWithRealTimers()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    QElapsedTimer clock;
    // The clock starts before the window opens, so the first entry measures the delay from opening
    // to the first request.
    clock.start();
    h.open();
    QList<qint64> at;
    (void)QTest::qWaitFor([&] {
        // Each pass of the wait loop counts the requests sent so far and notes the current time
        // for new ones. The times are therefore as exact as the wait loop's polling, which the
        // wide limits below allow for.
        const qsizetype n = h.sentFrames().count(kCountRequest);
        while (at.size() < n)
            at << clock.elapsed();
        return at.size() >= 3;
    }, 4000);
    // This comes before the limits because they index three entries; QCOMPARE leaves the test on
    // failure, so a short list is never indexed out of range.
    QCOMPARE(at.size(), 3);
    QVERIFY2(at[0] >= 250 && at[0] < 700, qPrintable(QString::number(at[0])));
    // The gap between requests is the 1000 ms poll period of an unanswered count request, with 100
    // ms allowed below and 400 ms above.
    for (int i = 1; i < 3; ++i) {
        const qint64 gap = at[i] - at[i - 1];
        QVERIFY2(gap >= 900 && gap < 1400, qPrintable(QString::number(gap)));
    }
}

void TestBmsWindow::cellRequestsOnlyWhileWatched()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    // A count only makes the box available. It does not tick it, so cell polling stays off until
    // the user asks for it.
    h.decode(can("09A1000F", "06000001", "02000000"));
    QVERIFY(h.find<QCheckBox>("读取单体信息选择框")->isEnabled());
    QVERIFY(!h.find<QCheckBox>("读取单体信息选择框")->isChecked());
    w.bmsPollTick();
    QCOMPARE(w.pollPeriodMs(), 3000);
    // The link is up and the count known, yet the tick sends nothing: no count request and no cell
    // request.
    QCOMPARE(h.settleFrames(), QStringList{});

    // Ticking the box gives each poll something to ask for, so the period falls back to 1000 ms
    // and the selected BIC 1 is requested.
    h.click("读取单体信息选择框");
    w.bmsPollTick();
    QCOMPARE(w.pollPeriodMs(), 1000);
    QCOMPARE(h.settleFrames(), QStringList{cellRequest("09A01001")});

    // Leaving the first tab suspends the requests without unticking the box. The list still holds
    // the one earlier frame, and the slow period applies again.
    w.tabs()->setCurrentIndex(3);
    w.bmsPollTick();
    QCOMPARE(w.pollPeriodMs(), 3000);
    QCOMPARE(h.settleFrames().size(), 1);
    QVERIFY(h.find<QCheckBox>("读取单体信息选择框")->isChecked());

    // Back on the first tab, polling resumes by itself because the box kept its tick, and the
    // second request goes out.
    w.tabs()->setCurrentIndex(0);
    w.bmsPollTick();
    QCOMPARE(h.settleFrames().size(), 2);
}

// The BIC number is the last two hex digits of the identifier. Nine steps from BIC 1 select BIC
// 10, sent as 0A, and fifteen select BIC 16, sent as 10, which a decimal conversion would get
// wrong.
void TestBmsWindow::cellRequestIdentifiers_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("request");
    QTest::newRow("BIC 1") << 0 << cellRequest("09A01001");
    QTest::newRow("BIC 10") << 9 << cellRequest("09A0100A");
    QTest::newRow("BIC 16") << 15 << cellRequest("09A01010");
}

void TestBmsWindow::cellRequestIdentifiers()
{
    QFETCH(int, steps);
    QFETCH(QString, request);
    BmsHarness h;
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    // The next button stops at the installed count, so 16 BICs are needed to reach the last row.
    h.countAndRead(16);
    for (int i = 0; i < steps; ++i)
        h.click("下一个BIC按钮");
    // One tick after all the clicks gives exactly one request: changing the selection sends
    // nothing itself, and the poll uses the selection as it stands.
    w.bmsPollTick();
    QCOMPARE(h.settleFrames(), QStringList{request});
}

void TestBmsWindow::linkLossResetsEverything()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    h.countAndRead(4);
    // Moving to BIC 2 makes the later return of the selection to 1 visible. The frames below must
    // then carry BIC 2 to be accepted.
    h.click("下一个BIC按钮");
    h.decode(frame1(16, 8, 0, "19", "0000", 2));
    sendVoltages(h, 2);
    // The top bit of word 1 turns the contactor lamp on, and the rest fills the battery level and
    // the cell extremes that the reset must clear.
    h.decode(can("09A10004", "83E80D05", "0CE4D87F"));
    QCOMPARE(voltage(h, 1), QStringLiteral("3.001V"));

    h.link.startStop();   // stop: the keep-alive poll timer goes to 0
    QCOMPARE(h.link.session().pollIntervalMs(), 0);
    // Taken after the stop, so the comparison covers only the poll tick: polling without a link
    // must report no error.
    const int errorsBefore = h.errors->count();
    w.bmsPollTick();
    QCOMPARE(h.errors->count(), errorsBefore);
    QCOMPARE(w.pollPeriodMs(), 1000);
    QCOMPARE(h.text("电量值标签"), QStringLiteral("*"));
    QCOMPARE(h.find<QProgressBar>("SOC进度条")->value(), 0);
    QCOMPARE(h.text("系统安装BIC数量值标签"), QStringLiteral("*"));
    QCOMPARE(voltage(h, 1), QStringLiteral("*"));
    QCOMPARE(h.text("计划读取BIC编号值标签"), QStringLiteral("*"));
    auto* box = h.find<QCheckBox>("读取单体信息选择框");
    QVERIFY(!box->isChecked());
    QVERIFY(!box->isEnabled());
    QVERIFY(!h.find<QPushButton>("上一个BIC按钮")->isEnabled());
    // Forgetting the count is what makes the first poll after reconnecting ask for it again.
    QVERIFY(!w.state().bicCountKnown);
    QCOMPARE(w.state().selectedBic, 1);
    // not reset: the contactor lamp and the limits keep their last state
    QCOMPARE(h.text("分压继电器指示灯"), QStringLiteral("ON"));

    // The link returns: the count is asked for again.
    QVERIFY(h.connectLink());
    // The single expected frame also shows that cell reading does not resume by itself: the reset
    // unticked the box, and the count must come first.
    w.bmsPollTick();
    QCOMPARE(h.settleFrames(), QStringList{kCountRequest});
}

// ---- indicators -------------------------------------------------------------------------------

void TestBmsWindow::statusFrameLatchAndRelease()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    // The first byte holds the fault flags, bit 0 for the first lamp in the list below. 81 has
    // bits 0 and 7 set, so the first and the last lamp light.
    h.decode(can("09A10005", "81000000", "00000000"));
    w.bmsBlinkTick();
    // Listed in bit order, so the index in the loop is the bit number.
    const char* faults[] = {"BIC通信故障指示灯", "单体电压故障指示灯", "温度故障指示灯", "PCC故障指示灯",
                            "绝缘故障指示灯", "触点故障指示灯", "参数故障指示灯", "其他故障指示灯"};
    for (int k = 0; k < 8; ++k)
        QCOMPARE(h.bg(faults[k]), (k == 0 || k == 7) ? colors::red : colors::white);
    // The warnings have their own byte, the second, which is 00 here, so the warning lamp of the
    // same subject stays dark.
    QCOMPARE(h.bg("BIC通信预警指示灯"), colors::white);
    // Decoding only latches the flags and a blink tick shows and releases them. With no new frame
    // in between, this second tick puts the lamps out.
    w.bmsBlinkTick();
    QCOMPARE(h.bg("BIC通信故障指示灯"), colors::white);
    QCOMPARE(h.bg("其他故障指示灯"), colors::white);
    // A malformed status frame clears every flag.
    h.decode(can("09A10005", "81000000", "00000000"));
    // The bad frame comes before the tick, so the flags of the good frame are still waiting. They
    // must be dropped, not shown.
    h.decode(can("09A10005", "ZZ000000", "00000000"));
    w.bmsBlinkTick();
    QCOMPARE(h.bg("BIC通信故障指示灯"), colors::white);
}

void TestBmsWindow::standingWarningStaysLit()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    for (int i = 0; i < 4; ++i) {
        // Warning byte 02 has bit 1 set, the cell voltage warning. Because the frame is repeated
        // before each tick, the flag is latched again each time and the lamp stays lit without a
        // gap.
        h.decode(can("09A10005", "00020000", "00000000"));
        w.bmsBlinkTick();
        QCOMPARE(h.bg("单体电压预警指示灯"), QColor(255, 128, 0));
        QCOMPARE(h.bg("单体电压故障指示灯"), colors::white);
    }
    // The fifth tick has no frame before it, so the lamp goes out: it stays lit only as long as
    // the frames go on.
    w.bmsBlinkTick();
    QCOMPARE(h.bg("单体电压预警指示灯"), colors::white);
}

void TestBmsWindow::resetReleasesBicCommunicationLamps()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    // 0303 sets bits 0 and 1 in both the fault and the warning byte: BIC communication and cell
    // voltage.
    h.decode(can("09A10005", "03030000", "00000000"));
    // The reset falls between latching and showing. It releases only the two BIC communication
    // flags, so the cell voltage fault and warning still appear at the next tick.
    w.resetMonitorDisplay();
    w.bmsBlinkTick();
    QCOMPARE(h.bg("BIC通信故障指示灯"), colors::white);
    QCOMPARE(h.bg("BIC通信预警指示灯"), colors::white);
    QCOMPARE(h.bg("单体电压故障指示灯"), colors::red);
    QCOMPARE(h.bg("单体电压预警指示灯"), QColor(255, 128, 0));
}

void TestBmsWindow::runLampFlashesOncePerRefresh()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    const QColor cyan(0, 255, 255);
    // Two complete sets of frames 1 to 5 arrive before one refresh. They must give a single flash:
    // cyan at the first refresh, silver at the second, not one flash per set.
    for (int round = 0; round < 2; ++round)
        for (int f = 1; f <= 5; ++f)
            h.decode({QStringLiteral("09A1000%1").arg(f), QStringLiteral("00000000"), QStringLiteral("00000000")});
    w.bmsStatusRefreshTick();
    QCOMPARE(h.bg("运行信息指示灯"), cyan);
    w.bmsStatusRefreshTick();
    QCOMPARE(h.bg("运行信息指示灯"), colors::silver);
    // an incomplete set (no frame 4) does not flash
    for (int f : {1, 2, 3, 5, 6})
        h.decode({QStringLiteral("09A1000%1").arg(f), QStringLiteral("00000000"), QStringLiteral("00000000")});
    // Five frames arrived here too, but number 6 does not stand in for the missing 4: the set is
    // judged by which frames came, not by how many.
    w.bmsStatusRefreshTick();
    QCOMPARE(h.bg("运行信息指示灯"), colors::silver);
}

void TestBmsWindow::hcmFreshnessAndBlink()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    const QColor blue(0, 136, 255), orange(255, 128, 0);
    w.bmsBlinkTick();
    QCOMPARE(h.bg("HCM制冷指示灯"), colors::grey);   // silent module: grey
    // In the first byte, bit 0 is the error, bit 1 cooling and bit 2 heating. 06 therefore
    // switches cooling and heating on and leaves the error lamp black.
    h.decode(can("09A1FE0F", "06000000", "00000000"));
    w.bmsStatusRefreshTick();
    QCOMPARE(h.bg("HCM通信指示灯"), colors::green);
    w.bmsStatusRefreshTick();
    QCOMPARE(h.bg("HCM通信指示灯"), colors::silver);

    QList<QColor> cooling, heating;
    // One message keeps the lamps blinking over many ticks, unlike the status frame, whose flags
    // are used up by one tick. The first tick after an idle lamp gives white, then colour and
    // white alternate.
    for (int i = 0; i < 4; ++i) {
        w.bmsBlinkTick();
        cooling << h.bg("HCM制冷指示灯");
        heating << h.bg("HCM加热指示灯");
    }
    QCOMPARE(cooling, (QList<QColor>{colors::white, blue, colors::white, blue}));
    QCOMPARE(heating, (QList<QColor>{colors::white, orange, colors::white, orange}));
    QCOMPARE(h.bg("HCM故障指示灯"), colors::black);

    // The module counts as silent at the fifteenth second without a message. After 14 seconds the
    // lamp is in its white half; grey, the silent colour, must come only after the next second.
    for (int s = 0; s < 14; ++s)
        w.secondsTick();
    w.bmsBlinkTick();
    QCOMPARE(h.bg("HCM制冷指示灯"), colors::white);   // 14 s: still fresh, still blinking
    w.secondsTick();
    w.bmsBlinkTick();
    QCOMPARE(h.bg("HCM制冷指示灯"), colors::grey);
    QCOMPARE(h.bg("HCM加热指示灯"), colors::grey);
    // a new message brings it back
    h.decode(can("09A1FE0F", "02000000", "00000000"));
    // 02 sets only the cooling bit, so the lamps part: cooling starts again with white, and
    // heating stays grey although the module is heard.
    w.bmsBlinkTick();
    QCOMPARE(h.bg("HCM制冷指示灯"), colors::white);
    QCOMPARE(h.bg("HCM加热指示灯"), colors::grey);
}

void TestBmsWindow::hcmErrorLamp()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    h.decode(can("09A1FE0F", "01000000", "00000000"));
    w.bmsBlinkTick();
    QCOMPARE(h.bg("HCM故障指示灯"), colors::white);
    QCOMPARE(h.fg("HCM故障指示灯"), colors::black);
    w.bmsBlinkTick();
    QCOMPARE(h.bg("HCM故障指示灯"), colors::red);
    // At 15 seconds of silence the error lamp leaves its blink and returns to black, so an old
    // error is not shown as current.
    for (int s = 0; s < 15; ++s)
        w.secondsTick();
    w.bmsBlinkTick();
    QCOMPARE(h.bg("HCM故障指示灯"), colors::black);
    QCOMPARE(h.fg("HCM故障指示灯"), colors::black);
}

void TestBmsWindow::contactorLamp()
{
    BmsHarness h;
    h.openStill();
    // Checked before any frame arrives: the lamp starts as OFF, white on black.
    QCOMPARE(h.text("分压继电器指示灯"), QStringLiteral("OFF"));
    QCOMPARE(h.bg("分压继电器指示灯"), colors::black);
    QCOMPARE(h.fg("分压继电器指示灯"), colors::white);
    h.decode(can("09A10004", "80000000", "00000000"));
    QCOMPARE(h.text("分压继电器指示灯"), QStringLiteral("ON"));
    QCOMPARE(h.bg("分压继电器指示灯"), colors::green);
    QCOMPARE(h.fg("分压继电器指示灯"), colors::black);
    // 7FFF sets each bit of the upper half word except the top one and still reads OFF, so the top
    // bit alone decides the lamp.
    h.decode(can("09A10004", "7FFF0000", "00000000"));
    QCOMPARE(h.text("分压继电器指示灯"), QStringLiteral("OFF"));
    QCOMPARE(h.bg("分压继电器指示灯"), colors::black);
}

void TestBmsWindow::settingsHintBlinks()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    QList<QColor> seen;
    // The hint needs neither link nor frames: each blink tick swaps red and yellow, starting with
    // red.
    for (int i = 0; i < 3; ++i) {
        w.bmsBlinkTick();
        seen << h.bg("设置提示信息标签");
    }
    QCOMPARE(seen, (QList<QColor>{colors::red, colors::yellow, colors::red}));
}

void TestBmsWindow::liveAgeIndicator()
{
    BmsHarness h(UiLanguage::English);
    BmsDebugWindow& w = h.openStill();
    QCOMPARE(h.text("实时数据时间标签"), QStringLiteral("No live set received yet"));
    // The age counts from a set of live frames. The loop sends all six numbers, so the set is
    // complete.
    for (int f = 1; f <= 6; ++f)
        h.decode({QStringLiteral("09A1000%1").arg(f), QStringLiteral("00000000"), QStringLiteral("00000000")});
    w.bmsStatusRefreshTick();
    QCOMPARE(h.text("实时数据时间标签"), QStringLiteral("Last live set 0 s ago"));
    // The age follows the real clock and not the number of ticks, hence a true wait. 1100 ms is
    // shown as 1 s, and the margin of 100 ms keeps it from still reading 0.
    QTest::qWait(1100);
    w.bmsStatusRefreshTick();
    QCOMPARE(h.text("实时数据时间标签"), QStringLiteral("Last live set 1 s ago"));
    // No refresh tick follows: changing the language must rewrite this label at once and keep the
    // age it shows.
    w.applyChinese();
    QCOMPARE(h.text("实时数据时间标签"), QStringLiteral("最近一组实时数据：1 秒前"));
}

// ---- cell detail ------------------------------------------------------------------------------

void TestBmsWindow::countEnablesTheBox()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    auto* box = h.find<QCheckBox>("读取单体信息选择框");
    QVERIFY(!box->isEnabled());
    // The acknowledgement differs only in its first byte, 86 instead of 06. Taking it for a reply
    // would enable the box with a count nobody read.
    h.decode(can("09A1000F", "86000001", "05000000"));   // a write acknowledgement is not a count
    QVERIFY(!box->isEnabled());
    h.decode(can("09A1000F", "06000001", "05000000"));
    QVERIFY(box->isEnabled());
    QVERIFY(!box->isChecked());
    QCOMPARE(w.state().installedBicCount, 5);
    QVERIFY(w.state().bicCountKnown);
    // The step buttons need both a count and the ticked box, so they stay disabled here and wake
    // with the click below.
    QVERIFY(!h.find<QPushButton>("下一个BIC按钮")->isEnabled());
    h.click("读取单体信息选择框");
    QVERIFY(h.find<QPushButton>("下一个BIC按钮")->isEnabled());
    QCOMPARE(h.text("计划读取BIC编号值标签"), QStringLiteral("1"));
    // with the old version protocol the count is the first byte of word 1
    h.click("旧版本选择框");
    h.decode(can("09A10101", "07FFFFFF", "FFFFFFFF"));
    QCOMPARE(h.text("系统安装BIC数量值标签"), QStringLiteral("7"));
}

void TestBmsWindow::cellCountHidesCells()
{
    BmsHarness h;
    h.openStill();
    h.countAndRead(1);
    // Balance bit n belongs to cell n + 1. 0805 has bits 0, 2 and 11 set, which gives cells 1, 3
    // and 12.
    h.decode(frame1(12, 8, 0x0805, "19", "0000"));
    sendVoltages(h);
    for (int i = 1; i <= 16; ++i) {
        // All 16 voltages were sent, but frame 1 announced 12 cells, so 13 to 16 must show the
        // asterisk although values for them arrived.
        QCOMPARE(voltage(h, i), i > 12 ? QStringLiteral("*") : QStringLiteral("3.%1V").arg(i, 3, 10, QLatin1Char('0')));
        const QString b = i > 12 ? QStringLiteral("*") : (i == 1 || i == 3 || i == 12) ? QStringLiteral("ON") : QStringLiteral("OFF");
        QCOMPARE(balance(h, i), b);
    }
    auto* on = h.window->findChild<QLabel*>(QStringLiteral("平衡状态值标签1"));
    QCOMPARE(on->palette().color(QPalette::WindowText), colors::red);
    QCOMPARE(background(on), QColor(128, 255, 0));
    QCOMPARE(h.fg("平衡状态值标签2"), colors::black);
    // Balancing colours the cell's voltage label as well as its balance label.
    QCOMPARE(h.bg("单体电压值标签3"), QColor(128, 255, 0));
    QCOMPARE(h.text("实时BIC编号值标签"), QStringLiteral("1"));
    // malformed frame 1: count 0 hides every cell
    h.decode({QStringLiteral("09A11101"), QStringLiteral("XXXXXXXX"), QStringLiteral("00000000")});
    sendVoltages(h);
    QCOMPARE(voltage(h, 1), QStringLiteral("*"));
    QCOMPARE(balance(h, 1), QStringLiteral("*"));
}

// Bit 15 of the mask half says what it masks: set for cell voltages, clear for temperatures. The
// lower bits hide channels, bit n for channel n + 1. 8005 therefore hides cells 1 and 3, and 0005
// hides sensors 1 and 3.
void TestBmsWindow::masks_data()
{
    QTest::addColumn<QString>("first");    // mask half of a first frame 1
    QTest::addColumn<QString>("second");   // mask half of a second frame 1
    QTest::addColumn<QList<int>>("hiddenCells");
    QTest::addColumn<QList<int>>("hiddenSensors");
    QTest::newRow("voltage mask 8005") << "8005" << "" << QList<int>{1, 3} << QList<int>{};
    QTest::newRow("temperature mask 0005") << "0005" << "" << QList<int>{} << QList<int>{1, 3};
    QTest::newRow("C000: cell 15 only") << "C000" << "" << QList<int>{15} << QList<int>{};
    // Bit 15 is taken by the choice between the two masks, which leaves 15 bits for cells, so cell
    // 16 has no bit of its own.
    QTest::newRow("cell 16 never hidden") << "FFFF" << "" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}
                                          << QList<int>{};
    // Bit 7 is set as well, but only the lower seven bits count for sensors, so sensor 8 stays
    // visible.
    QTest::newRow("sensor 8 never hidden") << "00FF" << "" << QList<int>{} << QList<int>{1, 2, 3, 4, 5, 6, 7};
    // Each frame 1 replaces only the mask it carries. 0005 followed by 8002 leaves sensors 1 and 3
    // hidden and adds cell 2; the next row is the same in the other direction.
    QTest::newRow("voltage mask keeps temperature mask") << "0005" << "8002" << QList<int>{2} << QList<int>{1, 3};
    QTest::newRow("temperature mask keeps voltage mask") << "8005" << "0002" << QList<int>{1, 3} << QList<int>{2};
}

void TestBmsWindow::masks()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QList<int>, hiddenCells);
    QFETCH(QList<int>, hiddenSensors);
    BmsHarness h;
    h.openStill();
    h.countAndRead(1);
    h.decode(frame1(16, 8, 0, "19", first.toLatin1().constData()));
    if (!second.isEmpty())
        h.decode(frame1(16, 8, 0, "19", second.toLatin1().constData()));
    // The values must follow the masks, because a mask takes effect when a value frame is drawn.
    sendVoltages(h);
    // Each sensor value is the first byte of a pair, here 10, 20, 30 and 40 degrees, then 50 to 80
    // in the next frame. All eight sensors get a value, so an asterisk can only come from a mask.
    h.decode(can("09A11601", "0A001400", "1E002800"));
    h.decode(can("09A11701", "32003C00", "46005000"));
    QList<int> cells, sensors;
    for (int i = 1; i <= 16; ++i)
        if (voltage(h, i) == QStringLiteral("*"))
            cells << i;
    for (int i = 1; i <= 8; ++i)
        if (temperature(h, i) == QStringLiteral("*"))
            sensors << i;
    QCOMPARE(cells, hiddenCells);
    QCOMPARE(sensors, hiddenSensors);
}

void TestBmsWindow::showMaskedButton()
{
    BmsHarness h;
    h.openStill();
    h.countAndRead(1);
    h.decode(frame1(16, 8, 0, "19", "8005"));
    sendVoltages(h);
    QCOMPARE(voltage(h, 1), QStringLiteral("*"));
    // The values appear with no new frame, so a masked channel keeps its stored reading and only
    // its display is hidden.
    h.click("显示屏蔽通道按钮");
    QCOMPARE(voltage(h, 1), QStringLiteral("3.001V"));
    QCOMPARE(voltage(h, 3), QStringLiteral("3.003V"));
    // the next frame 1 brings the mask back, the next voltage frame applies it
    h.decode(frame1(16, 8, 0, "19", "8005"));
    sendVoltages(h);
    QCOMPARE(voltage(h, 1), QStringLiteral("*"));
}

void TestBmsWindow::selectionBounds()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    h.countAndRead(3);
    // Already at the first BIC, so the previous button must change nothing.
    h.click("上一个BIC按钮");
    QCOMPARE(w.state().selectedBic, 1);
    // Five clicks with three BICs: the surplus ones must stop at 3 and not wrap round to 1.
    for (int i = 0; i < 5; ++i)
        h.click("下一个BIC按钮");
    QCOMPARE(w.state().selectedBic, 3);
    QCOMPARE(h.text("计划读取BIC编号值标签"), QStringLiteral("3"));
    h.click("上一个BIC按钮");
    QCOMPARE(w.state().selectedBic, 2);
    // ">" also clears the masks
    h.decode(frame1(16, 8, 0, "19", "8001", 2));
    // 8001 is stored as 1: the top bit only selects the voltage mask and is not kept as part of
    // it.
    QCOMPARE(w.state().cells.voltageMask, quint16(1));
    // The mask belongs to the BIC just left. Without clearing it, cell 1 of the next BIC would
    // stay hidden until that BIC's own frame 1 arrived.
    h.click("下一个BIC按钮");
    QCOMPARE(w.state().cells.voltageMask, quint16(0));
}

void TestBmsWindow::uncheckingResets()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    h.countAndRead(2);
    h.click("下一个BIC按钮");
    // All 16 balance bits are set, so each balance label has both a text and a colour to lose.
    h.decode(frame1(16, 8, 0xFFFF, "19", "0000", 2));
    sendVoltages(h, 2);
    h.decode(can("09A11602", "0A001400", "1E002800"));
    // Proof that the last cell was filled before the box is unticked; the asterisks below would
    // otherwise show nothing.
    QCOMPARE(voltage(h, 16), QStringLiteral("3.016V"));
    h.click("读取单体信息选择框");
    for (int i = 1; i <= 16; ++i) {
        QCOMPARE(voltage(h, i), QStringLiteral("*"));
        QCOMPARE(balance(h, i), QStringLiteral("*"));
    }
    QCOMPARE(temperature(h, 1), QStringLiteral("*"));
    QCOMPARE(h.fg("平衡状态值标签1"), colors::black);
    QCOMPARE(h.text("计划读取BIC编号值标签"), QStringLiteral("*"));
    QCOMPARE(h.text("实时BIC编号值标签"), QStringLiteral("*"));
    QCOMPARE(h.text("电路板温度值标签"), QStringLiteral("*"));
    QCOMPARE(w.state().selectedBic, 1);
    QVERIFY(!h.find<QPushButton>("下一个BIC按钮")->isEnabled());
    // The link is still up, so the silence comes from the unticked box. The slow period shows that
    // the BIC count is still known; a lost count would give 1000 ms and a new count request.
    w.bmsPollTick();
    QCOMPARE(h.settleFrames(), QStringList{});
    QCOMPARE(w.pollPeriodMs(), 3000);
}

// Each row spoils one condition for accepting a cell voltage frame: the selected BIC, the ticked
// box or the frame digit just before the BIC number.
void TestBmsWindow::framesIgnored_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("id");
    QTest::newRow("other BIC") << true << QStringLiteral("09A11202");
    QTest::newRow("box unchecked") << false << QStringLiteral("09A11201");
    QTest::newRow("frame digit 8") << true << QStringLiteral("09A11801");
    QTest::newRow("frame digit 0") << true << QStringLiteral("09A11001");
    // BIC 10 is selected for this row, so the frame would match if written 0A. Only the case of
    // the letter makes it ignored.
    QTest::newRow("lower-case BIC") << true << QStringLiteral("09A1120a");
}

void TestBmsWindow::framesIgnored()
{
    QFETCH(bool, checked);
    QFETCH(QString, id);
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    // Hex 10 is 16 BICs, enough for the row that has to step to BIC 10.
    h.decode(can("09A1000F", "06000001", "10000000"));
    if (checked)
        h.click("读取单体信息选择框");
    // Nine steps from BIC 1 lead to BIC 10, so that the lower-case row does not fail merely for
    // naming another BIC.
    if (id.endsWith(QLatin1String("0a")))
        for (int i = 0; i < 9; ++i)
            h.click("下一个BIC按钮");
    // For the rows with the box ticked, a valid frame 1 announces 16 unmasked cells. A voltage
    // wrongly accepted afterwards would then be visible instead of being hidden by a count of 0.
    h.decode(frame1(16, 8, 0, "19", "0000", w.state().selectedBic));
    h.decode({id, QStringLiteral("0BB80BB8"), QStringLiteral("0BB80BB8")});
    QCOMPARE(voltage(h, 1), QStringLiteral("*"));
    // The stored values are checked too, because an asterisk on the label alone could hide a
    // reading that was taken in.
    QCOMPARE(w.state().cells.milliVolts[0], quint16(0));
    QVERIFY(!w.state().cells.arrived[1]);
}

void TestBmsWindow::temperaturesAndBoard()
{
    BmsHarness h;
    h.openStill();
    h.countAndRead(1);
    // The board temperature is a signed byte: EC is 236, less 256 gives -20. Only six sensors are
    // announced.
    h.decode(frame1(16, 6, 0, "EC", "0000"));
    // The first byte of each pair is the signed temperature: EC is -20, 1E is 30, 7F is 127 and 80
    // is -128, the two ends of the range. The 99 bytes between them must not affect the result.
    h.decode(can("09A11601", "EC991E99", "7F998099"));
    h.decode(can("09A11701", "01000200", "03000400"));
    QCOMPARE(h.text("电路板温度值标签"), QStringLiteral("-20"));
    QCOMPARE(temperature(h, 1), QStringLiteral("-20"));
    QCOMPARE(temperature(h, 2), QStringLiteral("30"));
    QCOMPARE(temperature(h, 3), QStringLiteral("127"));
    QCOMPARE(temperature(h, 4), QStringLiteral("-128"));
    QCOMPARE(temperature(h, 6), QStringLiteral("2"));
    // Sensor 7 was sent the value 3, but it lies beyond the announced six and stays hidden.
    QCOMPARE(temperature(h, 7), QStringLiteral("*"));   // 6 sensors
    QCOMPARE(h.bg("温度值标签1"), QColor(255, 205, 155));
}

void TestBmsWindow::numberLabelsFlash()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    const QColor cyan(0, 255, 255), vgreen(128, 224, 0), olive(216, 216, 0);
    h.countAndRead(1);
    h.decode(frame1(16, 8, 0, "19", "0000"));
    h.decode(can("09A11301", "0BB80BB8", "0BB80BB8"));   // frame 3: cells 5-8
    h.decode(can("09A11701", "01000200", "03000400"));   // frame 7: sensors 5-8
    // The frames only note which channels were heard; the refresh shows it. Cells 4 and 9 and
    // sensor 4 border the groups that arrived and must keep their normal colour.
    w.bmsStatusRefreshTick();
    QCOMPARE(h.bg("单体序号标签4"), vgreen);
    QCOMPARE(h.bg("单体序号标签5"), cyan);
    QCOMPARE(h.bg("单体序号标签8"), cyan);
    QCOMPARE(h.bg("单体序号标签9"), vgreen);
    QCOMPARE(h.bg("温度传感器序号标签4"), olive);
    QCOMPARE(h.bg("温度传感器序号标签5"), cyan);
    QCOMPARE(h.bg("均衡详情指示灯"), cyan);
    // A flash lasts one refresh: with no new frame, the number labels and the detail lamp fall
    // back.
    w.bmsStatusRefreshTick();
    QCOMPARE(h.bg("单体序号标签5"), vgreen);
    QCOMPARE(h.bg("温度传感器序号标签5"), olive);
    QCOMPARE(h.bg("均衡详情指示灯"), colors::silver);
}

void TestBmsWindow::chartFollowsVoltages()
{
    BmsHarness h(UiLanguage::English);
    h.openStill();
    auto* chart = h.window->findChild<CellVoltageChart*>();
    QVERIFY(chart);
    h.countAndRead(1);
    // Balance word 0004 has bit 2 set, which is cell 3, and mask 8001 hides cell 1.
    h.decode(frame1(14, 8, 0x0004, "19", "8001"));   // cell 1 masked, 15-16 absent, cell 3 balancing
    sendVoltages(h);
    // The chart limits how often it redraws; flush brings it up to date now, so the bars can be
    // read without waiting.
    chart->flush();
    // 14 cells less the masked one leave 13 bars. They start at cell 2, so a bar's index is not
    // its cell number: index 1 is cell 3.
    QCOMPARE(int(chart->bars().size()), 13);
    QCOMPARE(chart->bars().front().cell, 2);
    QCOMPARE(chart->bars().back().cell, 14);
    QCOMPARE(chart->bars()[1].cell, 3);
    QVERIFY(chart->bars()[1].balancing);
    QVERIFY(!chart->bars()[0].balancing);
    // The masked cell 1 at 3001 mV is the lowest of all but must not count, so the minimum is 3002
    // and the spread 3014 - 3002 = 12.
    QCOMPARE(chart->summaryText(), QStringLiteral("Max 3014 mV (cell 14)  Min 3002 mV (cell 2)  Spread 12 mV"));
    // a flood of voltage frames redraws the chart at most every 250 ms
    const int before = chart->redrawCount();
    for (int i = 0; i < 200; ++i)
        sendVoltages(h);
    // 200 rounds of four frames fall into little time, so at most one redraw may have happened by
    // now.
    QVERIFY(chart->redrawCount() - before <= 1);
    // Waiting longer than the interval lets a held-back redraw take place. The total must then be
    // exactly one: the last values are neither lost nor drawn twice.
    QTest::qWait(CellVoltageChart::kMinIntervalMs + 100);
    QCOMPARE(chart->redrawCount() - before, 1);
    // unchecking empties it
    h.click("读取单体信息选择框");
    QCOMPARE(int(chart->bars().size()), 0);
}

void TestBmsWindow::chartSummaryWaitsForTheSelectedBic()
{
    BmsHarness h(UiLanguage::English);
    h.openStill();
    auto* chart = h.window->findChild<CellVoltageChart*>();
    const QString none = QStringLiteral("Max -  Min -  Spread -");
    h.countAndRead(2);
    // After a reset only frame 1 and half the voltages are in: the 0 mV placeholders are no minimum.
    h.decode(frame1(16, 8, 0, "19", "0000"));
    // Frames 2 and 3 cover cells 1 to 8 of the announced 16, so the summary has to stay empty even
    // though those eight values are real.
    h.decode(can("09A11201", "0BB80BB9", "0BBA0BBB"));
    h.decode(can("09A11301", "0BB80BB9", "0BBA0BBB"));
    chart->flush();
    QCOMPARE(chart->summaryText(), none);
    sendVoltages(h);
    chart->flush();
    QCOMPARE(chart->summaryText(), QStringLiteral("Max 3016 mV (cell 16)  Min 3001 mV (cell 1)  Spread 15 mV"));
    // Switching to BIC 2 forgets BIC 1's extremes until BIC 2's own frames are in.
    h.click("下一个BIC按钮");
    chart->flush();
    QCOMPARE(chart->summaryText(), none);
    // BIC 2 announces only eight cells, so frames 2 and 3 are enough to complete it. One of them
    // alone, checked first, is not.
    h.decode(frame1(8, 8, 0, "19", "0000", 2));
    h.decode(can("09A11202", "0C000C01", "0C020C03"));
    chart->flush();
    QCOMPARE(chart->summaryText(), none);
    h.decode(can("09A11302", "0C040C05", "0C060C07"));
    chart->flush();
    // 0C00 is 3072 and 0C07 is 3079, giving a spread of 7.
    QCOMPARE(chart->summaryText(), QStringLiteral("Max 3079 mV (cell 8)  Min 3072 mV (cell 1)  Spread 7 mV"));
}

// ---- window -----------------------------------------------------------------------------------

class ChildWindow : public ModuleWindow {
public:
    // Adds nothing to ModuleWindow, so a test can open a plain window of any kind in a given
    // context.
    ChildWindow(AppContext& c, WindowKind k) : ModuleWindow(c, k) {}
};

void TestBmsWindow::changingValuesNeverLayOutThePageAgain()
{
    // Every value a live frame can write sits in a label of fixed size: a flood of changing
    // (or garbled) frames must not make the page lay itself out, which repaints all of it.
    struct LayoutCounter : QObject {
        // Number of layout requests that reached the watched group boxes.
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Returning false afterwards passes the event on, so counting does not disturb the
            // layout it watches.
            n += e->type() == QEvent::LayoutRequest;
            return false;
        }
    } counter;
    // Built after the counter and so destroyed before it: the filter object is still alive while
    // the watched widgets go away.
    BmsHarness h(UiLanguage::English);
    BmsDebugWindow& w = h.openStill();
    w.show();
    // Showing a window lays it out once. That has to be over before the filter is installed, or
    // the first layout would be counted as a fault of the values.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
    for (const char* group : {"实时数据分组框", "主接触器标记框"})
        h.find<QWidget>(group)->installEventFilter(&counter);
    // The pairs differ widely in the width of their texts: normal values, all zeros, extremes, and
    // all F, which read as an IEEE 754 single is not a number.
    const char* words[][2] = {
        {"83790D20", "0D161A16"}, {"00000000", "00000000"}, {"83FF0FFF", "FF80FFFF"}, {"FFFFFFFF", "FFFFFFFF"}};
    for (int i = 0; i < 40; ++i) {
        const auto& wd = words[i % 4];
        h.decode(can("09A10004", wd[0], wd[1]));              // SOC, contactor, cell extremes
        h.decode(can("09A10005", wd[0], wd[1]));              // BMC temperature, estimate, supply
        h.decode(can("09A10003", wd[0], wd[1]));              // current and voltage
        h.decode(can("09A10001", wd[0], wd[1]));              // charge limits
        // Layout requests are posted events. Without running the event loop after each round, none
        // would be delivered and a count of 0 would prove nothing.
        QCoreApplication::processEvents();
    }
    QCOMPARE(counter.n, 0);
}

void TestBmsWindow::closingClosesChildren()
{
    BmsHarness h;
    h.open();
    // A QPointer becomes null when its object is deleted, so the test can ask about windows that
    // may already be gone.
    QPointer<ChildWindow> factory = new ChildWindow(h.context, WindowKind::FactoryCalibration);
    QPointer<ChildWindow> insulation = new ChildWindow(h.context, WindowKind::Insulation);
    QPointer<ChildWindow> ems = new ChildWindow(h.context, WindowKind::Ems);
    factory->show();
    insulation->show();
    ems->show();
    h.window.reset();
    // Deletions requested with deleteLater wait for an event loop that this test does not run, so
    // they are carried out here before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(factory.isNull());
    QVERIFY(insulation.isNull());
    QVERIFY(!ems.isNull());   // not a child of the BMS window
    // Closing the BMS window leaves this one alone, so the test has to delete it.
    delete ems;
}

void TestBmsWindow::factoryButtons_data()
{
    QTest::addColumn<bool>("factory");
    QTest::newRow("factory mode") << true;
    QTest::newRow("normal") << false;
}

void TestBmsWindow::factoryButtons()
{
    QFETCH(bool, factory);
    BmsHarness h(UiLanguage::Chinese, factory);
    h.openStill();
    // isHidden tells whether the button itself was hidden. isVisible would also depend on its page
    // and window being shown.
    QCOMPARE(h.find<QPushButton>("出厂标定按钮")->isHidden(), !factory);
    QCOMPARE(h.find<QPushButton>("BIC校准按钮")->isHidden(), !factory);
}

void TestBmsWindow::captionsFollowLanguage()
{
    SystemSettings settings;
    settings.confirmationCode = QStringLiteral("457");
    BmsHarness h(UiLanguage::English);
    // Set before the window opens, so the hint texts are checked with this confirmation code from
    // the start.
    h.context.setSettings(settings);
    BmsDebugWindow& w = h.openStill();
    auto* tabs = w.tabs();
    QCOMPARE(w.windowTitle(), QStringLiteral("BMS Debug"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("RunMonitoring"));
    QCOMPARE(tabs->tabText(4), QStringLiteral("ParameterCalibration"));
    QCOMPARE(h.find<QTabWidget>("参数标定选择夹")->tabText(8), QStringLiteral("GB/T_Charge"));
    QCOMPARE(h.find<QTabWidget>("参数标定选择夹")->count(), 11);
    // The tenth tab has no caption but still counts among the eleven, so tab indexes must not be
    // taken from a list of captions alone.
    QCOMPARE(h.find<QTabWidget>("参数标定选择夹")->tabText(9), QString());
    QCOMPARE(h.text("预计电量标记标签"), QStringLiteral("Battery Level"));
    QCOMPARE(h.find<QGroupBox>("主接触器标记框")->title(), QStringLiteral("Main Relay"));
    QVERIFY(h.text("重新尝试启动确认码提示标签").contains(QLatin1String("457")));
    QVERIFY(h.text("运行时间小计1提示标签").contains(QLatin1String("457")));
    QVERIFY(h.text("运行时间小计1提示标签").startsWith(QLatin1String("To zero")));

    w.applyChinese();
    QCOMPARE(w.windowTitle(), QStringLiteral("BMS调试"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("运行监视"));
    QCOMPARE(h.text("预计电量标记标签"), QStringLiteral("电量"));   // the table wins over the form text
    QCOMPARE(h.text("读取单体信息选择框"), QStringLiteral("读取单体信息"));
    QCOMPARE(h.find<QTabWidget>("数据查询分页选择夹")->tabText(0), QStringLiteral("数据记录"));
    // The code is filled into the hint again for the new language, so changing the captions must
    // not lose it.
    QVERIFY(h.text("运行时间小计1提示标签").contains(QLatin1String("457")));
    QVERIFY(h.text("运行时间小计1提示标签").startsWith(QStringLiteral("清零")));
    // not translated in either language
    QCOMPARE(h.text("出厂标定按钮"), QStringLiteral("出厂标定"));
    // Some controls keep their Chinese text in English as well; the way back confirms that the
    // switch leaves them alone.
    w.applyEnglish();
    QCOMPARE(h.text("出厂标定按钮"), QStringLiteral("出厂标定"));
    QCOMPARE(h.text("旧版本选择框"), QStringLiteral("旧版本"));
}

void TestBmsWindow::captionTableFitsWindow()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    // The caption table is applied to the real window in both languages, and each pass has to
    // return 0.
    QCOMPARE(applyCaptions(&w, bmsCaptionTable(), UiLanguage::English), 0);
    QCOMPARE(applyCaptions(&w, bmsCaptionTable(), UiLanguage::Chinese), 0);
}

namespace {
// What the user sees of a captioned control: a tab page's tab text, else its caption.
QString shownCaption(QWidget* root, const Caption& c)
{
    // An empty object name in the table stands for the window itself, whose caption is its title.
    if (!*c.objectName)
        return root->windowTitle();
    auto* w = root->findChild<QWidget*>(QString::fromUtf8(c.objectName));
    // The marker texts in angle brackets turn a lookup failure into a readable mismatch in the
    // comparison, instead of a crash.
    if (!w)
        return QStringLiteral("<missing>");
    // QTabWidget keeps its pages in an inner QStackedWidget, so a page's grandparent is the tab
    // widget. This is tried before the casts below because a page's caption belongs to the tab,
    // whatever type the page has.
    if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget()))
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
            return tabs->tabText(tabs->indexOf(w));
    // QAbstractButton covers push buttons and check boxes alike.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return QStringLiteral("<no caption>");
}
} // namespace

void TestBmsWindow::captionRoundTrip()
{
    // Opened in English, switched to Chinese and back: every listed control shows its table text,
    // including those whose form text differs from the Chinese table.
    BmsHarness h(UiLanguage::English);
    BmsDebugWindow& w = h.openStill();
    // Each language comes up twice, so each is also entered from the other one. The series ends in
    // Chinese, which the last check of this test relies on.
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Chinese, UiLanguage::English, UiLanguage::Chinese}) {
        if (language == UiLanguage::English)
            w.applyEnglish();
        else
            w.applyChinese();
        for (const Caption& c : bmsCaptionTable())
            QCOMPARE(shownCaption(&w, c), captionText(c, language));
    }
    // The Chinese table wins over the form where they differ.
    QCOMPARE(h.text("预计电量标记标签"), QStringLiteral("电量"));
}

void TestBmsWindow::controlNamesAreUnique()
{
    // Tests, tools and the caption tables find controls by object name: each name once.
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    // Counts how often each object name occurs among all descendants of the window, not just its
    // direct children.
    QHash<QString, int> seen;
    for (QWidget* child : w.findChildren<QWidget*>())
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_"))
            && !qobject_cast<QTabBar*>(child->parentWidget()))   // the tab bars' own scroll buttons
            ++seen[child->objectName()];
    QStringList twice;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (it.value() > 1)
            twice << it.key();
    // QHash has no fixed order, so sorting keeps the failure message the same from run to run.
    twice.sort();
    QVERIFY2(twice.isEmpty(), qPrintable(twice.join(QLatin1String(", "))));
}

void TestBmsWindow::trendsFollowTheLiveFrames()
{
    BmsHarness h;
    h.openStill();
    auto* trends = h.find<TrendPage>("趋势页");
    QVERIFY(trends);
    // With the page's timers stopped, the points counted below come from the decoded frames.
    trends->stopTimers();
    // C1200000 is -10.0 and 43480000 is 200.0 as IEEE 754 singles.
    h.decode(can("09A10003", "C1200000", "43480000"));   // -10 A, 200 V
    // Without its top bit, the contactor flag, 83E8 is 03E8 or 1000, in tenths 100.0. 0DAC is
    // 3500, 0C80 is 3200, 1E is 30 and 14 is 20.
    h.decode(can("09A10004", "83E80DAC", "0C801E14"));   // SOC 100.0, cells 3500/3200 mV, 30/20 °C
    // In the order of the trend buffers, which puts the voltage before the current although the
    // frame carries the current first.
    const double expected[] = {200, -10, 100, 3500, 3200, 30, 20};
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(trends->buffer(i).points().size(), size_t(1));
        QCOMPARE(trends->buffer(i).points().back().value, expected[i]);
    }
    // a flood of the same frame: still one point per quarter second
    for (int i = 0; i < 5000; ++i)
        h.decode(can("09A10003", "C1200000", "43480000"));
    // The limit allows the point from before the flood and two more, in case the 5000 decodes run
    // across quarter-second borders.
    QVERIFY(trends->buffer(0).points().size() <= 3);
}

// A parameter set that cannot be read or written is told in a box titled in the session language.
void TestBmsWindow::parameterSetFailureTitled_data()
{
    QTest::addColumn<UiLanguage>("language");
    QTest::addColumn<QString>("title");
    QTest::newRow("en") << UiLanguage::English << "Error";
    QTest::newRow("zh") << UiLanguage::Chinese << "错误";
}

void TestBmsWindow::parameterSetFailureTitled()
{
    QFETCH(UiLanguage, language);
    QFETCH(QString, title);
    BmsHarness h(language);
    h.openStill();
    // Attached after the window is open, so only messages from the two attempts below are counted.
    QSignalSpy shown(&h.context, &AppContext::messageShown);
    // The folder does not exist, so the same path makes both reading and writing fail.
    const QString missing = QDir::temp().filePath(QStringLiteral("no-such-folder-of-bmsdesk/set.json"));
    QVERIFY(!h.window->openParameterSet(missing));
    // The two calls report failure differently: opening returns false, while writing returns a
    // text that is empty only on success.
    QVERIFY(!h.window->writeParameterSet(QJsonObject{}, missing).isEmpty());
    // Each failure has to raise exactly one message; its first argument is the title compared
    // below.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0][0].toString(), title);
    QCOMPARE(shown[1][0].toString(), title);
}

// Supplies main with the application object that widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestBmsWindow)
#include "tst_bmswindow.moc"

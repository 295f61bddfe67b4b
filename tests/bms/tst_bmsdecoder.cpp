// The BMS window's dispatch table and the live values it shows.
#include "bmsharness.h"
#include "bmsreplydecoder.h"
#include "coolingheatingwindow.h"
#include "factorycalibrationwindow.h"
#include "valuelabel.h"

#include <QProgressBar>

using namespace bms;
using namespace bms::test;

// Checks how reply frames, given as an identifier and two hex words in text form, travel through
// the BMS window's decoder. Some tests ask the dispatch table which rows match, or feed a bare
// decoder and look at its state; others build a whole window with BmsHarness and compare label
// texts, colours and forwarded frames. The slots ending in _data supply the rows, and Qt Test runs
// the slot of the same name once per row. A label that still reads "*" has not been written to.
class TestBmsDecoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dispatchRows_data();
    void dispatchRows();
    void liveSetRule_data();
    void liveSetRule();
    void liveValues_data();
    void liveValues();
    void socBar_data();
    void socBar();
    void mirrorsToggleTogether();
    void childRowsForwardOnlyToOpenChildren();
    void everyRowIsInOrder();
    void malformedFields_data();
    void malformedFields();
};

// Each row gives an identifier, a first word and the complete list of table rows that must match,
// so an extra match fails as much as a missing one. Row 7 is expected for every identifier here,
// even one from another module; the other numbers show what is specific to the frame.
void TestBmsDecoder::dispatchRows_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QList<int>>("rows");
    auto row = [](const char* name, const char* id, const char* w1, QList<int> rows) {
        QTest::newRow(name) << QString::fromLatin1(id) << QString::fromLatin1(w1) << rows;
    };
    row("live frame 1", "09A10001", "00000000", {1, 7});
    row("live frame 6", "09A10006", "00000000", {6, 7});
    // Identifiers are compared as text with case: the lower-case "a" loses row 1 and leaves row 7
    // alone.
    row("lower-case live frame", "09a10001", "00000000", {7});
    row("version read reply also reaches factory", "09A1000F", "37000004", {7, 8, 9});
    // The top bit of the first word separates a read reply from a write acknowledgement: 0x37 with
    // that bit set is 0xB7. Row 9 takes only the read reply, while row 8 takes the whole group,
    // whichever the bit and the address.
    row("version write ack: factory only", "09A1000F", "B7000004", {7, 8});
    row("group 7 other address", "09A1000F", "37000010", {7, 8});
    // The group is the low three bits of the second hex digit, so F (1111) gives 7 just as 7
    // (0111) does.
    row("group digit F counts as 7", "09A1000F", "3F000004", {7, 8, 9});
    row("protection read", "09A1000F", "06000000", {7, 10});
    row("BIC count read", "09A1000F", "06000001", {7, 11});
    // Registers differ in which form they accept: row 11 takes read reply and acknowledgement, row
    // 13 only the acknowledgement, row 14 only the read reply.
    row("BIC count write ack", "09A1000F", "86000001", {7, 11});
    row("auto high voltage", "09A1000F", "02000000", {7, 12});
    row("contactor ack", "09A1000F", "80000011", {7, 13});
    row("contactor read is not an ack", "09A1000F", "00000011", {7});
    row("setting mode status", "09A1000F", "00000013", {7, 14});
    row("setting mode status write", "09A1000F", "80000013", {7});
    row("unknown register", "09A1000F", "05000001", {7});
    row("legacy version", "09A10013", "00000000", {7, 15});
    row("setting answers", "09A1001F", "00AAFFFF", {7, 16});
    row("remaining energy", "09A10021", "00000000", {7, 17});
    // The record frames run from 23 to 41 in odd hex numbers, in upper case. 24 is left out as
    // even, and 2b because of its small letter, although 2B would be an odd number within the
    // range.
    row("first record", "09A10023", "00000000", {7, 18});
    row("last record ack", "09A10041", "00000000", {7, 18});
    row("record range is odd only", "09A10024", "00000000", {7});
    row("record range, lower-case tail", "09A1002b", "00000000", {7});
    row("positions", "09A10043", "00000000", {7, 19});
    row("boards", "09A10045", "00000000", {7, 20});
    row("legacy BIC count", "09A10101", "00000000", {7, 22});
    row("cell frame", "09A11102", "00000000", {7, 29});
    // The cell family is a prefix match on "09A11", so neither the case nor even the presence of
    // the remaining digits matters for row 29. The live frames need the whole identifier, as the
    // two rows with extra or shifted digits show.
    row("cell frame, lower-case tail", "09A1110a", "00000000", {7, 29});
    row("cell family alone", "09A11", "00000000", {7, 29});
    row("live frame with a digit more", "09A100011", "00000000", {7});
    row("live frame's digits as a prefix", "09A11001", "00000000", {7, 29});
    row("BIC address", "09A12301", "00000000", {7, 30});
    row("BIC calibration", "09A12F01", "00000000", {7, 31});
    row("factory family", "09A13005", "00000000", {7, 32});
    // The GB/T identifiers are not one unbroken range: 39 belongs to row 33, whereas 29 falls in a
    // gap and reaches only row 7.
    row("GB/T last", "09A1FA39", "00000000", {7, 33});
    row("GB/T gap", "09A1FA29", "00000000", {7});
    row("HCM status", "09A1FE0F", "00000000", {7, 34});
    row("cooling window", "09A1FE13", "00000000", {7, 35});
    row("other module", "09A20015", "00000000", {7});
}

// Asks matches() about every table row without running any handler, so no window is needed. Row
// numbers count from 1, and since they are collected in ascending order, the expected lists must
// be ascending too.
void TestBmsDecoder::dispatchRows()
{
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QList<int>, rows);
    BmsWindowState state;
    ReplyRouter router;
    BmsReplyDecoder decoder(state, router);
    QList<int> matched;
    for (int n = 1; n <= kBmsDispatchRows; ++n)
        if (decoder.matches(n, {id, word1, QStringLiteral("00000000")}))
            matched << n;
    QCOMPARE(matched, rows);
}

// A live set is complete when frames 1 to 4 have all been seen together with either 5 or 6, in any
// order. Completion clears the six marks, so a complete set ends with none of them, and an
// incomplete one keeps a mark for each frame received.
void TestBmsDecoder::liveSetRule_data()
{
    QTest::addColumn<QList<int>>("frames");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QList<bool>>("seenAfter");
    const QList<bool> none(6, false);
    QTest::newRow("1-4 and 6") << QList<int>{1, 2, 3, 4, 6} << true << none;
    QTest::newRow("1-4 and 5") << QList<int>{1, 2, 3, 4, 5} << true << none;
    QTest::newRow("without 4") << QList<int>{1, 2, 3, 5, 6} << false << QList<bool>{true, true, true, false, true, true};
    QTest::newRow("1-4 only") << QList<int>{1, 2, 3, 4} << false << QList<bool>{true, true, true, true, false, false};
    QTest::newRow("5 first, completed by 4") << QList<int>{5, 1, 2, 3, 4} << true << none;
    // Frame 5 completes the set and clears the marks; the second frame 1 then begins the next set
    // with its own mark, while the complete flag stays true.
    QTest::newRow("marks cleared at completion") << QList<int>{1, 2, 3, 4, 5, 1} << true
                                                 << QList<bool>{true, false, false, false, false, false};
}

// Feeds the frames to a decoder without a window. The words are zero because only the identifier
// counts for the rule, and frame numbers must stay a single digit to give an eight-digit
// identifier such as 09A10005.
void TestBmsDecoder::liveSetRule()
{
    QFETCH(QList<int>, frames);
    QFETCH(bool, complete);
    QFETCH(QList<bool>, seenAfter);
    BmsWindowState state;
    ReplyRouter router;
    BmsReplyDecoder decoder(state, router);
    for (int f : frames)
        decoder.decode({QStringLiteral("09A1000%1").arg(f), QStringLiteral("00000000"), QStringLiteral("00000000")});
    QCOMPARE(state.liveSetComplete, complete);
    // Index i holds the mark of frame i + 1.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(state.liveFramesSeen[size_t(i)], seenAfter[i]);
}

// Each row decodes one frame in a fresh window and names the label to look at with its exact text.
// Several rows reuse the same words with different labels, to pin down which part of the frame
// feeds which label.
void TestBmsDecoder::liveValues_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    auto row = [](const char* name, bool en, const char* id, const QString& w1, const QString& w2, const char* label,
                  const char* expected) {
        QTest::newRow(name) << en << QString::fromLatin1(id) << w1 << w2 << QString::fromUtf8(label)
                            << QString::fromUtf8(expected);
    };
    const QString one = floatHex(1);
    // The unit changes at a magnitude of 1000, not at a signed value: 999.9 stays in A, 1000
    // becomes 1.000kA and -1500 becomes -1.500kA.
    row("current under 1000 A", false, "09A10003", floatHex(999.9f), one, "电流值标签", "999.900A");
    row("current 1000 A", false, "09A10003", floatHex(1000), one, "电流值标签", "1.000kA");
    row("negative kA", false, "09A10003", floatHex(-1500), one, "电流值标签", "-1.500kA");
    row("total voltage", false, "09A10003", one, floatHex(400), "总电压值标签", "400.0V");
    // Power is the product of the two words, current times voltage: 2 × 3 gives 6 W, -250 × 400
    // gives -100000 W or -100.000kW, and 2000 × 800 gives 1.600MW.
    row("power W", false, "09A10003", floatHex(2), floatHex(3), "功率值标签", "6.000W");
    row("power -kW", false, "09A10003", floatHex(-250), floatHex(400), "功率值标签", "-100.000kW");
    row("power MW", false, "09A10003", floatHex(2000), floatHex(800), "功率值标签", "1.600MW");
    row("power GW", false, "09A10003", floatHex(1000), floatHex(1e6f), "功率值标签", "1.000GW");
    row("malformed current", false, "09A10003", QStringLiteral("ZZZZZZZZ"), one, "电流值标签", "0.000A");
    row("charge acceptance", false, "09A10001", floatHex(150), floatHex(584.5f), "充电接受能力值标签", "150.000A");
    row("max charge voltage", false, "09A10001", floatHex(150), floatHex(584.5f), "最高充电电压标签", "Max:584.5V");
    row("discharge output kA", false, "09A10002", floatHex(1200), floatHex(464), "放电输出能力值标签", "1.200kA");
    row("min discharge voltage", false, "09A10002", floatHex(1200), floatHex(464), "最低放电电压标签", "Min:464.0V");
    // The charge level is held in the low ten bits of the first word's upper half, in tenths of a
    // percent: 0x03E8 is 1000, so 100.0%. It is not capped, as 0x03FF shows 102.3%. In 0x7C05 bits
    // 10 to 14 are set and dropped, leaving 5, so 0.5%.
    row("SOC 1000", false, "09A10004", QStringLiteral("03E80D05"), QStringLiteral("0CE4D87F"), "电量值标签", "100.0%");
    row("SOC 1023", false, "09A10004", QStringLiteral("03FF0D05"), QStringLiteral("0CE4D87F"), "电量值标签", "102.3%");
    row("SOC 5", false, "09A10004", QStringLiteral("00050D05"), QStringLiteral("0CE4D87F"), "电量值标签", "0.5%");
    row("SOC ignores bits 10-14", false, "09A10004", QStringLiteral("7C050D05"), QStringLiteral("0CE4D87F"), "电量值标签", "0.5%");
    // Cell voltages are in millivolts, the maximum in the low half of word 1 (0x0D05 = 3333) and
    // the minimum in the high half of word 2 (0x0CE4 = 3300). The last two bytes are signed
    // temperatures: 0xD8 is 216 - 256 = -40, and 0x7F is 127.
    row("max cell", false, "09A10004", QStringLiteral("03E80D05"), QStringLiteral("0CE4D87F"), "最高单体电压值标签", "3.333V");
    row("min cell", false, "09A10004", QStringLiteral("03E80D05"), QStringLiteral("0CE4D87F"), "最低单体电压值标签", "3.300V");
    row("max temperature D8", false, "09A10004", QStringLiteral("03E80D05"), QStringLiteral("0CE4D87F"), "最高单体温度值标签", "-40");
    row("min temperature 7F", false, "09A10004", QStringLiteral("03E80D05"), QStringLiteral("0CE4D87F"), "最低单体温度值标签", "127");
    // The top bit of word 1 is the contactor state: 0x83E8 is the 0x03E8 of the charge level with
    // bit 15 set.
    row("contactor closed", false, "09A10004", QStringLiteral("83E80D05"), QStringLiteral("0CE4D87F"), "分压继电器指示灯", "ON");
    row("contactor open", false, "09A10004", QStringLiteral("03E80D05"), QStringLiteral("0CE4D87F"), "分压继电器指示灯", "OFF");
    // The supply voltage is the last byte of word 2. Raw 15 reads 8.0V and raw 235 reads 30.0V,
    // which fits 0.1 V a step plus 6.5 V; one step beyond either end shows a limit text instead of
    // a number.
    row("12V raw 14", false, "09A10005", QStringLiteral("0000D81E"), QStringLiteral("1400000E"), "低压供电12V值标签", "<8V");
    row("12V raw 15", false, "09A10005", QStringLiteral("0000D81E"), QStringLiteral("1400000F"), "低压供电12V值标签", "8.0V");
    row("12V raw 235", false, "09A10005", QStringLiteral("0000D81E"), QStringLiteral("140000EB"), "低压供电12V值标签", "30.0V");
    row("12V raw 236", false, "09A10005", QStringLiteral("0000D81E"), QStringLiteral("140000EC"), "低压供电12V值标签", ">30V");
    // Three signed bytes are picked apart here: 0xD8 in word 1 is the BMC's -40, the 0x1E after it
    // the highest BIC's 30, and the top byte of word 2 the lowest, where 0xEC is 236 - 256 = -20.
    row("BMC temperature", false, "09A10005", QStringLiteral("0000D81E"), QStringLiteral("14000080"), "管理器主机温度值标签", "-40");
    row("max BIC temperature", false, "09A10005", QStringLiteral("0000D81E"), QStringLiteral("14000080"), "最高BIC温度值标签", "30");
    row("min BIC temperature", false, "09A10005", QStringLiteral("0000D81E"), QStringLiteral("EC000080"), "最低BIC温度值标签", "-20");
    // In the second byte of word 2, 0x40 marks the estimate as valid and 0x80 means charging, so
    // 0x80 alone shows "****", 0x40 is a discharge and 0xC0 a charge. The next byte gives minutes:
    // 0x3C is 60 and still shown as minutes, while 0x7D is 125 and becomes 2 hours 5 minutes.
    row("estimate invalid", false, "09A10005", QStringLiteral("00000000"), QStringLiteral("00807D80"), "预计时间标签", "****");
    row("estimate 60 min discharge", false, "09A10005", QStringLiteral("00000000"), QStringLiteral("00403C80"), "预计时间标签",
        "预计放电可持续时间60分钟");
    row("estimate 125 min charge zh", false, "09A10005", QStringLiteral("00000000"), QStringLiteral("00C07D80"), "预计时间标签",
        "预计充电需要时间2小时5分钟");
    row("estimate 125 min charge en", true, "09A10005", QStringLiteral("00000000"), QStringLiteral("00C07D80"), "预计时间标签",
        "Estimated charging time 2 hours 5 minutes");
    row("estimate 61 min discharge en", true, "09A10005", QStringLiteral("00000000"), QStringLiteral("00403D80"), "预计时间标签",
        "Estimated duration of discharge 1 hours 1 minutes");
    row("capacities charge", false, "09A10006", floatHex(10.25f), floatHex(99.5f), "充电剩余容量值标签", "10.250");
    row("capacities discharge", false, "09A10006", floatHex(10.25f), floatHex(99.5f), "放电剩余容量值标签", "99.500");
    // The version is word 2 printed as a decimal number: 0x01350BAC is 20253612. The legacy frame
    // carries it in word 1 instead, where 0x65 is 101.
    row("firmware register", false, "09A1000F", QStringLiteral("37000004"), QStringLiteral("01350BAC"), "BMC固件版本值标签",
        "20253612");
    row("firmware write ack shows nothing", false, "09A1000F", QStringLiteral("B7000004"), QStringLiteral("01350BAC"),
        "BMC固件版本值标签", "*");
    row("firmware legacy", false, "09A10013", QStringLiteral("00000065"), QStringLiteral("FFFFFFFF"), "BMC固件版本值标签", "101");
    row("remaining energy", false, "09A10021", floatHex(12.5f), QStringLiteral("FFFFFFFF"), "剩余电量值标签", "12.500");
    // Positions are byte pairs of BIC and cell or sensor, maximum first: 02 05 is BIC 2, cell 5,
    // and 03 0C is BIC 3, cell 12. Word 2 does the same for the sensors.
    row("max cell position", false, "09A10043", QStringLiteral("0205030C"), QStringLiteral("01020408"), "最高单体电压位置值标签",
        "BIC-2,Cell-5");
    row("min cell position", false, "09A10043", QStringLiteral("0205030C"), QStringLiteral("01020408"), "最低单体电压位置值标签",
        "BIC-3,Cell-12");
    row("max sensor position", false, "09A10043", QStringLiteral("0205030C"), QStringLiteral("01020408"), "最高温度点位置值标签",
        "BIC-1,Sensor-2");
    row("min sensor position", false, "09A10043", QStringLiteral("0205030C"), QStringLiteral("01020408"), "最低温度点位置值标签",
        "BIC-4,Sensor-8");
    row("hottest board", false, "09A10045", QStringLiteral("0301FFFF"), QStringLiteral("FFFFFFFF"), "最高温度的BIC电路板值标签", "3#BIC");
    row("coolest board", false, "09A10045", QStringLiteral("0301FFFF"), QStringLiteral("FFFFFFFF"), "最低温度的BIC电路板值标签", "1#BIC");
    row("other module untouched", false, "09A20003", floatHex(5), one, "电流值标签", "*");
}

// Every row opens a new window, so no text is left over from an earlier one and "*" proves that
// the frame did not touch the label. The language is chosen when the harness is built, before the
// frame is decoded.
void TestBmsDecoder::liveValues()
{
    QFETCH(bool, english);
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QString, word2);
    QFETCH(QString, label);
    QFETCH(QString, expected);
    BmsHarness h(english ? UiLanguage::English : UiLanguage::Chinese);
    h.open();
    h.decode({id, word1, word2});
    auto* l = h.window->findChild<QLabel*>(label);
    QVERIFY(l);
    QCOMPARE(l->text(), expected);
}

// The bar shows whole percents with the fraction cut off: 0x022F is 559, so 55.9% gives 55, and
// 0.5% gives 0. A QProgressBar ignores values outside its range, so the expected 102 also requires
// a maximum above 100.
void TestBmsDecoder::socBar_data()
{
    QTest::addColumn<QString>("word1");
    QTest::addColumn<int>("bar");
    QTest::newRow("1000") << QStringLiteral("03E80000") << 100;
    QTest::newRow("1023") << QStringLiteral("03FF0000") << 102;
    QTest::newRow("5") << QStringLiteral("00050000") << 0;
    QTest::newRow("559") << QStringLiteral("022F0000") << 55;
}

// Starts from a full bar so that a delayed change can be told from an immediate one. In the row
// "1000" both values are the same, and the bar simply stays at 100.
void TestBmsDecoder::socBar()
{
    QFETCH(QString, word1);
    QFETCH(int, bar);
    BmsHarness h;
    h.open();
    h.decode({QStringLiteral("09A10004"), QStringLiteral("03E80000"), QStringLiteral("00000000")});
    auto* socBar = h.find<QProgressBar>("SOC进度条");
    QCOMPARE(socBar->value(), 100);
    // A second value right after the first is shown within the bar's repaint interval, not at
    // once: a progress bar repaints synchronously on every change.
    h.decode({QStringLiteral("09A10004"), word1, QStringLiteral("00000000")});
    // No events have been processed since the second frame, so the old value must still stand; the
    // next check runs the event loop for up to a second until the new one appears.
    QCOMPARE(socBar->value(), 100);
    QTRY_COMPARE_WITH_TIMEOUT(socBar->value(), bar, 1000);
}

// Five labels outside the BMS window are handed to it and must be refreshed by each frame 3. The
// first two show five decimals without changing unit here, the others use the window's own format,
// with -12.5 × 400 = -5000 W as -5.000kW. The background alternates per frame, silver after the
// first and white after the second.
void TestBmsDecoder::mirrorsToggleTogether()
{
    BmsHarness h;
    BmsDebugWindow& w = h.open();
    ValueLabel cv, cc, gv, gc, gp;
    w.mirrors() = {&cv, &cc, &gv, &gc, &gp};
    const CanMessage frame{QStringLiteral("09A10003"), floatHex(-12.5f), floatHex(400)};
    h.decode(frame);
    QCOMPARE(cv.text(), QStringLiteral("400.00000V"));
    QCOMPARE(cc.text(), QStringLiteral("-12.50000A"));
    QCOMPARE(gv.text(), QStringLiteral("400.0V"));
    QCOMPARE(gc.text(), QStringLiteral("-12.500A"));
    QCOMPARE(gp.text(), QStringLiteral("-5.000kW"));
    for (ValueLabel* v : {&cv, &cc, &gv, &gc, &gp})
        QCOMPARE(background(v), colors::silver);
    // A label that drifted out of step is pulled back: all five follow the calibration current.
    setBackground(&gv, colors::silver);
    h.decode(frame);
    for (ValueLabel* v : {&cv, &cc, &gv, &gc, &gp})
        QCOMPARE(background(v), colors::white);
}

// Stands in for a child window: it is given a real window kind and route, but its decode() only
// notes the identifiers, in order of arrival, so the test can see exactly what was forwarded.
class RecordingWindow : public ModuleWindow {
public:
    RecordingWindow(AppContext& c, WindowKind k, const ReplyRoute& route) : ModuleWindow(c, k, route) {}
    void decode(const CanMessage& m) override { received << m.canId; }
    QStringList received;
};

void TestBmsDecoder::childRowsForwardOnlyToOpenChildren()
{
    BmsHarness h;
    h.open();
    // Nothing open: nothing happens (and nothing crashes).
    h.decode(can("09A1000F", "37000004", "00000001"));
    auto* factory = new RecordingWindow(h.context, WindowKind::FactoryCalibration, FactoryCalibrationWindow::kRoute);
    auto* cooling = new RecordingWindow(h.context, WindowKind::Cooling, CoolingHeatingWindow::kRoute);
    h.decode(can("09A1000F", "37000004", "00000001"));   // group 7 register reply
    h.decode(can("09A1000F", "06000001", "02000000"));   // group 6: not the factory's
    h.decode(can("09A13001", "00000000", "00000000"));
    h.decode(can("09A12D01", "00000000", "00000000"));   // BIC calibration is closed
    h.decode(can("09A1FE11", "00000000", "00000000"));
    h.decode(can("09A1FE0F", "00000000", "00000000"));   // HCM status stays with the BMS window
    // The outer parentheses keep the preprocessor from taking the comma inside the braces as a
    // further macro argument.
    QCOMPARE(factory->received, (QStringList{QStringLiteral("09A1000F"), QStringLiteral("09A13001")}));
    QCOMPARE(cooling->received, QStringList{QStringLiteral("09A1FE11")});
    // the version row still ran after the factory row
    QCOMPARE(h.text("BMC固件版本值标签"), QStringLiteral("1"));
    delete factory;
    delete cooling;
}

// The table's own numbers must equal index + 1, because the dispatch tests refer to rows by number
// and would otherwise point at the wrong entry.
void TestBmsDecoder::everyRowIsInOrder()
{
    for (int i = 0; i < kBmsDispatchRows; ++i)
        QCOMPARE(kBmsDispatchTable[size_t(i)].number, i + 1);
}

void TestBmsDecoder::malformedFields_data()
{
    // The link hands on the fields of a line as they came: any length, any characters.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    auto row = [](const char* name, const char* id, const char* w1, const char* w2, const char* label, const char* expected) {
        QTest::newRow(name) << QString::fromLatin1(id) << QString::fromLatin1(w1) << QString::fromLatin1(w2)
                            << QString::fromUtf8(label) << QString::fromUtf8(expected);
    };
    // Two outcomes are told apart here: "0.000V" means the frame was decoded with the bad word
    // read as zero, and "*" means it was not shown at all.
    row("empty words, pack state", "09A10004", "", "", "最高单体电压值标签", "0.000V");
    row("short words, status", "09A10005", "8", "1", "低压供电12V值标签", "<8V");
    // Twelve digits are not cut down to the first eight, which would give 3F800000, or 1.0; the
    // whole word counts as 0.
    row("long word reads as 0", "09A10003", "3F8000001234", "43C80000", "电流值标签", "0.000A");
    row("empty register word", "09A1000F", "", "", "BMC固件版本值标签", "*");
    // Both identifiers match the cell family's prefix, yet the label stays untouched, since a cell
    // frame needs its full eight digits, no fewer and no more. The row after them has the right
    // length and shows a BIC number even with empty words.
    row("short cell identifier", "09A11", "10100000", "00000000", "实时BIC编号值标签", "*");
    row("long cell identifier", "09A1110100", "10100000", "00000000", "实时BIC编号值标签", "*");
    row("cell frame 1 with empty words", "09A11101", "", "", "实时BIC编号值标签", "1");
    row("record reply with empty words", "09A10023", "", "", "本次运行时间值标签", "0");
    row("empty identifier", "", "00000000", "00000000", "电流值标签", "*");
}

// The window is first put into cell reading with one BIC; otherwise the cell rows could show "*"
// merely because reading was off. The timers are stopped so that no periodic work changes a label
// between the frame and the check.
void TestBmsDecoder::malformedFields()
{
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QString, word2);
    QFETCH(QString, label);
    QFETCH(QString, expected);
    BmsHarness h;
    h.open().stopTimers();
    h.countAndRead(1);
    h.decode({id, word1, word2});
    QCOMPARE(h.text(label.toUtf8().constData()), expected);
}

// With Qt Widgets in the build this supplies a main() that creates a QApplication, which the
// harness's windows need. The moc file is included below it because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_MAIN(TestBmsDecoder)
#include "tst_bmsdecoder.moc"

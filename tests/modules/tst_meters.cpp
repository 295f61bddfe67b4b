// The energy meters: the AC meter report parser by table, the AC meter window (readings, energy
// pairs, item requests, settings with their ranges and answers, the report list), and the DC
// meter window (selection, live values and power, totals and subtotals with their sequences,
// zero and range calibration, the state that outlives the window).
#include "acmeterreport.h"
#include "acmeterwindow.h"
#include "codec.h"
#include "dcmeterwindow.h"
#include "valuelabel.h"
#include "windowharness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

using namespace bms;
using bms::test::can;
using bms::test::floatHex;

namespace {

// One state object lives for the whole test run, because a function-local static is built on the
// first call and kept. Windows opened one after another therefore see the same voltage factor and
// waiting energy halves.
DcMeterState& sharedState()
{
    static DcMeterState state;
    return state;
}
// Binds the shared state as the second constructor argument, which leaves a constructor taking the
// context alone for the harness.
struct DcWindow : DcMeterWindow {
    explicit DcWindow(AppContext& context) : DcMeterWindow(context, sharedState()) {}
};

// Adds two helpers to the window harness for either window type. The base depends on W, so its
// members are reached through this-> and its constructors are taken over with the using line.
template <class W>
struct Harness : bms::test::WindowHarness<W> {
    using bms::test::WindowHarness<W>::WindowHarness;
    // Returns the frames that appeared since just before the action, as "id,word1,word2" texts in
    // sending order. An empty list means that the action sent nothing within the settling time, so
    // the refusal checks depend on that wait. A frame still under way from an earlier step would
    // be counted here too.
    QStringList framesAfter(const std::function<void()>& action, int ms = 150)
    {
        // The harness's list keeps growing over the test, so its length before the action marks
        // where the new frames start.
        const int before = int(this->sentFrames().size());
        action();
        return this->settleFrames(ms).mid(before);
    }
    // Replaces the whole text of the named edit box. setText emits textChanged but not textEdited,
    // so code that listens for typing by the user is not triggered.
    void type(const char* name, const QString& text)
    {
        auto* e = this->template find<QLineEdit>(name);
        // On a failure this macro returns from the helper, not from the test that called it. The
        // failure is recorded with the widget's name, and the test goes on with its next line.
        QVERIFY2(e, name);
        e->setText(text);
    }
};
using Ac = Harness<AcMeterWindow>;
using Dc = Harness<DcWindow>;

} // namespace

// Qt Test pairs each slot with the slot of the same name plus "_data" and runs it once per row.
// The tests share no members: each opens its own window, and the one thing carried between DC
// windows is sharedState().
class TestMeters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and each data row. Without it a factor or a total learned in
    // one DC test would still be known in the next, and checks for an initial "*" would depend on
    // the order of the tests. It does not run between the blocks inside one test.
    void init() { sharedState() = DcMeterState{}; }
    void reportParsing_data();
    void reportParsing();
    void acReadingsAndEnergy();
    void acItemRequests_data();
    void acItemRequests();
    void acSettings_data();
    void acSettings();
    void acSettingAnswers_data();
    void acSettingAnswers();
    void acReportList();
    void dcSelectionAndLive();
    void dcTotalsAndSubtotals();
    void dcEnergyWords_data();
    void dcEnergyWords();
    void dcSaveTotal();
    void dcSubtotalReadSequence();
    void dcClear();
    void dcZeroAndRange();
    void dcConfigAnswersAndState();
};

// The last digit of the id gives the meter and the last byte of word1 picks the item. Index 0 to 2
// stands for phases A to C, and 3 for the total power; for counters, 1 is the reverse one.
void TestMeters::reportParsing_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<int>("meter");   // -1: not a report
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    // An empty text in an accepted row means that the text is not compared.
    QTest::addColumn<QString>("text");
    using K = AcMeterReport::Kind;
    // 44FA0000 is the float 2000.0, so the text moves up to kilowatts. The next row has 750 W,
    // negative, and stays in watts with one decimal.
    QTest::newRow("total power") << "09A21030" << "33000000" << "44FA0000" << 0 << int(K::Power) << 3 << "2.000kW";
    QTest::newRow("phase B power") << "09A21030" << "33000008" << floatHex(-750) << 0 << int(K::Power) << 1 << "-750.0W";
    QTest::newRow("A voltage") << "09A21030" << "33000010" << "43660000" << 0 << int(K::Voltage) << 0 << "230.0V";
    QTest::newRow("C current, meter 2") << "09A21032" << "33000024" << floatHex(12.5f) << 2 << int(K::Current) << 2 << "12.50A";
    QTest::newRow("frequency") << "09A21031" << "33000028" << floatHex(49.987f) << 1 << int(K::Frequency) << 0 << "49.99Hz";
    QTest::newRow("multiplier") << "09A21030" << "3300002C" << "3F800000" << 0 << int(K::Multiplier) << 0 << "";
    // Counters are plain integers, not floats: 00001388 is 5000.
    QTest::newRow("reverse counter") << "09A21030" << "33000034" << "00001388" << 0 << int(K::Counter) << 1 << "";
    // All bits set is a NaN as a float. The report still counts as valid, and its text says NaN.
    QTest::newRow("NaN power") << "09A21030" << "33000000" << "FFFFFFFF" << 0 << int(K::Power) << 3 << "NaN";
    // From here on come words that must be refused. Most differ from the accepted "total power"
    // row in one field, so a failure points to the check on that field.
    QTest::newRow("not 330000") << "09A21030" << "32000000" << "44FA0000" << -1 << 0 << 0 << "";
    QTest::newRow("unknown offset") << "09A21030" << "3300003C" << "44FA0000" << -1 << 0 << 0 << "";
    QTest::newRow("offset not on a word") << "09A21030" << "33000001" << "44FA0000" << -1 << 0 << 0 << "";
    QTest::newRow("meter 3") << "09A21033" << "33000000" << "44FA0000" << -1 << 0 << 0 << "";
    QTest::newRow("settings reply") << "09A2103F" << "33000000" << "44FA0000" << -1 << 0 << 0 << "";
    QTest::newRow("short word") << "09A21030" << "330000" << "44FA0000" << -1 << 0 << 0 << "";
    QTest::newRow("garbled word") << "09A21030" << "330000ZZ" << "44FA0000" << -1 << 0 << 0 << "";
}

void TestMeters::reportParsing()
{
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QString, word2);
    QFETCH(int, meter);
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(QString, text);
    const auto r = parseAcMeterReport({id, word1, word2});
    // A refused report comes back empty. The return below keeps the later lines from reading
    // through an empty result.
    QCOMPARE(bool(r), meter >= 0);
    if (!r)
        return;
    QCOMPARE(r->meter, meter);
    QCOMPARE(int(r->kind), kind);
    QCOMPARE(r->index, index);
    if (!text.isEmpty())
        QCOMPARE(r->text(), text);
}

// Covers the live labels first, then the pairing of energy counters with the multiplier. An energy
// is shown as counter x multiplier / 100, for example 5000 x 1.0 / 100 = 50.000.
void TestMeters::acReadingsAndEnergy()
{
    Ac h;
    h.open();
    h.decode(can("09A21030", "33000010", "43660000"));
    QCOMPARE(h.text("A相电压值标签"), QStringLiteral("230.0V"));
    const QColor first = h.bg("A相电压值标签");
    h.decode(can("09A21030", "33000010", "43660000"));
    // The same value came twice, so the text cannot show that a second report arrived; the
    // background has to change even then.
    QVERIFY(h.bg("A相电压值标签") != first);
    h.decode(can("09A21030", "33000028", qPrintable(floatHex(50.004f))));
    QCOMPARE(h.text("频率值标签"), QStringLiteral("50.00Hz"));
    h.decode(can("09A21031", "33000000", "44FA0000"));   // meter 1: its page shows no values
    QCOMPARE(h.text("总有功功率值标签"), QStringLiteral("*"));

    // A counter waits for a multiplier; the multiplier completes only energies with a fresh counter.
    h.decode(can("09A21030", "33000030", "00001388"));
    QCOMPARE(h.text("正向有功总电能值标签"), QStringLiteral("*"));
    h.decode(can("09A21030", "3300002C", "3F800000"));
    QCOMPARE(h.text("正向有功总电能值标签"), QStringLiteral("50.000"));
    QCOMPARE(h.text("反向有功总电能值标签"), QStringLiteral("*"));
    // the multiplier that came is still fresh for the reverse energy: its counter completes it
    h.decode(can("09A21030", "33000034", "000000C8"));
    QCOMPARE(h.text("反向有功总电能值标签"), QStringLiteral("2.000"));
    h.decode(can("09A21030", "33000030", "00002710"));   // forward needs a new multiplier
    QCOMPARE(h.text("正向有功总电能值标签"), QStringLiteral("50.000"));
    h.decode(can("09A21030", "3300002C", "40000000"));   // x2
    // The counter 00002710 is 10000, so 10000 x 2 / 100 = 200.000.
    QCOMPARE(h.text("正向有功总电能值标签"), QStringLiteral("200.000"));
    // The reverse counter was used up by the earlier multiplier, so the new one leaves its label
    // alone. Reusing the old counter would show 4.000 here.
    QCOMPARE(h.text("反向有功总电能值标签"), QStringLiteral("2.000"));
}

// The top byte of word2 names the item group. Reading one phase or the total asks for the whole
// group, so one click puts several labels on "Wait".
void TestMeters::acItemRequests_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<QStringList>("waiting");
    QTest::newRow("powers") << "读总有功功率按钮" << "00000000"
                            << QStringList{"A相有功功率值标签", "B相有功功率值标签", "C相有功功率值标签", "总有功功率值标签"};
    QTest::newRow("voltages") << "读C相电压按钮" << "01000000" << QStringList{"A相电压值标签", "B相电压值标签", "C相电压值标签"};
    QTest::newRow("currents") << "读C相电流按钮" << "02000000" << QStringList{"A相电流值标签", "C相电流值标签"};
    QTest::newRow("frequency") << "读频率按钮" << "03000000" << QStringList{"频率值标签"};
    QTest::newRow("forward energy") << "读正向有功总电能按钮" << "14000000" << QStringList{"正向有功总电能值标签"};
    QTest::newRow("reverse energy") << "读反向有功总电能按钮" << "15000000" << QStringList{"反向有功总电能值标签"};
    QTest::newRow("combined energy") << "读组合有功总电能按钮" << "16000000" << QStringList{"组合有功总电能值标签"};
}

void TestMeters::acItemRequests()
{
    QFETCH(QString, button);
    QFETCH(QString, word2);
    QFETCH(QStringList, waiting);
    Ac h;
    h.open();
    QVERIFY(h.connectLink());
    // The comparison with a list of one frame also proves that a group takes a single request, not
    // one per label.
    QCOMPARE(h.framesAfter([&] { h.click(button.toUtf8().constData()); }), QStringList{"09A21020,80000000," + word2});
    for (const QString& w : waiting)
        QCOMPARE(h.text(w.toUtf8().constData()), QStringLiteral("Wait"));
    // This label belongs to none of the requested groups, so it must keep its initial "*".
    QCOMPARE(h.text("零线电流值标签"), QStringLiteral("*"));
}

// Word2 carries values left-aligned: the ID in the top byte (14 is 0E), the period in the top two
// bytes (100 is 0064), the ratios as a full float (2.5 is 40200000). The limits are tested on both
// sides: ID 14 and 15, period 99, 100, 10000 and 10001, priority 19 and 20.
void TestMeters::acSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");     // typed; "#N" baud item; "off" priority unchecked
    QTest::addColumn<QString>("sent");     // "" refused
    QTest::newRow("ID 14") << "模块ID" << "14" << "09A2102F,82000000,0E000000";
    QTest::newRow("ID 15") << "模块ID" << "15" << "";
    QTest::newRow("ID -1") << "模块ID" << "-1" << "";
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would pass as ID 1, so the range must be checked
    // before any narrowing.
    QTest::newRow("ID wraps no more") << "模块ID" << "4294967297" << "";
    QTest::newRow("period 100") << "通信周期" << "100" << "09A2102F,92000004,00640000";
    QTest::newRow("period 10000") << "通信周期" << "10000" << "09A2102F,92000004,27100000";
    QTest::newRow("period 99") << "通信周期" << "99" << "";
    QTest::newRow("period 10001") << "通信周期" << "10001" << "";
    QTest::newRow("voltage ratio") << "电压互感器倍率" << "2.5" << "09A2102F,B2000006,40200000";
    QTest::newRow("current ratio") << "电流互感器倍率" << "40" << "09A2102F,B200000A,42200000";
    QTest::newRow("ratio 0") << "电流互感器倍率" << "0" << "";
    QTest::newRow("ratio negative") << "电压互感器倍率" << "-1" << "";
    // 1e40 is a valid double but lies beyond the largest float, about 3.4e38, and would be sent as
    // infinity.
    QTest::newRow("ratio infinite") << "电压互感器倍率" << "1e40" << "";
    QTest::newRow("baud 9600") << "通信波特率" << "#4" << "09A2102F,82000014,04000000";
    QTest::newRow("priority 19") << "优先报告信息项" << "19" << "09A2102F,82000015,13000000";
    QTest::newRow("priority 20") << "优先报告信息项" << "20" << "";
    // With the priority switched off, FF takes the place of an item number.
    QTest::newRow("priority off") << "优先报告信息项" << "off" << "09A2102F,82000015,FF000000";
}

// Widget names are put together from the key: the edit box, the save button and the value label
// share it as their stem. A new row therefore works as long as its widgets follow the same naming.
void TestMeters::acSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, sent);
    Ac h;
    h.open();
    QVERIFY(h.connectLink());
    const QByteArray k = key.toUtf8();
    if (text.startsWith(u'#')) {
        h.find<QComboBox>(QByteArray(k + "选择组合框").constData())->setCurrentIndex(text.mid(1).toInt());
    } else if (text == u"off") {
        // The check box is left as it is on opening. The unreadable text shows that the edit box
        // is not even looked at in this state, since the row still expects a frame and no error.
        h.type(QByteArray(k + "设定编辑框").constData(), QStringLiteral("garbage"));   // not used while off
    } else {
        if (key == u"优先报告信息项")
            h.find<QCheckBox>("开启选择框")->setChecked(true);
        h.type(QByteArray(k + "设定编辑框").constData(), text);
    }
    const QStringList frames = h.framesAfter([&] { h.click(QByteArray("保存" + k + "按钮").constData()); });
    // A refusal must show in three places: no frame, exactly one error, and a label still at "*".
    // An accepted value gives one frame, no error and "Wait" until an answer comes.
    QCOMPARE(frames, sent.isEmpty() ? QStringList() : QStringList{sent});
    QCOMPARE(h.errors->size(), sent.isEmpty() ? 1 : 0);
    QCOMPARE(h.text(QByteArray(k + "值标签").constData()), sent.isEmpty() ? QStringLiteral("*") : QStringLiteral("Wait"));
}

// Word1 starts with 0, 1 or 3 in the read replies, which show a value. The same word with the top
// bit set, so 8, 9 or B, is the echo of a write and shows "Done" for most settings.
void TestMeters::acSettingAnswers_data()
{
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("word2");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::newRow("firmware") << "01000000" << "00010003" << "固件版本值标签" << "65539";
    // The firmware number is an exception to the echo rule: it is shown as a number even with the
    // write flag set.
    QTest::newRow("firmware, write flag") << "81000000" << "00000009" << "固件版本值标签" << "9";
    QTest::newRow("ID") << "02000000" << "0E000000" << "模块ID值标签" << "14";
    QTest::newRow("ID echo") << "82000000" << "0E000000" << "模块ID值标签" << "Done";
    // The period fills the top two bytes: 0258 is 600. Reading the top byte alone would give 2.
    QTest::newRow("period two bytes") << "12000004" << "02580000" << "通信周期值标签" << "600";
    QTest::newRow("period echo") << "92000004" << "02580000" << "通信周期值标签" << "Done";
    // The shortest text that fits the float is expected, not its exact value with a tail of digits
    // such as 0.100000001.
    QTest::newRow("ratio all digits") << "32000006" << floatHex(0.1f) << "电压互感器倍率值标签" << "0.1";
    QTest::newRow("ratio 2.5") << "3200000A" << "40200000" << "电流互感器倍率值标签" << "2.5";
    QTest::newRow("baud 2400") << "02000014" << "02000000" << "通信波特率值标签" << "2400";
    QTest::newRow("baud 07") << "02000014" << "07000000" << "通信波特率值标签" << "未设定";
    QTest::newRow("priority none") << "02000015" << "FF000000" << "优先报告信息项值标签" << "None";
    QTest::newRow("priority 3") << "02000015" << "03000000" << "优先报告信息项值标签" << "3";
    QTest::newRow("priority echo") << "82000015" << "03000000" << "优先报告信息项值标签" << "Done";
    QTest::newRow("list status 2") << "0200001E" << "0405FFFF" << "上报列表2值标签" << "0405FFFF";
    QTest::newRow("list status echo: nothing") << "B200001E" << "0405FFFF" << "上报列表2值标签" << "*";
}

void TestMeters::acSettingAnswers()
{
    QFETCH(QString, word1);
    QFETCH(QString, word2);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    Ac h;
    h.open();
    // The answer is fed straight to the window, so no connected link is needed here.
    h.decode({QStringLiteral("09A2103F"), word1, word2});
    QCOMPARE(h.text(label.toUtf8().constData()), shown);
}

void TestMeters::acReportList()
{
    Ac h;
    h.open();
    QVERIFY(h.connectLink());
    // One click reads five words whose addresses lie four apart, from 16 to 26: the list itself
    // and then four status words.
    QCOMPARE(h.framesAfter([&] { h.click("读主动上报信息按钮"); }),
             (QStringList{"09A2102F,02000016,00000000", "09A2102F,0200001A,00000000", "09A2102F,0200001E,00000000",
                          "09A2102F,02000022,00000000", "09A2102F,02000026,00000000"}));
    QCOMPARE(h.text("主动上报信息值标签"), QStringLiteral("Wait"));
    // Each byte stands for one place in the list, and FF marks an empty place. The bytes 00, FF,
    // 02, FF therefore tick the boxes 0 and 2.
    h.decode(can("09A2103F", "32000016", "00FF02FF"));
    QCOMPARE(h.text("主动上报信息值标签"), QStringLiteral("Done"));
    const char* const boxes[] = {"读回0选择框", "读回1选择框", "读回2选择框", "读回3选择框"};
    const bool expected[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(h.find<QCheckBox>(boxes[i])->isChecked(), expected[i]);
    h.decode(can("09A2103F", "32000022", "12345678"));
    QCOMPARE(h.text("上报列表3值标签"), QStringLiteral("12345678"));

    h.find<QCheckBox>("有功功率选择框")->setChecked(true);
    h.find<QCheckBox>("频率选择框")->setChecked(true);
    h.find<QCheckBox>("相角选择框")->setChecked(true);   // not written
    // A ticked item puts its own number into the byte at that place: active power is 00 in the
    // first byte and frequency 03 in the fourth. Unticked places stay FF, and so do the four words
    // after the first.
    QCOMPARE(h.framesAfter([&] { h.click("保存主动上报信息按钮"); }),
             (QStringList{"09A2102F,B2000016,00FFFF03", "09A2102F,B200001A,FFFFFFFF", "09A2102F,B200001E,FFFFFFFF",
                          "09A2102F,B2000022,FFFFFFFF", "09A2102F,B2000026,FFFFFFFF"}));
    QCOMPARE(h.text("上报列表3值标签"), QStringLiteral("*"));   // reset by the save
    h.decode(can("09A2103F", "B2000016", "00FFFF03"));
    QCOMPARE(h.text("主动上报信息值标签"), QStringLiteral("Done"));
}

void TestMeters::dcSelectionAndLive()
{
    Dc h;
    DcMeterWindow& w = h.open();
    // With the window's own timers stopped, no periodic work mixes its frames or colour changes
    // into the checks.
    w.stopTimers();
    w.previousMeter();
    QCOMPARE(h.text("电表编号值标签"), QStringLiteral("0"));
    // The selection stops at both ends instead of wrapping: one step back from 0 stays at 0, and
    // twenty steps forward stop at 14. Eleven steps back then give 3.
    for (int i = 0; i < 20; ++i)
        w.nextMeter();
    QCOMPARE(h.text("电表编号值标签"), QStringLiteral("14"));
    QCOMPARE(w.meter(), 14);
    for (int i = 0; i < 11; ++i)
        w.previousMeter();
    QCOMPARE(w.meter(), 3);
    // The last digit of the id is the meter that answers. Meter 4 is not selected, so its voltage
    // must not reach the labels.
    h.decode(can("09A210D4", "34000000", qPrintable(floatHex(1500))));
    QCOMPARE(h.text("电压值标签"), QStringLiteral("*"));
    h.decode(can("09A210D3", "32000000", qPrintable(floatHex(1500))));   // not group 4
    QCOMPARE(h.text("电压值标签"), QStringLiteral("*"));
    h.decode(can("09A210D3", "34000000", qPrintable(floatHex(1500))));
    QCOMPARE(h.text("电压值标签"), QStringLiteral("1.500kV"));
    QCOMPARE(h.text("实时电压值标签"), QStringLiteral("实时电压1.500kV_#3"));
    QCOMPARE(h.bg("实时电压值标签"), h.bg("电压值标签"));
    // A current not yet received counts as 0, so the power is already calculated from the voltage
    // alone.
    QCOMPARE(h.text("功率值标签"), QStringLiteral("0.000W"));   // no current yet
    // the power's background flips on current replies only: each voltage and current pair
    // flashes it once
    const QColor before = h.bg("功率值标签");
    h.decode(can("09A210D3", "34000004", qPrintable(floatHex(2))));
    QCOMPARE(h.text("电流值标签"), QStringLiteral("2.000A"));
    QCOMPARE(h.text("功率值标签"), QStringLiteral("3.000kW"));
    QCOMPARE(h.text("实时电流值标签"), QStringLiteral("实时电流2.000A_#3"));
    const QColor flashed = h.bg("功率值标签");
    QVERIFY(flashed != before);
    // Two rounds are needed because the background switches between two colours: the first current
    // reply brings back the old one, the second the flashed one. The voltage reply before each
    // must change the number, 1000 V x 2 A = 2.000 kW, and leave the colour alone.
    for (int pair = 0; pair < 2; ++pair) {
        h.decode(can("09A210D3", "34000000", qPrintable(floatHex(1000))));
        QCOMPARE(h.text("功率值标签"), QStringLiteral("2.000kW"));   // recomputed, not flashed
        QCOMPARE(h.bg("功率值标签"), pair == 0 ? flashed : before);
        h.decode(can("09A210D3", "34000004", qPrintable(floatHex(2))));
        QCOMPARE(h.bg("功率值标签"), pair == 0 ? before : flashed);
    }
    h.decode(can("09A210D3", "34000000", qPrintable(floatHex(1500))));

    QVERIFY(h.connectLink());
    QCOMPARE(h.framesAfter([&] { h.click("读电压和电流按钮"); }),
             (QStringList{"09A210C3,34000000,00000000", "09A210C3,34000004,00000000"}));
    // The power is calculated, not requested, yet it waits along with the voltage and current it
    // comes from.
    QCOMPARE(h.text("功率值标签"), QStringLiteral("Wait"));
    QCOMPARE(h.framesAfter([&] { h.click("读反向总电能按钮"); }),
             (QStringList{"09A210C3,34000010,00000000", "09A210C3,34000014,00000000"}));
}

// An energy arrives in two words: the part below 1 kWh as a float in Wh, and the whole kWh as an
// integer at the next address. A subtotal is the total minus a stored baseline that comes in the
// same two halves.
void TestMeters::dcTotalsAndSubtotals()
{
    Dc h;
    h.open().stopTimers();
    // forward total: 500.0 Wh and 100 kWh
    h.decode(can("09A210D0", "34000008", "43FA0000"));
    // One half alone must not be shown, as the label would be wrong by the missing part.
    QCOMPARE(h.text("正向总电能值标签"), QStringLiteral("*"));
    h.decode(can("09A210D0", "3400000C", "00000064"));
    QCOMPARE(h.text("正向总电能值标签"), QStringLiteral("100.500"));
    // forward subtotal 1: baseline 90 kWh
    h.decode(can("09A210D0", "34000018", "00000000"));
    h.decode(can("09A210D0", "3400001C", "0000005A"));
    // 0000005A is 90, so 100.500 - 90.000 = 10.500.
    QCOMPARE(h.text("正向总电能小计1值标签"), QStringLiteral("10.500"));
    // a reverse baseline waits while the reverse total is unknown, and shows once it is known
    h.decode(can("09A210D0", "34000020", "00000000"));
    h.decode(can("09A210D0", "34000024", "00000001"));
    QCOMPARE(h.text("反向总电能小计1值标签"), QStringLiteral("*"));
    h.decode(can("09A210D0", "34000010", "00000000"));
    h.decode(can("09A210D0", "34000014", "00000003"));
    QCOMPARE(h.text("反向总电能值标签"), QStringLiteral("3.000"));
    // The baseline came first and had to be kept: 3.000 - 1.000 = 2.000 as soon as the reverse
    // total is complete.
    QCOMPARE(h.text("反向总电能小计1值标签"), QStringLiteral("2.000"));
    // echoes
    h.decode(can("09A210D0", "B400000C", "00000064"));
    QCOMPARE(h.text("正向总电能值标签"), QStringLiteral("Done"));
    h.decode(can("09A210D0", "B4000034", "00000000"));
    QCOMPARE(h.text("反向总电能小计2值标签"), QStringLiteral("Done"));
}

// The text is split at the point, so that a large whole part stays exact; a float holds about
// seven digits. For 1234.567 the fraction is the float 567.0 (440DC000) and the whole is 1234
// (000004D2).
void TestMeters::dcEnergyWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fraction");
    QTest::addColumn<QString>("whole");
    QTest::newRow("1234.567") << "1234.567" << "440DC000" << "000004D2";
    QTest::newRow("no point") << "5" << "00000000" << "00000005";
    QTest::newRow("point, nothing after") << "7." << "00000000" << "00000007";
    // The digits after the point count as thousandths: ".5" means 500 Wh, not 5.
    QTest::newRow("nothing before") << ".5" << floatHex(500) << "00000000";
    QTest::newRow("largest whole") << "4294967295.001" << floatHex(1) << "FFFFFFFF";
}

void TestMeters::dcEnergyWords()
{
    QFETCH(QString, text);
    QFETCH(QString, fraction);
    QFETCH(QString, whole);
    // The fraction comes first in the result, in the order in which dcSaveTotal expects the two
    // halves to be sent.
    const auto words = DcMeterWindow::energyWords(text);
    QCOMPARE(words[0], fraction);
    QCOMPARE(words[1], whole);
}

void TestMeters::dcSaveTotal()
{
    Dc h;
    h.open().stopTimers();
    QVERIFY(h.connectLink());
    // isHidden tells whether the widget itself was hidden. isVisible would also depend on its
    // parent windows being on screen.
    QVERIFY(h.find<QLineEdit>("正向总电能设定编辑框")->isHidden());
    h.find<QCheckBox>("更改出厂参数选择框")->setChecked(true);
    QVERIFY(!h.find<QLineEdit>("正向总电能设定编辑框")->isHidden());
    QVERIFY(!h.find<QWidget>("保存反向总电能按钮")->isHidden());
    h.type("正向总电能设定编辑框", QStringLiteral("1234.567"));
    QCOMPARE(h.framesAfter([&] { h.click("保存正向总电能按钮"); }),
             (QStringList{"09A210C0,B4000008,440DC000", "09A210C0,B400000C,000004D2"}));
    QCOMPARE(h.text("正向总电能值标签"), QStringLiteral("Wait"));
    // The refused texts are a negative number, 2^32 (one above the largest whole part), a word,
    // and an exponent form that a general number parser would accept.
    for (const char* bad : {"-1", "4294967296", "abc", "1e3"}) {
        h.type("反向总电能设定编辑框", QString::fromLatin1(bad));
        QCOMPARE(h.framesAfter([&] { h.click("保存反向总电能按钮"); }), QStringList());
    }
    // One error for each refused text; the accepted save before them must have added none.
    QCOMPARE(h.errors->size(), 4);
}

// Reading a subtotal needs a fresh total first, so the sequence asks for both halves of the total,
// pauses, and then asks for both halves of the baseline.
void TestMeters::dcSubtotalReadSequence()
{
    Dc h;
    DcMeterWindow& w = h.open();
    w.stopTimers();
    QVERIFY(h.connectLink());
    w.nextMeter();
    w.nextMeter();   // meter 2
    const int before = int(h.sentFrames().size());
    QElapsedTimer clock;
    clock.start();
    h.click("读反向总电能小计2按钮");
    // The click returns at once while the sequence goes on in the event loop. The checks up to the
    // wait look at the state in between.
    QVERIFY(w.sequenceRunning());
    QVERIFY(!h.find<QWidget>("上一个电表按钮")->isEnabled());
    QVERIFY(!h.find<QWidget>("下一个电表按钮")->isEnabled());
    w.nextMeter();   // not while it runs: the number stays with the sequence's meter
    QCOMPARE(w.meter(), 2);
    QCOMPARE(h.text("反向总电能小计2值标签"), QStringLiteral("Wait"));
    QVERIFY(QTest::qWaitFor([&] { return !w.sequenceRunning(); }, 3000));
    // The lower bound proves that the pause took place; the frame order alone would look the same
    // without it.
    QVERIFY(clock.elapsed() >= DcMeterWindow::kPauseMs);
    QCOMPARE(h.settleFrames().mid(before),
             (QStringList{"09A210C2,34000010,00000000", "09A210C2,34000014,00000000", "09A210C2,34000030,00000000",
                          "09A210C2,34000034,00000000"}));
    QVERIFY(h.find<QWidget>("下一个电表按钮")->isEnabled());

    // Closing the window during the pause sends nothing more.
    const int again = int(h.sentFrames().size());
    h.click("读正向总电能小计1按钮");
    // release() gives up the harness's ownership, since a window that deletes itself would
    // otherwise be deleted twice. Nothing after this may reach the window through h.
    h.window.release()->close();   // it deletes itself once closed
    // The wait must be longer than the pause, or the absence of the two baseline requests would
    // prove nothing.
    QCOMPARE(h.settleFrames(800).mid(again), (QStringList{"09A210C2,34000008,00000000", "09A210C2,3400000C,00000000"}));
}

// Each block opens its own window, but all three share one DcMeterState, as init() runs once for
// the whole test. The last block therefore uses the reverse direction, away from the forward total
// that the second one received.
void TestMeters::dcClear()
{
    const QString code = QStringLiteral("123");
    {
        // Wrong code: refused, the box emptied.
        Dc h;
        h.open().stopTimers();
        QVERIFY(h.connectLink());
        // The test's code must match the one in the settings, or the blocks below would fail for
        // the wrong reason.
        QCOMPARE(h.context.settings().confirmationCode, code);
        h.type("正向总电能小计1确认码输入框", QStringLiteral("124"));
        QCOMPARE(h.framesAfter([&] { h.click("清正向总电能小计1按钮"); }), QStringList());
        QCOMPARE(h.errors->size(), 1);
        QCOMPARE(h.find<QLineEdit>("正向总电能小计1确认码输入框")->text(), QString());
    }
    {
        // The fresh total arrives: it becomes the baseline.
        Dc h;
        DcMeterWindow& w = h.open();
        w.stopTimers();
        QVERIFY(h.connectLink());
        h.type("正向总电能小计1确认码输入框", code);
        const int before = int(h.sentFrames().size());
        h.click("清正向总电能小计1按钮");
        QCOMPARE(h.find<QLineEdit>("正向总电能小计1确认码输入框")->text(), QString());
        // The answers are decoded before the event loop runs again, so the sequence finds a fresh
        // total after its request. Both halves are needed for it to count.
        h.decode(can("09A210D0", "34000008", "43FA0000"));
        h.decode(can("09A210D0", "3400000C", "00000064"));
        QVERIFY(QTest::qWaitFor([&] { return !w.sequenceRunning(); }, 7000));
        // The baseline is written with the same words as the received total, 43FA0000 and
        // 00000064, so the subtotal starts again from zero.
        QCOMPARE(h.settleFrames().mid(before),
                 (QStringList{"09A210C0,34000008,00000000", "09A210C0,3400000C,00000000", "09A210C0,B4000018,43FA0000",
                              "09A210C0,B400001C,00000064"}));
        h.decode(can("09A210D0", "B400001C", "00000064"));
        QCOMPARE(h.text("正向总电能小计1值标签"), QStringLiteral("Done"));
        QCOMPARE(h.errors->size(), 0);
    }
    {
        // No fresh total within ten pauses: "Error", the notice, and no baseline written
        // (the total known before the Clear does not count).
        Dc h;
        DcMeterWindow& w = h.open();
        w.stopTimers();
        h.decode(can("09A210D0", "34000010", "00000000"));
        h.decode(can("09A210D0", "34000014", "00000003"));   // a reverse total known from before
        QVERIFY(h.connectLink());
        h.type("反向总电能小计2确认码输入框", code);
        const int before = int(h.sentFrames().size());
        QElapsedTimer clock;
        clock.start();
        h.click("清反向总电能小计2按钮");
        QVERIFY(QTest::qWaitFor([&] { return !w.sequenceRunning(); }, 8000));
        // A lower bound on the time shows that the sequence used up its steps before giving up and
        // did not fail early.
        QVERIFY(clock.elapsed() >= DcMeterWindow::kClearSteps * DcMeterWindow::kPauseMs);
        QCOMPARE(h.settleFrames().mid(before), (QStringList{"09A210C0,34000010,00000000", "09A210C0,34000014,00000000"}));
        QCOMPARE(h.text("反向总电能小计2值标签"), QStringLiteral("Error"));
        QCOMPARE(h.errors->size(), 1);
    }
}

// The checks build on each other: live value, offset, factor and box texts stay from one step to
// the next, and the error counts include earlier refusals. Moving a step changes what the later
// ones start from.
void TestMeters::dcZeroAndRange()
{
    Dc h;
    DcMeterWindow& w = h.open();
    w.stopTimers();
    QVERIFY(h.connectLink());
    // "自动" needs a live value at most 2 s old.
    QCOMPARE(h.framesAfter([&] { h.click("电流检测_自动按钮"); }), QStringList());
    h.decode(can("09A210D0", "34000004", qPrintable(floatHex(0.25f))));
    h.decode(can("09A210DF", "0200000A", qPrintable(floatHex(1.0f))));   // the offset shown: 1.00000
    // Age is counted in calls of secondTick, not by the clock, so the limit is tested exactly: two
    // ticks are still accepted, the third is too old.
    w.secondTick();
    w.secondTick();
    // The new offset is the one shown minus the live reading: 1.0 - 0.25 = 0.75.
    QCOMPARE(h.framesAfter([&] { h.click("电流检测_自动按钮"); }), QStringList{"09A210CF,B200000A," + floatHex(0.75f)});
    QCOMPARE(h.text("电流零点偏移调整值标签"), QStringLiteral("Wait"));
    w.secondTick();   // 3 s
    QCOMPARE(h.framesAfter([&] { h.click("电流检测_自动按钮"); }), QStringList());
    // Both refusals gave an error: the first had no live value at all, the second an outdated one.
    QCOMPARE(h.errors->size(), 2);

    h.type("电压零点偏移调整设定编辑框", QStringLiteral("-0.5"));
    QCOMPARE(h.framesAfter([&] { h.click("电压检测_手动按钮"); }), QStringList{"09A210CF,B2000012,BF000000"});
    QCOMPARE(h.framesAfter([&] { h.click("电压检测_复位按钮"); }), QStringList{"09A210CF,B2000012,00000000"});
    h.type("电压零点偏移调整设定编辑框", QStringLiteral("x"));
    QCOMPARE(h.framesAfter([&] { h.click("电压检测_复位按钮"); }), QStringList());
    h.type("电压零点偏移调整设定编辑框", QStringLiteral("0.0"));

    // Range steps need the factor a range reply brings.
    QCOMPARE(h.framesAfter([&] { h.click("电流检测_加大按钮"); }), QStringList());
    h.decode(can("09A210DF", "02000006", qPrintable(floatHex(0.025f))));
    QCOMPARE(h.text("电流量程（A）值标签"), QStringLiteral("1.000"));
    h.find<QComboBox>("电流检测_步长选择组合框")->setCurrentIndex(2);   // 1 %
    // The expected factor goes through text and back to hex, as the text form may round the
    // product. Comparing with the hex of the bare product could differ in the last bits.
    QCOMPARE(h.framesAfter([&] { h.click("电流检测_加大按钮"); }),
             QStringList{"09A210CF,B2000006," + floatToHex8(floatToText(float(0.025f * 1.01)))});
    // The step starts from the enlarged factor, although no reply has confirmed it. One per cent
    // off 0.02525 is 0.0249975, so a step up and a step down do not lead back to 0.025.
    QCOMPARE(h.framesAfter([&] { h.click("电流检测_减小按钮"); }),
             QStringList{"09A210CF,B2000006,"
                         + floatToHex8(floatToText(float(double(float(0.025f * 1.01)) - double(float(0.025f * 1.01)) * 0.01)))});

    // Current range: the sensor output above 0; the zero is reset first.
    h.type("传感器输出值设定编辑框", QStringLiteral("0"));
    QCOMPARE(h.framesAfter([&] { h.click("保存电流量程（A）按钮"); }), QStringList());
    h.type("传感器输出值设定编辑框", QStringLiteral("0.05"));
    // The order matters: the zero offset is cleared at 0A before the new factor is written at 06.
    QCOMPARE(h.framesAfter([&] { h.click("保存电流量程（A）按钮"); }),
             (QStringList{"09A210CF,B200000A,00000000", "09A210CF,B2000006," + floatHex(0.05f)}));

    // Voltage range: 200V is a factor of 41; extended by 1000 kohm 181; a bad resistance sends nothing.
    h.find<QComboBox>("电压量程选择组合框")->setCurrentIndex(1);
    QCOMPARE(h.framesAfter([&] { h.click("保存电压量程（V）按钮"); }),
             (QStringList{"09A210CF,B2000012,00000000", "09A210CF,B200000E,42240000"}));
    h.find<QCheckBox>("扩展选择框")->setChecked(true);
    // Ticking the extension moves the range box to item 2 and locks it, so from here the typed
    // resistance is what changes the factor.
    QCOMPARE(h.find<QComboBox>("电压量程选择组合框")->currentIndex(), 2);
    QVERIFY(!h.find<QComboBox>("电压量程选择组合框")->isEnabled());
    h.type("扩展电阻设定编辑框", QStringLiteral("1000"));
    QCOMPARE(h.framesAfter([&] { h.click("保存电压量程（V）按钮"); }),
             (QStringList{"09A210CF,B2000012,00000000", "09A210CF,B200000E,43350000"}));
    const int errors = int(h.errors->size());
    for (const char* bad : {"-1", "abc", ""}) {
        h.type("扩展电阻设定编辑框", QString::fromLatin1(bad));
        QCOMPARE(h.framesAfter([&] { h.click("保存电压量程（V）按钮"); }), QStringList());
    }
    QCOMPARE(h.errors->size(), errors + 3);
    QCOMPARE(h.text("电压量程（V）值标签"), QStringLiteral("Wait"));   // from the last good Save only
}

void TestMeters::dcConfigAnswersAndState()
{
    {
        Dc h;
        DcMeterWindow& w = h.open();
        w.stopTimers();
        h.decode(can("09A210DF", "0200000E", qPrintable(floatHex(81))));
        QCOMPARE(h.text("电压量程（V）值标签"), QStringLiteral("401.760"));
        h.decode(can("09A210DF", "02000012", qPrintable(floatHex(0.123456f))));
        QCOMPARE(h.text("电压零点偏移调整值标签"), QStringLiteral("0.12346"));
        // The echo brings 99, but the factor must stay 81: an echo confirms a write and is not
        // taken as a reading. The check of voltageFactor in the next window depends on this.
        h.decode(can("09A210DF", "B200000E", qPrintable(floatHex(99))));
        QCOMPARE(h.text("电压量程（V）值标签"), QStringLiteral("Done"));
        h.decode(can("09A210DF", "01000000", "00010005"));
        QCOMPARE(h.text("固件版本值标签"), QStringLiteral("65541"));
        h.decode(can("09A210DF", "02000004", "05000000"));
        QCOMPARE(h.text("报告数据周期（秒）值标签"), QStringLiteral("5"));
        h.decode(can("09A210DF", "0A00000E", qPrintable(floatHex(1))));   // digit A is no group here
        QCOMPARE(h.text("电压量程（V）值标签"), QStringLiteral("Done"));
        w.nextMeter();
        h.decode(can("09A210D0", "34000008", "43FA0000"));   // another meter's half: ignored
    }
    // The factor and the waiting halves outlive the window; the selection starts at 0 again.
    Dc h;
    DcMeterWindow& w = h.open();
    w.stopTimers();
    QCOMPARE(w.meter(), 0);
    QCOMPARE(h.text("电表编号值标签"), QStringLiteral("0"));
    QCOMPARE(sharedState().voltageFactor, 81.0f);
    QVERIFY(h.connectLink());
    h.find<QComboBox>("电压检测_步长选择组合框")->setCurrentIndex(3);   // 10 %
    // The step works without a range reply in this window, because the remembered factor serves as
    // the base: 81 x 1.1 = 89.1.
    QCOMPARE(h.framesAfter([&] { h.click("电压检测_加大按钮"); }), QStringList{"09A210CF,B200000E," + floatHex(89.1f)});
    QCOMPARE(h.text("正向总电能值标签"), QStringLiteral("*"));
    // This is the whole part alone. Had the earlier 500 Wh half been stored, the label would now
    // show 100.500.
    h.decode(can("09A210D0", "3400000C", "00000064"));
    QCOMPARE(h.text("正向总电能值标签"), QStringLiteral("*"));   // the half from meter 1 was not kept

    // Module ID and period ranges.
    for (auto [text, ok] : {std::pair{"14", true}, std::pair{"15", false}, std::pair{"-1", false}}) {
        h.type("模块ID设定编辑框", QString::fromLatin1(text));
        QCOMPARE(h.framesAfter([&] { h.click("保存模块ID按钮"); }).size(), ok ? 1 : 0);
    }
    for (auto [text, ok] : {std::pair{"100", true}, std::pair{"101", false}, std::pair{"0", false}}) {
        h.type("报告数据周期（秒）设定编辑框", QString::fromLatin1(text));
        QCOMPARE(h.framesAfter([&] { h.click("保存报告数据周期（秒）按钮"); }).size(), ok ? 1 : 0);
    }
}

// Supplies main() with the application object that the widgets need. The class with Q_OBJECT is
// declared in a .cpp file, so its moc output has to be included below.
QTEST_MAIN(TestMeters)
#include "tst_meters.moc"

// What the simulated BMS sends, read through the tool's real link and BMS window: every value
// the window shows must be one a technician would believe, and agree with the simulated pack.
#include "appcontext.h"
#include "bmsdebugwindow.h"
#include "link.h"
#include "router.h"
#include "bmssimrig.h"
#include "simserver.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <memory>

using namespace bms;

namespace {

// The pack size drives the limits below: 3 BICs of 16 cells make 48 cells, and the voltage and
// energy ranges scale with that.
constexpr int kBics = 3;
constexpr int kCells = kBics * 16;

// Hides the base class's start with one that takes no arguments and always passes the same pack
// size and seed.
struct Rig : bms::test::BmsSimRig {
    bool start()
    {
        sim::SimOptions o;
        o.bics = kBics;
        o.seed = 11;
        return bms::test::BmsSimRig::start(o);
    }
};

// The first capture of `pattern` in `text` as a number; NaN when it does not match.
double number(const QString& text, const QString& pattern)
{
    // The anchors make the whole text match, so a missing unit or extra characters give NaN. NaN
    // fails every comparison, which means a range check on it fails too.
    const QRegularExpressionMatch m = QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$')).match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : qQNaN();
}

// Each pattern has exactly one capture group, the number that number() returns, and fixes the
// count of decimals. Only current and whole numbers may carry a minus sign, so a negative voltage
// does not match at all.
const QString kAmps = QStringLiteral("(-?\\d+\\.\\d{3})A");
const QString kVolts1 = QStringLiteral("(\\d+\\.\\d)V");
const QString kCellVolts = QStringLiteral("(\\d\\.\\d{3})V");
const QString kWhole = QStringLiteral("(-?\\d+)");
const QString kKwh = QStringLiteral("(\\d+\\.\\d{3})");

} // namespace

// All tests share one rig and run in the order declared, so what one does to the simulated pack is
// seen by the next. The contactor test comes last and ends with the contactor closed.
class TestE2eBms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void liveValues_data();
    void liveValues();
    void liveValuesAgreeWithThePack();
    void requestedValues_data();
    void requestedValues();
    void positionsNameRealChannels();
    void subtotalClearsThenReadsSmall();
    void contactorCommandIsAcknowledgedAndFollowed();

private:
    // Created in initTestCase and destroyed in cleanupTestCase, so the window goes away while the
    // application still exists.
    std::unique_ptr<Rig> r;
};

void TestE2eBms::initTestCase()
{
    // If starting or the first wait fails here, QTest skips all the tests, so none of them runs on
    // an empty window.
    r = std::make_unique<Rig>();
    QVERIFY(r->start());
    // A full live set before the first check.
    QVERIFY(QTest::qWaitFor([&] { return r->text("最低BIC温度值标签") != QLatin1String("*"); }, 3000));
}

void TestE2eBms::cleanupTestCase()
{
    r.reset();
}

void TestE2eBms::liveValues_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    // An LFP pack of 48 cells, 280 Ah, 0.5 C at most, in a room near 24 degrees.
    QTest::newRow("SOC") << "电量值标签" << "(\\d+\\.\\d)%" << 0.0 << 100.0;
    // From 2.5 to 3.65 V a cell, 48 cells give 120 to 175.2 V.
    QTest::newRow("total voltage") << "总电压值标签" << kVolts1 << 2.5 * kCells << 3.65 * kCells;
    // Half of 280 Ah is 140 A, the limit in both directions; the two current limits below use the
    // same figure without a sign.
    QTest::newRow("current") << "电流值标签" << kAmps << -140.0 << 140.0;
    QTest::newRow("max cell voltage") << "最高单体电压值标签" << kCellVolts << 2.5 << 3.65;
    QTest::newRow("min cell voltage") << "最低单体电压值标签" << kCellVolts << 2.5 << 3.65;
    QTest::newRow("max cell temperature") << "最高单体温度值标签" << kWhole << 0.0 << 60.0;
    QTest::newRow("min cell temperature") << "最低单体温度值标签" << kWhole << 0.0 << 60.0;
    QTest::newRow("charge acceptance") << "充电接受能力值标签" << kAmps << 0.0 << 140.0;
    QTest::newRow("discharge output") << "放电输出能力值标签" << kAmps << 0.0 << 140.0;
    // The prefix stands outside the capture group, so only the number is compared, here with 163.2
    // to 175.2 V.
    QTest::newRow("max charge voltage") << "最高充电电压标签" << "Max:" + kVolts1 << 3.4 * kCells << 3.65 * kCells;
    QTest::newRow("min discharge voltage") << "最低放电电压标签" << "Min:" + kVolts1 << 2.5 * kCells << 3.0 * kCells;
    QTest::newRow("BMC temperature") << "管理器主机温度值标签" << kWhole << 10.0 << 70.0;
    QTest::newRow("max BIC temperature") << "最高BIC温度值标签" << kWhole << 10.0 << 70.0;
    QTest::newRow("min BIC temperature") << "最低BIC温度值标签" << kWhole << 10.0 << 70.0;
    QTest::newRow("12 V supply") << "低压供电12V值标签" << kVolts1 << 12.0 << 14.5;
    // Full energy of the pack at 3.2 V a cell: 280 * 3.2 * 48 / 1000 = 43.008 kWh. Neither
    // remaining amount may exceed it.
    const double kwh = 280.0 * 3.2 * kCells / 1000.0;
    QTest::newRow("charge remaining kWh") << "充电剩余容量值标签" << kKwh << 0.0 << kwh;
    QTest::newRow("discharge remaining kWh") << "放电剩余容量值标签" << kKwh << 0.0 << kwh;
}

void TestE2eBms::liveValues()
{
    QFETCH(QString, label);
    QFETCH(QString, pattern);
    QFETCH(double, low);
    QFETCH(double, high);
    const QString shown = r->waitValue(label);
    const double v = number(shown, pattern);
    // The format is checked apart from the range; both failures print the label with the text it
    // showed.
    QVERIFY2(!qIsNaN(v), qPrintable(label + QLatin1String(": ") + shown));
    QVERIFY2(v >= low && v <= high, qPrintable(label + QLatin1String(": ") + shown));
}

void TestE2eBms::liveValuesAgreeWithThePack()
{
    // The pack moves slowly: what the window shows is at most one broadcast old.
    const double soc = number(r->text("电量值标签"), QStringLiteral("(\\d+\\.\\d)%"));
    // Half a percentage point allows for the rounding to one decimal and for the change since the
    // last broadcast. A text that does not parse gives NaN and fails here as well.
    QVERIFY2(qAbs(soc - r->pack().soc()) < 0.5, qPrintable(r->text("电量值标签")));
    const double u = number(r->text("总电压值标签"), kVolts1);
    QVERIFY2(qAbs(u - r->pack().packVoltage()) < 1.0, qPrintable(r->text("总电压值标签")));
    const double i = number(r->text("电流值标签"), kAmps);
    QVERIFY2(qAbs(i - r->pack().current()) < 5.0, qPrintable(r->text("电流值标签")));
    const double hi = number(r->text("最高单体电压值标签"), kCellVolts);
    const double lo = number(r->text("最低单体电压值标签"), kCellVolts);
    QVERIFY2(hi >= lo && hi - lo < 0.2, qPrintable(r->text("最高单体电压值标签") + " / " + r->text("最低单体电压值标签")));
    // The total must lie between 48 times the lowest and 48 times the highest cell, give or take
    // 0.5 V. With cells from 3.300 to 3.310 V it has to be between 157.9 and 159.38 V.
    QVERIFY(lo * kCells <= u + 0.5 && hi * kCells >= u - 0.5);
    // Equal temperatures are allowed, since both values are whole degrees.
    QVERIFY(number(r->text("最高单体温度值标签"), kWhole) >= number(r->text("最低单体温度值标签"), kWhole));
    QVERIFY(number(r->text("最高BIC温度值标签"), kWhole) >= number(r->text("最低BIC温度值标签"), kWhole));

    // The power is shown in W or kW and agrees with the current and voltage next to it.
    const QRegularExpressionMatch p
        = QRegularExpression(QStringLiteral("^(-?\\d+\\.\\d{3})(k?)W$")).match(r->text("功率值标签"));
    QVERIFY2(p.hasMatch(), qPrintable(r->text("功率值标签")));
    // The optional k is captured separately and scales the number to watts before the comparison.
    const double watts = p.captured(1).toDouble() * (p.captured(2).isEmpty() ? 1.0 : 1000.0);
    // The tolerance is 5 % of the product but at least 50 W: 100 A at 160 V allows 800 W, while 2
    // A at 160 V would allow only 16 W and gets 50. The product keeps its sign, so the direction
    // must agree too.
    QVERIFY2(qAbs(watts - i * u) <= qMax(50.0, qAbs(i * u) * 0.05), qPrintable(r->text("功率值标签")));

    // The estimate is either unknown or a charging / discharging time in whole minutes.
    const QString estimate = r->text("预计时间标签");
    // Four stars stand for unknown; otherwise the time is plain minutes or hours and minutes.
    static const QRegularExpression known(
        QStringLiteral("^(\\*\\*\\*\\*|Estimated (charging time|duration of discharge) (\\d+|\\d+ hours \\d+) minutes)$"));
    QVERIFY2(known.match(estimate).hasMatch(), qPrintable(estimate));
    // Positive current means charging. Within 2 A of zero the direction is not checked; beyond
    // that, the unknown estimate is not accepted either, because it contains neither word.
    if (r->pack().current() > 2.0)
        QVERIFY2(estimate.contains(QLatin1String("charging")), qPrintable(estimate));
    else if (r->pack().current() < -2.0)
        QVERIFY2(estimate.contains(QLatin1String("discharge")), qPrintable(estimate));
}

void TestE2eBms::requestedValues_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    const double kwh = 280.0 * 3.2 * kCells / 1000.0;
    // The version must be eight digits that lie between the first day of 2000 and the last of 2099
    // when read as year, month and day.
    QTest::newRow("firmware version") << "读BMC主机版本按钮" << "BMC固件版本值标签" << "(\\d{8})" << 20000101.0
                                      << 20991231.0;
    QTest::newRow("remaining energy") << "读剩余KWH按钮" << "剩余电量值标签" << kKwh << 0.0 << kwh;
    QTest::newRow("this run") << "读本次运行时间按钮" << "本次运行时间值标签" << "(\\d+)" << 0.0 << 3600.0;
    QTest::newRow("cumulative run") << "读BMS累计运行时间按钮" << "BMS累计运行时间值标签" << "(\\d+)" << 3600.0
                                    << 4294967295.0;
    QTest::newRow("run subtotal 2") << "读运行时间小计2按钮" << "运行时间小计2值标签" << "(\\d+)" << 0.0 << 4294967295.0;
    // The lifetime totals must be at least 1, while the subtotals may be zero.
    QTest::newRow("charged total") << "读总累计充电电量按钮" << "总累计充电电量值标签" << kKwh << 1.0 << 1e9;
    QTest::newRow("charged subtotal 2") << "读充电电量小计2按钮" << "充电电量小计2值标签" << kKwh << 0.0 << 1e9;
    QTest::newRow("discharged total") << "读总累计放电电量按钮" << "总累计放电电量值标签" << kKwh << 1.0 << 1e9;
    QTest::newRow("discharged subtotal 1") << "读放电电量小计1按钮" << "放电电量小计1值标签" << kKwh << 0.0 << 1e9;
}

void TestE2eBms::requestedValues()
{
    QFETCH(QString, button);
    QFETCH(QString, label);
    QFETCH(QString, pattern);
    QFETCH(double, low);
    QFETCH(double, high);
    QVERIFY2(r->click(button), qPrintable(button));
    // The label must change to Wait at the click, which shows that the value awaited next answers
    // this request and is not left from an earlier one.
    QCOMPARE(r->text(label), QStringLiteral("Wait"));
    const QString shown = r->waitValue(label);
    const double v = number(shown, pattern);
    QVERIFY2(!qIsNaN(v) && v >= low && v <= high, qPrintable(label + QLatin1String(": ") + shown));
}

void TestE2eBms::positionsNameRealChannels()
{
    // Both requests go out before any label is read; between them they fill the six labels checked
    // below.
    QVERIFY(r->click(QStringLiteral("读极值位置按钮")));
    QVERIFY(r->click(QStringLiteral("读极值BIC按钮")));
    // A channel count of 0 marks a label that names only a board, whose pattern has no second
    // capture group.
    struct Row { const char* label; const char* pattern; int channels; };
    const Row rows[] = {
        {"最高单体电压位置值标签", "BIC-(\\d+),Cell-(\\d+)", 16},
        {"最低单体电压位置值标签", "BIC-(\\d+),Cell-(\\d+)", 16},
        {"最高温度点位置值标签", "BIC-(\\d+),Sensor-(\\d+)", 8},
        {"最低温度点位置值标签", "BIC-(\\d+),Sensor-(\\d+)", 8},
        {"最高温度的BIC电路板值标签", "(\\d+)#BIC", 0},
        {"最低温度的BIC电路板值标签", "(\\d+)#BIC", 0},
    };
    for (const Row& row : rows) {
        const QString shown = r->waitValue(QString::fromUtf8(row.label));
        const QRegularExpressionMatch m
            = QRegularExpression(QLatin1Char('^') + QLatin1String(row.pattern) + QLatin1Char('$')).match(shown);
        QVERIFY2(m.hasMatch(), qPrintable(QString::fromUtf8(row.label) + ": " + shown));
        const int bic = m.captured(1).toInt();
        // Boards and channels are both numbered from 1, so a zero-based index shown by mistake
        // fails for the first board or channel.
        QVERIFY2(bic >= 1 && bic <= kBics, qPrintable(shown));
        if (row.channels) {
            const int channel = m.captured(2).toInt();
            QVERIFY2(channel >= 1 && channel <= row.channels, qPrintable(shown));
        }
    }
}

void TestE2eBms::subtotalClearsThenReadsSmall()
{
    // The code to type is taken from the tool's own settings, so the test follows whatever is
    // configured there.
    const QString code = r->context.settings().confirmationCode;
    QVERIFY(r->click(QStringLiteral("读运行时间小计1按钮")));
    const double before = number(r->waitValue(QStringLiteral("运行时间小计1值标签")), QStringLiteral("(\\d+)"));
    // The counter has to start well above the limit of 5 used at the end, or a small value there
    // would not prove that it was cleared.
    QVERIFY2(before > 60.0, qPrintable(r->text("运行时间小计1值标签")));

    r->window->findChild<QLineEdit*>(QStringLiteral("运行时间小计1确认码输入框"))->setText(code);
    QVERIFY(r->click(QStringLiteral("清时间小计1按钮")));
    QTRY_COMPARE(r->text(QStringLiteral("运行时间小计1值标签")), QStringLiteral("Done"));

    QVERIFY(r->click(QStringLiteral("读运行时间小计1按钮")));
    const double after = number(r->waitValue(QStringLiteral("运行时间小计1值标签")), QStringLiteral("(\\d+)"));
    // The counter goes on running after the clear, so a few counts are allowed instead of exactly
    // zero.
    QVERIFY2(after >= 0.0 && after < 5.0, qPrintable(r->text("运行时间小计1值标签")));
}

void TestE2eBms::contactorCommandIsAcknowledgedAndFollowed()
{
    const QString code = r->context.settings().confirmationCode;
    auto* edit = r->window->findChild<QLineEdit*>(QStringLiteral("高压控制确认码输入框"));
    QVERIFY(edit);
    // Off comes first and on second, so both directions are tried and the pack is left switched
    // on.
    const struct { const char* button; const char* lamp; } steps[] = {
        {"高压断电按钮", "OFF"},
        {"高压上电按钮", "ON"},
    };
    for (const auto& step : steps) {
        // The code is entered anew before each command, so the test does not depend on the box
        // keeping its text.
        edit->setText(code);
        QVERIFY(r->click(QString::fromUtf8(step.button)));
        // The response tells only that the command has arrived; that the contactor moved is shown
        // by the lamp and the simulated pack below.
        QTRY_COMPARE(r->text(QStringLiteral("高压控制响应标签")), QStringLiteral("BMS is received"));
        // The live frame reports the contactor once it has moved.
        QTRY_COMPARE_WITH_TIMEOUT(r->text(QStringLiteral("分压继电器指示灯")), QString::fromLatin1(step.lamp), 3000);
        // The lamp and the pack must agree: closed exactly when the lamp reads ON.
        QCOMPARE(r->pack().contactorClosed(), QLatin1String(step.lamp) == QLatin1String("ON"));
    }
}

QTEST_MAIN(TestE2eBms)
#include "tst_e2e_bms.moc"

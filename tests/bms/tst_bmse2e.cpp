// The BMS window against the simulated installation, over a real TCP link in direct mode.
#include "bmcprecalibration.h"
#include "bmsharness.h"
#include "simserver.h"

#include <QProgressBar>

using namespace bms;
using namespace bms::test;

class TestBmsEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countArrivesAndCellsOfBic2AreShown();
    void faultSwitchedOnInTheSimLightsTheLamp();
    void bmcPreCalibrationIsAcknowledgedAndReadsBack_data();
    void bmcPreCalibrationIsAcknowledgedAndReadsBack();
};

namespace {
bool startAndLogIn(sim::SimServer& server, BmsHarness& h, const sim::SimOptions& options)
{
    QString error;
    if (!server.start(options, &error)) {
        qWarning() << error;
        return false;
    }
    return h.logInDirect(server.port(), options.password);
}

sim::SimOptions options()
{
    sim::SimOptions o;
    o.port = 0;
    o.mode = sim::SimOptions::Mode::Direct;
    o.bics = 4;
    o.seed = 7;
    return o;
}
} // namespace

void TestBmsEndToEnd::countArrivesAndCellsOfBic2AreShown()
{
    sim::SimServer server;
    BmsHarness h;
    QVERIFY(startAndLogIn(server, h, options()));
    h.open();
    auto* box = h.find<QCheckBox>("读取单体信息选择框");
    QVERIFY(QTest::qWaitFor([&] { return box->isEnabled(); }, 5000));
    QCOMPARE(h.text("系统安装BIC数量值标签"), QStringLiteral("4"));

    // Live values arrive without being asked for.
    QVERIFY(QTest::qWaitFor([&] { return h.text("总电压值标签").endsWith(QLatin1String("V")); }, 3000));
    QVERIFY(h.text("电量值标签").endsWith(QLatin1String("%")));

    h.click("读取单体信息选择框");
    h.click("下一个BIC按钮");
    QCOMPARE(h.text("计划读取BIC编号值标签"), QStringLiteral("2"));
    QVERIFY(QTest::qWaitFor([&] {
        return h.text("实时BIC编号值标签") == QLatin1String("2") && h.text("单体电压值标签16").endsWith(QLatin1String("V"));
    }, 5000));
    // The voltages are BIC 2's cells as the simulated pack has them (within its noise).
    sim::BmsModel& pack = server.installation().bms();
    for (int cell = 1; cell <= 16; ++cell) {
        const QString text = h.window->findChild<QLabel*>(QStringLiteral("单体电压值标签%1").arg(cell))->text();
        if (text == QLatin1String("*"))
            continue;   // masked by the BIC
        const double shown = text.chopped(1).toDouble() * 1000.0;
        QVERIFY2(qAbs(shown - pack.cellMilliVolts(2, cell)) < 30.0, qPrintable(text));
    }
    const QString temp = h.window->findChild<QLabel*>(QStringLiteral("温度值标签1"))->text();
    QVERIFY2(temp == QLatin1String("*") || qAbs(temp.toInt() - pack.sensorTemperature(2, 1)) <= 2, qPrintable(temp));
    // The summary follows once every frame of BIC 2 is in (the chart draws at most every few
    // hundred milliseconds).
    QVERIFY(QTest::qWaitFor([&] { return h.text("单体电压统计标签").contains(QLatin1String("mV")); }, 3000));
}

void TestBmsEndToEnd::faultSwitchedOnInTheSimLightsTheLamp()
{
    sim::SimServer server;
    BmsHarness h;
    sim::SimOptions o = options();
    o.faultBits = 0x04;   // Cell-T
    QVERIFY(startAndLogIn(server, h, o));
    h.open();
    QVERIFY(QTest::qWaitFor([&] { return h.bg("温度故障指示灯") == colors::red; }, 3000));
    QCOMPARE(h.bg("BIC通信故障指示灯"), colors::white);
    // The run lamp flashes as complete live sets arrive.
    QVERIFY(QTest::qWaitFor([&] { return h.bg("运行信息指示灯") == QColor(0, 255, 255); }, 3000));
}

void TestBmsEndToEnd::bmcPreCalibrationIsAcknowledgedAndReadsBack_data()
{
    QTest::addColumn<int>("step");
    for (int step = 0; step < int(std::size(kBmcPreCalibration)); ++step)
        QTest::newRow(kBmcPreCalibration[step].button) << step;
}

// "预置BMC参数组1" then "预标定BMC模块" against the simulated BMC: each of the 45 rows shows the
// BMC's "Done", and reading the row back shows the value the preset put there.
void TestBmsEndToEnd::bmcPreCalibrationIsAcknowledgedAndReadsBack()
{
    struct Result {
        QStringList acknowledged;   // each step's display after the run
        QStringList readBack;       // and after its row's read
        QString failure;
    };
    // One run for every row, its pauses walked through.
    static const Result result = [] {
        Result r;
        sim::SimServer server;
        BmsHarness h(UiLanguage::Chinese, true);
        if (!startAndLogIn(server, h, options()))
            return Result{{}, {}, QStringLiteral("no login")};
        BmsDebugWindow& w = h.open();
        w.stopTimers();
        FactoryCalibrationWindow* f = w.openFactoryCalibrationWindow();
        f->findChild<QPushButton*>(QStringLiteral("预置BMC参数组1按钮"))->click();
        f->findChild<QPushButton*>(QStringLiteral("预标定BMC模块按钮"))->click();   // busy: the preset runs
        if (!walk(f))
            return Result{{}, {}, QStringLiteral("preset stuck")};
        f->findChild<QPushButton*>(QStringLiteral("预标定BMC模块按钮"))->click();
        if (!walk(f))
            return Result{{}, {}, QStringLiteral("pre-calibration stuck")};
        // Every display once none of them shows `pending` any more (the answers have come).
        const auto displays = [&](const QString& pending) {
            const auto shown = [&](const PreCalibrationStep& s) {
                auto* l = w.findChild<QLabel*>(QString::fromUtf8(s.display));
                return l ? l->text() : QStringLiteral("<missing>");
            };
            (void)QTest::qWaitFor([&] {   // a display still pending shows in the texts compared
                return std::none_of(std::begin(kBmcPreCalibration), std::end(kBmcPreCalibration),
                                    [&](const PreCalibrationStep& s) { return shown(s) == pending; });
            }, 5000);
            QStringList texts;
            for (const PreCalibrationStep& s : kBmcPreCalibration)
                texts << shown(s);
            return texts;
        };
        r.acknowledged = displays(QStringLiteral("Wait"));
        for (const PreCalibrationStep& s : kBmcPreCalibration)
            if (auto* b = w.findChild<QAbstractButton*>(QString::fromUtf8(s.read)))
                b->click();
        r.readBack = displays(QStringLiteral("Wait"));
        if (h.errors->count() != 0)
            r.failure = QStringLiteral("%1 errors").arg(h.errors->count());
        f->close();
        return r;
    }();
    QFETCH(int, step);
    QCOMPARE(result.failure, QString());
    QCOMPARE(result.acknowledged.value(step), QStringLiteral("Done"));
    QCOMPARE(result.readBack.value(step), QString::fromUtf8(kBmcPreCalibration[step].readBack));
}

QTEST_MAIN(TestBmsEndToEnd)
#include "tst_bmse2e.moc"

// The pack overview: its figures and outlier rule on hand-made packs, its JSON and picture, the
// sweep beside the cell detail group on a loopback link, and the sweep against the simulator.
#include "bmsharness.h"
#include "codec.h"
#include "packoverviewpage.h"
#include "simserver.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QJsonArray>
#include <QListWidget>
#include <QRegularExpression>
#include <QSet>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QToolTip>

using namespace bms;
using namespace bms::test;

// Qt Test calls each slot as one test and, where an X_data slot exists, runs X once per row of its
// table. The first tests use PackOverviewModel alone, on packs built by pack(). The next ones go
// through the window of BmsHarness with hand-made frames from framesOf(), and the last ones use
// the simulator or start bmsdesk as a process of its own. No test leaves state for another: each
// builds its own model, window or server.
class TestPackOverview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void figuresAndOutliers_data();
    void figuresAndOutliers();
    void sensorOutliers_data();
    void sensorOutliers();
    void sensorOutliersAreListedBesideTheCells();
    void jsonHoldsEveryBicWithNullsWhereNoCellIs();
    void pictureColoursByDeviationAndFindsTheCellBack();
    void exportsCsvAndPng();
    void sweepAndCellDetailGroupKeepTheirFramesApart();
    void timedOutBicIsSkippedAndGoesStale();
    void cellsAreAskedForOnlyWhenWanted();
    void sweepAskedForStartsAtOnceOrSaysWhyNot();
    void hoverAndClickOnTheGrid();
    void captionsFollowTheLanguage();
    void pageFitsALaptopScreen_data();
    void pageFitsALaptopScreen();
    void sweepFindsTheWeakCellOfTheSimulatedPack();
    void sweepOverACanAdapter();
    void reportCellsKeepWhatTheGroupShowed();
    void reportOfTheDemoHoldsEveryBicAndTheWeakCell();
    void reportWithoutTheBicCountDoesNotWait();
    void simulatorChannelOffsets_data();
    void simulatorChannelOffsets();
};

namespace {
// Every pack built by pack() has this size, so the tables' expected counts rest on it: 4 BICs of
// 16 cells give the 64 installed cells.
constexpr int kBics = 4;

// Every voltage and temperature slot is filled whatever `cells` says, so a set of 12 cells still
// carries 3300 mV in slots 13 to 16. A model that counted past the BIC's own cell count would
// therefore count too many cells.
CellFrameSet uniformSet(int cells = 16, int mv = 3300)
{
    CellFrameSet s;
    s.bicCellCount = cells;
    s.bicSensorCount = 4;
    s.milliVolts.fill(quint16(mv));
    s.temperatures.fill(25);
    return s;
}

// A pack of four 16-cell BICs at 3300 mV with four sensors at 25 °C changed by words: "B:C=MV"
// sets a cell, "maskB:C" masks a cell, "tB:S=C" sets a sensor, "tmaskB:S" masks a sensor,
// "countB=N" gives BIC B N cells, "staleB" lets BIC B miss three sweeps.
PackOverviewModel pack(const QString& changes)
{
    // Index 0 is BIC 1; the words count BICs, cells and sensors from 1, hence the "- 1" at each
    // index below. The words are not checked: a missing field or a number out of range would index
    // past the list or array.
    std::array<CellFrameSet, kBics> sets;
    sets.fill(uniformSet());
    std::array<bool, kBics> stale{};
    // Empty parts are skipped, so an empty string has no words and gives the unchanged pack.
    for (const QString& word : changes.split(u' ', Qt::SkipEmptyParts)) {
        // This has to be tried before the plain "t" below, since "tmask2:4" starts with "t" too
        // and would be taken for a sensor value.
        if (word.startsWith(u"tmask")) {
            const QStringList bs = word.mid(5).split(u':');
            // Bit 0 stands for sensor 1: "tmask2:4" sets bit 3, 0x08, in the set of BIC 2. The
            // masked sensor keeps its value, so a test can show that the value is ignored.
            sets[size_t(bs[0].toInt() - 1)].temperatureMask |= quint8(1u << (bs[1].toInt() - 1));
        } else if (word.startsWith(u't')) {
            // Splitting at both signs gives three numbers: "t2:4=40" becomes 2, 4 and 40 and
            // writes temperatures[3] of the second set.
            const QStringList parts = word.mid(1).split(QRegularExpression(QStringLiteral("[:=]")));
            sets[size_t(parts[0].toInt() - 1)].temperatures[size_t(parts[1].toInt() - 1)] = qint8(parts[2].toInt());
        } else if (word.startsWith(u"mask")) {
            const QStringList bc = word.mid(4).split(u':');
            // The same bit order as for sensors: "mask2:3" sets bit 2, 0x0004, for BIC 2. The mask
            // and the voltage are set by separate words and may be combined, as in "2:3=3000
            // mask2:3".
            sets[size_t(bc[0].toInt() - 1)].voltageMask |= quint16(1u << (bc[1].toInt() - 1));
        } else if (word.startsWith(u"count")) {
            const QStringList bn = word.mid(5).split(u'=');
            sets[size_t(bn[0].toInt() - 1)].bicCellCount = bn[1].toInt();
        } else if (word.startsWith(u"stale")) {
            stale[size_t(word.mid(5).toInt() - 1)] = true;
        } else {
            // A word without a prefix is a cell: "3:7=3240" writes milliVolts[6] of the third set.
            // Any mistyped prefix would land here as well.
            const QStringList parts = word.split(QRegularExpression(QStringLiteral("[:=]")));
            sets[size_t(parts[0].toInt() - 1)].milliVolts[size_t(parts[1].toInt() - 1)] = quint16(parts[2].toInt());
        }
    }
    PackOverviewModel m;
    m.setInstalled(kBics);
    for (int b = 1; b <= kBics; ++b) {
        // The set is stored before any miss is counted, so a stale BIC is one that was read once
        // and then fell silent, not one that was never read. All sets bear the time 1000 ms, from
        // which the JSON test works out their age.
        m.store(b, sets[size_t(b - 1)], 30, 1000);
        if (stale[size_t(b - 1)])
            for (int i = 0; i < PackOverviewModel::kStaleSweeps; ++i)
                m.missed(b);
    }
    return m;
}

// An extreme that does not exist becomes an empty string, so it can be compared with a table
// column like one that does.
QString where(const std::optional<PackOverviewModel::CellRef>& r) { return r ? QStringLiteral("%1:%2").arg(r->bic).arg(r->cell) : QString(); }

// The seven frames of `bic`: cells at `mv` except `lowCell` at `lowMv`, sensors at 25 °C.
QList<CanMessage> framesOf(int bic, int mv, int lowCell = 0, int lowMv = 0)
{
    // The BIC's number in hex ends each identifier; it is all that tells one BIC's frames from
    // another's, and the tests that mix BICs depend on it.
    const QString b = toHex2(bic);
    QList<CanMessage> out{{QStringLiteral("09A111") + b, QStringLiteral("10080000"), QStringLiteral("1E000000")}};
    // Padding to four digits keeps every cell the same width: 3300 mV becomes "0CE4". Without it
    // the split into two eight-digit halves below would cut through a cell.
    auto hex4 = [](int v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); };
    for (int k = 2; k <= 5; ++k) {
        QString w;
        for (int i = 0; i < 4; ++i) {
            // Frames 2 to 5 carry four cells each: k = 3 and i = 0 give cell 5, k = 5 and i = 3
            // give cell 16. The default lowCell of 0 matches none of them, so all cells get `mv`.
            const int cell = 4 * (k - 2) + i + 1;
            w += hex4(cell == lowCell ? lowMv : mv);
        }
        out.append({QStringLiteral("09A11%1").arg(k) + b, w.left(8), w.mid(8)});
    }
    out.append({QStringLiteral("09A116") + b, QStringLiteral("19001900"), QStringLiteral("19001900")});
    out.append({QStringLiteral("09A117") + b, QStringLiteral("19001900"), QStringLiteral("19001900")});
    return out;
}

// Picks the cell requests out of all frames sent and cuts each down to its identifier, whose last
// digits name the BIC: "09A01002" asks BIC 2. Order and repeats are kept, so a test can compare
// the whole sequence and see a request sent twice.
QStringList cellRequests(const QStringList& frames)
{
    QStringList out;
    for (const QString& f : frames)
        if (f.startsWith(QLatin1String("09A010")))
            out << f.left(8);
    return out;
}

// The page has to be the current tab for its continuous sweep to run, so tests that want the sweep
// call this, and tests that want silence do not.
void showOverview(BmsDebugWindow& w) { w.tabs()->setCurrentWidget(w.packOverview()); }

// The gateway's type-7 line that reports `count` installed BICs (register form).
QString bicCountLine(int count)
{
    return QStringLiteral("T,05F5E100,7,09A1000F,06000001,%1000000,").arg(count, 2, 16, QLatin1Char('0')).toUpper();
}

// Runs bmsdesk with `args` (offscreen) and waits for its end; false when it did not end in time.
bool runBmsdesk(QProcess& p, const QStringList& args, int timeoutMs)
{
    // The child inherits the environment with only the platform plugin replaced, so it needs no
    // display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(QStringLiteral(BMSDESK_PATH), args);
    if (!p.waitForStarted(5000))
        return false;
    // The spy waits in this process's event loop, unlike QProcess::waitForFinished(), which blocks
    // it. Objects living on this thread can go on serving the child meanwhile.
    if (finished.wait(timeoutMs))
        return true;
    // The process is ended and waited for here, so that the caller does not destroy a QProcess
    // that still runs.
    p.kill();
    p.waitForFinished(5000);
    return false;
}
} // namespace

// The rows hold figures worked out by hand. The deviation is the population one, divided by the
// number of cells and not by one less: a single cell 60 mV low among 64 gives the mean 3300 -
// 60/64 = 3299.06 and the root of 3600/64 - 0.94², which is 7.44; dividing by 63 would give 7.50.
void TestPackOverview::figuresAndOutliers_data()
{
    QTest::addColumn<QString>("changes");
    QTest::addColumn<double>("median");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("stddev");
    QTest::addColumn<int>("spread");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QStringList>("outliers");   // "B:C:deviation"
    QTest::addColumn<int>("cellsRead");
    QTest::addColumn<int>("cellsInstalled");
    QTest::addColumn<int>("bicsRead");

    QTest::newRow("one low cell") << "3:7=3240" << 3300.0 << 3299.06 << 7.44 << 60 << "3:7" << "1:1"
                                  << QStringList{"3:7:-60"} << 64 << 64 << 4;
    QTest::newRow("one high cell") << "2:16=3345" << 3300.0 << 3300.70 << 5.58 << 45 << "1:1" << "2:16"
                                   << QStringList{"2:16:45"} << 64 << 64 << 4;
    // The words name BIC 4 first, yet BIC 1 is expected first in the list and as the minimum: the
    // order comes from the walk over the pack, not from the order of changes.
    QTest::newRow("two equal extremes, the first is named") << "4:2=3250 1:5=3250" << 3300.0 << 3298.44 << 8.70 << 50 << "1:5"
                                                            << "1:1" << QStringList{"1:5:-50", "4:2:-50"} << 64 << 64 << 4;
    // With no spread at all, minimum and maximum both name the first cell.
    QTest::newRow("all equal") << "" << 3300.0 << 3300.0 << 0.0 << 0 << "1:1" << "1:1" << QStringList{} << 64 << 64 << 4;
    // Cell 1 lies 30 mV below the median and is left out, cell 2 lies 31 mV above it and is
    // listed: a deviation has to exceed the threshold.
    QTest::newRow("exactly the threshold is no outlier") << "1:1=3270 1:2=3331" << 3300.0 << 3300.016 << 5.39 << 61
                                                         << "1:1" << "1:2" << QStringList{"1:2:31"} << 64 << 64 << 4;
    // The masked 3000 mV would otherwise be the minimum. The cell leaves cellsRead at 63 but still
    // counts as installed.
    QTest::newRow("masked cells do not count") << "2:3=3000 mask2:3" << 3300.0 << 3300.0 << 0.0 << 0 << "1:1" << "1:1"
                                               << QStringList{} << 63 << 64 << 4;
    // Cell 14 of a 12-cell BIC lies beyond its count, so its 2000 mV shows up nowhere. Unlike a
    // masked cell it is not installed either: both counts are 3 × 16 + 12 = 60.
    QTest::newRow("a BIC of 12 cells: what frame 5 carries is not a cell")
        << "count4=12 4:14=2000" << 3300.0 << 3300.0 << 0.0 << 0 << "1:1" << "1:1" << QStringList{} << 60 << 60 << 4;
    // BIC 2 drops out of cellsRead and bicsRead, but its 16 cells stay among the installed ones,
    // so the gap between the counts shows that readings are lacking.
    QTest::newRow("a stale BIC leaves the figures") << "2:1=3100 stale2" << 3300.0 << 3300.0 << 0.0 << 0 << "1:1" << "1:1"
                                                    << QStringList{} << 48 << 64 << 3;
    // Eight cells at 3290 and eight at 3300 put the median at 3295, a value no cell has. The three
    // BICs without cells were still read, hence 4 in the last column.
    QTest::newRow("even count: median between the middle two")
        << "1:1=3290 1:2=3290 1:3=3290 1:4=3290 1:5=3290 1:6=3290 1:7=3290 1:8=3290 count2=0 count3=0 count4=0" << 3295.0
        << 3295.0 << 5.0 << 10 << "1:1" << "1:9" << QStringList{} << 16 << 16 << 4;
}

// Builds the pack of one row and compares every figure of stats() with it. The installed BIC count
// is the same for all rows, so it is no column.
void TestPackOverview::figuresAndOutliers()
{
    QFETCH(QString, changes);
    const PackOverviewModel m = pack(changes);
    const PackOverviewModel::Stats s = m.stats();
    QFETCH(double, median);
    QFETCH(double, mean);
    QFETCH(double, stddev);
    QCOMPARE(s.median, median);
    // The table gives mean and deviation rounded, so they get a tolerance: 3300.703 has to match
    // 3300.70. The median is compared without one, being a reading or the middle of two.
    QVERIFY2(qAbs(s.mean - mean) < 0.01, qPrintable(QString::number(s.mean)));
    QVERIFY2(qAbs(s.stddev - stddev) < 0.01, qPrintable(QString::number(s.stddev)));
    QTEST(s.spread, "spread");
    QTEST(where(s.min), "min");
    QTEST(where(s.max), "max");
    QStringList outliers;
    // The list is flattened to text with its order kept, so a wrong order fails as well as a wrong
    // entry.
    for (const auto& o : s.outliers)
        outliers << QStringLiteral("%1:%2:%3").arg(o.bic).arg(o.cell).arg(o.deviation);
    QTEST(outliers, "outliers");
    QTEST(s.cellsRead, "cellsRead");
    QTEST(s.cellsInstalled, "cellsInstalled");
    QTEST(s.bicsRead, "bicsRead");
    QCOMPARE(s.bicsInstalled, kBics);
}

// The untouched sensors are at 25 °C and far outnumber the changed ones, so the median stays 25 in
// every row and a deviation is simply the value less 25.
void TestPackOverview::sensorOutliers_data()
{
    QTest::addColumn<QString>("changes");
    QTest::addColumn<int>("threshold");   // °C; 0: the default
    QTest::addColumn<QStringList>("outliers");   // "B:S:deviation"
    QTest::newRow("one hot sensor") << "t2:4=40" << 0 << QStringList{"2:4:15"};
    QTest::newRow("hot and cold, in BIC order") << "t3:1=12 t1:2=31" << 0 << QStringList{"1:2:6", "3:1:-13"};
    // 30 and 20 °C are both exactly 5 °C off: the threshold itself is inside the limit on both
    // sides, as for cells.
    QTest::newRow("exactly the threshold is no outlier") << "t1:1=30 t4:4=20" << 0 << QStringList{};
    // With 10 °C allowed, 33 °C is only 8 °C off and drops out, while 40 °C at 15 °C off stays.
    QTest::newRow("a threshold of its own") << "t2:4=40 t1:1=33" << 10 << QStringList{"2:4:15"};
    QTest::newRow("masked sensor does not count") << "t2:4=40 tmask2:4" << 0 << QStringList{};
    QTest::newRow("a stale BIC's sensors do not count") << "t2:4=40 stale2" << 0 << QStringList{};
    QTest::newRow("a cell outlier is no sensor outlier") << "3:7=3200" << 0 << QStringList{};
}

// Sensors far from the median of every sensor read, by their own threshold (5 °C unless set),
// apart from the cell outliers and their 30 mV.
void TestPackOverview::sensorOutliers()
{
    QFETCH(QString, changes);
    QFETCH(int, threshold);
    PackOverviewModel m = pack(changes);
    // Checked before the row's own threshold is set, so that a new model is known to start with
    // the default, on which the rows with 0 rely.
    QCOMPARE(m.sensorThreshold(), PackOverviewModel::kDefaultSensorThresholdC);
    QCOMPARE(PackOverviewModel::kDefaultSensorThresholdC, 5);
    if (threshold)
        m.setSensorThreshold(threshold);
    const PackOverviewModel::Stats s = m.stats();
    QStringList outliers;
    for (const auto& o : s.sensorOutliers)
        outliers << QStringLiteral("%1:%2:%3").arg(o.bic).arg(o.cell).arg(o.deviation);
    QTEST(outliers, "outliers");
    // Only the row that lowers cell 3:7 by 100 mV may have a cell outlier; in the others a hot or
    // cold sensor must not leak into the cells' list.
    QCOMPARE(s.outliers.size(), size_t(changes.contains(u"3:7=") ? 1 : 0));
    const QJsonObject p = m.packJson();
    QCOMPARE(p["sensor_threshold_C"].toInt(), threshold ? threshold : 5);
    QCOMPARE(p["threshold_mV"].toInt(), 30);
    const QJsonArray json = p["sensor_outliers"].toArray();
    QCOMPARE(json.size(), qsizetype(s.sensorOutliers.size()));
    // Sensor outliers share the cells' record type: `cell` holds the sensor's number and `value`
    // its temperature. In the JSON they get keys of their own, which is why the names differ on
    // the two sides.
    for (qsizetype i = 0; i < json.size(); ++i) {
        QCOMPARE(json[i]["bic"].toInt(), s.sensorOutliers[size_t(i)].bic);
        QCOMPARE(json[i]["sensor"].toInt(), s.sensorOutliers[size_t(i)].cell);
        QCOMPARE(json[i]["C"].toInt(), s.sensorOutliers[size_t(i)].value);
        QCOMPARE(json[i]["deviation_C"].toDouble(), s.sensorOutliers[size_t(i)].deviation);
    }
}

// The page lists the sensor outliers beside the cell outliers, follows its threshold box, says
// them in the session's language and shows a listed sensor's BIC on a double click.
void TestPackOverview::sensorOutliersAreListedBesideTheCells()
{
    BmsHarness h(UiLanguage::English);
    BmsDebugWindow& w = h.openStill();
    // Tells the window that four BICs are installed, as the gateway would. The model's own count
    // is set separately below, because the readings are stored in it directly.
    h.window->decode({QStringLiteral("09A1000F"), QStringLiteral("06000001"), QStringLiteral("04000000")});
    PackOverviewPage* page = w.packOverview();
    PackOverviewModel& m = page->sweep().model();
    m.setInstalled(4);
    CellFrameSet set = uniformSet();
    for (int bic = 1; bic <= 4; ++bic) {
        // The same set is used for all four BICs, so each pass has to write the changed sensor and
        // cell again, also back to normal; otherwise BIC 4 would inherit the 19 °C of BIC 3.
        set.temperatures[1] = bic == 2 ? 40 : bic == 3 ? 19 : 25;   // BIC 2 +15, BIC 3 -6
        set.milliVolts[6] = bic == 3 ? 3240 : 3300;
        // The time comes from the sweep's own clock, since the page works out the age of a reading
        // against it.
        m.store(bic, set, 30, page->sweep().nowMs());
    }
    // The readings did not come through the sweep, so the page is told to take them up.
    page->refresh();
    auto* cells = h.find<QListWidget>("离群单体列表");
    auto* sensors = h.find<QListWidget>("离群传感器列表");
    QVERIFY(sensors);
    QCOMPARE(cells->count(), 1);
    // The text has the true minus sign U+2212, not a hyphen; a search for "-60" would not find it.
    QCOMPARE(cells->item(0)->text(), QStringLiteral("BIC 3 cell 7: 3.240 V, −60 mV"));
    QCOMPARE(sensors->count(), 2);
    QCOMPARE(sensors->item(0)->text(), QStringLiteral("BIC 2 sensor 2: 40 °C, +15 °C"));
    QCOMPARE(sensors->item(1)->text(), QStringLiteral("BIC 3 sensor 2: 19 °C, −6 °C"));
    QCOMPARE(h.text("离群传感器标记标签"), QStringLiteral("Sensor outliers"));
    QString html = page->reportHtml(nullptr);
    QVERIFY2(html.contains(QStringLiteral("Sensor outliers, more than this from the median (5 °C)")), qPrintable(html.right(400)));
    QVERIFY(html.contains(QStringLiteral("<li>BIC 2 sensor 2: 40 °C, +15 °C</li>")));

    auto* box = h.find<QSpinBox>("传感器离群阈值设定编辑框");
    QCOMPARE(box->value(), 5);
    // At 10 °C the sensor 6 °C low leaves the list and the one 15 °C high stays. No refresh() is
    // called: the box itself has to bring the list up to date.
    box->setValue(10);
    QCOMPARE(sensors->count(), 1);
    QCOMPARE(cells->count(), 1);   // the cells keep their own threshold
    QCOMPARE(page->reportPack()["sensor_threshold_C"].toInt(), 10);

    // The context's language is changed before the window is told to redraw its texts, as both are
    // needed for a switch. Lines already in the list have to be translated too, not just the
    // captions.
    h.context.setLanguage(UiLanguage::Chinese);
    w.applyLanguage(UiLanguage::Chinese);
    QCOMPARE(sensors->item(0)->text(), QStringLiteral("BIC 2 传感器 2：40 °C，+15 °C"));
    QCOMPARE(h.text("离群传感器标记标签"), QStringLiteral("离群传感器"));
    // A median between two readings can give half degrees, so the deviation shows a decimal when
    // it has one and none when it is whole.
    QCOMPARE(PackOverviewModel::sensorOutlierText({1, 3, 30, 5.5}, UiLanguage::English), QStringLiteral("BIC 1 sensor 3: 30 °C, +5.5 °C"));

    showOverview(w);
    // The signal is emitted directly because the gesture that activates an item depends on the
    // platform's style. The overview is made the current page first, so that the change to the
    // monitor page can be seen.
    emit sensors->itemActivated(sensors->item(0));
    QCOMPARE(w.tabs()->currentIndex(), BmsDebugWindow::kMonitorPage);
    QCOMPARE(w.state().selectedBic, 2);
}

// Checks that each BIC's arrays have a fixed length with null for a cell that is masked, beyond
// the count or never read. A reader may thus take index + 1 as the cell's number whatever is
// lacking.
void TestPackOverview::jsonHoldsEveryBicWithNullsWhereNoCellIs()
{
    PackOverviewModel m = pack(QStringLiteral("3:7=3240 count2=12 mask1:2"));
    // Raising the count after the readings are stored keeps them: four BICs stay read and the
    // fifth is added empty.
    m.setInstalled(5);   // BIC 5 never answered
    // The readings were stored at 1000 ms, so asking at 1800 ms gives an age of 0.8 s.
    const QJsonArray cells = m.cellsJson(1800);
    QCOMPARE(cells.size(), 5);
    const QJsonObject bic1 = cells[0].toObject(), bic2 = cells[1].toObject(), bic3 = cells[2].toObject(), bic5 = cells[4].toObject();
    QCOMPARE(bic1["bic"].toInt(), 1);
    QCOMPARE(bic1["voltages_mV"].toArray().size(), 16);
    QVERIFY(bic1["voltages_mV"][1].isNull());                     // masked
    QCOMPARE(bic1["voltages_mV"][0].toInt(), 3300);
    // This list leaves out the masked cell, while voltages_mV above keeps its place with a null.
    QCOMPARE(bic1["cells"].toArray().size(), 15);                  // the shown cells, as before
    QCOMPARE(bic1["age_s"].toDouble(), 0.8);
    QVERIFY(bic2["voltages_mV"][11].isDouble());
    QVERIFY(bic2["voltages_mV"][12].isNull());                    // BIC 2 has 12 cells
    QVERIFY(bic2["balancing"][12].isNull());
    QCOMPARE(bic2["balancing"][0].toBool(), false);
    QCOMPARE(bic3["voltages_mV"][6].toInt(), 3240);
    // A BIC's own statistics cover only its cells: 3300 - 3240 = 60 mV within BIC 3.
    QCOMPARE(bic3["voltageStats"].toObject()["spread"].toInt(), 60);
    QCOMPARE(bic3["temperatures_C"].toArray().size(), 4);
    QVERIFY(bic5["age_s"].isNull());
    QCOMPARE(bic5["voltages_mV"].toArray().size(), 16);
    for (const QJsonValue& v : bic5["voltages_mV"].toArray())
        QVERIFY(v.isNull());

    const QJsonObject p = m.packJson();
    QCOMPARE(p["median_mV"].toDouble(), 3300.0);
    QCOMPARE(p["spread_mV"].toInt(), 60);
    QCOMPARE(p["min"]["bic"].toInt(), 3);
    QCOMPARE(p["min"]["cell"].toInt(), 7);
    QCOMPARE(p["min"]["mV"].toInt(), 3240);
    QCOMPARE(p["max"]["bic"].toInt(), 1);
    QCOMPARE(p["outliers"].toArray().size(), 1);
    const QJsonObject outlier = p["outliers"][0].toObject();
    QCOMPARE(outlier["bic"].toInt(), 3);
    QCOMPARE(outlier["cell"].toInt(), 7);
    QCOMPARE(outlier["mV"].toInt(), 3240);
    QCOMPARE(outlier["deviation_mV"].toDouble(), -60.0);
    QCOMPARE(p["bics_read"].toInt(), 4);
    QCOMPARE(p["bics_installed"].toInt(), 5);
    // 15 cells of BIC 1 with one masked, 12 of BIC 2 and 16 each of BICs 3 and 4 make 59; BIC 5
    // adds none.
    QCOMPARE(p["cells_read"].toInt(), 59);
    QCOMPARE(PackOverviewModel::outlierText(m.stats().outliers.front(), UiLanguage::English), QStringLiteral("BIC 3 cell 7: 3.240 V, −60 mV"));
    QCOMPARE(PackOverviewModel::outlierText({2, 16, 3345, 45}, UiLanguage::English), QStringLiteral("BIC 2 cell 16: 3.345 V, +45 mV"));
}

// Samples single pixels of the drawn pack and turns the same points back into cells with at(), so
// that drawing and hit testing are held to one layout.
void TestPackOverview::pictureColoursByDeviationAndFindsTheCellBack()
{
    const PackOverviewModel m = pack(QStringLiteral("3:7=3240 1:2=3330 mask2:3"));
    const QImage image = m.image(1000, UiLanguage::English);
    const PackGridLayout& l = kPackGridLayout;
    const QSize cells = m.gridSize(PackOverviewModel::Grid::Cells);
    // The sensor grid is drawn below the cell grid, so the heights add up and a point in the cell
    // grid has the same coordinates in the image.
    QCOMPARE(image.size().height(), cells.height() + m.gridSize(PackOverviewModel::Grid::Sensors).height());
    // a pixel near the corner of a cell, clear of its outline and marks
    auto point = [&](int bic, int cell) {
        // Rows are BICs and columns are cells, both after their headers. The point lies 4 pixels
        // from the cell's left edge and 5 from its lower one.
        return QPoint(l.rowHeader + (cell - 1) * l.cellSize + 4, l.columnHeader + (bic - 1) * l.cellSize + l.cellSize - 5);
    };
    auto pixel = [&](int bic, int cell) { return image.pixelColor(point(bic, cell)); };
    QCOMPARE(m.at(PackOverviewModel::Grid::Cells, point(3, 7)), (PackOverviewModel::CellRef{3, 7, 3240, 0}));
    QCOMPARE(m.at(PackOverviewModel::Grid::Cells, point(4, 16)), (PackOverviewModel::CellRef{4, 16, 3300, 0}));
    QCOMPARE(pixel(2, 5), QColor(Qt::white));                              // at the median
    const QColor low = pixel(3, 7), high = pixel(1, 2), masked = pixel(2, 3);
    // The second argument is the deviation at which the colour is full, 2 × 30 mV. At -60 mV red
    // and green have gone to 0.
    QCOMPARE(low, PackOverviewModel::deviationColor(-60, 60));             // full blue: the scale ends at twice the threshold
    QCOMPARE(low, QColor(0, 0, 255));
    // Half of the scale leaves half of the white: 255 × (1 - 30/60) = 127.5, rounded to 128, in
    // the two channels that fade.
    QCOMPARE(high, QColor(255, 128, 128));                                 // half way: +30 mV
    // The masked cell's grey is not fixed to one shade; it only has to be neutral, so it cannot be
    // read as a deviation, and distinct from the white of the median.
    QVERIFY(masked.red() == masked.green() && masked.green() == masked.blue() && masked != QColor(Qt::white));
    // A point in the header belongs to no cell, which at() reports as BIC 0.
    QCOMPARE(m.at(PackOverviewModel::Grid::Cells, QPoint(2, 2)).bic, 0);
}

// Writes a pack of one BIC with two cells and one sensor and reads both files back. An export
// returns an empty string on success and a message when it fails.
void TestPackOverview::exportsCsvAndPng()
{
    BmsHarness h;
    BmsDebugWindow& w = h.openStill();
    PackOverviewModel& m = w.packOverview()->sweep().model();
    m.setInstalled(1);
    CellFrameSet set = uniformSet(2);
    // With only two cells the median is their middle, 3270 mV, so this cell is 30 mV low and not
    // 60, as the CSV line below expects.
    set.milliVolts[1] = 3240;
    // Bit 1 is cell 2, which gives the 1 in the balancing column of its line.
    set.balanceBits = 0x2;
    set.bicSensorCount = 1;
    m.store(1, set, 30, w.packOverview()->sweep().nowMs());
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("pack.csv")), png = dir.filePath(QStringLiteral("pack.png"));
    QCOMPARE(w.packOverview()->exportCsv(csv), QString());
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The header, two cells and one sensor. The second cell's unused neighbours and the other
    // sensor slots must not appear, though the set has values in them.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("kind,bic,number,value,deviation,balancing,age_s"));
    QVERIFY2(lines[2].startsWith(QLatin1String("cell_mV,1,2,3240,-30.0,1,")), qPrintable(lines[2]));
    // A sensor has no balancing, so that column stays empty and the later ones keep their place.
    QVERIFY2(lines[3].startsWith(QLatin1String("sensor_C,1,1,25,0.0,,")), qPrintable(lines[3]));
    QCOMPARE(w.packOverview()->exportPng(png), QString());
    // Only the sizes are compared, since the page draws with its own time and language; neither
    // may change the size of the picture.
    QCOMPARE(QImage(png).size(), m.image(0, UiLanguage::English).size());
    // a folder is no target
    QVERIFY(!w.packOverview()->exportCsv(dir.path()).isEmpty());
}

// The group reads BIC 1 while the sweep walks the pack: each takes only its own BIC's frames.
void TestPackOverview::sweepAndCellDetailGroupKeepTheirFramesApart()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    h.countAndRead(3);
    PackSweep& sweep = w.packOverview()->sweep();
    QSignalSpy finished(&sweep, &PackSweep::sweepFinished);
    // The tick is called by hand so that the group's request goes out at a known point, before the
    // sweep's.
    w.bmsPollTick();   // the group's own request for BIC 1
    sweep.requestSweep();
    QCOMPARE(sweep.bicInFlight(), 1);
    // BIC 1 is asked twice, once by the group and once by the sweep. The two do not share a
    // request, but the one set of frames decoded next serves both.
    QCOMPARE(cellRequests(h.settleFrames()), (QStringList{"09A01001", "09A01001"}));

    // The sweep moves on when the last of the seven frames is in, inside decode(), so the next BIC
    // is already in flight on the line after the loop.
    for (const CanMessage& m : framesOf(1, 3300))
        h.decode(m);
    QCOMPARE(sweep.bicInFlight(), 2);
    // BIC 3's frames while BIC 2 is in flight: taken by neither
    for (const CanMessage& m : framesOf(3, 3100))
        h.decode(m);
    QCOMPARE(sweep.bicInFlight(), 2);
    QCOMPARE(cellRequests(h.settleFrames()), (QStringList{"09A01001", "09A01001", "09A01002"}));   // one BIC in flight
    for (const CanMessage& m : framesOf(2, 3280, 5, 3200))
        h.decode(m);
    // The group still shows BIC 1, the sweep holds BIC 2 as BIC 2 sent it.
    QCOMPARE(h.text("单体电压值标签5"), QStringLiteral("3.300V"));
    QCOMPARE(h.text("实时BIC编号值标签"), QStringLiteral("1"));
    QCOMPARE(w.state().cells.milliVolts[4], 3300);
    QCOMPARE(sweep.model().bic(2).cells.milliVolts[4], 3200);
    QCOMPARE(sweep.model().bic(1).cells.milliVolts[4], 3300);
    // The earlier frames of BIC 3 came out of turn and must not make it count as read.
    QVERIFY(!sweep.model().bic(3).read());
    QCOMPARE(sweep.bicInFlight(), 3);
    for (const CanMessage& m : framesOf(3, 3300, 1, 3250))
        h.decode(m);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(sweep.model().bic(3).cells.milliVolts[0], 3250);
    // 0 means that no BIC is being waited for; the sweep was asked for once and does not start
    // over.
    QCOMPARE(sweep.bicInFlight(), 0);
    QCOMPARE(w.state().cells.milliVolts[0], 3300);
    // the page lists what the sweep found
    auto* list = h.find<QListWidget>("离群单体列表");
    // 31 of the 48 cells are at 3300 mV, which makes that the median. The cells 20 mV low stay
    // within the 30 mV threshold.
    QCOMPARE(list->count(), 2);   // BIC 2 cell 5 (-100), BIC 3 cell 1 (-50); BIC 2's other cells are 20 mV low
    QCOMPARE(list->item(0)->text(), QStringLiteral("BIC 2 单体 5：3.200V，−100 mV"));
}

// Lets BIC 2 miss sweep after sweep while BIC 1 answers. With a limit of three misses, round 1 is
// complete, rounds 2 and 3 bring two misses that are still tolerated, and the sweep after the loop
// brings the third, which makes BIC 2 stale.
void TestPackOverview::timedOutBicIsSkippedAndGoesStale()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    h.countAndRead(2);
    PackSweep& sweep = w.packOverview()->sweep();
    QSignalSpy finished(&sweep, &PackSweep::sweepFinished);
    for (int round = 1; round <= PackOverviewModel::kStaleSweeps; ++round) {
        sweep.requestSweep();
        for (const CanMessage& m : framesOf(1, 3300))
            h.decode(m);
        QCOMPARE(sweep.bicInFlight(), 2);
        // BIC 2 answers only in the first round, and then only with six frames
        if (round == 1)
            for (const CanMessage& m : framesOf(2, 3300))
                h.decode(m);
        else
            for (const CanMessage& m : framesOf(2, 3300).mid(0, 6))
                h.decode(m);
        // In the first round the sweep has already finished inside decode(). Waiting then would
        // fail, because the spy waits for a further signal and not for one it has counted.
        if (round > 1)
            QVERIFY(finished.wait(PackSweep::kBicTimeoutMs + 1000));
        // Each round finishes once, also when a BIC timed out: the sweep passes over it and does
        // not end early or hang.
        QCOMPARE(finished.count(), round);
        QCOMPARE(sweep.model().bic(2).stale(), false);
    }
    sweep.requestSweep();
    for (const CanMessage& m : framesOf(1, 3300))
        h.decode(m);
    QVERIFY(finished.wait(PackSweep::kBicTimeoutMs + 1000));
    QVERIFY(sweep.model().bic(2).stale());
    // Going stale does not discard the last reading: the BIC stays read, but the statistics leave
    // it out.
    QVERIFY(sweep.model().bic(2).read());
    QCOMPARE(sweep.model().stats().bicsRead, 1);
}

// With the pack overview hidden and "读取单体信息" off, the known BIC count brings no cell
// request; the group asks for its own BIC only; the page shown and ticked walks every BIC and
// stops when it is hidden again.
void TestPackOverview::cellsAreAskedForOnlyWhenWanted()
{
    BmsHarness h;
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.open();
    w.show();
    // The gateway answers only after the window's own question has been seen, so the count arrives
    // as a reply in the normal order.
    QVERIFY(h.gateway->waitForLine([](const QString& l) { return l.contains(QLatin1String(",6,09A0000F,06000001,")); }) >= 0);
    h.gateway->sendLine(bicCountLine(3));
    QTRY_VERIFY_WITH_TIMEOUT(w.state().bicCountKnown, 3000);
    QCOMPARE(w.state().installedBicCount, 3);
    const auto anyCellRequest = [&] { return !cellRequests(h.sentFrames()).isEmpty(); };
    // a sweep would have asked for BIC 1 within 300 ms and BIC 2 a second later
    QVERIFY2(!QTest::qWaitFor(anyCellRequest, 2500), qPrintable(cellRequests(h.sentFrames()).join(u' ')));

    // the group's own reading asks for its BIC, and only that one
    h.click("读取单体信息选择框");
    // The box is off at first, so this click turned it on. The request comes with the next poll,
    // hence a limit of one idle interval and some margin; the second click turns it off again.
    QTRY_VERIFY_WITH_TIMEOUT(anyCellRequest(), BmsDebugWindow::kPollIdleMs + 1500);
    h.click("读取单体信息选择框");
    const QStringList groupAsked = cellRequests(h.sentFrames());
    QVERIFY(!groupAsked.isEmpty());
    // The group may have asked more than once before it was switched off, so the set is compared
    // and not the list.
    QCOMPARE(QSet<QString>(groupAsked.begin(), groupAsked.end()), QSet<QString>{"09A01001"});
    // The group's requests are dropped here; otherwise the checks below, which look for any cell
    // request, would find the old ones.
    h.gateway->clearLines();

    // the page shown with its box off asks for nothing either
    auto* box = h.find<QCheckBox>("读取整组单体选择框");
    // Unticked before the page is shown, since showing it with the box ticked would start a sweep
    // at once.
    box->setChecked(false);
    showOverview(w);
    QVERIFY(!w.packOverview()->sweep().continuous());
    QVERIFY(!QTest::qWaitFor(anyCellRequest, 1500));

    // ticked: every BIC in turn (nobody answers: each times out)
    PackSweep& sweep = w.packOverview()->sweep();
    QSignalSpy finished(&sweep, &PackSweep::sweepFinished);
    box->setChecked(true);
    QVERIFY(finished.wait(3 * PackSweep::kBicTimeoutMs + 2000));
    // A continuous sweep may already have begun its next round, so only the first three requests
    // are compared.
    QCOMPARE(cellRequests(h.sentFrames()).mid(0, 3), (QStringList{"09A01001", "09A01002", "09A01003"}));

    // hidden again: the BIC in flight is the last one asked for
    w.tabs()->setCurrentIndex(BmsDebugWindow::kMonitorPage);
    QVERIFY(!sweep.continuous());
    // Hiding the page does not break off the request under way. The count of requests is therefore
    // taken only after the sweep has come to rest.
    QTRY_COMPARE_WITH_TIMEOUT(sweep.bicInFlight(), 0, PackSweep::kBicTimeoutMs + 1000);
    const int asked = int(cellRequests(h.sentFrames()).size());
    QVERIFY(!QTest::qWaitFor([&] { return cellRequests(h.sentFrames()).size() > asked; }, 2500));
}

// A sweep asked for (a report, a procedure): refused at once without the link or the count, and
// otherwise started from BIC 1 even when the page's own sweep was part-way, within its bound.
void TestPackOverview::sweepAskedForStartsAtOnceOrSaysWhyNot()
{
    using Outcome = PackSweep::Outcome;
    BmsHarness h;
    // Stands for whoever asks. It is declared before any request and outlives them all, as do the
    // outcomes the callback appends to.
    QObject receiver;
    std::vector<Outcome> outcomes;
    const auto ask = [&](BmsDebugWindow& w) {
        w.requestSweep(&receiver, [&](Outcome o) { outcomes.push_back(o); });
    };
    ask(h.openStill());   // link down
    // The answer is waited for through the event loop, so that the test does not depend on its
    // coming before requestSweep() returns.
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), size_t(1), 1000);
    QCOMPARE(outcomes.back(), Outcome::LinkDown);
    // The window opened without a link is closed before the next one is opened on a working link.
    // No reference to it was kept.
    h.window.reset();
    QVERIFY(h.connectLink());
    BmsDebugWindow& w = h.openStill();
    PackSweep& sweep = w.packOverview()->sweep();
    ask(w);   // the count has not come
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), size_t(2), 1000);
    QCOMPARE(outcomes.back(), Outcome::BicCountNotRead);
    QCOMPARE(PackSweep::outcomeText(Outcome::BicCountNotRead, sweep.sweepBoundMs()), QStringLiteral("BIC count not read: cells not read"));
    QCOMPARE(sweep.bicInFlight(), 0);
    // A refusal must leave the bus silent as well: no BIC in flight and no request sent.
    QVERIFY(cellRequests(h.settleFrames()).isEmpty());

    h.decode({QStringLiteral("09A1000F"), QStringLiteral("06000001"), QStringLiteral("03000000")});
    // The bound is the worst case, in which each of the three BICs runs into its time-out.
    QCOMPARE(sweep.sweepBoundMs(), 3 * PackSweep::kBicTimeoutMs);
    // the page's sweep has read BIC 1 and waits for BIC 2 when the sweep is asked for
    sweep.setContinuous(true);
    for (const CanMessage& m : framesOf(1, 3300))
        h.decode(m);
    QCOMPARE(sweep.bicInFlight(), 2);
    ask(w);
    // The sweep under way is started over, because BIC 1 was read before the request; the asker
    // would otherwise get a reading older than the question.
    QCOMPARE(sweep.bicInFlight(), 1);
    QObject other;   // a second asker shares the sweep under way
    bool otherAnswered = false;
    w.requestSweep(&other, [&](Outcome o) { otherAnswered = o == Outcome::Swept; });
    // BIC 1 is in flight either way, so this line alone does not prove that the sweep was shared.
    // The list of requests below does: it holds one restart and not two.
    QCOMPARE(sweep.bicInFlight(), 1);
    for (int bic = 1; bic <= 3; ++bic)
        for (const CanMessage& m : framesOf(bic, 3300))
            h.decode(m);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), size_t(3), 1000);
    QCOMPARE(outcomes.back(), Outcome::Swept);
    QTRY_VERIFY_WITH_TIMEOUT(otherAnswered, 1000);
    QCOMPARE(sweep.model().stats().bicsRead, 3);
    // The first two requests belong to the page's own sweep that was cut short, the last three to
    // the shared one.
    QCOMPARE(cellRequests(h.settleFrames()), (QStringList{"09A01001", "09A01002", "09A01001", "09A01002", "09A01003"}));

    // nobody answers: the sweep ends by its BICs' time-outs, inside its bound
    sweep.setContinuous(false);
    QElapsedTimer clock;
    clock.start();
    ask(w);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), size_t(4), sweep.sweepBoundMs() + PackSweep::kBicTimeoutMs + 1000);
    // A sweep in which every BIC timed out still counts as carried out: the outcome tells that the
    // pack was walked, not that anyone answered.
    QCOMPARE(outcomes.back(), Outcome::Swept);
    QVERIFY2(clock.elapsed() < sweep.sweepBoundMs() + 500, qPrintable(QString::number(clock.elapsed())));

    // the window closing answers whoever waits
    ask(w);
    // This destroys the window with the sweep waiting inside it; `w` and `sweep` must not be used
    // from here on.
    h.window.reset();
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), size_t(5), 1000);
    QCOMPARE(outcomes.back(), Outcome::Stopped);
}

// Hovering over a cell tells its values; a click on it shows its BIC in the cell detail group.
void TestPackOverview::hoverAndClickOnTheGrid()
{
    BmsHarness h(UiLanguage::English);
    BmsDebugWindow& w = h.openStill();
    h.window->decode({QStringLiteral("09A1000F"), QStringLiteral("06000001"), QStringLiteral("04000000")});
    PackOverviewPage* page = w.packOverview();
    PackOverviewModel& m = page->sweep().model();
    m.setInstalled(4);
    CellFrameSet set = uniformSet();
    // Cell 2 is 60 mV low and balancing, bit 1 of its word, and cell 3 is masked, bit 2 of its
    // own. The loop stores BICs 1 to 3 only, which leaves BIC 4 unread and gives the tests below
    // all three kinds of text.
    set.milliVolts[1] = 3240;
    set.balanceBits = 0x0002;
    set.voltageMask = 0x0004;
    for (int bic = 1; bic <= 3; ++bic)
        m.store(bic, set, 30, page->sweep().nowMs());
    page->refresh();
    showOverview(w);
    auto* grid = h.find<QWidget>("整组单体图");
    QVERIFY(grid);
    const PackGridLayout& l = kPackGridLayout;
    const auto centre = [&](int bic, int cell) {
        return QPoint(l.rowHeader + (cell - 1) * l.cellSize + l.cellSize / 2, l.columnHeader + (bic - 1) * l.cellSize + l.cellSize / 2);
    };
    const auto hover = [&](int bic, int cell) {
        // The event is made by hand, as a resting mouse would need the tooltip's delay.
        // sendEvent() returns after the grid has handled it, so the text can be read at once.
        QHelpEvent e(QEvent::ToolTip, centre(bic, cell), grid->mapToGlobal(centre(bic, cell)));
        QCoreApplication::sendEvent(grid, &e);
        return QToolTip::text();
    };
    // The rest of the text is the time of reading, which changes from run to run, so only the
    // beginning is compared.
    QVERIFY2(hover(2, 2).startsWith(QLatin1String("BIC 2 cell 2: 3.240V, -60.0 mV, balancing\nread ")), qPrintable(QToolTip::text()));
    QCOMPARE(hover(1, 3), QStringLiteral("BIC 1 cell 3: masked"));
    QCOMPARE(hover(4, 1), QStringLiteral("BIC 4 cell 1: not read"));

    QTest::mouseClick(grid, Qt::LeftButton, {}, centre(3, 5));
    QCOMPARE(w.tabs()->currentIndex(), BmsDebugWindow::kMonitorPage);
    // The click also ticks the group's reading box; without it the BIC would be selected but not
    // read.
    QVERIFY(h.find<QCheckBox>("读取单体信息选择框")->isChecked());
    QCOMPARE(w.state().selectedBic, 3);
    QCOMPARE(h.text("计划读取BIC编号值标签"), QStringLiteral("3"));
    // Emitted directly, because the grid has no row for BIC 9. The number is held to the installed
    // count of 4 and not refused.
    emit page->bicClicked(9);   // beyond the count
    QCOMPARE(w.state().selectedBic, 4);
}

// Switches a window opened in English to Chinese and checks the captions before and after. Object
// names stay the same in both languages, which is what lets find() and text() work throughout.
void TestPackOverview::captionsFollowTheLanguage()
{
    BmsHarness h(UiLanguage::English);
    BmsDebugWindow& w = h.openStill();
    const int index = w.tabs()->indexOf(w.packOverview());
    // The overview is the last tab, so the fixed indexes of the other pages, such as kMonitorPage,
    // stay valid.
    QCOMPARE(index, w.tabs()->count() - 1);
    QCOMPARE(w.tabs()->tabText(index), QStringLiteral("Pack overview"));
    QCOMPARE(h.text("读取整组单体选择框"), QStringLiteral("Read whole pack"));
    QVERIFY(h.find<QWidget>("整组单体图"));
    h.context.setLanguage(UiLanguage::Chinese);
    w.applyLanguage(UiLanguage::Chinese);
    QCOMPARE(w.tabs()->tabText(index), QStringLiteral("整组单体"));
    QCOMPARE(h.text("读取整组单体选择框"), QStringLiteral("读取整组单体"));
    // the pages before it keep their places
    QCOMPARE(w.tabs()->widget(0)->objectName(), QStringLiteral("运行监视页"));
}

// Both languages are tried because the length of the captions and of the summary line decides
// whether the page fits.
void TestPackOverview::pageFitsALaptopScreen_data()
{
    QTest::addColumn<UiLanguage>("language");
    QTest::newRow("English") << UiLanguage::English;
    QTest::newRow("Chinese") << UiLanguage::Chinese;
}

// 16 BICs of 16 cells and 8 sensors in the room a 1366×768 screen leaves the window: both grids
// without a scroll bar, and the summary line wrapped to its whole text inside the page.
void TestPackOverview::pageFitsALaptopScreen()
{
    QFETCH(UiLanguage, language);
    BmsHarness h(language);
    BmsDebugWindow& w = h.openStill();
    PackOverviewPage* page = w.packOverview();
    PackOverviewModel& m = page->sweep().model();
    m.setInstalled(16);
    CellFrameSet set = uniformSet();
    set.bicSensorCount = 8;
    for (int bic = 1; bic <= 16; ++bic) {
        // The set is carried from BIC to BIC, so the changes pile up: BIC 1 has one altered cell
        // at 3292 mV, BIC 16 has sixteen from 3292 to 3307 mV. All stay well inside the threshold.
        set.milliVolts[size_t(bic - 1)] = quint16(3291 + bic);   // figures with decimals
        m.store(bic, set, 30, page->sweep().nowMs());
    }
    w.show();
    // The window has to be on the screen before it is resized and measured; sizes and visible
    // regions mean nothing until then.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(1358, 732);   // 1366×768 less the title bar and borders
    showOverview(w);
    page->refresh();
    // Pending layout requests are delivered now, so that the geometry below belongs to the text
    // and grids just set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A minimum size larger than the screen's room would keep the window from taking this size,
    // and the checks after it would then pass for the wrong reason.
    QTRY_COMPARE_WITH_TIMEOUT(w.size(), QSize(1358, 732), 2000);
    for (QScrollArea* area : w.findChildren<QScrollArea*>()) {
        // Scroll areas on the other tabs are hidden and have not been laid out for this size.
        if (!area->isVisible())
            continue;
        QVERIFY2(!area->verticalScrollBar()->isVisible(), qPrintable(area->objectName()));
        QVERIFY2(!area->horizontalScrollBar()->isVisible(), qPrintable(area->objectName()));
    }
    auto* grid = h.find<QWidget>("整组单体图");
    auto* sensors = h.find<QWidget>("整组温度图");
    QCOMPARE(grid->size(), m.gridSize(PackOverviewModel::Grid::Cells));
    // The visible region is what no parent clips away, so its being as large as the widget shows
    // that the whole grid can be seen.
    QVERIFY(sensors->visibleRegion().boundingRect().size() == sensors->size());
    QVERIFY(grid->visibleRegion().boundingRect().size() == grid->size());

    auto* figures = h.find<QLabel>("整组统计值标签");
    QVERIFY(figures->wordWrap());
    QVERIFY2(figures->text().contains(QLatin1String("16 / 16")), qPrintable(figures->text()));
    QVERIFY2(figures->height() >= figures->heightForWidth(figures->width()), qPrintable(QString::number(figures->height())));
    // The label's rectangle is moved into the page's coordinates first, since the label need not
    // be a direct child of the page.
    const QRect inPage(figures->mapTo(page, QPoint(0, 0)), figures->size());
    QVERIFY2(page->rect().contains(inPage), qPrintable(QStringLiteral("%1 %2").arg(inPage.right()).arg(page->width())));
    // narrower than its text, it takes more lines rather than cutting it
    QVERIFY(figures->heightForWidth(figures->fontMetrics().horizontalAdvance(figures->text()) / 2) >= 2 * figures->fontMetrics().height());
}

// Sixteen BICs with a weak cell: one sweep with the page shown finds it at its place, lists it,
// and takes no more than 8 s.
void TestPackOverview::sweepFindsTheWeakCellOfTheSimulatedPack()
{
    sim::SimServer server;
    sim::SimOptions o;
    // Port 0 lets the system choose a free one, which is read back with port(); runs side by side
    // do not collide.
    o.port = 0;
    o.mode = sim::SimOptions::Mode::Direct;
    o.bics = 16;
    // A fixed seed gives the same simulated pack on each run, so the margins below are not left to
    // chance.
    o.seed = 11;
    o.cellOffsets = {{3, 7, -60}};
    o.sensorOffsets = {{5, 2, 15}};
    QString error;
    QVERIFY2(server.start(o, &error), qPrintable(error));
    BmsHarness h(UiLanguage::English);
    QVERIFY(h.logInDirect(server.port(), o.password));
    BmsDebugWindow& w = h.open();
    w.show();
    QVERIFY(QTest::qWaitFor([&] { return w.state().bicCountKnown; }, 5000));
    PackSweep& sweep = w.packOverview()->sweep();
    QSignalSpy finished(&sweep, &PackSweep::sweepFinished);
    // the page shown starts the first sweep; the next is timed
    showOverview(w);
    QVERIFY(sweep.continuous());
    QVERIFY(finished.wait(10000));
    QElapsedTimer clock;
    // The clock starts at the end of one sweep and is read at the end of the next, so it includes
    // the pause between them; lastSweepMs() is the sweep's own figure.
    clock.start();
    QVERIFY(finished.wait(10000));
    QVERIFY2(clock.elapsed() <= 8000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(sweep.lastSweepMs() <= 8000, qPrintable(QString::number(sweep.lastSweepMs())));

    const PackOverviewModel::Stats s = sweep.model().stats();
    QCOMPARE(s.bicsRead, 16);
    QCOMPARE(s.cellsRead, 256);
    QCOMPARE(s.outliers.size(), size_t(1));
    QCOMPARE(where(s.min), QStringLiteral("3:7"));
    QCOMPARE(s.outliers.front().bic, 3);
    QCOMPARE(s.outliers.front().cell, 7);
    // The injected offset is 60 mV, but the cells scatter around the median on their own, so the
    // check leaves 20 mV of room.
    QVERIFY(s.outliers.front().deviation < -40);
    QVERIFY2(h.find<QListWidget>("离群单体列表")->item(0)->text().startsWith(QLatin1String("BIC 3 cell 7: ")),
             qPrintable(h.find<QListWidget>("离群单体列表")->item(0)->text()));
    const QJsonArray cells = sweep.model().cellsJson(sweep.nowMs());
    QCOMPARE(cells.size(), 16);
    // Index 4 is BIC 5 and index 1 its sensor 2, which was given 15 °C more; 10 °C allows for the
    // scatter of the sensors.
    QVERIFY(cells[4].toObject()["temperatures_C"][1].toInt() - s.sensorMedian >= 10);
}

// The same sweep with the link on a CAN adapter (a virtual bus the simulator serves).
void TestPackOverview::sweepOverACanAdapter()
{
    // The probe is there only to find a free port. It has to be closed before the simulator
    // starts, as the virtual bus listens on the same port.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString bus = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(probe.serverPort());
    probe.close();
    sim::SimServer server;
    sim::SimOptions o;
    o.bics = 4;
    o.seed = 12;
    o.canBus = QStringLiteral("virtualcan:") + bus;
    // Without the TCP gateway the adapter is the only way to the simulator, so a sweep that
    // succeeds must have gone over CAN.
    o.listenTcp = false;
    o.cellOffsets = {{2, 16, 80}};
    QString error;
    QVERIFY2(server.start(o, &error), qPrintable(error));
    BmsHarness h(UiLanguage::English);
    // Kind and settings are given to the transport before the link is started, which uses them to
    // connect.
    h.link.transport().setTransportKind(TransportKind::Can);
    h.link.transport().setCanSettings({QStringLiteral("virtualcan"), bus, 0});
    h.link.startStop();
    QVERIFY(QTest::qWaitFor([&] { return h.link.connected(); }, 8000));
    BmsDebugWindow& w = h.open();
    QVERIFY(QTest::qWaitFor([&] { return w.state().bicCountKnown; }, 5000));
    PackSweep& sweep = w.packOverview()->sweep();
    QSignalSpy finished(&sweep, &PackSweep::sweepFinished);
    // The sweep is asked for directly with the overview never shown, and the call tells whether it
    // could start.
    QVERIFY(sweep.requestSweep());
    QVERIFY(finished.wait(10000));
    const PackOverviewModel::Stats s = sweep.model().stats();
    QCOMPARE(s.bicsRead, 4);
    QCOMPARE(s.outliers.size(), size_t(1));
    QCOMPARE(where(s.max), QStringLiteral("2:16"));
    QCOMPARE(s.outliers.front().bic, 2);
    QCOMPARE(s.outliers.front().cell, 16);
}

// A BIC the sweep has not read keeps what the cell detail group showed of it.
void TestPackOverview::reportCellsKeepWhatTheGroupShowed()
{
    PackOverviewModel m = pack(QStringLiteral("count2=12"));
    // Going down to 2 drops what was stored for BICs 3 and 4, and going up again adds BIC 3
    // without readings. Setting 3 at once would have kept its old ones.
    m.setInstalled(2);
    m.setInstalled(3);   // BICs 1 and 2 swept; BIC 3 not
    // The group's entries pair a list of numbers with a list of values: cells 1 and 3 at 3201 and
    // 3203 mV. The three entries stand for a BIC the sweep has read, one it has not, and one
    // beyond the installed count.
    const QJsonArray group{
        QJsonObject{{"bic", 2}, {"cells", QJsonArray{1}}, {"voltages", QJsonArray{3111}}},   // the sweep's is newer
        QJsonObject{{"bic", 3}, {"cells", QJsonArray{1, 3}}, {"voltages", QJsonArray{3201, 3203}},
                    {"sensors", QJsonArray{2}}, {"temperatures", QJsonArray{27}}},
        QJsonObject{{"bic", 7}, {"cells", QJsonArray{2}}, {"voltages", QJsonArray{3302}}}};
    const QJsonArray cells = PackOverviewModel::withArchive(m.cellsJson(2000), group);
    // Three installed BICs and BIC 7, which is kept at the end although the model does not know
    // it.
    QCOMPARE(cells.size(), 4);
    QCOMPARE(cells[1]["voltages_mV"][0].toInt(), 3300);
    QCOMPARE(cells[1]["voltages"].toArray().size(), 12);
    const QJsonObject third = cells[2].toObject();
    QCOMPARE(third["bic"].toInt(), 3);
    QCOMPARE(third["voltages"], (QJsonValue(QJsonArray{3201, 3203})));
    // The short lists are spread over the full length by cell number: 3201 goes to index 0, 3203
    // to index 2, and cell 2, which the group did not show, is null.
    QCOMPARE(third["voltages_mV"].toArray().size(), 16);
    QCOMPARE(third["voltages_mV"][0].toInt(), 3201);
    QVERIFY(third["voltages_mV"][1].isNull());
    QCOMPARE(third["voltages_mV"][2].toInt(), 3203);
    QCOMPARE(third["temperatures_C"][1].toInt(), 27);
    // The values come from the group and not from a sweep, so no age is claimed for them.
    QVERIFY(third["age_s"].isNull());
    QCOMPARE(cells[3]["bic"].toInt(), 7);
    QCOMPARE(cells[3]["voltages_mV"][1].toInt(), 3302);
    // nothing swept: the group's entries, with the new keys
    const QJsonArray only = PackOverviewModel::withArchive({}, group);
    QCOMPARE(only.size(), 3);
    // Without a sweep there is no cell count to fill up to, so the array ends at the highest cell
    // listed, here cell 1.
    QCOMPARE(only[0]["voltages_mV"].toArray().size(), 1);
}

// The demo with a weak cell, the BMS window open and --report once the BIC count is in: the
// report waits for a sweep and holds every BIC's cells and the weak cell among the outliers.
void TestPackOverview::reportOfTheDemoHoldsEveryBicAndTheWeakCell()
{
    QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("r.json"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BMSDESK_PATH), {"--demo", "--demo-weak-cell", "3:7:-60", "--open", "bms", "--language", "en", "--report",
                                           json, "--report-delay", "1500"});
    QVERIFY2(p.waitForStarted(5000), BMSDESK_PATH);
    // A blocking wait will do here, as the demo needs nothing from this process.
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QFile f(json);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject r = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonArray cells = r["cells"].toArray();
    QCOMPARE(cells.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(cells[i]["bic"].toInt(), i + 1);
        // An age that is a number shows that the sweep really read this BIC; entries taken only
        // from the group would have null.
        QVERIFY2(cells[i]["age_s"].isDouble(), qPrintable(QString::number(i + 1)));
        QCOMPARE(cells[i]["voltages_mV"].toArray().size(), 16);
        QVERIFY(cells[i]["voltages_mV"][15].toInt() > 2500);
        QCOMPARE(cells[i]["temperatures_C"].toArray().size(), 8);
    }
    const QJsonObject pack = r["pack"].toObject();
    QCOMPARE(pack["bics_read"].toInt(), 4);
    QCOMPARE(pack["min"]["bic"].toInt(), 3);
    QCOMPARE(pack["min"]["cell"].toInt(), 7);
    const QJsonArray outliers = pack["outliers"].toArray();
    QCOMPARE(outliers.size(), 1);
    QCOMPARE(outliers[0]["bic"].toInt(), 3);
    QCOMPARE(outliers[0]["cell"].toInt(), 7);
    QVERIFY(outliers[0]["deviation_mV"].toDouble() < -40);
}

// A gateway that never tells the BIC count: the report is written after its delay, without
// waiting for a sweep, and says why it holds no cells.
void TestPackOverview::reportWithoutTheBicCountDoesNotWait()
{
    LoopbackGateway gateway;
    QTemporaryDir dir;
    QFile settings(dir.filePath(QStringLiteral("bms_user.txt")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("127.0.0.1,%1,pw,100000000,0,0,1,1,").arg(gateway.port()).toLatin1());   // direct network
    // Closing writes the buffered text to disk before the child process reads it.
    settings.close();
    const QString json = dir.filePath(QStringLiteral("r.json"));
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(runBmsdesk(p, {"--settings-dir", dir.path(), "--connect", "--open", "bms", "--no-history", "--language", "en", "--report",
                            json, "--report-delay", "500"},
                        15000),
             "the report waited");
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(p.exitCode() == 0, err.constData());
    // The delay asked for is half a second; the rest of the limit is left for starting and ending
    // the program.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(err.contains("BIC count not read: cells not read"), err.constData());
    QVERIFY(gateway.connections() >= 1);
    QFile f(json);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject r = QJsonDocument::fromJson(f.readAll()).object();
    // The link has to be running, so that the missing cells are due to the missing count alone.
    QCOMPARE(r["link"]["state"].toString(), QStringLiteral("running"));
    const QJsonObject pack = r["pack"].toObject();
    // The default of true makes a missing key fail, where toBool() alone would pass for the
    // expected false.
    QCOMPARE(pack["bic_count_known"].toBool(true), false);
    QCOMPARE(pack["note"].toString(), QStringLiteral("BIC count not read: cells not read"));
    QCOMPARE(r["cells"].toArray().size(), 0);
}

// Invalid rows carry zeros that are never compared, because the test returns once it has seen the
// text refused.
void TestPackOverview::simulatorChannelOffsets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("bic");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("amount");
    QTest::newRow("weak cell") << "3:7:-60" << true << 3 << 7 << -60;
    // The channel is the last one allowed and the amount has a plus sign; the channel's limit
    // belongs to the valid range.
    QTest::newRow("strong cell, plus sign") << "32:16:+25" << true << 32 << 16 << 25;
    QTest::newRow("channel 0") << "3:0:-60" << false << 0 << 0 << 0;
    QTest::newRow("channel beyond the BIC") << "3:17:-60" << false << 0 << 0 << 0;
    QTest::newRow("BIC 0") << "0:1:5" << false << 0 << 0 << 0;
    // One above the limit of 3000 that the test passes to the parser.
    QTest::newRow("amount too large") << "1:1:3001" << false << 0 << 0 << 0;
    QTest::newRow("two fields") << "1:1" << false << 0 << 0 << 0;
    QTest::newRow("not a number") << "1:x:5" << false << 0 << 0 << 0;
}

// The option text, and what it does to the pack: only that cell moves, by that much.
void TestPackOverview::simulatorChannelOffsets()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto offset = sim::parseChannelOffset(text, 16, 3000);
    QCOMPARE(offset.has_value(), valid);
    if (!valid)
        return;
    QTEST(offset->bic, "bic");
    QTEST(offset->channel, "channel");
    QTEST(offset->amount, "amount");

    // Two models built alike, of which `b` gets the offsets; comparing them takes the simulated
    // scatter out of the result.
    sim::BmsModel a(32, 16, 8, 5), b(32, 16, 8, 5);
    b.setCellOffset(offset->bic, offset->channel, offset->amount);
    b.setSensorOffset(offset->bic, 1, 15);
    // the same seed and the same number of samples: the same pack but for the injected channels
    a.setCellOffset(1, 1, 0);
    a.setSensorOffset(1, 1, 0);
    for (int bic = 1; bic <= 32; ++bic)
        for (int cell = 1; cell <= 16; ++cell) {
            const bool injected = bic == offset->bic && cell == offset->channel;
            QCOMPARE(b.cellMilliVolts(bic, cell) - a.cellMilliVolts(bic, cell), injected ? offset->amount : 0);
        }
    QCOMPARE(b.sensorTemperature(offset->bic, 1) - a.sensorTemperature(offset->bic, 1), 15);
}

// Makes a QApplication, which the widgets need, and runs the slots. The moc file is included below
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestPackOverview)
#include "tst_packoverview.moc"

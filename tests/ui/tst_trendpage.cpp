// Trends: one kept point per quarter second whatever the flood, an hour kept at most, the drawn
// points decimated, the CSV with UTC times, the window's range and hiding a series from the
// legend.
#include "trendpage.h"

#include <QApplication>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace bms;

class TestTrendPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quarterSeconds();
    void anHourAtMost();
    void decimatedForDrawing();
    void csv();
    void rangeAndLegend();
};

void TestTrendPage::quarterSeconds()
{
    TrendBuffer b;
    const qint64 t0 = 1767225600000;   // 2026-01-01T00:00:00Z
    // 76,340 values in one second: four points kept, each the last of its quarter
    for (int i = 0; i < 76340; ++i)
        b.add(t0 + qint64(i) * 1000 / 76340, double(i));
    QCOMPARE(b.points().size(), size_t(4));
    QCOMPARE(b.points().back().value, 76339.0);
    QVERIFY(b.points()[1].utcMs / 250 == t0 / 250 + 1);
    b.add(t0 + 2000, std::numeric_limits<double>::quiet_NaN());
    b.add(t0 + 2000, std::numeric_limits<double>::infinity());
    QCOMPARE(b.points().size(), size_t(4));
}

void TestTrendPage::anHourAtMost()
{
    TrendBuffer b;
    const qint64 t0 = 1767225600000;
    for (qint64 t = 0; t <= 2 * 3600 * 1000; t += 250)
        b.add(t0 + t, 1.0);
    QCOMPARE(b.points().size(), size_t(3600 * 4 + 1));
    QCOMPARE(b.points().front().utcMs, t0 + 3600 * 1000);
}

void TestTrendPage::decimatedForDrawing()
{
    TrendBuffer b;
    const qint64 t0 = 1767225600000;
    for (qint64 t = 0; t < 60 * 60 * 1000; t += 250)
        b.add(t0 + t, double(t));
    const auto d = b.decimated(t0, t0 + 3600 * 1000, TrendPage::kMaxDrawnPoints);
    QVERIFY(d.size() <= size_t(TrendPage::kMaxDrawnPoints) + 1);
    QVERIFY(d.size() >= size_t(TrendPage::kMaxDrawnPoints) - 1);
    QCOMPARE(d.back().value, double(60 * 60 * 1000 - 250));   // the last point is the last kept
    // a window of the last minute keeps every quarter second there is
    const auto minute = b.decimated(t0 + 59 * 60 * 1000, t0 + 60 * 60 * 1000, TrendPage::kMaxDrawnPoints);
    QCOMPARE(minute.size(), size_t(240));
}

void TestTrendPage::csv()
{
    static constexpr TrendPage::SeriesSpec kSeries[] = {{"Pack voltage", "V"}, {"SOC", "%"}};
    TrendPage page(QStringLiteral("trends"), kSeries);
    page.stopTimers();
    const qint64 t0 = 1767225600000;
    page.add(0, 215.5, t0);
    page.add(1, 89.1, t0 + 100);   // the same quarter second
    page.add(0, 215.7, t0 + 500);
    page.add(1, 89.0, t0 + 1000);
    page.add(7, 1.0, t0);          // no such series: nothing
    QCOMPARE(page.csv(), QStringLiteral("utc,Pack voltage (V),SOC (%)\n"
                                        "2026-01-01T00:00:00.000Z,215.5,89.1\n"
                                        "2026-01-01T00:00:00.500Z,215.7,\n"
                                        "2026-01-01T00:00:01.000Z,,89\n"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    QVERIFY(page.exportCsv(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), page.csv());
    QString error;
    QVERIFY(!page.exportCsv(dir.filePath(QStringLiteral("no/such/t.csv")), &error));
    QVERIFY(!error.isEmpty());
}

void TestTrendPage::rangeAndLegend()
{
    static constexpr TrendPage::SeriesSpec kSeries[] = {{"Current", "A"}, {"SOC", "%"}};
    TrendPage page(QStringLiteral("trends"), kSeries);
    page.stopTimers();
    page.resize(800, 500);
    page.show();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qint64 t = 0; t < 30 * 60 * 1000; t += 1000) {
        page.add(0, double(t % 7), now - t);
        page.add(1, 50.0, now - t);
    }
    page.setWindowMinutes(1);
    QVERIFY(page.line(0)->count() >= 59 && page.line(0)->count() <= 61);   // one a second for a minute
    page.setWindowMinutes(10);
    QVERIFY(page.line(0)->count() >= 590 && page.line(0)->count() <= 601);
    page.setWindowMinutes(60);
    QVERIFY(page.line(0)->count() <= TrendPage::kMaxDrawnPoints + 1);   // 30 minutes kept, decimated
    page.setWindowMinutes(7);   // not offered: ten minutes
    QCOMPARE(page.windowMinutes(), 10);
    // a click on the legend entry hides the series and gives it back
    QChart* chart = page.line(0)->chart();
    QLegendMarker* marker = chart->legend()->markers(page.line(0)).first();
    Q_EMIT marker->clicked();
    QVERIFY(!page.line(0)->isVisible());
    Q_EMIT marker->clicked();
    QVERIFY(page.line(0)->isVisible());
}

QTEST_MAIN(TestTrendPage)
#include "tst_trendpage.moc"

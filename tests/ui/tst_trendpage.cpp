// Trends: one kept point per quarter second whatever the flood, an hour kept at most, bad values
// left out, times that only move forward; the drawn points decimated without losing spikes; one
// plot per kind of quantity with its unit, distinct colours kept when a series is hidden, bands;
// the time span before the window is full and with the data's own times; zoom, pan, pause and
// reset, by call and by mouse; the cursor readout; CSV, PNG and SVG of the visible span, the
// export buttons and their failures; nothing drawn while hidden; both languages; and the BMS and
// EMS windows' own trend tables.
#include "bmsdebugwindow.h"
#include "emswindow.h"
#include "trendpage.h"
#include "windowharness.h"

#include <QAreaSeries>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QGraphicsLineItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <QXmlStreamReader>

#include <cmath>
#include <sys/stat.h>
#include <limits>
#include <set>

using namespace bms;
using namespace bms::test;

namespace {

constexpr qint64 t0 = 1767225600000;   // 2026-01-01T00:00:00Z
constexpr qint64 kMinute = 60 * 1000;

// A pack voltage and the cell extremes: a V plot, and an mV plot with a band.
constexpr TrendPage::SeriesSpec kPack[] = {
    {"Pack voltage", TrendKind::Voltage, "总电压"},
    {"Max cell", TrendKind::CellVoltage, "最高单体电压"},
    {.name = "Min cell", .kind = TrendKind::CellVoltage, .chinese = "最低单体电压", .bandWithPrevious = true},
};

// One point a second from `from` to `to` (inclusive): 215 V rising 10 mV a second, cells 3370
// and 3350 mV rising 1 mV a second.
void fill(TrendPage& page, qint64 from, qint64 to)
{
    for (qint64 t = from; t <= to; t += 1000) {
        const double k = double(t - t0) / 1000;
        page.add(0, 215 + k * 0.01, t);
        page.add(1, 3370 + k, t);
        page.add(2, 3350 + k, t);
    }
}

struct ShownPage {
    TrendPage page{QStringLiteral("趋势页"), kPack};
    ShownPage()
    {
        page.stopTimers();   // the test redraws
        page.setLanguage(UiLanguage::English);
        page.resize(1100, 700);
        page.show();
    }
};

qint64 axisMin(const QDateTimeAxis* a) { return a->min().toMSecsSinceEpoch(); }
qint64 axisMax(const QDateTimeAxis* a) { return a->max().toMSecsSinceEpoch(); }

// A window to host a page, for the error notice.
struct Host : ModuleWindow {
    explicit Host(AppContext& c) : ModuleWindow(c, WindowKind::Ems) {}
};

void sendMouse(QWidget* to, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, pos, to->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(to, &e);
}

} // namespace

class TestTrendPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quarterSeconds();
    void valuesKept_data();
    void valuesKept();
    void timesMoveForward();
    void anHourAtMost();
    void decimatedForDrawing();
    void plotsByKind();
    void windowTrendTables_data();
    void windowTrendTables();
    void coloursDistinctAndKeptWhenHidden();
    void spanBeforeTheWindowIsFull_data();
    void spanBeforeTheWindowIsFull();
    void theDataKeepsTheTime();
    void zoomPanPauseReset();
    void mouseGestures();
    void cursorReadout_data();
    void cursorReadout();
    void gapsBreakTheLine();
    void csvOfTheVisibleSpan();
    void pictures();
    void exportButtons_data();
    void exportButtons();
    void hiddenPageCostsNothing();
    void languages_data();
    void languages();
    void tickLabelsInFull_data();
    void tickLabelsInFull();
};

void TestTrendPage::quarterSeconds()
{
    TrendBuffer b;
    // 76,340 values in one second: four points kept, each the last of its quarter
    for (int i = 0; i < 76340; ++i)
        b.add(t0 + qint64(i) * 1000 / 76340, double(i));
    QCOMPARE(b.points().size(), size_t(4));
    QCOMPARE(b.points().back().value, 76339.0);
    QVERIFY(b.points()[1].utcMs / 250 == t0 / 250 + 1);
}

void TestTrendPage::valuesKept_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("kept");
    QTest::newRow("plain") << 215.5 << true;
    QTest::newRow("negative") << -10.25 << true;
    QTest::newRow("large, plausible") << 5e12 << true;   // 5e9 kW once scaled
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << false;
    QTest::newRow("+Inf") << std::numeric_limits<double>::infinity() << false;
    QTest::newRow("-Inf") << -std::numeric_limits<double>::infinity() << false;
    QTest::newRow("largest single") << 3.4028235e38 << false;
    QTest::newRow("huge negative") << -1e300 << false;
}

void TestTrendPage::valuesKept()
{
    QFETCH(double, value);
    QFETCH(bool, kept);
    static constexpr TrendPage::SeriesSpec kPower[] = {{"Power", TrendKind::Power, "功率", 1e-3}};
    TrendPage page(QStringLiteral("趋势页"), kPower);
    page.stopTimers();
    page.resize(900, 400);
    page.show();
    page.add(0, 2000.0, t0);
    page.add(0, value, t0 + 1000);
    QCOMPARE(page.buffer(0).points().size(), kept ? size_t(2) : size_t(1));
    QCOMPARE(page.buffer(0).points().back().value, kept ? value * 1e-3 : 2.0);
    page.redraw();
    const QValueAxis* axis = page.plot(0)->valueAxis();
    QVERIFY(std::isfinite(axis->min()) && std::isfinite(axis->max()));
    QVERIFY(axis->min() <= page.buffer(0).points().back().value && page.buffer(0).points().back().value <= axis->max());
}

void TestTrendPage::timesMoveForward()
{
    TrendBuffer b;
    QVERIFY(b.add(t0 + 1000, 1.0));
    QVERIFY(!b.add(t0 + 500, 2.0));   // older than the last: dropped
    QCOMPARE(b.points().size(), size_t(1));

    // A point a minute or more older than the newest starts a new timeline (a replay from its start).
    TrendPage page(QStringLiteral("趋势页"), kPack);
    page.stopTimers();
    fill(page, t0 + 10 * kMinute, t0 + 12 * kMinute);
    page.setPaused(true);
    page.add(0, 200.0, t0 + 12 * kMinute - 30000);   // 30 s back: dropped
    QCOMPARE(page.buffer(0).points().back().value, 215 + 720 * 0.01);
    page.add(0, 200.0, t0);
    QCOMPARE(page.buffer(0).points().size(), size_t(1));
    QVERIFY(page.buffer(1).empty());
    QCOMPARE(page.now(), t0);
    QVERIFY(!page.paused());   // the paused span was of the old timeline
    QVERIFY(!page.findChild<QCheckBox*>(QStringLiteral("暂停选择框"))->isChecked());
}

void TestTrendPage::anHourAtMost()
{
    TrendBuffer b;
    for (qint64 t = 0; t <= 2 * 3600 * 1000; t += 250)
        b.add(t0 + t, 1.0);
    QCOMPARE(b.points().size(), size_t(3600 * 4 + 1));
    QCOMPARE(b.points().front().utcMs, t0 + 3600 * 1000);
}

void TestTrendPage::decimatedForDrawing()
{
    TrendBuffer b;
    for (qint64 t = 0; t < 60 * kMinute; t += 250)
        b.add(t0 + t, t == 1234 * 250 ? 900.0 : double(t % 1000));   // one spike in an hour
    const auto d = b.decimated(t0, t0 + 60 * kMinute, TrendPage::kMaxDrawnPoints);
    QVERIFY(d.size() <= size_t(TrendPage::kMaxDrawnPoints) + 1);
    QVERIFY(d.size() >= size_t(TrendPage::kMaxDrawnPoints) - 1);
    QCOMPARE(d.back().utcMs, b.points().back().utcMs);   // the line reaches the newest point
    QVERIFY(std::any_of(d.begin(), d.end(), [](const TrendBuffer::Point& p) { return p.value == 900.0; }));
    QVERIFY(std::is_sorted(d.begin(), d.end(), [](const auto& x, const auto& y) { return x.utcMs < y.utcMs; }));
    // a window of the last minute keeps every quarter second there is
    const auto minute = b.decimated(t0 + 59 * kMinute, t0 + 60 * kMinute, TrendPage::kMaxDrawnPoints);
    QCOMPARE(minute.size(), size_t(240));
    QVERIFY(b.decimated(t0 + 61 * kMinute, t0 + 62 * kMinute, TrendPage::kMaxDrawnPoints).empty());
}

void TestTrendPage::plotsByKind()
{
    ShownPage s;
    TrendPage& page = s.page;
    fill(page, t0, t0 + 30000);
    page.redraw();
    QCOMPARE(page.plots().size(), size_t(2));
    QVERIFY(page.plot(0) != page.plot(1));   // volts and millivolts never share an axis
    QCOMPARE(page.plot(1), page.plot(2));
    QCOMPARE(page.plot(0)->valueAxis()->titleText(), QStringLiteral("V"));
    QCOMPARE(page.plot(1)->valueAxis()->titleText(), QStringLiteral("mV"));
    QCOMPARE(page.plot(0)->objectName(), QStringLiteral("电压趋势图表"));
    QCOMPARE(page.plot(1)->objectName(), QStringLiteral("单体电压趋势图表"));
    // each axis fits its own values
    QVERIFY(page.plot(0)->valueAxis()->min() <= 215 && page.plot(0)->valueAxis()->max() >= 215.3);
    QVERIFY(page.plot(0)->valueAxis()->max() < 300);
    QVERIFY(page.plot(1)->valueAxis()->min() <= 3350 && page.plot(1)->valueAxis()->max() >= 3400);
    QVERIFY(page.plot(1)->valueAxis()->min() > 3000);
    // one time axis under them all, the same span everywhere
    QVERIFY(!page.plot(0)->timeAxis()->labelsVisible());
    QVERIFY(page.plot(1)->timeAxis()->labelsVisible());
    QCOMPARE(axisMin(page.plot(0)->timeAxis()), axisMin(page.plot(1)->timeAxis()));
    QCOMPARE(page.plot(0)->chart()->plotArea().left(), page.plot(1)->chart()->plotArea().left());
    QCOMPARE(page.plot(0)->chart()->plotArea().width(), page.plot(1)->chart()->plotArea().width());
    // the spread of the cells as a band between the two lines
    QAreaSeries* band = page.plot(1)->band();
    QVERIFY(band);
    QCOMPARE(band->upperSeries()->points(), page.line(1)->points());
    QCOMPARE(band->lowerSeries()->points(), page.line(2)->points());
    QVERIFY(!page.plot(0)->band());
}

void TestTrendPage::windowTrendTables_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("english");   // legend texts, in series order
    QTest::addColumn<QStringList>("chinese");
    QTest::addColumn<QStringList>("units");     // plot value axes, top to bottom
    QTest::newRow("bms") << QStringLiteral("bms")
                         << QStringList{"Pack voltage (V)", "Current (A)", "SOC (%)", "Max cell (mV)", "Min cell (mV)",
                                        "Max temperature (°C)", "Min temperature (°C)"}
                         << QStringList{"总电压 (V)", "电流 (A)", "SOC (%)", "最高单体电压 (mV)", "最低单体电压 (mV)",
                                        "最高单体温度 (°C)", "最低单体温度 (°C)"}
                         << QStringList{"V", "A", "%", "mV", "°C"};
    QTest::newRow("ems") << QStringLiteral("ems")
                         << QStringList{"SOC (%)", "Power (kW)", "Chg_Cap (kWh)", "DisChg_Cap (kWh)", "Chg_Accept (kW)",
                                        "DisChg_Accept (kW)"}
                         << QStringList{"SOC (%)", "实时功率 (kW)", "充电容量 (kWh)", "放电容量 (kWh)", "充电接受能力 (kW)",
                                        "放电接受能力 (kW)"}
                         << QStringList{"%", "kW", "kWh"};
}

void TestTrendPage::windowTrendTables()
{
    QFETCH(QString, window);
    QFETCH(QStringList, english);
    QFETCH(QStringList, chinese);
    QFETCH(QStringList, units);
    WindowHarness<BmsDebugWindow> bms;
    WindowHarness<EmsWindow> ems;
    ModuleWindow& w = window == QLatin1String("bms") ? static_cast<ModuleWindow&>(bms.openStill())
                                                     : static_cast<ModuleWindow&>(ems.openStill());
    auto* page = w.findChild<TrendPage*>(QStringLiteral("趋势页"));
    QVERIFY(page);
    QStringList plotUnits;
    for (const TrendPlot* p : page->plots())
        plotUnits << p->valueAxis()->titleText();
    QCOMPARE(plotUnits, units);
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
        w.applyLanguage(language);
        QStringList legends;
        for (int i = 0; i < page->series(); ++i) {
            legends << page->plot(i)->marker(page->localIndex(i))->label();
            // a series sits in the plot of its unit
            QVERIFY2(legends.back().endsWith(u'(' + page->plot(i)->valueAxis()->titleText() + u')'), qPrintable(legends.back()));
        }
        QCOMPARE(legends, language == UiLanguage::English ? english : chinese);
    }
}

void TestTrendPage::coloursDistinctAndKeptWhenHidden()
{
    WindowHarness<BmsDebugWindow> h;
    auto* page = h.openStill().findChild<TrendPage*>(QStringLiteral("趋势页"));
    page->resize(1100, 900);
    page->show();
    std::set<QRgb> all;
    for (const TrendPlot* p : page->plots()) {
        std::set<QRgb> inPlot;
        for (int k = 0; k < p->seriesCount(); ++k)
            inPlot.insert(p->colour(k).rgb());
        QCOMPARE(int(inPlot.size()), p->seriesCount());
        all.insert(inPlot.begin(), inPlot.end());
    }
    QCOMPARE(int(all.size()), page->series());   // with seven series, none repeats on the page

    // a click on the legend entry of the lowest cell hides it; its colour stays, so does its entry
    TrendPlot* cells = page->plot(4);
    const int local = page->localIndex(4);
    const QColor colour = cells->colour(local);
    QLegendMarker* marker = cells->marker(local);
    Q_EMIT marker->clicked();
    QVERIFY(!page->line(4)->isVisible());
    QVERIFY(!cells->band()->isVisible());   // no spread without one of its bounds
    page->redraw();
    QCOMPARE(page->line(4)->pen().color(), colour);
    QCOMPARE(marker->brush().color(), colour);
    QVERIFY(marker->isVisible());
    QCOMPARE(cells->colour(page->localIndex(3)), page->line(3)->pen().color());
    Q_EMIT marker->clicked();
    QVERIFY(page->line(4)->isVisible());
    QVERIFY(cells->band()->isVisible());
    QCOMPARE(page->line(4)->pen().color(), colour);
}

void TestTrendPage::spanBeforeTheWindowIsFull_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("seconds");   // of data, one point a second
    QTest::addColumn<qint64>("span");
    QTest::newRow("6 s in 10 min") << 10 << 6 << qint64(6000);
    QTest::newRow("2 s: the shortest span") << 10 << 2 << TrendPage::kMinSpanMs;
    QTest::newRow("a lone point") << 10 << 0 << TrendPage::kMinSpanMs;
    QTest::newRow("30 s in 1 min") << 1 << 30 << qint64(30000);
    QTest::newRow("90 s in 1 min: full") << 1 << 90 << kMinute;
    QTest::newRow("20 min in 10 min: full") << 10 << 1200 << 10 * kMinute;
    QTest::newRow("20 min in 60 min") << 60 << 1200 << 20 * kMinute;
}

void TestTrendPage::spanBeforeTheWindowIsFull()
{
    QFETCH(int, minutes);
    QFETCH(int, seconds);
    QFETCH(qint64, span);
    ShownPage s;
    s.page.setWindowMinutes(minutes);
    const qint64 end = t0 + seconds * 1000;
    fill(s.page, t0, end);
    s.page.redraw();
    QCOMPARE(s.page.visibleSpan(), (TrendPage::Span{end - span, end}));
    for (const TrendPlot* p : s.page.plots()) {
        QCOMPARE(axisMin(p->timeAxis()), end - span);
        QCOMPARE(axisMax(p->timeAxis()), end);
    }
}

void TestTrendPage::theDataKeepsTheTime()
{
    // No data: the whole window up to the wall clock.
    TrendPage page(QStringLiteral("趋势页"), kPack);
    page.stopTimers();
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(std::abs(page.now() - wall) < 5000);
    QCOMPARE(page.visibleSpan().toMs - page.visibleSpan().fromMs, 10 * kMinute);
    // Points with their own times, a day old: "now" is the newest of them, not the wall clock.
    const qint64 dayAgo = wall - 24 * 60 * kMinute;
    fill(page, dayAgo, dayAgo + 20 * kMinute);
    QCOMPARE(page.now(), dayAgo + 20 * kMinute);
    QCOMPARE(page.visibleSpan(), (TrendPage::Span{dayAgo + 10 * kMinute, dayAgo + 20 * kMinute}));
    // Points added as they arrive: the wall clock again, which keeps running between points.
    page.add(0, 215.0);
    QVERIFY(page.now() >= wall);
    QVERIFY(std::abs(page.visibleSpan().toMs - QDateTime::currentMSecsSinceEpoch()) < 5000);
}

void TestTrendPage::zoomPanPauseReset()
{
    ShownPage s;
    TrendPage& page = s.page;
    auto* pause = page.findChild<QCheckBox*>(QStringLiteral("暂停选择框"));
    QVERIFY(pause);
    fill(page, t0, t0 + 20 * kMinute);
    page.redraw();
    QCOMPARE(page.visibleSpan(), (TrendPage::Span{t0 + 10 * kMinute, t0 + 20 * kMinute}));
    QVERIFY(!page.paused());

    // zooming in around a time keeps that time where it was, and pauses
    page.zoom(t0 + 15 * kMinute, 0.5);
    const TrendPage::Span zoomed{t0 + 12 * kMinute + 30000, t0 + 17 * kMinute + 30000};
    QCOMPARE(page.visibleSpan(), zoomed);
    QVERIFY(page.paused());
    QVERIFY(pause->isChecked());
    QCOMPARE(axisMin(page.plot(0)->timeAxis()), zoomed.fromMs);
    QVERIFY(std::abs(page.line(0)->count() - 301) <= 1);   // a point a second over five minutes
    // new data does not move a paused view
    fill(page, t0 + 20 * kMinute + 1000, t0 + 21 * kMinute);
    page.redraw();
    QCOMPARE(page.visibleSpan(), zoomed);
    // panning moves it, never past "now" or the oldest kept hour, keeping its length
    page.pan(-kMinute);
    QCOMPARE(page.visibleSpan(), (TrendPage::Span{zoomed.fromMs - kMinute, zoomed.toMs - kMinute}));
    page.pan(3 * 60 * kMinute);
    QCOMPARE(page.visibleSpan(), (TrendPage::Span{t0 + 16 * kMinute, t0 + 21 * kMinute}));
    page.pan(-3 * 60 * kMinute);
    QCOMPARE(page.visibleSpan().fromMs, t0 + 21 * kMinute - 60 * kMinute);
    // zoom limits: the shortest span, the kept hour
    page.zoom(t0 + 20 * kMinute, 1e-9);
    QCOMPARE(page.visibleSpan().toMs - page.visibleSpan().fromMs, TrendPage::kMinSpanMs);
    page.zoom(t0 + 20 * kMinute, 1e9);
    QCOMPARE(page.visibleSpan(), (TrendPage::Span{t0 + 21 * kMinute - 60 * kMinute, t0 + 21 * kMinute}));
    // a chosen span
    page.showSpan(t0 + 3 * kMinute, t0 + 2 * kMinute);
    QCOMPARE(page.visibleSpan(), (TrendPage::Span{t0 + 2 * kMinute, t0 + 3 * kMinute}));
    // the window's length while paused: the chosen one, ending where the view ends
    page.setWindowMinutes(1);
    QCOMPARE(page.visibleSpan(), (TrendPage::Span{t0 + 2 * kMinute, t0 + 3 * kMinute}));

    // reset follows "now" again
    page.setCursorTime(t0 + 2 * kMinute + 30000);
    page.findChild<QPushButton*>(QStringLiteral("重置缩放按钮"))->click();
    QVERIFY(!page.paused());
    QVERIFY(!pause->isChecked());
    QVERIFY(!page.cursorTime());
    QCOMPARE(page.visibleSpan(), (TrendPage::Span{t0 + 20 * kMinute, t0 + 21 * kMinute}));

    // the pause box alone: the view stays while data comes, and follows again when cleared
    pause->click();
    QVERIFY(page.paused());
    fill(page, t0 + 21 * kMinute + 1000, t0 + 22 * kMinute);
    QCOMPARE(page.visibleSpan(), (TrendPage::Span{t0 + 20 * kMinute, t0 + 21 * kMinute}));
    pause->click();
    QVERIFY(!page.paused());
    QCOMPARE(page.visibleSpan(), (TrendPage::Span{t0 + 21 * kMinute, t0 + 22 * kMinute}));
}

void TestTrendPage::mouseGestures()
{
    ShownPage s;
    TrendPage& page = s.page;
    fill(page, t0, t0 + 20 * kMinute);
    page.redraw();
    TrendPlot* plot = page.plot(1);
    QWidget* viewport = plot->viewport();
    const QRectF area = plot->chart()->plotArea();
    const double y = std::round(area.center().y());   // whole pixels, as a mouse gives them
    const double x1 = std::round(area.left() + area.width() * 0.25);
    const double x2 = std::round(area.left() + area.width() * 0.75);

    // the pointer places the cursor
    sendMouse(viewport, QEvent::MouseMove, {x1, y}, Qt::NoButton, Qt::NoButton);
    QCOMPARE(page.cursorTime(), std::optional<qint64>(plot->timeAt(x1)));
    QVERIFY(plot->cursorLine()->isVisible());
    QVERIFY(page.plot(0)->cursorLine()->isVisible());   // in every plot
    QVERIFY(std::abs(*page.cursorTime() - (t0 + 12 * kMinute + 30000)) < 2000);

    // a drag picks a span
    const qint64 a = plot->timeAt(x1);
    const qint64 b = plot->timeAt(x2);
    sendMouse(viewport, QEvent::MouseButtonPress, {x1, y}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseMove, {x2, y}, Qt::NoButton, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, {x2, y}, Qt::LeftButton, Qt::NoButton);
    QVERIFY(page.paused());
    QCOMPARE(page.visibleSpan(), (TrendPage::Span{a, b}));

    // a right drag pans: the data follows the pointer
    const TrendPage::Span before = page.visibleSpan();
    sendMouse(viewport, QEvent::MouseButtonPress, {x2, y}, Qt::RightButton, Qt::RightButton);
    sendMouse(viewport, QEvent::MouseMove, {x1, y}, Qt::NoButton, Qt::RightButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, {x1, y}, Qt::RightButton, Qt::NoButton);
    const qint64 moved = page.visibleSpan().fromMs - before.fromMs;
    QVERIFY2(std::abs(moved - (before.toMs - before.fromMs) / 2) < 1000, qPrintable(QString::number(moved)));

    // the wheel zooms around the pointer
    const TrendPage::Span wide = page.visibleSpan();
    const qint64 under = plot->timeAt(x1);
    QWheelEvent wheel({x1, y}, viewport->mapToGlobal(QPointF(x1, y)), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    const TrendPage::Span narrow = page.visibleSpan();
    QVERIFY(std::abs(double(narrow.toMs - narrow.fromMs) - 0.8 * double(wide.toMs - wide.fromMs)) < 2);
    QVERIFY(std::abs(plot->timeAt(x1) - under) < 1000);

    // a double click resets
    sendMouse(viewport, QEvent::MouseButtonDblClick, {x1, y}, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!page.paused());
    QCOMPARE(page.visibleSpan(), (TrendPage::Span{t0 + 10 * kMinute, t0 + 20 * kMinute}));

    // outside the plot area the legend keeps its clicks
    QLegendMarker* marker = plot->marker(0);
    Q_EMIT marker->clicked();
    QVERIFY(!plot->seriesVisible(0));
}

void TestTrendPage::cursorReadout_data()
{
    QTest::addColumn<qint64>("at");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("on a point") << t0 + 5000 << QStringList{"Pack voltage 215.05 V", "Max cell 3375 mV", "Min cell 3355 mV"};
    QTest::newRow("between points: the one before") << t0 + 5999
                                                    << QStringList{"Pack voltage 215.05 V", "Max cell 3375 mV", "Min cell 3355 mV"};
    QTest::newRow("the cells had stopped") << t0 + 45000 << QStringList{"Pack voltage 215.45 V", "Max cell —", "Min cell —"};
    QTest::newRow("before any data") << t0 - 1000 << QStringList{"Pack voltage —", "Max cell —", "Min cell —"};
}

void TestTrendPage::cursorReadout()
{
    QFETCH(qint64, at);
    QFETCH(QStringList, shown);
    ShownPage s;
    TrendPage& page = s.page;
    fill(page, t0, t0 + 20000);
    for (qint64 t = t0 + 21000; t <= t0 + 60000; t += 1000)
        page.add(0, 215 + double(t - t0) / 1000 * 0.01, t);   // the cells stop after 20 s
    page.redraw();
    page.setCursorTime(at);
    const QString text = page.readoutText();
    QVERIFY2(text.startsWith(QStringLiteral("Cursor ") + QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("HH:mm:ss.zzz"))),
             qPrintable(text));
    for (const QString& piece : shown)
        QVERIFY2(text.contains(piece), qPrintable(text + QStringLiteral(" lacks ") + piece));
    const auto values = page.valuesAt(at);
    QCOMPARE(values.size(), size_t(3));
    QCOMPARE(values[1].has_value(), !shown[1].endsWith(u'—'));
    // without a cursor: the latest values
    page.setCursorTime(std::nullopt);
    QVERIFY2(page.readoutText().contains(QStringLiteral("Pack voltage 215.60 V")), qPrintable(page.readoutText()));
    QVERIFY(page.readoutText().startsWith(QStringLiteral("Latest ")));
}

void TestTrendPage::gapsBreakTheLine()
{
    ShownPage s;
    TrendPage& page = s.page;
    fill(page, t0, t0 + 2 * kMinute);
    fill(page, t0 + 4 * kMinute, t0 + 6 * kMinute);   // the link was lost for two minutes
    page.add(0, 216.0, t0 + 8 * kMinute);               // one lone value after another pause
    page.redraw();
    QCOMPARE(page.plot(0)->stretches(page.localIndex(0)), 3);
    QCOMPARE(page.plot(1)->stretches(page.localIndex(1)), 2);
    QCOMPARE(page.line(1)->points().back().x(), double(t0 + 2 * kMinute));   // the first stretch ends at the pause
    // the band breaks with its lines, and extra stretches have no legend entries of their own
    int shownMarkers = 0;
    for (QLegendMarker* m : page.plot(1)->chart()->legend()->markers())
        shownMarkers += m->isVisible();
    QCOMPARE(shownMarkers, 2);
    // the data comes back: one stretch again
    page.setWindowMinutes(1);
    fill(page, t0 + 8 * kMinute, t0 + 10 * kMinute);
    page.redraw();
    QCOMPARE(page.plot(0)->stretches(page.localIndex(0)), 1);
}

void TestTrendPage::csvOfTheVisibleSpan()
{
    static constexpr TrendPage::SeriesSpec kSeries[] = {{"Pack voltage", TrendKind::Voltage, "总电压"},
                                                        {"SOC", TrendKind::Percent, "SOC"}};
    TrendPage page(QStringLiteral("趋势"), kSeries);
    page.stopTimers();
    page.setLanguage(UiLanguage::Chinese);   // the columns stay the same
    page.add(0, 215.5, t0);
    page.add(1, 89.1, t0 + 100);   // the same quarter second
    page.add(0, 215.7, t0 + 500);
    page.add(1, 89.0, t0 + 1000);
    page.add(7, 1.0, t0);          // no such series: nothing
    QCOMPARE(page.csv(), QStringLiteral("utc,Pack voltage (V),SOC (%)\n"
                                        "2026-01-01T00:00:00.000Z,215.5,89.1\n"
                                        "2026-01-01T00:00:00.500Z,215.7,\n"
                                        "2026-01-01T00:00:01.000Z,,89\n"));
    // only what is visible
    for (qint64 t = t0 + 2000; t <= t0 + 20 * kMinute; t += 1000)
        page.add(0, 216.0, t);
    page.showSpan(t0 + 5 * kMinute, t0 + 6 * kMinute);
    const QStringList rows = page.csv().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 1 + 61);
    QCOMPARE(rows[1], QStringLiteral("2026-01-01T00:05:00.000Z,216,"));
    QCOMPARE(rows.back(), QStringLiteral("2026-01-01T00:06:00.000Z,216,"));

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

void TestTrendPage::pictures()
{
    ShownPage s;
    TrendPage& page = s.page;
    fill(page, t0, t0 + 5 * kMinute);
    page.setCursorTime(t0 + 4 * kMinute);
    QTemporaryDir dir;

    const QString png = dir.filePath(QStringLiteral("t.png"));
    QVERIFY(page.exportPng(png));
    QImage image(png);
    QVERIFY(!image.isNull());
    const QWidget* plots = page.findChild<QWidget*>(QStringLiteral("趋势页图表"));
    QVERIFY(plots);
    QCOMPARE(image.width(), 2 * plots->width());
    QVERIFY(image.height() > 2 * plots->height());   // and a title line
    // not a blank picture: the pack voltage's colour is in it
    const QRgb blue = page.plot(0)->colour(0).rgb();
    bool found = false;
    for (int y = 0; y < image.height() && !found; y += 2)
        for (int x = 0; x < image.width() && !found; x += 1)
            found = image.pixel(x, y) == blue;
    QVERIFY(found);

    const QString svg = dir.filePath(QStringLiteral("t.svg"));
    QVERIFY(page.exportSvg(svg));
    QFile f(svg);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QStringList texts;
    int lines = 0;
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && (xml.name() == QLatin1String("polyline") || xml.name() == QLatin1String("path")))
            ++lines;
        if (xml.isStartElement() && xml.name() == QLatin1String("text"))
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY(lines >= 3);
    for (const char* expected : {"Pack voltage (V)", "Max cell (mV)", "Min cell (mV)", "V", "mV"})
        QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
    // the axes as they are now, not as they were before the last redraw
    for (const TrendPlot* p : page.plots()) {
        const QValueAxis* a = p->valueAxis();
        const double step = (a->max() - a->min()) / (a->tickCount() - 1);
        for (int k = 0; k < a->tickCount(); ++k) {
            const QString label = QString::asprintf("%.6g", a->min() + k * step);
            QVERIFY2(texts.contains(label), qPrintable(label));
        }
    }
    QVERIFY(texts.contains(QDateTime::fromMSecsSinceEpoch(t0 + 5 * kMinute).toString(QStringLiteral("HH:mm:ss"))));
    QVERIFY(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains(QStringLiteral("2026-01-01")); }));

    QString error;
    QVERIFY(!page.exportSvg(dir.filePath(QStringLiteral("no/such/t.svg")), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!page.exportPng(dir.filePath(QStringLiteral("no/such/t.png")), &error));
}

void TestTrendPage::exportButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("csv") << QStringLiteral("导出CSV按钮") << QStringLiteral("csv");
    QTest::newRow("png") << QStringLiteral("导出PNG按钮") << QStringLiteral("png");
    QTest::newRow("svg") << QStringLiteral("导出SVG按钮") << QStringLiteral("svg");
}

void TestTrendPage::exportButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, suffix);
    WindowHarness<Host> h;
    h.open();
    auto* page = new TrendPage(QStringLiteral("趋势页"), kPack, h.window.get());
    page->stopTimers();
    page->resize(900, 600);
    h.window->show();
    page->show();
    fill(*page, t0, t0 + kMinute);
    QTemporaryDir dir;
    QString answer;
    QString suggested;
    page->setPathChooser([&](const QString&, const QString& s, const QString&) {
        suggested = s;
        return answer;
    });
    auto* b = h.find<QPushButton>(button.toUtf8().constData());
    QVERIFY(b);

    answer = dir.filePath(QStringLiteral("out.") + suffix);
    b->click();
    QVERIFY(suggested.endsWith(u'.' + suffix));
    QVERIFY(QFileInfo(answer).size() > 0);
    QCOMPARE(h.errors->size(), 0);

    answer.clear();   // cancelled: nothing, and no error
    b->click();
    QCOMPARE(h.errors->size(), 0);

    answer = dir.filePath(QStringLiteral("no/such/out.") + suffix);
    b->click();
    QCOMPARE(h.errors->size(), 1);   // the one error notice
    QCOMPARE(h.messages.size(), 1);
    QVERIFY2(h.messages.front().contains(answer), qPrintable(h.messages.front()));

    // a pipe is refused with the reason and left a pipe (a save over it put a file in its place)
    answer = dir.filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(answer).constData(), 0600), 0);
    b->click();
    QCOMPARE(h.errors->size(), 2);
    QCOMPARE(h.messages.size(), 2);
    QVERIFY2(h.messages.back().contains(answer + QStringLiteral(": not a regular file")), qPrintable(h.messages.back()));
    struct stat st {};
    QVERIFY(::lstat(QFile::encodeName(answer).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}

void TestTrendPage::hiddenPageCostsNothing()
{
    TrendPage page(QStringLiteral("趋势页"), kPack);
    fill(page, t0, t0 + kMinute);
    QVERIFY(!page.redrawRunning());   // never shown: no timer
    page.redraw();
    QCOMPARE(page.line(0)->count(), 0);
    page.resize(900, 600);
    page.show();
    QVERIFY(page.redrawRunning());
    QCOMPARE(page.line(0)->count(), 61);   // drawn when shown
    page.hide();
    QVERIFY(!page.redrawRunning());
    fill(page, t0 + kMinute + 1000, t0 + 2 * kMinute);
    page.redraw();
    QCOMPARE(page.line(0)->count(), 61);   // untouched while hidden
    page.stopTimers();
    page.show();
    QVERIFY(!page.redrawRunning());        // stopped stays stopped
    QCOMPARE(page.line(0)->count(), 121);
}

void TestTrendPage::languages_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("captions");   // pause, reset, CSV, PNG, SVG, window item
    QTest::addColumn<QString>("legend");
    QTest::newRow("en") << true << QStringList{"Pause", "Reset zoom", "Export CSV", "Export PNG", "Export SVG", "10 min"}
                        << QStringLiteral("Max cell (mV)");
    QTest::newRow("zh") << false << QStringList{"暂停", "重置缩放", "导出CSV", "导出PNG", "导出SVG", "10 分钟"}
                        << QStringLiteral("最高单体电压 (mV)");
}

void TestTrendPage::languages()
{
    QFETCH(bool, english);
    QFETCH(QStringList, captions);
    QFETCH(QString, legend);
    TrendPage page(QStringLiteral("趋势页"), kPack);
    page.stopTimers();
    page.setLanguage(english ? UiLanguage::Chinese : UiLanguage::English);   // switched at run time
    page.setLanguage(english ? UiLanguage::English : UiLanguage::Chinese);
    QStringList shown;
    shown << page.findChild<QCheckBox*>(QStringLiteral("暂停选择框"))->text();
    for (const char* name : {"重置缩放按钮", "导出CSV按钮", "导出PNG按钮", "导出SVG按钮"})
        shown << page.findChild<QPushButton*>(QString::fromUtf8(name))->text();
    shown << page.findChild<QComboBox*>(QStringLiteral("趋势时间范围选择组合框"))->currentText();
    QCOMPARE(shown, captions);
    QCOMPARE(page.plot(1)->marker(page.localIndex(1))->label(), legend);
    QCOMPARE(page.legendText(1), legend);
    QVERIFY(!page.findChild<QLabel*>(QStringLiteral("趋势操作提示标签"))->text().isEmpty());
}

void TestTrendPage::tickLabelsInFull_data()
{
    // the BMS window's series: pack voltage, current, SOC, cell extremes, temperature extremes
    QTest::addColumn<UiLanguage>("language");
    QTest::addColumn<QList<double>>("from");
    QTest::addColumn<QList<double>>("to");
    const QList<double> startFrom{215.3, 36.7, 90.5, 3360, 3350, 25, 23}, startTo{215.9, 78.0, 90.5, 3377, 3363, 26, 22};
    const QList<double> steadyFrom{215.52, -40.52, 88.2, 3370, 3360, 25, 23}, steadyTo{215.61, -40.48, 88.2, 3371, 3361, 25, 23};
    const QList<double> bigFrom{1000.5, -1200.25, 5.5, 3990, 2501, -19, -21}, bigTo{1001.75, -1199.5, 6.25, 3999, 2511, -18, -25};
    const QList<double> wideFrom{1234567, -99999.5, 99.5, 3000, 2999, 100, 99}, wideTo{1234568, -99998.75, 100, 3001, 2999, 101, 99};
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
        const char* l = language == UiLanguage::English ? "English" : "Chinese";
        QTest::addRow("%s, charging from the start", l) << language << startFrom << startTo;
        QTest::addRow("%s, steady discharge", l) << language << steadyFrom << steadyTo;
        QTest::addRow("%s, four digits and negative", l) << language << bigFrom << bigTo;
        QTest::addRow("%s, wider than the least axis", l) << language << wideFrom << wideTo;   // garbled, but drawn
    }
}

void TestTrendPage::tickLabelsInFull()
{
    // The BMS window as it opens on a 1366 x 768 screen, its trends shown: every tick label of
    // every value axis is drawn whole (the axis once cut "215.5" to "..." when it had more ticks
    // than its height holds lines, or labels wider than its fixed width).
    QFETCH(UiLanguage, language);
    QFETCH(QList<double>, from);
    QFETCH(QList<double>, to);
    WindowHarness<BmsDebugWindow> h;
    BmsDebugWindow& w = h.openStill();
    w.applyLanguage(language);
    w.resize(1358, 732);
    w.show();
    auto* page = w.findChild<TrendPage*>(QStringLiteral("趋势页"));
    QVERIFY(page);
    for (QTabWidget* tabs : w.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i) == page || tabs->widget(i)->isAncestorOf(page))
                tabs->setCurrentIndex(i);
    QTRY_VERIFY(page->isVisible());
    QCOMPARE(page->series(), int(from.size()));
    constexpr int kSteps = 40;   // ten seconds in quarters
    for (int k = 0; k <= kSteps; ++k)
        for (int i = 0; i < page->series(); ++i)
            page->add(i, from[i] + (to[i] - from[i]) * k / kSteps, t0 + k * 250);
    QTemporaryDir dir;
    QVERIFY(page->exportSvg(dir.filePath(QStringLiteral("t.svg"))));   // draws the span now, as a picture does
    for (const TrendPlot* p : page->plots()) {
        // what the plot draws: each text shown, where it lies in the plot
        QHash<QString, QRectF> shown;
        for (const QGraphicsItem* item : p->scene()->items())
            if (const auto* text = qgraphicsitem_cast<const QGraphicsTextItem*>(item); text && text->isVisible())
                shown.insert(text->toPlainText(), text->sceneBoundingRect());
        const QValueAxis* a = p->valueAxis();
        QVERIFY(a->tickCount() >= 2);
        const double step = (a->max() - a->min()) / (a->tickCount() - 1);
        for (int k = 0; k < a->tickCount(); ++k) {
            const QString label = QString::asprintf("%.6g", a->min() + k * step);
            const auto at = shown.constFind(label);
            QVERIFY2(at != shown.cend(), qPrintable(QStringLiteral("%1: %2 not drawn whole (%3)").arg(a->titleText(), label, shown.keys().join(u'|'))));
            QVERIFY2(at->left() >= 0 && at->right() <= p->chart()->plotArea().left(),
                     qPrintable(QStringLiteral("%1: %2 outside the axis").arg(a->titleText(), label)));
        }
    }
    // one left edge for every plot: one time axis under them all
    for (const TrendPlot* p : page->plots())
        QCOMPARE(p->chart()->plotArea().left(), page->plot(0)->chart()->plotArea().left());
}

QTEST_MAIN(TestTrendPage)
#include "tst_trendpage.moc"

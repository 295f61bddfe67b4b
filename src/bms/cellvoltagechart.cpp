/*
 * Turns a BIC's cell voltages into bars with a line of text beneath them. showCells() copies the
 * cells into m_pending and either draws at once or leaves that to a single-shot timer, so a burst
 * of frames ends in one redraw with the newest values. draw() copies m_pending to m_shown, and the
 * summary, the hint and the axis are worked out from m_shown, which keeps the text in step with
 * the bars on screen. clear() draws without regard to the interval.
 */
#include "cellvoltagechart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

namespace bms {

CellVoltageChart::CellVoltageChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("单体电压柱状图"));
    m_normal = new QBarSet(QStringLiteral("mV"));
    m_normal->setColor(QColor(70, 170, 70));
    m_normal->setBorderColor(QColor(40, 110, 40));
    m_balancing = new QBarSet(QStringLiteral("balancing"));
    m_balancing->setColor(QColor(255, 128, 0));
    m_balancing->setBorderColor(QColor(200, 90, 0));
    // A cell has its voltage in one set and 0 in the other, so the stacked bar is as high as the
    // voltage and its colour tells whether the cell is balancing.
    m_series = new QStackedBarSeries;
    m_series->append(m_normal);
    m_series->append(m_balancing);
    m_series->setBarWidth(0.8);

    m_chart = new QChart;
    m_chart->addSeries(m_series);
    m_chart->legend()->hide();
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setMargins(QMargins(2, 2, 2, 2));
    m_chart->setBackgroundRoundness(0);
    m_axisX = new QBarCategoryAxis;
    m_axisY = new QValueAxis;
    m_axisY->setLabelFormat(QStringLiteral("%d"));
    m_axisY->setTickCount(5);
    m_axisY->setRange(0, 1);
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    // Attaching works only once the series and the axis both belong to the chart, so these calls
    // must follow addSeries() and addAxis().
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);

    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing, false);
    m_view->setMinimumSize(280, 220);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("单体电压统计标签"));
    m_summary->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_summary);

    m_pending.reserve(CellFrameSet::kCells);
    m_shown.reserve(CellFrameSet::kCells);
    m_throttle.setSingleShot(true);
    connect(&m_throttle, &QTimer::timeout, this, [this] {
        if (m_dirty)
            draw();
    });
    m_summary->setText(summaryText());
}

void CellVoltageChart::showCells(const CellFrameSet& cells, UiLanguage language)
{
    m_language = language;
    m_pending.clear();
    // Travels with the bars into m_shownComplete, so the summary judges the drawn values and not
    // newer ones still waiting.
    m_pendingComplete = cells.voltagesComplete();
    // Cells are numbered from 1 and their balance bits from 0: cell 3 is milliVolts[2] and bit 2.
    // The list ends up in ascending cell order.
    for (int i = 1; i <= CellFrameSet::kCells; ++i)
        if (!cells.cellHidden(i))
            m_pending.push_back({i, cells.milliVolts[size_t(i - 1)], bool((cells.balanceBits >> (i - 1)) & 1)});
    m_dirty = true;
    // The first call draws because m_sinceDraw has not been started. A call 100 ms after a draw
    // starts the timer with 150 ms; further calls before it fires just replace m_pending and do
    // not push the redraw back.
    if (!m_sinceDraw.isValid() || m_sinceDraw.elapsed() >= kMinIntervalMs)
        draw();
    else if (!m_throttle.isActive())
        m_throttle.start(int(kMinIntervalMs - m_sinceDraw.elapsed()));
}

void CellVoltageChart::clear(UiLanguage language)
{
    m_language = language;
    m_pending.clear();
    m_pendingComplete = false;
    m_dirty = true;
    draw();
}

void CellVoltageChart::setLanguage(UiLanguage language)
{
    // Translates the text of the bars already drawn; pending values stay pending.
    m_language = language;
    m_summary->setText(summaryText());
    if (m_shown.empty())
        m_chart->setTitle(emptyHint());
}

void CellVoltageChart::flush()
{
    if (m_dirty)
        draw();
}

QString CellVoltageChart::emptyHint() const
{
    return tr2(m_language, QStringLiteral("Tick \u201cRead Cell Info\u201d to chart the cells of the selected BIC"),
                           QStringLiteral("勾选“读取单体信息”后，这里显示所选BIC的单体电压"));
}

QString CellVoltageChart::summaryText() const
{
    const bool zh = m_language == UiLanguage::Chinese;
    // Placeholders (0 mV) and the previous BIC's values are no extremes of this one.
    if (m_shown.empty() || !m_shownComplete)
        return tr2(m_language, QStringLiteral("Max -  Min -  Spread -"), QStringLiteral("最高 -  最低 -  压差 -"));
    // On equal voltages minmax_element yields the first smallest and the last largest element, so
    // four equal cells 1 to 4 give cell 1 as minimum and cell 4 as maximum.
    const auto [lo, hi] = std::minmax_element(m_shown.begin(), m_shown.end(),
                                              [](const Bar& a, const Bar& b) { return a.milliVolts < b.milliVolts; });
    const int spread = hi->milliVolts - lo->milliVolts;
    if (zh)
        return QStringLiteral("最高 %1 mV（%2号）  最低 %3 mV（%4号）  压差 %5 mV")
            .arg(hi->milliVolts).arg(hi->cell).arg(lo->milliVolts).arg(lo->cell).arg(spread);
    return QStringLiteral("Max %1 mV (cell %2)  Min %3 mV (cell %4)  Spread %5 mV")
        .arg(hi->milliVolts).arg(hi->cell).arg(lo->milliVolts).arg(lo->cell).arg(spread);
}

void CellVoltageChart::draw()
{
    m_throttle.stop();
    m_dirty = false;
    m_sinceDraw.start();
    ++m_redraws;

    // Compares cell numbers, not voltages: replacing by position is right only while position i
    // stands for the same cell in both lists.
    const bool sameCells = m_shown.size() == m_pending.size()
        && std::equal(m_shown.begin(), m_shown.end(), m_pending.begin(),
                      [](const Bar& a, const Bar& b) { return a.cell == b.cell; });
    if (!sameCells) {
        // The set of present cells changed (selection, count or mask): rebuild the bars.
        m_normal->remove(0, m_normal->count());
        m_balancing->remove(0, m_balancing->count());
        QStringList categories;
        for (const Bar& b : m_pending) {
            m_normal->append(b.balancing ? 0 : b.milliVolts);
            m_balancing->append(b.balancing ? b.milliVolts : 0);
            categories << QString::number(b.cell);
        }
        m_axisX->setCategories(categories);
    } else {
        for (size_t i = 0; i < m_pending.size(); ++i) {
            const Bar& b = m_pending[i];
            const Bar& old = m_shown[i];
            if (b.milliVolts == old.milliVolts && b.balancing == old.balancing)
                continue;
            m_normal->replace(int(i), b.balancing ? 0 : b.milliVolts);
            m_balancing->replace(int(i), b.balancing ? b.milliVolts : 0);
        }
    }
    // Must follow the comparison above, which needs the old bars, and precede the title, axis and
    // summary below, which read the new ones.
    m_shown = m_pending;
    m_shownComplete = m_pendingComplete;

    // Without cells there is no scale worth reading; say how to get some instead.
    if (m_axisY->labelsVisible() == m_shown.empty())
        m_axisY->setLabelsVisible(!m_shown.empty());
    const QString title = m_shown.empty() ? emptyHint() : QString();
    if (m_chart->title() != title)
        m_chart->setTitle(title);
    if (!m_shown.empty()) {
        const auto [lo, hi] = std::minmax_element(m_shown.begin(), m_shown.end(),
                                                  [](const Bar& a, const Bar& b) { return a.milliVolts < b.milliVolts; });
        // Start the axis just below the lowest cell so that the spread is visible.
        const int pad = std::max(10, (hi->milliVolts - lo->milliVolts) / 3);
        // With 3300 and 3360 mV the pad is 60 / 3 = 20 and the axis runs from 3280 to 3380. The
        // minimum pad of 10 keeps the axis from collapsing when the cells are equal: all at 0 mV
        // gives 0 to 10.
        const double from = std::max(0, lo->milliVolts - pad);
        const double to = hi->milliVolts + pad;
        if (m_axisY->min() != from || m_axisY->max() != to)
            m_axisY->setRange(from, to);
    }
    const QString text = summaryText();
    if (m_summary->text() != text)
        m_summary->setText(text);
}

} // namespace bms

// A bar chart of the selected BIC's cell voltages: one bar per present cell (masked cells left
// out), balancing cells in their own colour, and the maximum, minimum and spread in mV.
// It follows the voltage labels but redraws at most every kMinIntervalMs; the series are
// updated in place unless the set of present cells changed.
#pragma once

#include "bmswindowstate.h"
#include "uilanguage.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <vector>

class QBarCategoryAxis;
class QBarSet;
class QChart;
class QChartView;
class QLabel;
class QStackedBarSeries;
class QValueAxis;

namespace bms {

class CellVoltageChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinIntervalMs = 250;

    explicit CellVoltageChart(QWidget* parent = nullptr);

    // Takes the cells as the voltage labels now show them; draws now or within kMinIntervalMs.
    void showCells(const CellFrameSet& cells, UiLanguage language);
    void clear(UiLanguage language);
    void setLanguage(UiLanguage language);
    // Draws a pending update at once (tests, screenshots).
    void flush();

    // What the chart shows, for tests.
    struct Bar {
        int cell;
        int milliVolts;
        bool balancing;
    };
    const std::vector<Bar>& bars() const { return m_shown; }
    QString summaryText() const;
    QString emptyHint() const;
    int redrawCount() const { return m_redraws; }

private:
    void draw();

    QChart* m_chart;
    QChartView* m_view;
    QStackedBarSeries* m_series;
    QBarSet* m_normal;
    QBarSet* m_balancing;
    QBarCategoryAxis* m_axisX;
    QValueAxis* m_axisY;
    QLabel* m_summary;

    std::vector<Bar> m_pending;
    std::vector<Bar> m_shown;
    bool m_pendingComplete = false;   // every frame of the selected BIC is in
    bool m_shownComplete = false;
    UiLanguage m_language = UiLanguage::Chinese;
    bool m_dirty = false;
    QTimer m_throttle;
    QElapsedTimer m_sinceDraw;
    int m_redraws = 0;
};

} // namespace bms

// One plot of a trend page: the series of one kind of quantity over the page's time span, with
// its own value axis in its unit, its legend (a click hides or shows a series), an optional band
// filling the spread between two of its series, and the cursor line. A series is drawn as one
// line per stretch of data, so that a pause in the data is a gap and not a straight line.
//
// The plot area has the same left edge and width in every plot of a page (the value axes get the
// width of the widest among them, the legend a fixed column at the right), so stacked plots share
// one time axis. A value axis has no more ticks than its height has lines for its labels.
// Mouse gestures over the plot area are passed on to the page, which owns the time span: wheel
// zooms around the pointer, a drag picks a span, a right or middle drag pans, a double click
// resets, and moving the pointer places the cursor.
#pragma once

#include "trendbuffer.h"
#include "trendseries.h"

#include <QChartView>
#include <QColor>
#include <optional>
#include <span>
#include <vector>

class QAreaSeries;
class QDateTimeAxis;
class QGraphicsLineItem;
class QLegendMarker;
class QLineSeries;
class QRubberBand;
class QValueAxis;

namespace bms {

class TrendPlot : public QChartView {
    Q_OBJECT
public:
    static constexpr int kAxisWidth = 74;   // the value axis's width at least (title and labels)
    static constexpr int kLegendWidth = 210;
    static constexpr int kMaxSegments = 32;   // stretches drawn per series; beyond, the last ones join

    explicit TrendPlot(const TrendKindInfo& kind, QWidget* parent = nullptr);

    const TrendKindInfo& kind() const { return m_kind; }
    // Adds a series drawn in `colour`; returns its index in this plot.
    int addSeries(QColor colour);
    // Fills the spread between two series of this plot.
    void setBand(int upper, int lower);
    void setSeriesName(int local, const QString& legendText);

    // A frame of drawing: the points of each series, then finish() with the time span.
    // Points further apart than `gapMs` are not joined.
    void setPoints(int local, std::vector<TrendBuffer::Point> points, qint64 gapMs);
    void finish(qint64 fromMs, qint64 toMs);
    void setCursorTime(std::optional<qint64> utcMs);
    void setTimeLabelsVisible(bool visible);
    // The width the value axis needs for its title and its widest tick label as they are now, and
    // the width it is given (the page gives all its plots the widest, so that their plot areas
    // keep one left edge and one time axis).
    int axisWidthNeeded() const;
    int axisWidth() const { return m_axisWidth; }
    void setAxisWidth(int width);
    // The tick labels of the value axis as they are drawn.
    QStringList valueLabels() const;

    bool seriesVisible(int local) const { return m_tracks[size_t(local)].visible; }
    void setSeriesVisible(int local, bool visible);
    int seriesCount() const { return int(m_tracks.size()); }
    QColor colour(int local) const { return m_tracks[size_t(local)].colour; }
    // The first stretch of a series (the one its legend entry stands for) and how many are drawn.
    QLineSeries* line(int local) const { return m_tracks[size_t(local)].segments.front(); }
    int stretches(int local) const;
    QAreaSeries* band() const { return m_band.segments.empty() ? nullptr : m_band.segments.front(); }
    QLegendMarker* marker(int local) const;
    QValueAxis* valueAxis() const { return m_values; }
    QDateTimeAxis* timeAxis() const { return m_time; }
    QGraphicsLineItem* cursorLine() const { return m_cursor; }
    // The time under a position of the viewport.
    qint64 timeAt(double x) const;

Q_SIGNALS:
    void seriesToggled(int local);
    void zoomAsked(qint64 centreMs, double factor);
    void spanChosen(qint64 fromMs, qint64 toMs);
    void panAsked(qint64 deltaMs);
    void cursorMoved(qint64 utcMs);
    void resetAsked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Track {
        QColor colour;
        std::vector<QLineSeries*> segments;   // the first always exists
        std::vector<TrendBuffer::Point> points;
        bool visible = true;
    };
    struct Band {
        int upper = -1;
        int lower = -1;
        std::vector<QAreaSeries*> segments;
    };

    QLineSeries* newSegment(const Track& track, bool first);
    QAreaSeries* newBandSegment();
    void drawBand();
    void fitValues();
    void placeCursor();
    void layoutPlotArea();
    bool inPlotArea(const QPointF& pos) const;
    QPointF chartPos(const QPointF& viewportPos) const;
    void keepLegendTidy();

    TrendKindInfo m_kind;
    QChart* m_chart;
    QDateTimeAxis* m_time;
    QValueAxis* m_values;
    QGraphicsLineItem* m_cursor;
    QRubberBand* m_rubber = nullptr;
    std::vector<Track> m_tracks;
    Band m_band;
    qint64 m_gapMs = 0;
    qint64 m_from = 0;
    qint64 m_to = 1;
    std::optional<qint64> m_cursorMs;
    bool m_timeLabels = true;
    int m_axisWidth = kAxisWidth;
    enum class Drag { None, Span, Pan } m_drag = Drag::None;
    double m_dragX = 0;
};

} // namespace bms

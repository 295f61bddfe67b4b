#include "trendplot.h"

#include <QAreaSeries>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QRubberBand>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace bms {

namespace {

// What the value axis takes beside its title and labels (the space around the title, between
// labels and ticks, the text's own margin), and around a label's line: the axis draws a label
// only where it has this much more than the text's height or width, otherwise "...".
constexpr double kAxisPadding = 12;
constexpr double kLabelMargin = 11;
constexpr const char* kLabelFormat = "%.6g";

// Splits time-ordered points into stretches wherever two of them lie more than `gapMs` apart;
// at most `maxRuns` stretches, the last one taking whatever is left.
std::vector<std::span<const TrendBuffer::Point>> stretchesOf(const std::vector<TrendBuffer::Point>& points, qint64 gapMs,
                                                            size_t maxRuns)
{
    // The spans point into `points`, so they are valid only while that vector is alive and
    // unchanged. No points give no stretches. With a gap of 10000 ms, times 0, 5000 and 20000 give
    // two stretches: the first two points, then the last one.
    std::vector<std::span<const TrendBuffer::Point>> runs;
    size_t start = 0;
    for (size_t i = 1; i <= points.size(); ++i) {
        const bool end = i == points.size();
        // One place is kept back for the closing stretch: with maxRuns 3 at most two gaps cut, and
        // the third stretch takes the rest, later gaps included.
        if (end || (points[i].utcMs - points[i - 1].utcMs > gapMs && runs.size() + 1 < maxRuns)) {
            runs.emplace_back(points.data() + start, i - start);
            start = i;
        }
    }
    return runs;
}

// A value axis that a reader takes in at a glance: three to six steps of 1, 2, 2.5 or 5 times a
// power of ten, its ends on steps, and no more ticks than `maxTicks` (the labels the axis's
// height holds, one line each: a label with less room is drawn as "...").
struct NiceAxis {
    double lo;
    double hi;
    int ticks;
};

NiceAxis niceAxis(double lo, double hi, int maxTicks)
{
    const double raw = (hi - lo) / 3;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    NiceAxis axis{lo, hi, 2};
    for (int decade = 0; decade < 4; ++decade, magnitude *= 10)
        for (double m : {1.0, 2.0, 2.5, 5.0}) {
            const double step = m * magnitude;
            if (step < raw)
                continue;
            const double from = std::floor(lo / step) * step;
            const double to = std::ceil(hi / step) * step;
            axis = {from, to, std::clamp(int(std::lround((to - from) / step)) + 1, 2, 12)};
            if (axis.ticks <= maxTicks)
                return axis;
        }
    return axis;   // a plot too low for even that: its fewest ticks
}

QList<QPointF> chartPoints(std::span<const TrendBuffer::Point> points)
{
    QList<QPointF> out;
    out.reserve(qsizetype(points.size()));
    for (const TrendBuffer::Point& p : points)
        out.append(QPointF(double(p.utcMs), p.value));
    return out;
}

} // namespace

TrendPlot::TrendPlot(const TrendKindInfo& kind, QWidget* parent) : QChartView(new QChart, parent), m_kind(kind)
{
    m_chart = chart();
    m_chart->setMargins(QMargins());
    m_chart->setBackgroundRoundness(0);
    m_chart->setBackgroundBrush(Qt::white);
    m_chart->setBackgroundPen(Qt::NoPen);
    m_chart->setPlotAreaBackgroundVisible(true);
    m_chart->setPlotAreaBackgroundBrush(Qt::white);
    m_chart->setPlotAreaBackgroundPen(QPen(QColor(190, 190, 190)));
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    QLegend* legend = m_chart->legend();
    legend->setAlignment(Qt::AlignLeft);   // a column of entries, beside the plot
    legend->detachFromChart();   // placed in its own column by layoutPlotArea()
    legend->setBackgroundVisible(false);

    m_time = new QDateTimeAxis;
    m_time->setFormat(QStringLiteral("HH:mm:ss"));
    m_time->setTickCount(7);
    m_values = new QValueAxis;
    m_values->setTitleText(QString::fromUtf8(kind.unit));
    m_values->setLabelFormat(QString::fromLatin1(kLabelFormat));
    m_chart->addAxis(m_time, Qt::AlignBottom);
    m_chart->addAxis(m_values, Qt::AlignLeft);

    m_cursor = new QGraphicsLineItem(m_chart);
    m_cursor->setPen(QPen(QColor(40, 40, 40), 1, Qt::DashLine));
    m_cursor->setZValue(100);
    m_cursor->hide();

    setObjectName(QString::fromUtf8(kind.chinese) + QStringLiteral("趋势图表"));
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::white);   // a fixed plot area leaves the chart's own background unsized
    setMinimumHeight(90);
    viewport()->setMouseTracking(true);
}

// Returns the index that the other methods take as `local`. Each track gets its first segment at
// once, even without data, because the name and the legend entry hang on it.
int TrendPlot::addSeries(QColor colour)
{
    Track track;
    track.colour = colour;
    track.segments.push_back(newSegment(track, true));
    m_tracks.push_back(std::move(track));
    const int local = int(m_tracks.size()) - 1;
    if (QLegendMarker* m = marker(local)) {
        m->setBrush(colour);
        m->setPen(QPen(colour.darker(130)));
        // Captures the index, not the track: m_tracks may move its elements when another series is
        // added.
        connect(m, &QLegendMarker::clicked, this, [this, local] {
            setSeriesVisible(local, !seriesVisible(local));
            Q_EMIT seriesToggled(local);
        });
    }
    keepLegendTidy();
    return local;
}

// Both series must have been added already; unknown or equal indexes leave the band as it was. The
// indexes are stored before the first segment is made because newBandSegment() reads them.
void TrendPlot::setBand(int upper, int lower)
{
    if (upper < 0 || lower < 0 || upper >= seriesCount() || lower >= seriesCount() || upper == lower)
        return;
    m_band.upper = upper;
    m_band.lower = lower;
    if (m_band.segments.empty())
        m_band.segments.push_back(newBandSegment());
    keepLegendTidy();
}

void TrendPlot::setSeriesName(int local, const QString& legendText)
{
    for (QLineSeries* s : m_tracks[size_t(local)].segments)
        s->setName(legendText);
}

QLegendMarker* TrendPlot::marker(int local) const
{
    const QList<QLegendMarker*> markers = m_chart->legend()->markers(line(local));
    return markers.isEmpty() ? nullptr : markers.front();
}

int TrendPlot::stretches(int local) const
{
    // Segments are kept for reuse and merely emptied, so only those holding points count as
    // stretches.
    const auto& segments = m_tracks[size_t(local)].segments;
    return int(std::count_if(segments.begin(), segments.end(), [](const QLineSeries* s) { return s->count() > 0; }));
}

QLineSeries* TrendPlot::newSegment(const Track& track, bool first)
{
    auto* s = new QLineSeries;
    // A series has to be on the chart before an axis can be attached to it.
    m_chart->addSeries(s);
    s->attachAxis(m_time);
    s->attachAxis(m_values);
    QPen pen(track.colour);
    pen.setWidthF(1.6);
    s->setPen(pen);
    s->setVisible(track.visible);
    // Later segments take the name from the first, so the first must be made with `first` true,
    // while the list is still empty.
    if (!first)
        s->setName(track.segments.front()->name());
    return s;
}

QAreaSeries* TrendPlot::newBandSegment()
{
    auto* upper = new QLineSeries;
    auto* lower = new QLineSeries;
    auto* area = new QAreaSeries(upper, lower);
    upper->setParent(area);   // the area does not own its bounds
    lower->setParent(area);
    m_chart->addSeries(area);
    area->attachAxis(m_time);
    area->attachAxis(m_values);
    QColor fill = m_tracks[size_t(m_band.upper)].colour;
    fill.setAlpha(45);
    area->setBrush(fill);
    area->setPen(Qt::NoPen);
    area->setVisible(seriesVisible(m_band.upper) && seriesVisible(m_band.lower));
    return area;
}

void TrendPlot::keepLegendTidy()
{
    // Only the first stretch of each series has a legend entry, shown whether the series is or
    // not (its label greys out); the band has none.
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        // The chart makes a legend marker for every series added to it, so this has to run again
        // whenever segments are created.
        const Track& t = m_tracks[i];
        for (size_t k = 0; k < t.segments.size(); ++k)
            for (QLegendMarker* m : m_chart->legend()->markers(t.segments[k])) {
                m->setVisible(k == 0);
                if (k == 0)
                    m->setLabelBrush(t.visible ? palette().windowText() : QBrush(QColor(150, 150, 150)));
            }
    }
    for (QAreaSeries* a : m_band.segments)
        for (QLegendMarker* m : m_chart->legend()->markers(a))
            m->setVisible(false);
    // A new series hides the legend until its layout runs again; run it now, so that a picture
    // taken at once has its legend.
    m_chart->legend()->layout()->invalidate();
    m_chart->legend()->layout()->activate();
}

// Hides or shows all stretches of the series, and the band with it, since the band needs both of
// its bounds visible. The value axis is then fitted to what is left.
void TrendPlot::setSeriesVisible(int local, bool visible)
{
    Track& t = m_tracks[size_t(local)];
    t.visible = visible;
    for (QLineSeries* s : t.segments)
        s->setVisible(visible);
    if (m_band.upper >= 0) {
        const bool band = seriesVisible(m_band.upper) && seriesVisible(m_band.lower);
        for (QAreaSeries* a : m_band.segments)
            a->setVisible(band);
    }
    keepLegendTidy();
    fitValues();
}

// Replaces one series' points, which must be in time order. The copy kept in the track is what
// drawBand() and fitValues() read later, so the band and the axes stay as they were until finish()
// is called.
void TrendPlot::setPoints(int local, std::vector<TrendBuffer::Point> points, qint64 gapMs)
{
    Track& t = m_tracks[size_t(local)];
    t.points = std::move(points);
    m_gapMs = gapMs;
    const auto runs = stretchesOf(t.points, gapMs, kMaxSegments);
    if (t.segments.size() < runs.size()) {
        while (t.segments.size() < runs.size())
            t.segments.push_back(newSegment(t, false));
        keepLegendTidy();
    }
    // Segments beyond the current stretches are cleared, or they would go on showing old points.
    for (size_t k = 0; k < t.segments.size(); ++k) {
        QLineSeries* s = t.segments[k];
        if (k < runs.size()) {
            s->replace(chartPoints(runs[k]));
            s->setPointsVisible(runs[k].size() == 1);   // a lone value is a dot, not nothing
        } else if (s->count() > 0) {
            s->clear();
        }
    }
}

// Runs after both bounds have their new points. The upper series alone decides where the band
// breaks; each stretch then takes the lower points from about the same time.
void TrendPlot::drawBand()
{
    const qint64 gapMs = m_gapMs;
    if (m_band.upper < 0)
        return;
    const std::vector<TrendBuffer::Point>& upper = m_tracks[size_t(m_band.upper)].points;
    const std::vector<TrendBuffer::Point>& lower = m_tracks[size_t(m_band.lower)].points;
    const auto runs = stretchesOf(upper, gapMs, kMaxSegments);
    if (m_band.segments.size() < runs.size()) {
        while (m_band.segments.size() < runs.size())
            m_band.segments.push_back(newBandSegment());
        keepLegendTidy();
    }
    for (size_t k = 0; k < m_band.segments.size(); ++k) {
        QAreaSeries* a = m_band.segments[k];
        if (k >= runs.size() || runs[k].empty()) {
            if (a->upperSeries()->count() > 0) {
                a->upperSeries()->clear();
                a->lowerSeries()->clear();
            }
            continue;
        }
        // the lower bound's points of the same stretch of time
        const qint64 from = runs[k].front().utcMs - gapMs / 2;
        // Half a gap of slack on each side admits lower points slightly off the upper ones without
        // sharing any between stretches. With a gap of 10000, a stretch from 60000 to 90000 takes
        // 55000 to 95000, and the next one starts after 100000, so its window opens after 95000.
        const qint64 to = runs[k].back().utcMs + gapMs / 2;
        // The binary search relies on the lower points being in time order.
        const auto first = std::partition_point(lower.begin(), lower.end(), [from](const auto& p) { return p.utcMs < from; });
        const auto last = std::partition_point(first, lower.end(), [to](const auto& p) { return p.utcMs <= to; });
        a->upperSeries()->replace(chartPoints(runs[k]));
        a->lowerSeries()->replace(chartPoints({first, last}));
    }
}

// Call it once all series have their points. The span comes first, because the cursor's place is
// computed from it.
void TrendPlot::finish(qint64 fromMs, qint64 toMs)
{
    m_from = fromMs;
    // At least one millisecond, since placeCursor() divides by the span.
    m_to = std::max(toMs, fromMs + 1);
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(m_from), QDateTime::fromMSecsSinceEpoch(m_to));
    drawBand();
    fitValues();
    placeCursor();
    m_chart->layout()->activate();   // the axes now, not at the next turn of the event loop: a picture may follow
}

void TrendPlot::fitValues()
{
    bool any = false;
    double lo = 0, hi = 0;
    for (const Track& t : m_tracks) {
        if (!t.visible)
            continue;
        for (const TrendBuffer::Point& p : t.points) {
            lo = any ? std::min(lo, p.value) : p.value;
            hi = any ? std::max(hi, p.value) : p.value;
            any = true;
        }
    }
    if (!any)
        return;   // nothing shown: the axis keeps its last range
    if (hi - lo < m_kind.minSpan) {
        const double mid = lo + (hi - lo) / 2;
        lo = mid - m_kind.minSpan / 2;
        hi = mid + m_kind.minSpan / 2;
    }
    // as many ticks as the plot's height has lines for: the axis gives each label its share of
    // the height less the padding above and below it
    const double line = QFontMetricsF(m_values->labelsFont()).height() + kLabelMargin;
    const double height = m_chart->plotArea().height();
    const int fit = height > 0 ? int(height / line) : 12;
    const NiceAxis axis = niceAxis(lo - (hi - lo) * 0.03, hi + (hi - lo) * 0.03, std::max(fit, 2));
    m_values->setRange(axis.lo, axis.hi);
    m_values->setTickCount(axis.ticks);
}

void TrendPlot::setCursorTime(std::optional<qint64> utcMs)
{
    m_cursorMs = utcMs;
    placeCursor();
}

// The stored time survives while the line is hidden, so the cursor comes back once the span covers
// it again. Anything that changes the span or the plot area must call this.
void TrendPlot::placeCursor()
{
    const QRectF area = m_chart->plotArea();
    if (!m_cursorMs || *m_cursorMs < m_from || *m_cursorMs > m_to || area.width() <= 0) {
        m_cursor->hide();
        return;
    }
    // The inverse of timeAt(). With a span of 0 to 60000 and an area 600 wide starting at 60, time
    // 15000 lands at 60 + 150 = 210.
    const double x = area.left() + double(*m_cursorMs - m_from) * area.width() / double(m_to - m_from);
    m_cursor->setLine(x, area.top(), x, area.bottom());
    m_cursor->show();
}

void TrendPlot::setTimeLabelsVisible(bool visible)
{
    m_timeLabels = visible;
    m_time->setLabelsVisible(visible);
    layoutPlotArea();
}

void TrendPlot::layoutPlotArea()
{
    const QSizeF size = m_chart->size();
    const double top = 10;   // half a value label above the top tick, half below the lowest
    const double bottom = m_timeLabels ? 26 : 10;
    const QRectF area(m_axisWidth, top, std::max(10.0, size.width() - m_axisWidth - kLegendWidth),
                      std::max(10.0, size.height() - top - bottom));
    m_chart->setPlotArea(area);
    m_chart->legend()->setGeometry(QRectF(area.right() + 10, top, kLegendWidth - 14, std::max(10.0, size.height() - top)));
    m_chart->legend()->update();
    // the axes follow a fixed plot area only once the layout runs again
    m_chart->layout()->invalidate();
    m_chart->layout()->activate();
    placeCursor();
}

QStringList TrendPlot::valueLabels() const
{
    QStringList out;
    const int ticks = m_values->tickCount();
    const double step = ticks > 1 ? (m_values->max() - m_values->min()) / (ticks - 1) : 0;
    for (int k = 0; k < ticks; ++k)
        out << QString::asprintf(kLabelFormat, m_values->min() + k * step);
    return out;
}

int TrendPlot::axisWidthNeeded() const
{
    const QFontMetricsF labels(m_values->labelsFont());
    double widest = 0;
    for (const QString& label : valueLabels())
        widest = std::max(widest, labels.horizontalAdvance(label));
    const QFontMetricsF title(m_values->titleFont());
    return int(std::ceil(widest + title.height() + kAxisPadding));
}

void TrendPlot::setAxisWidth(int width)
{
    width = std::max(width, int(kAxisWidth));
    if (width == m_axisWidth)
        return;
    m_axisWidth = width;
    layoutPlotArea();
}

void TrendPlot::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);   // sizes the chart to the view
    layoutPlotArea();
}

// Positions beyond the plot's edges give the span's first or last time, so a drag that ends
// outside selects up to the edge.
qint64 TrendPlot::timeAt(double x) const
{
    const QRectF area = m_chart->plotArea();
    if (area.width() <= 0)
        return m_from;
    const double f = std::clamp((x - area.left()) / area.width(), 0.0, 1.0);
    return m_from + qint64(std::llround(f * double(m_to - m_from)));
}

bool TrendPlot::inPlotArea(const QPointF& pos) const { return m_chart->plotArea().contains(pos); }

// Goes from viewport to scene to chart coordinates, those of plotArea(); the position is rounded
// to whole pixels on the way.
QPointF TrendPlot::chartPos(const QPointF& viewportPos) const { return m_chart->mapFromScene(mapToScene(viewportPos.toPoint())); }

void TrendPlot::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = chartPos(event->position());
    if (!inPlotArea(pos) || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton
                             && event->button() != Qt::MiddleButton)) {
        QChartView::mousePressEvent(event);   // the legend
        return;
    }
    // Left picks a span; right and middle pan.
    m_drag = event->button() == Qt::LeftButton ? Drag::Span : Drag::Pan;
    m_dragX = pos.x();
    event->accept();
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = chartPos(event->position());
    const QRectF area = m_chart->plotArea();
    // Under 3 pixels no rubber band appears, and the release then treats the press as a plain
    // click.
    if (m_drag == Drag::Span && std::abs(pos.x() - m_dragX) >= 3) {
        if (!m_rubber)
            m_rubber = new QRubberBand(QRubberBand::Rectangle, viewport());
        const double a = std::clamp(std::min(m_dragX, pos.x()), area.left(), area.right());
        const double b = std::clamp(std::max(m_dragX, pos.x()), area.left(), area.right());
        // The rubber band is a child of the viewport, so the corners go back from chart to
        // viewport coordinates.
        const QPoint topLeft = mapFromScene(m_chart->mapToScene(QPointF(a, area.top())));
        const QPoint bottomRight = mapFromScene(m_chart->mapToScene(QPointF(b, area.bottom())));
        m_rubber->setGeometry(QRect(topLeft, bottomRight));
        m_rubber->show();
    } else if (m_drag == Drag::Pan && pos.x() != m_dragX && area.width() > 0) {
        const double dx = pos.x() - m_dragX;
        // Moving the start along makes each signal carry only the step since the last one. With
        // 60000 ms across 600 pixels, 30 pixels to the right ask for -3000 ms, so the curve
        // follows the pointer.
        m_dragX = pos.x();
        Q_EMIT panAsked(-qint64(std::llround(dx * double(m_to - m_from) / area.width())));
    }
    // Also sent during a drag, so the cursor keeps following the pointer.
    if (inPlotArea(pos))
        Q_EMIT cursorMoved(timeAt(pos.x()));
    if (m_drag == Drag::None)
        QChartView::mouseMoveEvent(event);
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_drag == Drag::None) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    // A visible rubber band is the sign that a span was really dragged; a click leaves it hidden
    // and chooses nothing.
    if (m_drag == Drag::Span && m_rubber && m_rubber->isVisible()) {
        m_rubber->hide();
        const QPointF pos = chartPos(event->position());
        const qint64 a = timeAt(std::min(m_dragX, pos.x()));
        const qint64 b = timeAt(std::max(m_dragX, pos.x()));
        // Both ends can round to the same time in a very short span, and an empty span is not
        // sent.
        if (b > a)
            Q_EMIT spanChosen(a, b);
    }
    m_drag = Drag::None;
    event->accept();
}

void TrendPlot::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPointF pos = chartPos(event->position());
    if (!inPlotArea(pos)) {
        QChartView::mouseDoubleClickEvent(event);
        return;
    }
    Q_EMIT resetAsked();
    event->accept();
}

void TrendPlot::wheelEvent(QWheelEvent* event)
{
    const QPointF pos = chartPos(event->position());
    const QPoint delta = event->angleDelta();
    if (!inPlotArea(pos) || delta.isNull()) {
        QChartView::wheelEvent(event);
        return;
    }
    // A vertical turn zooms around the time under the pointer; with Shift, or when the turn is
    // purely horizontal, it pans.
    if (delta.y() != 0 && !(event->modifiers() & Qt::ShiftModifier)) {
        // One notch is 120 units, and finer turns count in proportion. A notch down gives 1.25,
        // which exactly undoes a notch up; two up give 0.64.
        Q_EMIT zoomAsked(timeAt(pos.x()), std::pow(0.8, delta.y() / 120.0));   // a notch up: 80 % of the span
    } else {
        // Some platforms report a wheel turned with a modifier key as horizontal, so x is taken
        // first and y otherwise.
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        // A notch moves a tenth of the span: 120 units over 60000 ms ask for -6000 ms.
        Q_EMIT panAsked(-qint64(std::llround(steps / 120.0 * 0.1 * double(m_to - m_from))));
    }
    event->accept();
}

} // namespace bms

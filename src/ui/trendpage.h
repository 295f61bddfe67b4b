// A page of trends: a few series of a module's live values over the last 1, 10 or 60 minutes.
// Values are kept at most one per 250 ms per series (the last of each quarter second), so a
// flood costs a comparison per value; the chart is redrawn once a second from at most a few
// hundred points per series. The legend hides and shows series, hovering a line reads it out,
// and "Export CSV" writes every kept point with its UTC time.
#pragma once

#include <QTimer>
#include <QWidget>
#include <deque>
#include <span>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace bms {

class TrendBuffer {
public:
    static constexpr qint64 kBucketMs = 250;
    static constexpr qint64 kKeepMs = 60 * 60 * 1000;

    struct Point { qint64 utcMs; double value; };
    // Keeps the value, replacing the one of the same quarter second; points older than an
    // hour go. Non-finite values are not kept.
    void add(qint64 utcMs, double value);
    const std::deque<Point>& points() const { return m_points; }
    // At most `count` points between `fromMs` and `toMs`: one per slice, its last.
    std::vector<Point> decimated(qint64 fromMs, qint64 toMs, int count) const;

private:
    std::deque<Point> m_points;
};

class TrendPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRedrawMs = 1000;
    static constexpr int kMaxDrawnPoints = 600;

    struct SeriesSpec { const char* name; const char* unit; };
    TrendPage(const QString& objectName, std::span<const SeriesSpec> series, QWidget* parent = nullptr);

    void add(int series, double value, qint64 utcMs);
    void add(int series, double value);   // now
    const TrendBuffer& buffer(int series) const { return m_buffers[size_t(series)]; }
    int series() const { return int(m_buffers.size()); }
    // The window shown: 1, 10 or 60 minutes.
    void setWindowMinutes(int minutes);
    int windowMinutes() const { return m_minutes; }
    // Rows of "UTC time,series..." for every kept quarter second; empty cells where a series has
    // no point there.
    QString csv() const;
    bool exportCsv(const QString& path, QString* error = nullptr) const;
    void redraw();
    QLineSeries* line(int series) const { return m_lines[size_t(series)]; }
    void stopTimers() { m_redraw.stop(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<SeriesSpec> m_specs;
    std::vector<TrendBuffer> m_buffers;
    std::vector<QLineSeries*> m_lines;
    QChart* m_chart;
    QChartView* m_view;
    QDateTimeAxis* m_time;
    QValueAxis* m_values;
    QComboBox* m_range;
    QLabel* m_readout;
    QTimer m_redraw;
    int m_minutes = 10;
};

} // namespace bms

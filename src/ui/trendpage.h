// A page of trends: a module's live values over the last 1, 10 or 60 minutes, one plot per kind
// of quantity (volts, amps, percent, cell millivolts, degrees, kilowatts, kilowatt-hours) stacked
// on one time axis, each with its own value axis and unit.
//
// Costs: values are kept at most one per 250 ms per series (the last of each quarter second), so
// a flood costs a comparison per value; the plots are redrawn once a second from at most a few
// hundred points per series, and not at all while the page is hidden.
//
// Time: "now" is the newest point's time when the points come with their own times (a replayed
// recording), and the wall clock when they are added as they arrive. Until the chosen window is
// full, the time axis spans the data there is.
//
// Looking back: the wheel zooms, a drag picks a span, a right drag pans; each of these pauses
// the page (it stops following "now"), and "Reset zoom" or a double click follows again. The
// cursor (the pointer over a plot) reads every series at its time. The legend hides and shows
// series. "Export CSV" writes the visible span's points with their UTC times, "Export PNG" and
// "Export SVG" a picture of the plots.
#pragma once

#include "trendbuffer.h"
#include "trendplot.h"
#include "trendseries.h"
#include "uilanguage.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineSeries;
class QPainter;
class QPushButton;

namespace bms {

class TrendPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRedrawMs = 1000;
    static constexpr int kMaxDrawnPoints = 600;
    static constexpr qint64 kMinSpanMs = 5000;      // the shortest time axis, by zoom or with little data
    static constexpr qint64 kHoldMs = 10000;        // a value older than this at a time is no value; lines break
    static constexpr qint64 kRestartMs = 60000;     // a point this much older than the newest starts a new timeline

    using SeriesSpec = TrendSeriesSpec;
    struct Span {
        qint64 fromMs;
        qint64 toMs;
        bool operator==(const Span&) const = default;
    };
    // Asks where to save an export: caption, suggested file name, filter; empty for "cancel".
    using PathChooser = std::function<QString(const QString& caption, const QString& suggested, const QString& filter)>;

    TrendPage(const QString& objectName, std::span<const SeriesSpec> series, QWidget* parent = nullptr);

    void add(int series, double value, qint64 utcMs);
    void add(int series, double value);   // now, by the wall clock
    const TrendBuffer& buffer(int series) const { return m_buffers[size_t(series)]; }
    int series() const { return int(m_buffers.size()); }

    // The window shown while following "now": 1, 10 or 60 minutes.
    void setWindowMinutes(int minutes);
    int windowMinutes() const { return m_minutes; }
    qint64 now() const;
    Span visibleSpan() const;
    bool paused() const { return m_paused; }
    void setPaused(bool paused);
    // Zooms the time axis by `factor` (below 1: in) around `centreMs`; pauses.
    void zoom(qint64 centreMs, double factor);
    void pan(qint64 deltaMs);                // pauses
    void showSpan(qint64 fromMs, qint64 toMs);   // pauses
    void resetZoom();                        // follows "now" again, without a cursor

    void setCursorTime(std::optional<qint64> utcMs);
    std::optional<qint64> cursorTime() const { return m_cursorMs; }
    // Each series' value at a time (none where it had none then).
    std::vector<std::optional<double>> valuesAt(qint64 utcMs) const;
    QString readoutText() const;

    // Rows of "UTC time,series..." for every kept quarter second of the span (by default the
    // visible one), every series; empty cells where a series has no point there.
    QString csv() const;
    QString csv(Span span) const;
    bool exportCsv(const QString& path, QString* error = nullptr) const;
    bool exportPng(const QString& path, QString* error = nullptr);
    bool exportSvg(const QString& path, QString* error = nullptr);
    void setPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }

    void setLanguage(UiLanguage language);
    // The name and unit of a series as its legend shows it: "Pack voltage (V)".
    QString legendText(int series) const;

    // Redraws now; a hidden page does not, unless forced (it redraws when shown).
    void redraw(bool force = false);
    TrendPlot* plot(int series) const { return m_plots[size_t(m_place[size_t(series)].plot)]; }
    int localIndex(int series) const { return m_place[size_t(series)].local; }
    const std::vector<TrendPlot*>& plots() const { return m_plots; }
    QLineSeries* line(int series) const { return plot(series)->line(localIndex(series)); }
    bool redrawRunning() const { return m_redraw.isActive(); }
    void stopTimers();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Place { int plot; int local; };

    void addPoint(int series, double value, qint64 utcMs, bool ownTime);
    void setView(Span span);
    Span clamped(Span span) const;
    void updateReadout();
    QString pictureTitle() const;
    QSize pictureSize() const;
    void paintPicture(QPainter& painter);
    void exportWith(const QString& caption, const QString& suffix, const QString& filter,
                    const std::function<bool(const QString&, QString*)>& write);
    void reportFailure(const QString& text);

    std::vector<SeriesSpec> m_specs;
    std::vector<TrendBuffer> m_buffers;
    std::vector<TrendPlot*> m_plots;
    std::vector<Place> m_place;
    QWidget* m_plotArea;
    QComboBox* m_range;
    QCheckBox* m_pause;
    QPushButton* m_reset;
    QLabel* m_readout;
    QTimer m_redraw;
    PathChooser m_choosePath;
    UiLanguage m_language = UiLanguage::Chinese;
    int m_minutes = 10;
    bool m_paused = false;
    bool m_timersStopped = false;
    bool m_ownTimes = false;     // the newest point came with its own time
    qint64 m_newest = 0;
    bool m_any = false;
    Span m_view{0, 1};           // while paused
    std::optional<qint64> m_cursorMs;
};

} // namespace bms

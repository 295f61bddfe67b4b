/*
 * Collects timed values of several series and draws them as one plot per kind over a shared time
 * span, with a cursor readout and export to CSV, PNG and SVG. add() scales a value into its
 * series' buffer; while the page is shown a timer runs redraw(), which takes the span from
 * visibleSpan(), thins the buffers and feeds the plots. m_paused decides between a live span
 * ending at now() and the fixed m_view, and zooming, panning or picking a span pauses the page
 * through setView(). m_specs, m_buffers and m_place share one index, the series number.
 */
#include "trendpage.h"

#include "captions.h"
#include "filetarget.h"
#include "modulewindow.h"
#include "namedwidgets.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace bms {

namespace {

// The first string of each entry repeats an object name given in the constructor, where these
// controls start without text; the two must stay equal.
constexpr Caption kCaptions[] = {
    {"导出CSV按钮", "导出CSV", "Export CSV"},
    {"导出PNG按钮", "导出PNG", "Export PNG"},
    {"导出SVG按钮", "导出SVG", "Export SVG"},
    {"暂停选择框", "暂停", "Pause"},
    {"重置缩放按钮", "重置缩放", "Reset zoom"},
    {"趋势操作提示标签", "滚轮：缩放 · 拖动：选择时段 · 右键拖动：平移 · 双击：复位",
     "Wheel: zoom · drag: pick a span · right-drag: pan · double-click: reset"},
};

// In minutes. The position here is also the index in the range combo, and setWindowMinutes() falls
// back to 10, so 10 has to stay in the list. The longest window equals the hour that a TrendBuffer
// keeps.
constexpr int kWindows[] = {1, 10, 60};

// Distinct at a glance, also when printed; each series of a page gets the next one not yet used
// in its plot.
constexpr QRgb kPalette[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b, 0x17becf, 0xe377c2,
                             0x7f7f7f, 0xbcbd22};
constexpr int kPictureTitleHeight = 28;

QString seriesLabel(const TrendSeriesSpec& s, UiLanguage language)
{
    return QStringLiteral("%1 (%2)").arg(tr2(language, s.name, s.chinese),
                                         QString::fromUtf8(trendKind(s.kind).unit));
}

// Very large values switch to six significant digits so that they stay short in the readout.
QString valueText(double value, int decimals)
{
    if (std::abs(value) >= 1e9)
        return QString::number(value, 'g', 6);
    // Rounds first to see whether only zeros would be printed: -0.004 at 2 decimals becomes -0.4,
    // rounds to zero and is shown as "0.00".
    const double scale = std::pow(10.0, decimals);
    return QString::number(std::round(value * scale) == 0 ? 0.0 : value, 'f', decimals);   // no "-0.00"
}

// Screen and picture times are local; the buffers and the CSV stay in UTC.
QString localTime(qint64 utcMs, const QString& format) { return QDateTime::fromMSecsSinceEpoch(utcMs).toString(format); }

} // namespace

// Series of the same kind share a plot, and plots appear in the order in which their kinds first
// occur in `series`. m_place records for each series the plot and its index inside that plot,
// which plot(i) and localIndex(i) calls rely on later.
TrendPage::TrendPage(const QString& objectName, std::span<const SeriesSpec> series, QWidget* parent)
    : QWidget(parent), m_specs(series.begin(), series.end()), m_buffers(series.size())
{
    setObjectName(objectName);
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_range = named(new QComboBox(this), QStringLiteral("趋势时间范围选择组合框"));
    for (int minutes : kWindows)
        m_range->addItem(QString::number(minutes));
    // Set before the signal is connected further down, so no redraw is asked for while the plots
    // do not exist yet.
    m_range->setCurrentIndex(1);
    top->addWidget(m_range);
    m_pause = named(new QCheckBox(this), QStringLiteral("暂停选择框"));
    top->addWidget(m_pause);
    m_reset = namedButton(QStringLiteral("重置缩放按钮"), QString(), ActionClass::Read, this);
    top->addWidget(m_reset);
    top->addSpacing(16);
    QPushButton* csvButton = namedButton(QStringLiteral("导出CSV按钮"), QString(), ActionClass::Read, this);
    QPushButton* pngButton = namedButton(QStringLiteral("导出PNG按钮"), QString(), ActionClass::Read, this);
    QPushButton* svgButton = namedButton(QStringLiteral("导出SVG按钮"), QString(), ActionClass::Read, this);
    for (QPushButton* b : {csvButton, pngButton, svgButton})
        top->addWidget(b);
    top->addStretch(1);
    QLabel* hint = namedLabel(QStringLiteral("趋势操作提示标签"), QString(), this);
    hint->setStyleSheet(QStringLiteral("color: #707070"));
    top->addWidget(hint);
    l->addLayout(top);

    // Two lines whatever it says, so that a new reading never lays the page out again.
    m_readout = namedLabel(QStringLiteral("趋势读数标签"), QString(), this);
    m_readout->setTextFormat(Qt::RichText);
    m_readout->setWordWrap(true);
    m_readout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_readout->setFixedHeight(2 * m_readout->fontMetrics().lineSpacing() + 4);
    l->addWidget(m_readout);

    m_plotArea = new QWidget(this);
    m_plotArea->setObjectName(objectName + QStringLiteral("图表"));
    auto* pl = new QVBoxLayout(m_plotArea);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(3);
    std::vector<std::vector<bool>> used;   // per plot: the palette entries taken
    int nextColour = 0;
    for (size_t i = 0; i < m_specs.size(); ++i) {
        const SeriesSpec& spec = m_specs[i];
        auto found = std::find_if(m_plots.begin(), m_plots.end(), [&](TrendPlot* p) { return p->kind().kind == spec.kind; });
        // When no plot has this kind yet, this is m_plots.size(), which is the index the new plot
        // gets when it is pushed below.
        const int p = int(found - m_plots.begin());
        if (found == m_plots.end()) {
            auto* plot = new TrendPlot(trendKind(spec.kind), m_plotArea);
            pl->addWidget(plot, 10);
            m_plots.push_back(plot);
            used.emplace_back(std::size(kPalette), false);
            connect(plot, &TrendPlot::zoomAsked, this, &TrendPage::zoom);
            connect(plot, &TrendPlot::panAsked, this, &TrendPage::pan);
            connect(plot, &TrendPlot::spanChosen, this, &TrendPage::showSpan);
            connect(plot, &TrendPlot::cursorMoved, this, [this](qint64 t) { setCursorTime(t); });
            connect(plot, &TrendPlot::resetAsked, this, &TrendPage::resetZoom);
        }
        // The search starts after the colour handed out last, whichever plot that was in, so
        // colours also differ between plots until the palette is used up. An eleventh series
        // starts again at entry 0 and moves on only if its own plot already has that colour.
        const int colours = int(std::size(kPalette));
        int c = nextColour % colours;
        for (int tried = 0; tried < colours && used[size_t(p)][size_t(c)]; ++tried)
            c = (c + 1) % colours;   // the next one not taken in this plot (once all are, any)
        used[size_t(p)][size_t(c)] = true;
        nextColour = c + 1;
        const int local = m_plots[size_t(p)]->addSeries(QColor(kPalette[c]));
        m_place.push_back({p, local});
        // A band joins two series of one plot, so the previous series must be of the same kind;
        // its place is already recorded because series are added in order.
        if (spec.bandWithPrevious && i > 0 && m_specs[i - 1].kind == spec.kind)
            m_plots[size_t(p)]->setBand(m_place[i - 1].local, local);
    }
    for (size_t p = 0; p < m_plots.size(); ++p) {
        // The bottom plot alone carries the time labels and gets a stretch of 12 against 10 for
        // the others.
        const bool last = p + 1 == m_plots.size();
        m_plots[p]->setTimeLabelsVisible(last);   // one time axis under them all
        if (last)
            pl->setStretch(int(p), 12);
    }
    l->addWidget(m_plotArea, 1);

    connect(m_range, &QComboBox::currentIndexChanged, this, [this](int i) {
        // A combo reports -1 when it has no current item, hence the check before indexing.
        if (i >= 0 && i < int(std::size(kWindows)))
            setWindowMinutes(kWindows[i]);
    });
    connect(m_pause, &QCheckBox::toggled, this, &TrendPage::setPaused);
    connect(m_reset, &QPushButton::clicked, this, &TrendPage::resetZoom);
    // The caption is read from the button at the click, not here, so the file dialog follows the
    // language in use at that moment. The filter comes out as "CSV (*.csv)".
    auto exportOn = [this](QPushButton* button, const QString& suffix, std::function<bool(const QString&, QString*)> write) {
        connect(button, &QPushButton::clicked, this, [this, button, suffix, write] {
            exportWith(button->text(), suffix, QStringLiteral("%1 (*.%2)").arg(suffix.toUpper(), suffix), write);
        });
    };
    exportOn(csvButton, QStringLiteral("csv"), [this](const QString& path, QString* error) { return exportCsv(path, error); });
    exportOn(pngButton, QStringLiteral("png"), [this](const QString& path, QString* error) { return exportPng(path, error); });
    exportOn(svgButton, QStringLiteral("svg"), [this](const QString& path, QString* error) { return exportSvg(path, error); });
    // Only the interval is set; showEvent() starts the timer.
    m_redraw.setInterval(kRedrawMs);
    connect(&m_redraw, &QTimer::timeout, this, [this] { redraw(); });
    // Comes last because it names every series in its plot and fills the readout, which needs
    // m_place and the plots' colours.
    setLanguage(m_language);
}

// For values that bring their own time, such as a replayed recording: now() then stands at the
// newest value instead of following the clock.
void TrendPage::add(int series, double value, qint64 utcMs) { addPoint(series, value, utcMs, true); }

void TrendPage::add(int series, double value) { addPoint(series, value, QDateTime::currentMSecsSinceEpoch(), false); }

void TrendPage::addPoint(int series, double value, qint64 utcMs, bool ownTime)
{
    if (series < 0 || series >= int(m_buffers.size()))
        return;
    // m_newest is the newest time of any series. A step back of up to kRestartMs is not a restart:
    // the timeline stays and each buffer decides by itself whether the point is still in order.
    if (m_any && utcMs < m_newest - kRestartMs) {
        // a new timeline (a recording replayed from its start, the clock set back): the old one goes
        for (TrendBuffer& b : m_buffers)
            b.clear();
        // Cleared before resetZoom(), whose redraw calls now(); with m_any still true the empty
        // page would be drawn at the old timeline's end.
        m_any = false;
        resetZoom();   // a paused span or a cursor belonged to the old one
    }
    // The scale goes in before the buffer's magnitude check, so that limit applies to the scaled
    // value. A refused value returns here and does not move m_newest.
    if (!m_buffers[size_t(series)].add(utcMs, value * m_specs[size_t(series)].scale))
        return;
    // A series may lag a little behind another: its point is kept, but the end of the timeline
    // moves only forward, and the newest point decides which clock now() follows.
    if (!m_any || utcMs >= m_newest) {
        m_newest = utcMs;
        m_ownTimes = ownTime;
    }
    m_any = true;
}

// The right end of the live view. Values with their own times hold it at the newest one; otherwise
// it follows the clock, but never falls behind the newest value if the clock was set back a
// little. Without any value it is the plain clock.
qint64 TrendPage::now() const
{
    if (m_any && m_ownTimes)
        return m_newest;
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    return m_any ? std::max(wall, m_newest) : wall;
}

// While paused this is m_view unchanged, so new values do not move the picture. Live, it ends at
// now() and reaches back by the chosen window.
TrendPage::Span TrendPage::visibleSpan() const
{
    if (m_paused)
        return m_view;
    const qint64 to = now();
    qint64 from = to - qint64(m_minutes) * 60 * 1000;
    std::optional<qint64> oldest;
    for (const TrendBuffer& b : m_buffers)
        if (!b.empty())
            oldest = std::min(oldest.value_or(b.points().front().utcMs), b.points().front().utcMs);
    // With a 10 minute window and only 3 minutes of values, the span starts at the oldest value
    // and the plot is filled from edge to edge. kMinSpanMs keeps it from shrinking to nothing
    // after the first value.
    if (oldest && *oldest > from)
        from = std::min(*oldest, to - kMinSpanMs);   // the window is not full yet
    return {from, to};
}

TrendPage::Span TrendPage::clamped(Span span) const
{
    // at least kMinSpanMs, at most what is kept, and not beyond "now" or the oldest kept hour
    const qint64 asked = span.toMs - span.fromMs;
    const qint64 length = std::clamp(asked, kMinSpanMs, TrendBuffer::kKeepMs);
    // Half of the length change goes to each side, so the middle stays put: 0 to 120 min is cut to
    // 60 min and becomes 30 to 90 min.
    qint64 from = span.fromMs - (length - asked) / 2;
    const qint64 latest = now();
    from = std::min(from, latest - length);
    // Applied after the upper limit. As the length is at most kKeepMs, moving the start up to the
    // oldest kept hour cannot push the end beyond `latest`.
    from = std::max(from, latest - TrendBuffer::kKeepMs);
    return {from, from + length};
}

// Every zoom, pan or picked span ends here and pauses the page, since a live span would move on at
// the next redraw.
void TrendPage::setView(Span span)
{
    m_view = clamped(span);
    m_paused = true;
    // Without the blocker, ticking the box would call setPaused() and draw the page a second time.
    const QSignalBlocker block(m_pause);
    m_pause->setChecked(true);
    redraw();
}

void TrendPage::zoom(qint64 centreMs, double factor)
{
    if (!std::isfinite(factor) || factor <= 0)
        return;
    const Span s = visibleSpan();
    const double length = double(s.toMs - s.fromMs);
    // Limited here, before the start is worked out, so that clamped() has no length left to
    // correct; it would correct around the middle and the point under the mouse would slip.
    const double wanted = std::clamp(length * factor, double(kMinSpanMs), double(TrendBuffer::kKeepMs));
    centreMs = std::clamp(centreMs, s.fromMs, s.toMs);
    // Keeps `centreMs` at the same fraction of the width. For 0 to 600 s, centre 150 s and factor
    // 0.5, the new length is 300 s and the start 150 - 150 * 300 / 600 = 75 s; 150 s lies a
    // quarter of the way in both before and after.
    const qint64 from = centreMs - qint64(std::llround(double(centreMs - s.fromMs) * wanted / length));
    setView({from, from + qint64(std::llround(wanted))});
}

// The length stays; clamped() stops the move at now() and at the oldest kept hour.
void TrendPage::pan(qint64 deltaMs)
{
    const Span s = visibleSpan();
    setView({s.fromMs + deltaMs, s.toMs + deltaMs});
}

// A drag may run in either direction, so the ends are put in order first.
void TrendPage::showSpan(qint64 fromMs, qint64 toMs) { setView({std::min(fromMs, toMs), std::max(fromMs, toMs)}); }

void TrendPage::setPaused(bool paused)
{
    if (paused != m_paused) {
        // Must be taken before m_paused changes: once that is true, visibleSpan() returns m_view
        // itself and the page would freeze on an old span.
        if (paused)
            m_view = visibleSpan();
        m_paused = paused;
    }
    const QSignalBlocker block(m_pause);
    m_pause->setChecked(m_paused);
    redraw();
}

// Returns to the live view and drops the cursor; the chosen window length is kept.
void TrendPage::resetZoom()
{
    setCursorTime(std::nullopt);
    setPaused(false);
}

void TrendPage::setWindowMinutes(int minutes)
{
    // A length that is not offered becomes 10 minutes, so the index found next is always valid for
    // the combo.
    m_minutes = std::find(std::begin(kWindows), std::end(kWindows), minutes) != std::end(kWindows) ? minutes : 10;
    const int index = int(std::find(std::begin(kWindows), std::end(kWindows), m_minutes) - std::begin(kWindows));
    if (m_range->currentIndex() != index) {
        const QSignalBlocker block(m_range);
        m_range->setCurrentIndex(index);
    }
    // A paused view keeps its right end where it can. If it ends at 12:30 and now is 12:40,
    // choosing 60 minutes asks for 11:30 to 12:30, and clamped() moves that to 11:40 to 12:40.
    if (m_paused)
        m_view = clamped({m_view.toMs - qint64(m_minutes) * 60 * 1000, m_view.toMs});
    redraw();
}

// One cursor for all plots, so the same moment is marked in each; nothing passed means no cursor,
// and the readout goes back to the latest values.
void TrendPage::setCursorTime(std::optional<qint64> utcMs)
{
    m_cursorMs = utcMs;
    for (TrendPlot* p : m_plots)
        p->setCursorTime(utcMs);
    updateReadout();
}

// One entry per series, in series order; an entry is empty when the series has no point within
// kHoldMs before that time.
std::vector<std::optional<double>> TrendPage::valuesAt(qint64 utcMs) const
{
    std::vector<std::optional<double>> out;
    for (const TrendBuffer& b : m_buffers)
        out.push_back(b.valueAt(utcMs, kHoldMs));
    return out;
}

void TrendPage::updateReadout()
{
    // Without a cursor the values are those at now(), also while the view is paused on an earlier
    // span. A series that has been silent for longer than kHoldMs shows a dash.
    const qint64 t = m_cursorMs.value_or(now());
    QString html = QStringLiteral("<b>%1 %2</b>")
                       .arg(m_cursorMs ? tr2(m_language, QStringLiteral("Cursor"), QStringLiteral("光标"))
                                       : tr2(m_language, QStringLiteral("Latest"), QStringLiteral("最新")),
                            localTime(t, m_cursorMs ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss")));
    const auto values = valuesAt(t);
    for (size_t i = 0; i < m_specs.size(); ++i) {
        const TrendKindInfo& kind = trendKind(m_specs[i].kind);
        const QString name = tr2(m_language, m_specs[i].name, m_specs[i].chinese);
        const QString value = values[i] ? valueText(*values[i], kind.decimals) : QStringLiteral("—");
        // Both arguments go into one arg() call, which fills the places in a single pass, so a
        // percent sign in a name or unit is not taken for a place marker. Names and units are
        // escaped because the label shows rich text.
        html += QStringLiteral("&nbsp;&nbsp;&nbsp; <span style=\"color:%1\">■</span>&nbsp;%2")
                    .arg(plot(int(i))->colour(localIndex(int(i))).name(),
                         QStringLiteral("%1 %2 %3").arg(name, value, QString::fromUtf8(kind.unit)).toHtmlEscaped());
    }
    // Runs on every redraw; an unchanged text is not set again, which saves parsing the rich text.
    if (m_readout->text() != html)
        m_readout->setText(html);
}

QString TrendPage::readoutText() const { return QTextDocumentFragment::fromHtml(m_readout->text()).toPlainText(); }

QString TrendPage::legendText(int series) const { return seriesLabel(m_specs[size_t(series)], m_language); }

void TrendPage::setLanguage(UiLanguage language)
{
    m_language = language;
    applyCaptions(this, kCaptions, language);
    // Changing an item's text leaves the current index alone, so the chosen window survives a
    // change of language.
    for (int i = 0; i < m_range->count(); ++i)
        m_range->setItemText(i, QStringLiteral("%1 %2").arg(kWindows[i]).arg(tr2(language, QStringLiteral("min"), QStringLiteral("分钟"))));
    for (int i = 0; i < series(); ++i)
        plot(i)->setSeriesName(localIndex(i), legendText(i));
    updateReadout();
}

void TrendPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // After stopTimers() showing the page no longer starts the timer.
    if (!m_timersStopped)
        m_redraw.start();
    redraw();   // hidden, it skipped its redraws
}

void TrendPage::hideEvent(QHideEvent* event)
{
    // Only the drawing stops; add() goes on filling the buffers while the page is hidden.
    m_redraw.stop();
    QWidget::hideEvent(event);
}

void TrendPage::stopTimers()
{
    m_timersStopped = true;
    m_redraw.stop();
}

// `force` is for the picture exports, which need current plots even when the page is not visible.
void TrendPage::redraw(bool force)
{
    if (!force && !isVisible())
        return;   // a hidden page draws when it is shown again
    const Span s = visibleSpan();
    const qint64 slice = (s.toMs - s.fromMs) / std::max(1, kMaxDrawnPoints / 2);
    // The pause between two points from which a series counts as interrupted. Thinned points of
    // neighbouring slices can lie almost two slices apart, so the limit grows with the span: an
    // hour in 500 slices has slices of 7.2 s and a limit of at least 21.6 s. A fixed limit would
    // break up a steady series in a long view.
    const qint64 gap = std::max(kHoldMs, 3 * slice);
    for (int i = 0; i < series(); ++i)
        plot(i)->setPoints(localIndex(i), m_buffers[size_t(i)].decimated(s.fromMs, s.toMs, kMaxDrawnPoints), gap);
    // The widest need of all plots is collected first and set in a second loop, as a later plot
    // may need more room than an earlier one.
    int axisWidth = TrendPlot::kAxisWidth;
    for (TrendPlot* p : m_plots) {
        p->finish(s.fromMs, s.toMs);
        axisWidth = std::max(axisWidth, p->axisWidthNeeded());
    }
    for (TrendPlot* p : m_plots)
        p->setAxisWidth(axisWidth);   // one left edge for all, wide enough for every label
    // setCursorTime() refreshes the readout itself, so exactly one of the two branches does it.
    if (m_cursorMs && (*m_cursorMs < s.fromMs || *m_cursorMs > s.toMs))
        setCursorTime(std::nullopt);   // it went out of sight
    else
        updateReadout();
}

// Covers what the page shows now, but from the kept points and not from the thinned ones that are
// drawn.
QString TrendPage::csv() const { return csv(visibleSpan()); }

QString TrendPage::csv(Span span) const
{
    // every quarter second any series kept, in time order
    std::map<qint64, std::vector<QString>> rows;
    for (size_t i = 0; i < m_buffers.size(); ++i)
        for (const TrendBuffer::Point& p : m_buffers[i].points()) {
            if (p.utcMs < span.fromMs || p.utcMs > span.toMs)
                continue;
            // Points of different series in the same quarter second share a line: 1000 and 1200 ms
            // both give key 4, 1250 ms gives 5. The map's order by key is the time order of the
            // file.
            auto& row = rows[p.utcMs / TrendBuffer::kBucketMs];
            if (row.empty())
                row.resize(m_buffers.size() + 1);
            // The line carries the time of the first series that has a point in it, in series
            // order, not the earliest time. Column 0 is the time and series i is column i + 1; a
            // series without a point leaves its cell empty.
            if (row[0].isEmpty())
                row[0] = QDateTime::fromMSecsSinceEpoch(p.utcMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
            row[i + 1] = QString::number(p.value, 'g', 10);
        }
    QStringList header{QStringLiteral("utc")};
    for (const SeriesSpec& s : m_specs)
        header << seriesLabel(s, UiLanguage::English);   // the same columns whatever the language
    QString out = header.join(u',') + u'\n';
    for (const auto& [bucket, row] : rows)
        out += QStringList(row.begin(), row.end()).join(u',') + u'\n';
    return out;
}

namespace {
// The common end of all three exports. On failure `error`, if given, receives the reason.
bool saveFile(const QString& path, const QByteArray& data, QString* error)
{
    // a save replaces what the name points at: never a pipe or a device
    if (const QString problem = fileTargetProblem(path, FileTarget::Replaced); !problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // or short write leaves an existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}
} // namespace

bool TrendPage::exportCsv(const QString& path, QString* error) const { return saveFile(path, csv().toUtf8(), error); }

QString TrendPage::pictureTitle() const
{
    const Span s = visibleSpan();
    // A page that is a window of its own has no surrounding window to name, so the title then
    // starts with "Trends".
    const QString window = this->window() != this ? this->window()->windowTitle() : QString();
    // When both ends fall on the same local day, the end is given as a time only.
    const bool sameDay = localTime(s.fromMs, QStringLiteral("yyyyMMdd")) == localTime(s.toMs, QStringLiteral("yyyyMMdd"));
    return QStringLiteral("%1%2   %3 – %4")
        .arg(window.isEmpty() ? QString() : window + QStringLiteral(" · "), tr2(m_language, QStringLiteral("Trends"), QStringLiteral("趋势")),
             localTime(s.fromMs, QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             localTime(s.toMs, sameDay ? QStringLiteral("HH:mm:ss t") : QStringLiteral("yyyy-MM-dd HH:mm:ss t")));
}

// In widget pixels, title strip included: a plot area of 800 x 600 gives 800 x 628. The lower
// limits keep a usable picture when the area has little or no size yet.
QSize TrendPage::pictureSize() const
{
    return {std::max(m_plotArea->width(), 320), kPictureTitleHeight + std::max(m_plotArea->height(), 120)};
}

void TrendPage::paintPicture(QPainter& painter)
{
    painter.fillRect(QRect(QPoint(), pictureSize()), Qt::white);
    QFont title = font();
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::black);
    painter.drawText(QRect(10, 0, pictureSize().width() - 20, kPictureTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     pictureTitle());
    // Plot positions are relative to m_plotArea, so each is moved down by the height of the title
    // strip.
    for (TrendPlot* p : m_plots)
        p->render(&painter, QRectF(p->geometry().translated(0, kPictureTitleHeight)), p->viewport()->rect());
}

bool TrendPage::exportPng(const QString& path, QString* error)
{
    redraw(true);
    // Twice the pixels with a device pixel ratio of 2: paintPicture() draws in the same
    // coordinates as for SVG, and an 800 x 628 picture gets 1600 x 1256 pixels.
    QImage image(pictureSize() * 2, QImage::Format_ARGB32_Premultiplied);   // sharp in a report
    image.setDevicePixelRatio(2);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&image);
        paintPicture(painter);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return saveFile(path, data, error);
}

bool TrendPage::exportSvg(const QString& path, QString* error)
{
    redraw(true);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(pictureSize());
    svg.setViewBox(QRect(QPoint(), pictureSize()));
    svg.setTitle(pictureTitle());
    {
        // The generator completes its document when the painter ends, so `data` may be saved only
        // after this block.
        QPainter painter(&svg);
        paintPicture(painter);
    }
    return saveFile(path, data, error);
}

void TrendPage::exportWith(const QString& caption, const QString& suffix, const QString& filter,
                           const std::function<bool(const QString&, QString*)>& write)
{
    const QString suggested =
        QStringLiteral("trends-%1.%2").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")), suffix);
    // m_choosePath, when set, takes the place of the file dialog. An empty path means that the
    // user cancelled, which is not a failure.
    const QString path = m_choosePath ? m_choosePath(caption, suggested, filter)
                                      : QFileDialog::getSaveFileName(this, caption, suggested, filter);
    if (path.isEmpty())
        return;
    QString error;
    if (!write(path, &error))
        reportFailure(QStringLiteral("%1: %2").arg(path, error));
}

void TrendPage::reportFailure(const QString& text)
{
    // Looks for the nearest enclosing ModuleWindow to show the message in its context; a page
    // outside any such window only logs the text.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* window = qobject_cast<ModuleWindow*>(w)) {
            window->context().raiseError();
            window->context().showMessage(this, tr2(m_language, QStringLiteral("Export failed"), QStringLiteral("导出失败")),
                                          text, AppContext::MessageKind::Warning);
            return;
        }
    // Passed as an argument and not as the format, because a path may contain percent signs.
    qWarning("%s", qPrintable(text));
}

} // namespace bms

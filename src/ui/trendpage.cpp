#include "trendpage.h"

#include "namedwidgets.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QSaveFile>
#include <QValueAxis>
#include <QVBoxLayout>

#include <cmath>
#include <map>

namespace bms {

void TrendBuffer::add(qint64 utcMs, double value)
{
    if (!std::isfinite(value))
        return;
    if (!m_points.empty() && m_points.back().utcMs / kBucketMs == utcMs / kBucketMs)
        m_points.back() = {utcMs, value};   // the last of the quarter second
    else
        m_points.push_back({utcMs, value});
    while (!m_points.empty() && m_points.front().utcMs < utcMs - kKeepMs)
        m_points.pop_front();
}

std::vector<TrendBuffer::Point> TrendBuffer::decimated(qint64 fromMs, qint64 toMs, int count) const
{
    std::vector<Point> out;
    if (count <= 0 || toMs <= fromMs)
        return out;
    const double slice = double(toMs - fromMs) / count;
    qint64 lastSlice = -1;
    for (const Point& p : m_points) {
        if (p.utcMs < fromMs || p.utcMs > toMs)
            continue;
        const qint64 s = qint64(double(p.utcMs - fromMs) / slice);
        if (s == lastSlice && !out.empty())
            out.back() = p;
        else
            out.push_back(p);
        lastSlice = s;
    }
    return out;
}

TrendPage::TrendPage(const QString& objectName, std::span<const SeriesSpec> series, QWidget* parent)
    : QWidget(parent), m_specs(series.begin(), series.end()), m_buffers(series.size())
{
    setObjectName(objectName);
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_range = named(new QComboBox(this), QStringLiteral("趋势时间范围选择组合框"));
    m_range->addItems({QStringLiteral("1 min"), QStringLiteral("10 min"), QStringLiteral("60 min")});
    m_range->setCurrentIndex(1);
    top->addWidget(m_range);
    QPushButton* csvButton = namedButton(QStringLiteral("导出CSV按钮"), QStringLiteral("Export CSV"), this);
    top->addWidget(csvButton);
    m_readout = namedLabel(QStringLiteral("趋势读数标签"), QString(), this);
    top->addWidget(m_readout, 1);
    l->addLayout(top);

    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_time = new QDateTimeAxis;
    m_time->setFormat(QStringLiteral("HH:mm:ss"));
    m_values = new QValueAxis;
    m_chart->addAxis(m_time, Qt::AlignBottom);
    m_chart->addAxis(m_values, Qt::AlignLeft);
    for (size_t i = 0; i < m_specs.size(); ++i) {
        auto* s = new QLineSeries;
        s->setName(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(m_specs[i].name), QString::fromUtf8(m_specs[i].unit)));
        m_chart->addSeries(s);
        s->attachAxis(m_time);
        s->attachAxis(m_values);
        m_lines.push_back(s);
        connect(s, &QLineSeries::hovered, this, [this, i](const QPointF& p, bool state) {
            if (!state)
                return;
            m_readout->setText(QStringLiteral("%1: %2 %3 at %4")
                                   .arg(QString::fromUtf8(m_specs[i].name))
                                   .arg(p.y(), 0, 'g', 6)
                                   .arg(QString::fromUtf8(m_specs[i].unit),
                                        QDateTime::fromMSecsSinceEpoch(qint64(p.x())).toString(QStringLiteral("HH:mm:ss"))));
        });
    }
    // A click on a legend entry hides or shows its series.
    for (QLegendMarker* marker : m_chart->legend()->markers()) {
        connect(marker, &QLegendMarker::clicked, this, [this, marker] {
            QAbstractSeries* s = marker->series();
            s->setVisible(!s->isVisible());
            marker->setVisible(true);
            marker->setLabelBrush(s->isVisible() ? QBrush(Qt::black) : QBrush(Qt::gray));
            redraw();
        });
    }
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(objectName + QStringLiteral("图表"));
    m_view->setRenderHint(QPainter::Antialiasing);
    l->addWidget(m_view, 1);

    connect(m_range, &QComboBox::currentIndexChanged, this, [this](int i) { setWindowMinutes(i == 0 ? 1 : i == 1 ? 10 : 60); });
    connect(csvButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QStringLiteral("trends.csv"),
                                                          QStringLiteral("CSV (*.csv)"));
        if (!path.isEmpty())
            exportCsv(path);
    });
    m_redraw.setInterval(kRedrawMs);
    connect(&m_redraw, &QTimer::timeout, this, &TrendPage::redraw);
    m_redraw.start();
}

void TrendPage::add(int series, double value, qint64 utcMs)
{
    if (series >= 0 && series < int(m_buffers.size()))
        m_buffers[size_t(series)].add(utcMs, value);
}

void TrendPage::add(int series, double value) { add(series, value, QDateTime::currentMSecsSinceEpoch()); }

void TrendPage::setWindowMinutes(int minutes)
{
    m_minutes = minutes == 1 || minutes == 60 ? minutes : 10;
    const int index = m_minutes == 1 ? 0 : m_minutes == 10 ? 1 : 2;
    if (m_range->currentIndex() != index)
        m_range->setCurrentIndex(index);
    redraw();
}

void TrendPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    redraw();   // hidden, it skipped its redraws
}

void TrendPage::redraw()
{
    if (!isVisible() && !m_lines.empty() && m_lines.front()->count() > 0)
        return;   // a hidden page draws when it is shown again
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 from = now - qint64(m_minutes) * 60 * 1000;
    double lo = 0, hi = 0;
    bool any = false;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        QList<QPointF> points;
        for (const TrendBuffer::Point& p : m_buffers[i].decimated(from, now, kMaxDrawnPoints)) {
            points.append(QPointF(double(p.utcMs), p.value));
            if (m_lines[i]->isVisible()) {
                lo = any ? std::min(lo, p.value) : p.value;
                hi = any ? std::max(hi, p.value) : p.value;
                any = true;
            }
        }
        m_lines[i]->replace(points);
    }
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(now));
    if (any) {
        const double margin = std::max(1e-3, (hi - lo) * 0.05);
        m_values->setRange(lo - margin, hi + margin);
    }
}

QString TrendPage::csv() const
{
    // every quarter second any series kept, in time order
    std::map<qint64, std::vector<QString>> rows;
    for (size_t i = 0; i < m_buffers.size(); ++i)
        for (const TrendBuffer::Point& p : m_buffers[i].points()) {
            auto& row = rows[p.utcMs / TrendBuffer::kBucketMs];
            if (row.empty())
                row.resize(m_buffers.size() + 1);
            if (row[0].isEmpty())
                row[0] = QDateTime::fromMSecsSinceEpoch(p.utcMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
            row[i + 1] = QString::number(p.value, 'g', 10);
        }
    QStringList header{QStringLiteral("utc")};
    for (const SeriesSpec& s : m_specs)
        header << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(s.name), QString::fromUtf8(s.unit));
    QString out = header.join(u',') + u'\n';
    for (const auto& [bucket, row] : rows)
        out += QStringList(row.begin(), row.end()).join(u',') + u'\n';
    return out;
}

bool TrendPage::exportCsv(const QString& path, QString* error) const
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(csv().toUtf8()) < 0 || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace bms

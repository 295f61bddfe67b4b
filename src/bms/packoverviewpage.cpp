/*
 * Shows the whole pack as two painted grids with figures, outlier lists, CSV and PNG export and
 * report sections, all taken from the model that the page's PackSweep fills. The sweep's
 * sweepFinished signal leads to refresh(), which rewrites the texts and lists and has both
 * PackGrid widgets repaint straight from the model. The check box and the page's visibility meet
 * in updateSweeping(), which turns continuous reading on or off. Threshold changes only re-judge
 * the stored sets, and exports and reports use what the model holds at that moment without
 * starting a read.
 */
#include "packoverviewpage.h"
#include "namedwidgets.h"

#include "bmsdebugwindow.h"
#include "bmslivetext.h"
#include "captions.h"
#include "filetarget.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabWidget>
#include <QTextDocument>
#include <QUrl>
#include <QToolTip>
#include <QVBoxLayout>

namespace bms {

namespace {
// Each row is a widget's object name, its Chinese text and its English text. languageApplied()
// hands the table to applyCaptions(), so the first column has to stay identical to the
// setObjectName() strings in the constructor; a renamed widget would lose its caption.
constexpr Caption kCaptions[] = {
    {"读取整组单体选择框", "读取整组单体", "Read whole pack"},
    {"离群阈值标记标签", "离群阈值（距中位数）", "Outlier threshold (from the median)"},
    {"整组单体_导出CSV按钮", "导出CSV", "Export CSV"},
    {"整组单体_导出PNG按钮", "导出PNG", "Export PNG"},
    {"离群单体标记标签", "离群单体", "Outliers"},
    {"传感器离群阈值标记标签", "传感器", "sensors"},
    {"离群传感器标记标签", "离群传感器", "Sensor outliers"},
    {"整组单体电压标记标签", "单体电压（与中位数之差）", "Cell voltages (difference from the median)"},
    {"整组温度标记标签", "温度传感器（与中位数之差）", "Temperature sensors (difference from the median)"},
};

// One of the two grids: paints the model's picture, says a cell's values on hover, and tells
// which BIC was clicked.
class PackGrid : public QWidget {
public:
    // Keeps references instead of copies, so each paint and tooltip sees the sweep's current
    // model. The page is needed because a click is reported through its bicClicked signal; this
    // class declares none of its own.
    PackGrid(const char* name, PackOverviewModel::Grid grid, PackOverviewPage& page, PackSweep& sweep, BmsDebugWindow& window)
        : QWidget(&page), m_grid(grid), m_page(page), m_sweep(sweep), m_window(window)
    {
        setObjectName(QString::fromUtf8(name));
        setMouseTracking(true);
        fit();
    }
    // The grid's size depends on the model's contents, so refresh() calls this again after a
    // sweep. A fixed size also makes the surrounding scroll area scroll instead of squeezing the
    // picture.
    void fit() { setFixedSize(m_sweep.model().gridSize(m_grid)); }

protected:
    // Nothing is cached: the time is taken at each paint, so a BIC's age is right whenever the
    // widget is redrawn, even between sweeps.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_sweep.model().paint(p, m_grid, m_sweep.nowMs(), m_window.language());
    }
    // The tip is worked out from the pointer's position because the cells are painted, not
    // widgets. Off the grid describe() gives an empty text and a tip still open is hidden.
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::ToolTip)
            return QWidget::event(e);
        auto* help = static_cast<QHelpEvent*>(e);
        const QString text = describe(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const PackOverviewModel::CellRef r = m_sweep.model().at(m_grid, e->position().toPoint());
        if (r.bic > 0)
            emit m_page.bicClicked(r.bic);
    }

private:
    // The checks go from coarse to fine: no BIC under the pointer, BIC never read, cell beyond the
    // BIC's count, cell masked. Only after all of them is r.value a reading worth printing. The
    // first one also guards m.bic(), which takes numbers from 1.
    QString describe(QPoint pos) const
    {
        const PackOverviewModel& m = m_sweep.model();
        const PackOverviewModel::CellRef r = m.at(m_grid, pos);
        if (r.bic == 0)
            return {};
        const PackOverviewModel::Bic& b = m.bic(r.bic);
        const bool cells = m_grid == PackOverviewModel::Grid::Cells;
        QString head = cells ? tr2(m_window.language(), QStringLiteral("BIC %1 cell %2"), QStringLiteral("BIC %1 单体 %2"))
                             : tr2(m_window.language(), QStringLiteral("BIC %1 sensor %2"), QStringLiteral("BIC %1 传感器 %2"));
        head = head.arg(r.bic).arg(r.cell);
        if (!b.read())
            return head + tr2(m_window.language(), QStringLiteral(": not read"), QStringLiteral("：未读"));
        const int count = cells ? b.cells.bicCellCount : b.cells.bicSensorCount;
        // Columns follow the widest BIC read, so a narrower row has empty places: with 16 columns
        // and a BIC of 12 cells, cells 13 to 16 end here.
        if (r.cell > count)
            return head + tr2(m_window.language(), QStringLiteral(": not installed"), QStringLiteral("：未安装"));
        if (cells ? b.cells.cellHidden(r.cell) : b.cells.sensorHidden(r.cell))
            return head + tr2(m_window.language(), QStringLiteral(": masked"), QStringLiteral("：已屏蔽"));
        // The difference shown is from the median of the whole pack, not of this BIC, so the
        // statistics of the full model are needed for one cell's tip.
        const PackOverviewModel::Stats s = m.stats();
        const QString age = tr2(m_window.language(), QStringLiteral("read %1 s ago"), QStringLiteral("%1 秒前读取"))
                                .arg(m.ageSeconds(r.bic, m_sweep.nowMs()), 0, 'f', 1);
        // A sensor at 40 °C with a pack median of 25 °C reads "40 °C, 15.0 °C": the value first,
        // then its difference from the median.
        if (!cells)
            return QStringLiteral("%1: %2 °C, %3 °C\n%4").arg(head).arg(r.value).arg(r.value - s.sensorMedian, 0, 'f', 1).arg(age);
        // Bit 0 of balanceBits belongs to cell 1, so cell 12 is tested with a shift of 11.
        const bool balancing = (b.cells.balanceBits >> (r.cell - 1)) & 1;
        // Each arg() call fills the lowest markers still open: %1 and %2 together, then %3, then
        // %4 and %5. The balancing text is empty for a cell that isn't balancing, but it must
        // still be passed or the age would land in its place.
        return QStringLiteral("%1: %2, %3 mV%4\n%5")
            .arg(head, milliVoltText(r.value))
            .arg(r.value - s.median, 0, 'f', 1)
            .arg(balancing ? tr2(m_window.language(), QStringLiteral(", balancing"), QStringLiteral("，均衡中")) : QString(), age);
    }

    PackOverviewModel::Grid m_grid;
    PackOverviewPage& m_page;
    PackSweep& m_sweep;
    BmsDebugWindow& m_window;
};

// The label starts without text. Either applyCaptions() finds it by this name or refresh() sets
// its text.
QLabel* namedLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}
} // namespace

// The sweep is made in the initialiser list because the grids ask its model for their size while
// being built. The closing refresh() touches the labels, lists and grids, so it has to stay after
// all of them exist.
PackOverviewPage::PackOverviewPage(BmsDebugWindow& window, QWidget* parent)
    : QWidget(parent), m_window(window), m_sweep(new PackSweep(window, this))
{
    setObjectName(QStringLiteral("整组单体页"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_reading = new QCheckBox(QStringLiteral("读取整组单体"), this);
    m_reading->setObjectName(QStringLiteral("读取整组单体选择框"));
    // Set before the toggled signal is connected, so it starts no reading; that waits for
    // showEvent().
    m_reading->setChecked(true);
    m_threshold = new QSpinBox(this);
    m_threshold->setObjectName(QStringLiteral("离群阈值设定编辑框"));
    m_threshold->setRange(1, 1000);
    m_threshold->setValue(PackOverviewModel::kDefaultThresholdMv);
    m_threshold->setSuffix(QStringLiteral(" mV"));
    // room for the edit inside the box at its own minimum height, whatever the style's frame
    if (auto* edit = m_threshold->findChild<QLineEdit*>()) {
        QStyleOptionSpinBox option;
        option.initFrom(m_threshold);
        option.frame = true;
        int height = m_threshold->sizeHint().height();
        // Adds one pixel at a time until the style grants the edit field its minimum height. If
        // the hint is 24 px, the frame takes 6 and the edit needs 20, the loop stops at 26. The
        // limit of 200 ends it under a style that never gives enough room.
        for (;; ++height) {
            option.rect = QRect(0, 0, m_threshold->sizeHint().width(), height);
            if (style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, m_threshold).height()
                    >= edit->minimumSizeHint().height()
                || height > 200)
                break;
        }
        m_threshold->setMinimumHeight(height);
    }
    m_sensorThreshold = new QSpinBox(this);
    m_sensorThreshold->setObjectName(QStringLiteral("传感器离群阈值设定编辑框"));
    m_sensorThreshold->setRange(1, 100);
    m_sensorThreshold->setValue(PackOverviewModel::kDefaultSensorThresholdC);
    m_sensorThreshold->setSuffix(QStringLiteral(" °C"));
    // Reuses the height measured for the first box, so both boxes in the row are equally tall.
    m_sensorThreshold->setMinimumHeight(m_threshold->minimumHeight());
    m_csv = new QPushButton(QStringLiteral("导出CSV"), this);
    m_csv->setObjectName(QStringLiteral("整组单体_导出CSV按钮"));
    setActionClass(m_csv, ActionClass::Read);   // a file of what is shown
    m_png = new QPushButton(QStringLiteral("导出PNG"), this);
    m_png->setObjectName(QStringLiteral("整组单体_导出PNG按钮"));
    setActionClass(m_png, ActionClass::Read);
    top->addWidget(m_reading);
    top->addSpacing(16);
    top->addWidget(namedLabel("离群阈值标记标签", this));
    top->addWidget(m_threshold);
    top->addSpacing(8);
    top->addWidget(namedLabel("传感器离群阈值标记标签", this));
    top->addWidget(m_sensorThreshold);
    top->addSpacing(16);
    top->addWidget(m_csv);
    top->addWidget(m_png);
    top->addStretch(1);
    m_status = namedLabel("整组单体状态值标签", this);
    top->addWidget(m_status);
    layout->addLayout(top);

    m_figures = namedLabel("整组统计值标签", this);
    m_figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_figures->setWordWrap(true);
    layout->addWidget(m_figures);

    auto* body = new QHBoxLayout;
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("整组单体滚动区"));
    auto* grids = new QWidget(scroll);
    // The two grids side by side: 16 BICs fit a laptop's height without scrolling.
    auto* gl = new QGridLayout(grids);
    m_cellGrid = new PackGrid("整组单体图", PackOverviewModel::Grid::Cells, *this, *m_sweep, window);
    m_sensorGrid = new PackGrid("整组温度图", PackOverviewModel::Grid::Sensors, *this, *m_sweep, window);
    gl->addWidget(namedLabel("整组单体电压标记标签", grids), 0, 0);
    gl->addWidget(m_cellGrid, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    gl->addWidget(namedLabel("整组温度标记标签", grids), 0, 1);
    gl->addWidget(m_sensorGrid, 1, 1, Qt::AlignLeft | Qt::AlignTop);
    // The empty third column and third row take up all spare room, which keeps both grids at the
    // top left when the window is larger than they are.
    gl->setColumnStretch(2, 1);
    gl->setRowStretch(2, 1);
    m_cellGrid->setParent(grids);
    m_sensorGrid->setParent(grids);
    scroll->setWidget(grids);
    // Lets the container fill the viewport when there is room; the fixed sizes of the grids still
    // hold, so scroll bars appear when there isn't.
    scroll->setWidgetResizable(true);
    body->addWidget(scroll, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(namedLabel("离群单体标记标签", this));
    m_outliers = new QListWidget(this);
    m_outliers->setObjectName(QStringLiteral("离群单体列表"));
    m_outliers->setMinimumWidth(260);
    side->addWidget(m_outliers, 2);
    side->addWidget(namedLabel("离群传感器标记标签", this));
    m_sensorOutliers = new QListWidget(this);
    m_sensorOutliers->setObjectName(QStringLiteral("离群传感器列表"));
    side->addWidget(m_sensorOutliers, 1);
    body->addLayout(side);
    layout->addLayout(body, 1);

    connect(m_reading, &QCheckBox::toggled, this, &PackOverviewPage::updateSweeping);
    // No cell is read again: the model judges its stored sets by the new limit. The colours change
    // too, as the scale reaches to twice the threshold; going from 30 to 50 mV widens it from ±60
    // to ±100 mV.
    connect(m_threshold, &QSpinBox::valueChanged, this, [this](int mv) {
        m_sweep->model().setThreshold(mv);
        refresh();
    });
    connect(m_csv, &QPushButton::clicked, this, [this] { exportTo(false); });
    connect(m_png, &QPushButton::clicked, this, [this] { exportTo(true); });
    // Once a sweep: the picture of a pack is drawn whole, not BIC by BIC.
    connect(m_sweep, &PackSweep::sweepFinished, this, &PackOverviewPage::refresh);
    connect(m_sensorThreshold, &QSpinBox::valueChanged, this, [this](int degrees) {
        m_sweep->model().setSensorThreshold(degrees);
        refresh();
    });
    // Both lists keep the BIC number in Qt::UserRole, so activating an outlier gives the same
    // signal as clicking its cell in the grid.
    for (QListWidget* list : {m_outliers, m_sensorOutliers})
        connect(list, &QListWidget::itemActivated, this,
                [this](QListWidgetItem* item) { emit bicClicked(item->data(Qt::UserRole).toInt()); });
    refresh();
}

// Refreshes first so that the page opens with what the model already holds, then lets reading
// resume if the box is checked.
void PackOverviewPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    updateSweeping();
}

// Without this, a page left for another tab would keep the sweep sending requests.
void PackOverviewPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateSweeping();
}

// The one place that decides on continuous reading; the check box, showEvent() and hideEvent() all
// come here. A minimised window still counts as visible in Qt, so reading goes on there.
void PackOverviewPage::updateSweeping() { m_sweep->setContinuous(m_reading->isChecked() && isVisible()); }

// Figures and both lists come from one stats() result, so they agree with each other. It is safe
// to call repeatedly, as the lists are emptied and filled anew.
void PackOverviewPage::refresh()
{
    const PackOverviewModel& m = m_sweep->model();
    const UiLanguage language = m_window.language();
    const PackOverviewModel::Stats s = m.stats();
    // With no cell read there is no highest or lowest cell, and the other branch dereferences
    // s.max and s.min. This test has to stay ahead of it.
    if (s.cellsRead == 0) {
        m_figures->setText(tr2(language, QStringLiteral("No complete BIC set read yet"), QStringLiteral("尚无完整的BIC单体数据")));
    } else {
        // The twelve values are filled in by rising marker number, so the arg() calls must keep
        // this order and both languages must use the same numbers for the same values.
        m_figures->setText(tr2(language, QStringLiteral("median %1 mV, mean %2 mV, standard deviation %3 mV, spread %4 mV (highest BIC %5 cell %6, "
                                                "lowest BIC %7 cell %8), cells read %9 / %10, BICs %11 / %12"),
                                         QStringLiteral("中位数 %1 mV，平均 %2 mV，标准差 %3 mV，压差 %4 mV（最高 BIC %5 单体 %6，最低 BIC %7 单体 %8），"
                                                "已读单体 %9 / %10，BIC %11 / %12"))
                               .arg(s.median, 0, 'f', 1)
                               .arg(s.mean, 0, 'f', 1)
                               .arg(s.stddev, 0, 'f', 1)
                               .arg(s.spread)
                               .arg(s.max->bic)
                               .arg(s.max->cell)
                               .arg(s.min->bic)
                               .arg(s.min->cell)
                               .arg(s.cellsRead)
                               .arg(s.cellsInstalled)
                               .arg(s.bicsRead)
                               .arg(s.bicsInstalled));
    }
    m_outliers->clear();
    for (const PackOverviewModel::CellRef& o : s.outliers) {
        // Naming the list as parent appends the item and hands it over; the clear() of the next
        // refresh deletes it.
        auto* item = new QListWidgetItem(PackOverviewModel::outlierText(o, language), m_outliers);
        item->setData(Qt::UserRole, o.bic);
    }
    m_sensorOutliers->clear();
    for (const PackOverviewModel::CellRef& o : s.sensorOutliers) {
        auto* item = new QListWidgetItem(PackOverviewModel::sensorOutlierText(o, language), m_sensorOutliers);
        item->setData(Qt::UserRole, o.bic);
    }
    // Counts only sweeps that got as far as the last BIC, so the status stays empty during the
    // first one.
    const int sweeps = m_sweep->sweepsDone();
    m_status->setText(sweeps == 0 ? QString()
                                  : tr2(language, QStringLiteral("sweep %1, took %2 ms"), QStringLiteral("第 %1 次读取整组，用时 %2 ms"))
                                        .arg(sweeps)
                                        .arg(m_sweep->lastSweepMs()));
    // The members are plain QWidget pointers because PackGrid is known only in this source file;
    // the constructor puts nothing else in them, which makes the casts valid. The size is fitted
    // before the repaint, since the number of BICs or columns may have changed.
    static_cast<PackGrid*>(m_cellGrid)->fit();
    static_cast<PackGrid*>(m_sensorGrid)->fit();
    m_cellGrid->update();
    m_sensorGrid->update();
}

// Captions come from the table, while the figures, outlier lines and status are composed texts, so
// refresh() has to build them again in the new language.
void PackOverviewPage::languageApplied(UiLanguage language)
{
    applyCaptions(this, kCaptions, language);
    // A QTabWidget keeps its pages in an inner stack, so the tab widget is the page's grandparent.
    // Placed anywhere else the page gets a null pointer here and sets no tab text.
    if (auto* tabs = qobject_cast<QTabWidget*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
        tabs->setTabText(tabs->indexOf(this), tr2(language, QStringLiteral("Pack overview"), QStringLiteral("整组单体")));
    refresh();
}

namespace {
// Shared by both exports. Gives an empty string on success, otherwise the path followed by the
// reason.
QString writeBytes(const QString& path, const QByteArray& bytes)
{
    if (const QString problem = fileTargetProblem(path, FileTarget::Replaced); !problem.isEmpty())
        return QStringLiteral("%1: %2").arg(path, problem);
    // QSaveFile replaces the target only in commit(), so a failed open or a short write leaves an
    // existing file as it was. The conditions run in order and stop at the first failure, whose
    // text is returned.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return {};
}
} // namespace

QString PackOverviewPage::exportCsv(const QString& path) const
{
    return writeBytes(path, m_sweep->model().csv(m_sweep->nowMs()).toUtf8());
}

// Renders from the model instead of grabbing the widgets, so the picture holds both grids in full
// whatever is scrolled out of sight.
QString PackOverviewPage::exportPng(const QString& path) const
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        m_sweep->model().image(m_sweep->nowMs(), m_window.language()).save(&buffer, "PNG");
    }
    return writeBytes(path, png);
}

// The sweep's own readings win; the group's values fill in only for BICs the sweep hasn't read or
// doesn't know.
QJsonArray PackOverviewPage::reportCells(const QJsonArray& groupCells) const
{
    return PackOverviewModel::withArchive(m_sweep->model().cellsJson(m_sweep->nowMs()), groupCells);
}

namespace {
QString cellsNotReadText(UiLanguage language)
{
    return tr2(language, QStringLiteral("BIC count not read: cells not read"), QStringLiteral("未读到BIC数量：未读取单体"));
}
} // namespace

QJsonObject PackOverviewPage::reportPack() const
{
    QJsonObject pack = m_sweep->model().packJson();
    const bool known = m_window.state().bicCountKnown;
    pack["bic_count_known"] = known;
    if (!known)
        pack["note"] = cellsNotReadText(m_window.language());
    return pack;
}

// Returns a fragment without html or body tags, to be placed in a larger report. The figures
// sentence is the label's text as refresh() last set it; the picture and the lists are made from
// the model now.
QString PackOverviewPage::reportHtml(QTextDocument* document) const
{
    const PackOverviewModel& m = m_sweep->model();
    const UiLanguage language = m_window.language();
    QString h = QStringLiteral("<h2>%1</h2><p>%2</p>")
                    .arg(tr2(language, QStringLiteral("Pack overview"),
                                       QStringLiteral("整组单体")), m_figures->text().toHtmlEscaped());
    if (!m_window.state().bicCountKnown)
        h += QStringLiteral("<p><b>%1</b></p>").arg(cellsNotReadText(language).toHtmlEscaped());
    if (m.installed() > 0) {
        const QImage image = m.image(m_sweep->nowMs(), language);
        const QString url = QStringLiteral("packoverview.png");
        // With a document, the image is registered under the same name that the img tag uses, so
        // the fragment must go into that very document. The shown width is capped: 900 px is
        // displayed at 640, 500 px stays 500.
        if (document) {
            document->addResource(QTextDocument::ImageResource, QUrl(url), image);
            h += QStringLiteral("<p><img src=\"%1\" width=\"%2\"></p>").arg(url).arg(std::min(image.width(), 640));
        } else {
            // Without a document the PNG is embedded as base64, which leaves the HTML with no
            // second file to carry along.
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            h += QStringLiteral("<p><img src=\"data:image/png;base64,%1\"></p>").arg(QString::fromLatin1(png.toBase64()));
        }
    }
    const PackOverviewModel::Stats s = m.stats();
    h += QStringLiteral("<h3>%1 (%2 mV)</h3><ul>")
             .arg(tr2(language, QStringLiteral("Outliers, more than this from the median"), QStringLiteral("离群单体，距中位数超过")))
             .arg(m.threshold());
    for (const PackOverviewModel::CellRef& o : s.outliers)
        h += QStringLiteral("<li>%1</li>").arg(PackOverviewModel::outlierText(o, language).toHtmlEscaped());
    // An explicit entry tells the reader that the check was made and found nothing, where an empty
    // list could look like lost data.
    if (s.outliers.empty())
        h += tr2(language, QStringLiteral("<li>none</li>"), QStringLiteral("<li>无</li>"));
    h += QStringLiteral("</ul><h3>%1 (%2 °C)</h3><ul>")
             .arg(tr2(language, QStringLiteral("Sensor outliers, more than this from the median"),
                                QStringLiteral("离群传感器，距中位数超过")))
             .arg(m.sensorThreshold());
    for (const PackOverviewModel::CellRef& o : s.sensorOutliers)
        h += QStringLiteral("<li>%1</li>").arg(PackOverviewModel::sensorOutlierText(o, language).toHtmlEscaped());
    if (s.sensorOutliers.empty())
        h += tr2(language, QStringLiteral("<li>none</li>"), QStringLiteral("<li>无</li>"));
    return h + QStringLiteral("</ul>");
}

void PackOverviewPage::exportTo(bool png)
{
    QPushButton* button = png ? m_png : m_csv;
    const QString path = QFileDialog::getSaveFileName(this, button->text(), png ? QStringLiteral("pack.png") : QStringLiteral("pack.csv"),
                                                      png ? QStringLiteral("PNG (*.png)") : QStringLiteral("CSV (*.csv)"));
    // A cancelled dialog gives an empty path, which is no error.
    if (path.isEmpty())
        return;
    // Success is silent. A failure goes both to raiseError() and to a message box, with the same
    // text.
    if (const QString error = png ? exportPng(path) : exportCsv(path); !error.isEmpty()) {
        m_window.context().raiseError(error);
        m_window.context().showMessage(this, m_window.context().tr2(QStringLiteral("Error"), QStringLiteral("错误")), error,
                                       AppContext::MessageKind::Warning);
    }
}

} // namespace bms

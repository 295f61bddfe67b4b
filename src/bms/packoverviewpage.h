// The pack overview page: every cell of every BIC at once. A grid of BIC rows by cell columns
// coloured by each cell's deviation from the pack's median, a second grid of the temperature
// sensors beside it, the pack figures, the cell and the sensor outliers listed (each with its
// threshold), CSV and PNG export. The sweep reads the BICs
// while "读取整组单体" is checked and the page is shown, or once when asked (a report).
#pragma once

#include "packoverviewsweep.h"
#include "uilanguage.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTextDocument;

namespace bms {

class BmsDebugWindow;

class PackOverviewPage : public QWidget {
    Q_OBJECT
public:
    explicit PackOverviewPage(BmsDebugWindow& window, QWidget* parent = nullptr);

    PackSweep& sweep() { return *m_sweep; }
    void languageApplied(UiLanguage language);
    // Redraws the figures, the list and both grids from the model.
    void refresh();
    // The CSV and PNG exports, to `path`; an error text, or empty.
    QString exportCsv(const QString& path) const;
    QString exportPng(const QString& path) const;

    // For the commissioning report: every BIC's cells (with what the cell detail group showed
    // for a BIC the sweep has not read), the pack figures, and a section with the heatmap and
    // the outliers (the picture as a resource of `document`, or inline when it is null).
    QJsonArray reportCells(const QJsonArray& groupCells) const;
    // The pack figures, with "bic_count_known" and, while the count is not, a "note" that the
    // cells were not read.
    QJsonObject reportPack() const;
    QString reportHtml(QTextDocument* document) const;

signals:
    // A cell or sensor of `bic` was clicked.
    void bicClicked(int bic);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSweeping();
    void exportTo(bool png);

    BmsDebugWindow& m_window;
    PackSweep* m_sweep;
    QCheckBox* m_reading;
    QSpinBox* m_threshold;
    QSpinBox* m_sensorThreshold;
    QPushButton* m_csv;
    QPushButton* m_png;
    QLabel* m_figures;
    QLabel* m_status;
    QListWidget* m_outliers;
    QListWidget* m_sensorOutliers;
    QWidget* m_cellGrid;
    QWidget* m_sensorGrid;
};

} // namespace bms

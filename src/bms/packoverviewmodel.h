// The pack overview's data: the last complete cell detail set of every installed BIC with the
// time it was read, and what follows from them (median, mean, standard deviation, spread, the
// highest and lowest cell, the outliers, each BIC's own figures). Pure data and arithmetic; the
// picture it paints and the JSON it yields serve the page, its exports and the report alike.
//
// Outlier rule: a cell is an outlier when its voltage lies more than `thresholdMilliVolts`
// (default 30 mV, the page's spin box) above or below the median of every cell read. A plain
// distance from the median in millivolts is what a technician compares against a balancing
// window; the median is not pulled by the weak cell itself, so one bad cell in 256 stands out
// by its full deviation.
//
// Sensor outliers follow the same rule with a threshold of their own (default 5 °C) from the
// median of every sensor read.
//
// A BIC whose set is missing from three sweeps in a row is stale: it stays in the picture,
// greyed with its age, and no longer counts in the pack figures.
#pragma once

#include "bmswindowstate.h"
#include "messageline.h"
#include "uilanguage.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QImage>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

namespace bms {

// Stores one cell detail frame ("09A11" + frame digit + BIC) in `set`; the frame number (1..7),
// or 0 when the identifier carries none. Frame 1 also gives the board temperature.
int storeCellFrame(CellFrameSet& set, const CanMessage& msg, int* boardTemperature = nullptr);

// The heatmap's geometry, in pixels.
struct PackGridLayout {
    int cellSize = 22;
    int rowHeader = 52;
    int columnHeader = 18;
    int figuresWidth = 150;
    int legendHeight = 34;
};
inline constexpr PackGridLayout kPackGridLayout{};

class PackOverviewModel {
public:
    static constexpr int kStaleSweeps = 3;
    static constexpr int kDefaultThresholdMv = 30;
    static constexpr int kDefaultSensorThresholdC = 5;

    struct CellRef {
        int bic = 0;
        int cell = 0;   // or sensor
        int value = 0;  // mV or °C
        double deviation = 0;
        bool operator==(const CellRef&) const = default;
    };
    struct BicFigures {
        int min = 0, max = 0, spread = 0;
        bool any = false;
    };
    struct Stats {
        int cellsRead = 0;
        int cellsInstalled = 0;   // cells of the BICs whose count is known
        int bicsRead = 0;         // BICs with a fresh set
        int bicsInstalled = 0;
        double median = 0, mean = 0, stddev = 0;
        int spread = 0;
        std::optional<CellRef> min, max;
        std::vector<CellRef> outliers;   // in BIC, cell order
        double sensorMedian = 0;
        int sensorsRead = 0;
        std::vector<CellRef> sensorOutliers;   // in BIC, sensor order; cell is the sensor
    };
    struct Bic {
        CellFrameSet cells;          // the last complete set
        int boardTemperature = 0;
        qint64 readAtMs = -1;        // -1: never read
        int missedSweeps = 0;        // sweeps in a row without a complete set
        bool read() const { return readAtMs >= 0; }
        bool stale() const { return read() && missedSweeps >= kStaleSweeps; }
    };

    void setInstalled(int bics);
    int installed() const { return int(m_bics.size()); }
    const Bic& bic(int number) const { return m_bics[size_t(number - 1)]; }   // 1-based
    // A complete set of `bic` read at `nowMs`.
    void store(int bic, const CellFrameSet& set, int boardTemperature, qint64 nowMs);
    // `bic` gave no complete set in this sweep.
    void missed(int bic);

    void setThreshold(int milliVolts) { m_threshold = milliVolts; }
    int threshold() const { return m_threshold; }
    void setSensorThreshold(int degrees) { m_sensorThreshold = degrees; }
    int sensorThreshold() const { return m_sensorThreshold; }

    Stats stats() const;
    BicFigures figures(int bic) const;
    // The widest BIC read: the columns of the cell and sensor grids.
    int cellColumns() const;
    int sensorColumns() const;
    // Seconds since `bic` was read, at `nowMs`; negative when never read.
    double ageSeconds(int bic, qint64 nowMs) const;

    // One entry per installed BIC: "bic", "voltages_mV", "temperatures_C", "balancing", "age_s",
    // "stale" (masked or absent cells null), and the shown cells' lists "cells", "voltages",
    // "voltageStats", "sensors", "temperatures", "temperatureStats".
    QJsonArray cellsJson(qint64 nowMs) const;
    // The pack's figures, the cell outliers and the sensor outliers with their thresholds.
    QJsonObject packJson() const;
    // `sweep` (cellsJson) completed with what the cell detail group showed (`archive`: entries of
    // "bic", "cells", "voltages", "sensors", "temperatures" and their stats): a BIC the sweep has
    // not read takes the group's values, a BIC beyond the sweep's is added.
    static QJsonArray withArchive(QJsonArray sweep, const QJsonArray& archive);
    // "BIC 7 cell 12: 3.291 V, -48 mV"
    static QString outlierText(const CellRef& ref, UiLanguage language);
    // "BIC 5 sensor 2: 40 °C, +15 °C"
    static QString sensorOutlierText(const CellRef& ref, UiLanguage language);
    // CSV of every cell and sensor: kind, BIC, number, value, deviation, balancing, age.
    QString csv(qint64 nowMs) const;

    // The heatmap: cells (and below them the sensors) by BIC row, coloured by their deviation
    // from the median, the per-BIC figures on the right and the legend below.
    enum class Grid { Cells, Sensors };
    QSize gridSize(Grid grid) const;
    void paint(QPainter& p, Grid grid, qint64 nowMs, UiLanguage language) const;
    QImage image(qint64 nowMs, UiLanguage language) const;   // both grids, one under the other
    // Which BIC and cell (or sensor) lies at `pos` of the painted grid; bic 0 when none.
    CellRef at(Grid grid, QPoint pos) const;
    // The colour of a deviation on the diverging scale (blue low, white at the median, red high),
    // saturating at `range`.
    static QColor deviationColor(double deviation, double range);
    // The scale's half range: twice the threshold for cells, 10 °C for sensors.
    double colorRange(Grid grid) const;

private:
    std::vector<Bic> m_bics;
    int m_threshold = kDefaultThresholdMv;
    int m_sensorThreshold = kDefaultSensorThresholdC;
};

} // namespace bms

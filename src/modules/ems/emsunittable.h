// The table of storage units on the EMS window's run-information page: one column per unit
// (0..15) with what its UnitReport frames say, and a global column with the EMS's summary of the
// whole installation. Frames are collected with received marks; a unit is decoded once its
// frames 1..6 are all in. The last complete set of each unit is decoded on the one-second
// refresh and its texts reach the labels then, so a flood of frames costs no more than one
// decode and one write per cell a second;
// the 200 ms blink touches only the header cells.
#pragma once

#include "partset.h"

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QLabel;

namespace bms {

class EmsUnitTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUnits = 16;
    static constexpr int kRows = 16;          // row 1 holds the unit numbers, as the form counts them
    static constexpr int kFreshSeconds = 16;  // a unit (or the summary) older than this is "超时"
    static constexpr int kStartAge = 1000;

    explicit EmsUnitTable(QWidget* parent = nullptr);

    // A frame whose identifier passed the UnitReport test (value AND 0xFFFF0 is 0x10000).
    void acceptUnitFrame(const QString& canId, const QString& word1, const QString& word2);
    // A status message whose first word starts with "01".
    void acceptSummaryPart(const QString& word1, const QString& word2);
    // Every second: ages, colours and the decoded texts into the labels.
    void refreshTable();
    // Every 200 ms: the header cells of what was decoded since the last blink.
    void blinkTable();

    // Told with the installation's totals each time a summary is decoded: SOC %, power,
    // charge capacity, discharge capacity, charge acceptance, discharge acceptance.
    void setSummaryListener(std::function<void(const std::array<double, 6>&)> listener) { m_summaryListener = std::move(listener); }

    // The notice for units numbered above 15 (it sits under the table on the page).
    QLabel* notice() const { return m_notice; }
    int unitAge(int unit) const { return m_unitAge[size_t(unit)]; }
    int globalAge() const { return m_globalAge; }

    // The value rule of the table: above 1 (in magnitude for current and power) with SI prefix,
    // otherwise one decimal.
    static QString valueText(float x, bool magnitude);

private:
    void setCell(int row, int unit, const QString& text);
    void setGlobal(int row, const QString& text);
    void decodeUnit(int unit, const std::array<QString, 6>& frames);

    using Frames = PartSet<QString, 6>;   // frames 1..6, 16 hex digits each
    std::array<std::array<QLabel*, kUnits>, kRows> m_cells{};
    std::array<QLabel*, kRows> m_global{};
    // Texts decoded but not yet written, and whether any are waiting.
    std::array<std::array<QString, kUnits>, kRows> m_pending{};
    std::array<QString, kRows> m_pendingGlobal{};
    bool m_dirty = false;
    std::array<Frames, kUnits> m_frames{};
    // The last complete set of frames of each unit, decoded on the next refresh.
    std::array<std::optional<std::array<QString, 6>>, kUnits> m_completed{};
    std::array<int, kUnits> m_unitAge{};
    std::array<bool, kUnits> m_unitUpdated{};
    std::array<int, kUnits> m_shownStale{};   // -1 unknown, 0 fresh, 1 stale (colours applied)
    PartSet<QString, 4> m_summary;
    int m_globalAge = kStartAge;
    bool m_globalUpdated = false;
    int m_bigUnitAge = kStartAge;
    QLabel* m_notice = nullptr;
    std::function<void(const std::array<double, 6>&)> m_summaryListener;
};

} // namespace bms

// The cell detail group of the run monitoring page: the installed BIC count, the selection of
// one BIC ("<", ">"), the "读取单体信息" check box, the voltages, balance flags and sensor
// temperatures of the selected BIC's seven detail frames, and a bar chart of its cell voltages.
#pragma once

#include "bmswindowstate.h"
#include "messageline.h"
#include "uilanguage.h"

#include <QGroupBox>
#include <array>

class QCheckBox;
class QLabel;
class QPushButton;

namespace bms {

class BmsDebugWindow;
class CellVoltageChart;
class Lamp;
class ValueLabel;

class CellDetailGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit CellDetailGroup(BmsDebugWindow& window, QWidget* parent = nullptr);

    bool readingChecked() const;
    CellVoltageChart* chart() const { return m_chart; }

    // Selection "*", current BIC "*", buffers cleared, every cell label "*".
    void resetCellDetail();
    // Third step of the window's reset: selection 1, "<" ">" and the check box disabled, box unchecked.
    void disableReading();
    void resetCountLabel();
    // The number labels and the balance detail lamp of the 100 ms status refresh.
    void refreshNumberLabels();
    void languageApplied(UiLanguage language);
    // Selects `bic` (within the installed count) and starts reading when the box allows it.
    void selectBic(int bic);

    // The count reply in register form (word 2 byte 1) or the legacy form (word 1 byte 1).
    enum class BicCountForm { Register, Legacy };
    void onBicCount(const CanMessage& msg, BicCountForm form);
    void onCellFrame(const CanMessage& msg);

private:
    void onReadingClicked(bool checked);
    void stepBic(int delta);
    void showMasked();
    void redrawVoltages();
    void redrawTemperatures();
    void showSelection();

    BmsDebugWindow& m_window;
    BmsWindowState& m_state;
    CellFrameSet& m_cells;

    ValueLabel* m_count;
    ValueLabel* m_currentBic;
    ValueLabel* m_boardTemp;
    ValueLabel* m_selection;
    QPushButton* m_prev;
    QPushButton* m_next;
    QCheckBox* m_reading;
    QPushButton* m_showMasked;
    Lamp* m_balanceLamp;
    std::array<QLabel*, CellFrameSet::kCells> m_cellNumbers{};
    std::array<QLabel*, CellFrameSet::kCells> m_voltages{};
    std::array<QLabel*, CellFrameSet::kCells> m_balance{};
    std::array<QLabel*, CellFrameSet::kSensors> m_sensorNumbers{};
    std::array<QLabel*, CellFrameSet::kSensors> m_temperatures{};
    CellVoltageChart* m_chart;
};

} // namespace bms

// Page "附加信息": group "1#" with the BMC firmware version and the positions of the extremes,
// group "2#" with the remaining energy and the capacities the BMS reports.
#pragma once

#include "messageline.h"

#include <QWidget>

namespace bms {

class BmsDebugWindow;
class ValueLabel;

class AppendInfoPage : public QWidget {
    Q_OBJECT
public:
    explicit AppendInfoPage(BmsDebugWindow& window, QWidget* parent = nullptr);

    void resetRemainingEnergy();

    void readFirmwareVersion();
    void readExtremePositions();
    void readExtremeBoards();
    void readRemainingEnergy();

private:
    BmsDebugWindow& m_window;
    ValueLabel* m_version;
    ValueLabel* m_maxCellPos;
    ValueLabel* m_minCellPos;
    ValueLabel* m_maxTempPos;
    ValueLabel* m_minTempPos;
    ValueLabel* m_maxTempBoard;
    ValueLabel* m_minTempBoard;
    ValueLabel* m_remaining;
    ValueLabel* m_chargeCap;
    ValueLabel* m_dischargeCap;
};

} // namespace bms

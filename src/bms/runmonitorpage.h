// Page "运行监视": the live values that the BMS broadcasts, the fault and warning grid, the run
// lamp, the main contactor lamp, the heating/cooling module group and the cell detail group.
#pragma once

#include "bmswindowstate.h"
#include "messageline.h"
#include "uilanguage.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <array>

class QLabel;
class QProgressBar;

namespace bms {

class BmsDebugWindow;
class CellDetailGroup;
class Lamp;
class ValueLabel;

class RunMonitorPage : public QWidget {
    Q_OBJECT
public:
    explicit RunMonitorPage(BmsDebugWindow& window, QWidget* parent = nullptr);

    CellDetailGroup* cellDetail() const { return m_cells; }

    // First step of the window's reset: every live value back to "*", the SOC bar to 0.
    void resetValues();
    // The run lamp and the "ACT" label of the 100 ms status refresh.
    void refreshLamps();
    // The fault, warning and heating/cooling lamps of the 500 ms blink.
    void blinkLamps();
    // "Last live set N s ago": follows the run lamp's flashes.
    void refreshLiveAge();
    void languageApplied(UiLanguage language);

private:
    static constexpr qint64 kSocBarIntervalMs = 100;
    void showSocBar(int value);
    void applySocBar();
    void onChargeLimits(const CanMessage& msg);
    void onDischargeLimits(const CanMessage& msg);
    void onCurrentVoltage(const CanMessage& msg);
    void onPackState(const CanMessage& msg);
    void onStatusFrame(const CanMessage& msg);
    void onHcmStatus(const CanMessage& msg);
    void showContactor(bool closed);
    QString liveAgeText() const;

    BmsDebugWindow& m_window;
    BmsWindowState& m_state;

    ValueLabel* m_soc;
    QProgressBar* m_socBar;
    QTimer m_socBarPending;
    QElapsedTimer m_socBarShown;
    int m_socBarWanted = 0;
    ValueLabel* m_current;
    ValueLabel* m_totalVoltage;
    ValueLabel* m_power;
    ValueLabel* m_maxCellVoltage;
    ValueLabel* m_minCellVoltage;
    ValueLabel* m_maxCellTemp;
    ValueLabel* m_minCellTemp;
    ValueLabel* m_chargeAccept;
    ValueLabel* m_maxChargeVoltage;
    ValueLabel* m_dischargeOutput;
    ValueLabel* m_minDischargeVoltage;
    ValueLabel* m_bmcTemp;
    ValueLabel* m_maxBicTemp;
    ValueLabel* m_minBicTemp;
    ValueLabel* m_supply;
    QLabel* m_estimate;
    Lamp* m_runLamp;
    QLabel* m_liveAge;
    ValueLabel* m_contactorLamp;
    std::array<Lamp*, BmsWindowState::kLamps> m_faultLamps{};
    std::array<Lamp*, BmsWindowState::kLamps> m_warningLamps{};
    QLabel* m_hcmAct;
    QLabel* m_hcmHeating;
    QLabel* m_hcmCooling;
    QLabel* m_hcmError;
    CellDetailGroup* m_cells;

    QElapsedTimer m_sinceLiveSet;   // invalid until the first complete set
    UiLanguage m_language = UiLanguage::Chinese;
    qint64 m_shownAge = -2;         // seconds last written into m_liveAge (-1: never)
};

} // namespace bms

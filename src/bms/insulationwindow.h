// The insulation (leakage) monitoring module: its periodic reports with two blinking alarm lamps
// and an activity indicator, its firmware version, and the three settings of the residual-current
// type. Opened from the BMS window's signal page ("P6 Info") and closed with it. Its texts are
// the same in both interface languages.
#pragma once

#include "modulewindow.h"

#include <QTimer>

class QLabel;

namespace bms {

class Lamp;
class ParameterTable;
class ValueLabel;

class InsulationMonitorWindow : public ModuleWindow {
    Q_OBJECT
public:
    // What the router offers it: identifiers beginning 09A0FB or 09A1FB.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Prefix, {"09A0FB", "09A1FB"}}, 160};
    static constexpr int kTickMs = 250;

    explicit InsulationMonitorWindow(AppContext& context);

    void decode(const CanMessage& msg) override;
    // The 250 ms tick: activity indicator, then (every second tick) the alarm lamps.
    void tick();
    void startRead();
    void readFirmware();
    QTimer& timer() { return m_timer; }
    ParameterTable& residualRows() const { return *m_residual; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::optional<CanMessage> request(int row, bool write, double value, const QString& text) const;
    void onReport(const CanMessage& msg);
    void onRegisterAnswer(const CanMessage& msg);

    ParameterTable* m_residual;
    ParameterTable* m_resistance;
    Lamp* m_serious;
    Lamp* m_general;
    QLabel* m_activity;
    ValueLabel* m_firmware;
    ValueLabel* m_sensorType;
    ValueLabel* m_measured;
    QTimer m_timer;
    bool m_activityFlag = false;
    bool m_seriousFlag = false;
    bool m_generalFlag = false;
    bool m_blinkPhase = false;
};

} // namespace bms

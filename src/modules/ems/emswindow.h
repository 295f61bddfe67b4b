// The EMS window: the EMS's clock and alarm flags, the control targets it gives the PCS and the
// AC-MPPT modules, the power of up to three meters, and its settings. Every register request
// goes to 09A21000 and is answered on 09A21010; the status message comes on 09A21011.
#pragma once

#include "modulewindow.h"

#include <QTimer>
#include <array>

class QGroupBox;
class QTabWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace bms {

class ClockGroup;
class EmsPeriodPage;
class EmsUnitTable;
class ModuleLamps;
class ParameterTable;
struct RowSpec;
class ValueLabel;
class WindowCatalog;

class EmsWindow : public ModuleWindow {
    Q_OBJECT
public:
    // What the router offers it: every message.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Every, {}}, 20};
    static constexpr int kDataTickMs = 1000;
    static constexpr int kLampTickMs = 200;
    static constexpr int kAlarmTickMs = 500;
    static constexpr int kRunHoldMs = 3000;
    static constexpr int kClockValidSeconds = 180;

    explicit EmsWindow(AppContext& context);

    void decode(const CanMessage& msg) override;
    void dataTick();
    void lampTick();
    void alarmTick();
    void runHoldTick();

    void readClock();
    void runShot();
    void runHold();
    void stop();
    // Fills the clock boxes from one snapshot of the computer's clock, then saves date and time.
    void syncComputerTime(const QDateTime& now);
    void resetClockFault();

    void enterFactoryMode();

    void stopTimers();
    void stopSequences();
    bool runHoldActive() const { return m_runHold.isActive(); }
    EmsUnitTable& units() { return *m_units; }
    EmsPeriodPage& periods() { return *m_periods; }

protected:
    std::span<const Caption> captionTable() const override;
    void languageApplied(UiLanguage language) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildRunInfo();
    QWidget* buildGlobalSettings();
    QWidget* buildOnGrid();
    QWidget* buildPvControl();
    QWidget* buildOther();
    ParameterTable* addTable(std::span<const RowSpec> rows, QGroupBox* group);
    void send(const QString& word1, const QString& word2);
    void onStatus(const CanMessage& msg);
    void onTarget(ValueLabel* label, const CanMessage& msg, int kind);
    void onClockRegister(const CanMessage& msg);
    void setRunHoldControls(bool enabled);

    std::vector<ParameterTable*> m_tables;
    EmsUnitTable* m_units;
    class TrendPage* m_trends;
    QTabWidget* m_tabs;
    EmsPeriodPage* m_periods;
    QGroupBox* m_factoryGroup;
    ValueLabel* m_time;
    ValueLabel* m_clockAgeLabel;
    ModuleLamps* m_lamps;
    std::array<ValueLabel*, 3> m_meters{};
    ValueLabel* m_globalTarget;
    ValueLabel* m_localTarget;
    ValueLabel* m_mpptTarget;
    QLineEdit* m_countdown;
    QPushButton* m_runShot;
    QPushButton* m_runHoldButton;
    ClockGroup* m_clock;
    ValueLabel* m_clockFaultReset;
    QTimer m_dataTimer;
    QTimer m_lampTimer;
    QTimer m_alarmTimer;
    QTimer m_runHold;
    int m_clockAge = 1000;
};

void registerEmsWindows(WindowCatalog& catalog);

} // namespace bms

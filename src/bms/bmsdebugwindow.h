// The BMS debugging window: five pages in one tab control, the shared window state, the reply
// decoder and the four timers (communication control 300/1000/3000 ms, status refresh 100 ms,
// warning blink 500 ms, seconds 1000 ms). Its pages add their handlers to the decoder's rows.
#pragma once

#include "bmsreplydecoder.h"
#include "bmswindowstate.h"
#include "modulewindow.h"
#include "packoverviewsweep.h"

#include <QTimer>

class QCheckBox;
class QPushButton;
class QTabWidget;
class QLabel;

namespace bms {

class RunMonitorPage;
class CellDetailGroup;
class AppendInfoPage;
class HvdcControlGroup;
class DataRecordPage;
class AllowSetPage;
class ParameterRowsPage;
class PowerMeterPage;
class PackSetPage;
class BicPage;
class GbtChargingPage;
class PackOverviewPage;
class CoolingHeatingWindow;
class InsulationMonitorWindow;
class BicCalibrationWindow;
class FactoryCalibrationWindow;
class ValueLabel;

// Labels of later pages that mirror frame "09A10003"; null until their page exists.
struct LiveMirrors {
    ValueLabel* calibrationVoltage = nullptr;   // 5 decimals + "V"
    ValueLabel* calibrationCurrent = nullptr;   // 5 decimals + "A"; its colour leads the toggle
    ValueLabel* gbtVoltage = nullptr;           // copies of the run monitoring texts
    ValueLabel* gbtCurrent = nullptr;
    ValueLabel* gbtPower = nullptr;
};

class BmsDebugWindow : public ModuleWindow {
    Q_OBJECT
public:
    // What the router offers it: every message (its decoder passes some on to its children).
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Every, {}}, 40};
    static constexpr int kPollFirstMs = 300;
    static constexpr int kPollActiveMs = 1000;
    static constexpr int kPollIdleMs = 3000;
    static constexpr int kStatusRefreshMs = 100;
    static constexpr int kBlinkMs = 500;
    static constexpr int kSecondsMs = 1000;
    static constexpr int kMonitorPage = 0;

    explicit BmsDebugWindow(AppContext& context, QWidget* parent = nullptr);
    ~BmsDebugWindow() override;

    void decode(const CanMessage& msg) override { m_decoder.decode(msg); }

    BmsWindowState& state() { return m_state; }
    BmsReplyDecoder& decoder() { return m_decoder; }
    // Writes a parameter set (see ParameterSetReader); the error text, or empty.
    QString writeParameterSet(const QJsonObject& set, const QString& path);
    // Shows a parameter set (a file, or a preset ":/presets/NAME.json") next to the device's values.
    class ParameterSetDialog* openParameterSet(const QString& path);
    LiveMirrors& mirrors() { return m_mirrors; }
    // The count label of the BIC settings page; null until that page exists.
    void setBicSettingsCountLabel(QLabel* label) { m_bicSettingsCountLabel = label; }
    QLabel* bicSettingsCountLabel() const { return m_bicSettingsCountLabel; }

    // The timers' handlers, callable directly.
    void bmsPollTick();
    void bmsStatusRefreshTick();
    void bmsBlinkTick();
    void secondsTick();
    void resetMonitorDisplay();

    int pollPeriodMs() const { return m_pollTimer.interval(); }
    // Stops the four timers (tests drive the tick handlers themselves); periods are kept.
    void stopTimers();
    bool monitorPageShown() const;
    QTabWidget* tabs() const { return m_tabs; }
    // Opens the cooling and heating module window, or brings the open one forward.
    CoolingHeatingWindow* openCoolingWindow();
    // The insulation monitoring window ("P6 Info" on page "信号").
    InsulationMonitorWindow* openInsulationWindow();
    // BIC calibration ("BIC校准" in factory mode).
    BicCalibrationWindow* openBicCalibrationWindow();
    // Factory parameter calibration ("出厂标定" in factory mode).
    FactoryCalibrationWindow* openFactoryCalibrationWindow();
    AllowSetPage* allowSetPage() const { return m_allowSet; }
    ParameterRowsPage* cellVoltagePage() const { return m_cellVoltagePage; }
    ParameterRowsPage* temperaturePage() const { return m_temperaturePage; }
    PowerMeterPage* powerMeterPage() const { return m_powerMeter; }
    BicPage* bicPage() const { return m_bicPage; }
    GbtChargingPage* gbtPage() const { return m_gbt; }
    PackOverviewPage* packOverview() const { return m_packOverview; }
    CellDetailGroup* cellDetail() const { return m_cells; }
    // One sweep of every installed BIC's cells into the pack overview, for a report or a
    // procedure: it starts at once or not at all (the link is down, the BIC count not read), ends
    // within the installed BICs times the per-BIC time-out, and `done` gets how it ended, queued
    // on `receiver`. Nothing else reads every BIC unless the pack overview is shown and ticked.
    void requestSweep(QObject* receiver, std::function<void(PackSweep::Outcome)> done);
    // The BMC's firmware version as the BMS gave it; empty while it has given none (not read,
    // Wait, Error). What a parameter set is checked against and saved with.
    QString firmwareGiven() const;

    // Sends a request through the link (refused with the error notice while it is down or the
    // line cannot leave); whether it left.
    bool sendRequest(const QString& canId, const QString& word1, const QString& word2)
    {
        return sendCan(canId, word1, word2);
    }
    UiLanguage language() { return context().language(); }
    QString confirmationCode() { return context().settings().confirmationCode; }

    // The request that asks for the installed BIC count, in the form legacyProtocol selects.
    static CanMessage bicCountRequest(bool legacyProtocol);
    static CanMessage cellDetailRequest(int bic);

protected:
    std::span<const Caption> captionTable() const override;
    void languageApplied(UiLanguage language) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPages();
    QWidget* buildParameterPage();
    void closeChildWindows();

    BmsWindowState m_state;
    class TrendPage* m_trends = nullptr;
    QPushButton* m_saveSetButton = nullptr;
    QPushButton* m_loadSetButton = nullptr;
    BmsReplyDecoder m_decoder;
    LiveMirrors m_mirrors;
    QLabel* m_bicSettingsCountLabel = nullptr;

    QTabWidget* m_tabs = nullptr;
    RunMonitorPage* m_monitor = nullptr;
    CellDetailGroup* m_cells = nullptr;
    AppendInfoPage* m_appendInfo = nullptr;
    HvdcControlGroup* m_hvdc = nullptr;
    DataRecordPage* m_records = nullptr;
    QLabel* m_settingsHint = nullptr;
    AllowSetPage* m_allowSet = nullptr;
    ParameterRowsPage* m_cellVoltagePage = nullptr;
    ParameterRowsPage* m_temperaturePage = nullptr;
    PowerMeterPage* m_powerMeter = nullptr;
    PackSetPage* m_packSet = nullptr;
    BicPage* m_bicPage = nullptr;
    GbtChargingPage* m_gbt = nullptr;
    PackOverviewPage* m_packOverview = nullptr;
    ParameterRowsPage* m_characteristic = nullptr;
    ParameterRowsPage* m_signal = nullptr;
    QCheckBox* m_legacyBox = nullptr;
    QPushButton* m_factoryButton = nullptr;
    QPushButton* m_bicCalibrationButton = nullptr;

    QTimer m_pollTimer;
    QTimer m_statusTimer;
    QTimer m_blinkTimer;
    QTimer m_secondsTimer;
};

} // namespace bms

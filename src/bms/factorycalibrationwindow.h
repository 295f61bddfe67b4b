// Factory parameter calibration: the BMS's identity (BMC number, coordinate code), its starting
// counters, and the standard parameter sets that it loads into the BMS window's fields and then
// saves by pressing that window's own Save buttons, one after another. Factory mode only; no
// English captions. Every sequence runs on timers, one at a time; a second click while one runs
// shows "Busy" on the clicked row. The presets and pre-calibrations work the BMS window's
// controls and so cannot outlive it: closing either window while one runs asks whether to stop
// after the step it is at, and the window that stays says how far it got. One-key calibration
// stops with this window.
#pragma once

#include "modulewindow.h"
#include "stepsequence.h"

#include <QPointer>
#include <optional>
#include <span>
#include <utility>

class QLabel;
class QLineEdit;

namespace bms {

class BmsDebugWindow;
class ValueLabel;

class FactoryCalibrationWindow : public ModuleWindow {
    Q_OBJECT
public:
    // What the router offers it: passed on by the BMS window: register replies of group 7 and identifiers beginning 09A130.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::RegisterGroup7OrPrefix, {"09A1000F", "09A130"}}, 10, WindowKind::Bms};
    static constexpr int kMinDelayMs = 200;
    static constexpr int kMaxDelayMs = 3000;

    FactoryCalibrationWindow(AppContext& context, BmsDebugWindow* bms);

    void decode(const CanMessage& msg) override;

    // The buttons.
    void enterFactoryMode();
    void writeBmcNumber();
    void readBmcNumber();
    void writeWorkingTime();
    void writeEnergy(bool charge);
    void writeCoordinateCode();
    void oneKeyCalibration();
    void presetBmc();
    void preCalibrateBmc();
    void presetCcm();
    void preCalibrateCcm();

    // The delay box clamped to 200..3000 ms (the box shows the clamped value).
    int operationDelay();
    StepSequence& sequence() { return m_sequence; }
    // Steps done and steps in all of the sequence that works the BMS window (0, 0: none runs).
    std::pair<int, int> bmsStepProgress() const;

    // The BMS window is about to close (asked from its close event): true when it may, after
    // asking `asker`'s user to stop a sequence that works it.
    bool mayCloseBmsWindow(QWidget* asker);
    // The BMS window goes. True when this window stays open to say how far a sequence got that
    // had to stop; false when it may close with the BMS window.
    bool bmsWindowGone();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The sequence under way: which button's, whose status label, and its steps.
    struct Run {
        QString name;
        QLabel* status = nullptr;
        int done = 0;
        int total = 0;
        bool worksBmsWindow = false;
    };
    // Asks to stop a sequence that works the BMS window; true when none runs or it was stopped.
    bool askToStop(QWidget* asker);
    QString stoppedText() const;
    // Shows "Busy" on `status` when a sequence runs; true then.
    bool busy(QLabel* status);
    // Starts `steps` as the run of `name` (`total` steps to count), unless another runs.
    void startRun(const QString& name, QLabel* status, bool worksBmsWindow, int total,
                  std::vector<StepSequence::Step> steps);
    void stepDone();
    BmsDebugWindow* bms();
    struct Field {
        int tab;              // settings tab of the BMS window
        const char* control;  // object name
        const char* value;    // edit text, or "#n" for combo item n
    };
    void runPreset(const QString& name, std::span<const Field> fields, int okAfterTab, QLabel* status, bool ccm);
    void runPresses(std::span<const std::pair<int, const char*>> buttons, bool ccm);
    // Switches the BMS window to the parameter tab and settings tab `tab` (8: GB/T, DC basic).
    bool showSettingsTab(int tab);
    void failStep(QLabel* status, const QString& what);

    QPointer<BmsDebugWindow> m_bms;
    StepSequence m_sequence{this, StepSequence::Overlap::Refuse};
    QLineEdit* m_delay;
    QLineEdit* m_number[3];
    ValueLabel* m_numberAnswer;
    QLineEdit* m_workingTime;
    ValueLabel* m_workingTimeAnswer;
    QLineEdit* m_energyWhole[2];
    QLineEdit* m_energyFraction[2];
    ValueLabel* m_energyAnswer[2];
    QLineEdit* m_code[2];
    ValueLabel* m_codeAnswer;
    QLabel* m_bmcPreset;
    QLabel* m_ccmPreset;
    QLabel* m_oneKeyStatus;
    QLabel* m_bmcPressStatus;
    QLabel* m_ccmPressStatus;
    bool m_presetFailed = false;
    Run m_run;
    std::optional<Run> m_stopped;   // a run stopped on a close, until the staying window says so
};

} // namespace bms

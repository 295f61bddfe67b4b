// Factory parameter calibration: the BMS's identity (BMC number, coordinate code), its starting
// counters, and the standard parameter sets that it loads into the BMS window's fields and then
// saves by pressing that window's own Save buttons, one after another. Factory mode only; no
// English captions. Every sequence runs on timers, one at a time, and stops with nothing more
// sent when this window or the BMS window closes.
#pragma once

#include "modulewindow.h"
#include "stepsequence.h"

#include <QPointer>
#include <span>

class QLabel;
class QLineEdit;

namespace bms {

class BmsDebugWindow;
class ValueLabel;

class FactoryCalibrationWindow : public ModuleWindow {
    Q_OBJECT
public:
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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Field {
        int tab;              // settings tab of the BMS window
        const char* control;  // object name
        const char* value;    // edit text, or "#n" for combo item n
    };
    void runPreset(std::span<const Field> fields, int okAfterTab, QLabel* status, bool ccm);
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
    bool m_presetFailed = false;
};

} // namespace bms

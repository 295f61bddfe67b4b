// Page "功率表" of the parameter tab: calibration of the pack current (sensor rating and BMC
// model, step adjustment, range read-back, sensor zero) and of the total voltage (divider
// resistors, step adjustment, range read-back), with the live values beside them.
#pragma once

#include "messageline.h"
#include "uilanguage.h"

#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace bms {

class BmsDebugWindow;
class CurrentCalibrationGroup;
class ValueLabel;

class PowerMeterPage : public QWidget {
    Q_OBJECT
public:
    explicit PowerMeterPage(BmsDebugWindow& window);

    // The float word of a coefficient: the single formatted with floatToText, then encoded
    // with floatToHex8. Nothing when the value is not finite in single precision.
    static std::optional<QString> floatWord(double value);
    // k = (Rx + Ra + Rb) / Rb * 5 / 65535 from the three texts; nothing when one is invalid.
    static std::optional<float> voltageCoefficient(const QString& rx, const QString& ra, const QString& rb);
    // c = p * millivolts / 32767; nothing when the text is invalid or the model has no value.
    static std::optional<float> currentCoefficient(const QString& sensor, int modelIndex);
    // The step of a step-combo item (0.0001 .. 0.1); nothing for no item.
    static std::optional<float> step(int item);
    // The manual zero: a decimal text from 20000 to 40000; its whole-number part.
    static std::optional<int> manualZero(const QString& text);

    void calibrateVoltage();
    void stepVoltage(bool up);
    void readVoltageRange();
    void languageApplied(UiLanguage) {}

private:
    void send(ValueLabel* display, const QString& id, const QString& word1, const QString& word2);
    void sendFloat(ValueLabel* display, const QString& id, const QString& word1, std::optional<float> value);
    void onAnswer(const CanMessage& msg);

    BmsDebugWindow& m_window;
    CurrentCalibrationGroup* m_current;
    ValueLabel* m_liveCurrent;
    ValueLabel* m_liveVoltage;
    QLineEdit* m_rx;
    QLineEdit* m_ra;
    QLineEdit* m_rb;
    QCheckBox* m_builtIn;
    QComboBox* m_voltageStep;
    ValueLabel* m_voltageRange;
};

} // namespace bms

// Calibration of a current measurement: the sensor's rating and model (method 1), a step up or
// down (method 2), the full-scale range read back, and the sensor zero read, set automatically
// or by hand. The BMC's pack current (page "功率表") and the charging module's own DC-port
// current (page "GB/T充电") are two instances with their own identifiers and names.
#pragma once

#include "messageline.h"

#include <QGroupBox>

class QComboBox;
class QGridLayout;
class QLineEdit;

namespace bms {

class BmsDebugWindow;
class ValueLabel;

struct CurrentCalibrationSpec {
    const char* groupName;     // object name of the group box
    const char* title;         // its form caption
    const char* namePrefix;    // "" on page 功率表, "直流充电口" on page GB/T充电
    const char* modelName;     // the model combo's object name
    const char* modelItems;    // items separated by '|', 50, 40 and 25 mV in that order
    const char* modelTitle;    // the form caption above the model combo
    quint32 calibrateId;       // method 1 ("00FFFFFF") and 2 ("01FFFFFF")
    quint32 rangeReadId;       // answer: word 1 as a single, 3 decimals
    quint32 zeroReadId;        // answer: word 1's high half
    quint32 zeroSetId;         // "00FFFFFF" automatic, "01" + ZZZZ + "FF" by hand
    bool scaleAsNumberText;    // the method 1 scale written with "%.13g" instead of "%.6g"
};

class CurrentCalibrationGroup : public QGroupBox {
    Q_OBJECT
public:
    CurrentCalibrationGroup(BmsDebugWindow& window, const CurrentCalibrationSpec& spec, QWidget* parent);

    // The grid, for a row of the page's own above the calibration rows (row 0 is free).
    QGridLayout* grid() const { return m_grid; }

    void calibrate();
    void step(bool up);
    void readRange();
    void readZero();
    void autoZero();
    void manualZero();
    // An answer of this group's identifiers; false when it is none.
    bool handle(const CanMessage& msg);

private:
    void send(ValueLabel* display, quint32 id, const QString& word1, const QString& word2);
    QString name(const char* base) const;

    BmsDebugWindow& m_window;
    const CurrentCalibrationSpec& m_spec;
    QGridLayout* m_grid;
    QComboBox* m_model;
    QLineEdit* m_sensor;
    QComboBox* m_step;
    ValueLabel* m_range;
    ValueLabel* m_zero;
    QLineEdit* m_zeroEdit;
};

} // namespace bms

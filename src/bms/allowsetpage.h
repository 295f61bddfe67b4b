// Page "允许设定" of the parameter tab: entering and leaving the BMC's setting mode (with the
// BMC's answers in the status label), the parameter-protection row, the hint for the BMC's
// own setting button, the quick-settings buttons and the way into factory calibration.
#pragma once

#include "messageline.h"
#include "uilanguage.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace bms {

class BmsDebugWindow;
class ParameterTable;
class StepSequence;

class AllowSetPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStatusPauseMs = 1000;   // between the command and the status read

    explicit AllowSetPage(BmsDebugWindow& window);

    void enterSettingMode();
    void leaveSettingMode();

    QCheckBox* legacyBox() const { return m_legacyBox; }
    QPushButton* factoryButton() const { return m_factoryButton; }
    ParameterTable& protection() const { return *m_protection; }
    StepSequence& sequence() const { return *m_sequence; }
    void languageApplied(UiLanguage language);

private:
    void onStatus(const CanMessage& msg);
    void onLegacyAnswer(const CanMessage& msg);
    void setStatus(const QString& english, const QString& chinese);

    BmsDebugWindow& m_window;
    QCheckBox* m_legacyBox;
    QPushButton* m_factoryButton;
    QLabel* m_status;
    ParameterTable* m_protection;
    StepSequence* m_sequence;
};

} // namespace bms

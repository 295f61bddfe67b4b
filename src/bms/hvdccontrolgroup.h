// Group "直流高压控制" of page "控制": closes or opens the main contactor by hand, each press
// confirmed with the confirmation code; shows the BMS's acknowledgement.
#pragma once

#include "messageline.h"
#include "uilanguage.h"

#include <QGroupBox>

class QLabel;
class QLineEdit;

namespace bms {

class BmsDebugWindow;
class ValueLabel;

class HvdcControlGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit HvdcControlGroup(BmsDebugWindow& window, QWidget* parent = nullptr);

    // close = "ON" (value 1), otherwise "OFF" (value 2).
    void command(bool close);
    void languageApplied(UiLanguage language);
    static QString confirmHint(const QString& code, UiLanguage language);

private:
    BmsDebugWindow& m_window;
    QLineEdit* m_code;
    QLabel* m_hint;
    ValueLabel* m_response;
};

} // namespace bms

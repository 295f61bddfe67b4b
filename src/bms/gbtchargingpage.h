// Page "GB/T充电": the charging control module (CCM) between the pack and a GB/T off-board
// charger. DC: basic settings with the module's own current calibration, running information,
// what the charger reported, and the important statement; AC: start/stop, temporary power, the
// two calibration factors, the gun information and the socket state. Its captions stay as they
// are in both languages but for the heading.
#pragma once

#include "messageline.h"
#include "uilanguage.h"

#include <QWidget>
#include <array>

class QLabel;

namespace bms {

class BmsDebugWindow;
class CurrentCalibrationGroup;
class ParameterTable;
class StepSequence;
class ValueLabel;

class GbtChargingPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGunReadPauseMs = 200;

    explicit GbtChargingPage(BmsDebugWindow& window);

    void readGunInformation();
    StepSequence& gunSequence() const { return *m_gunSequence; }
    void languageApplied(UiLanguage) {}

private:
    QWidget* buildBasic();
    QWidget* buildRunning();
    QWidget* buildCharger();
    QWidget* buildStatement();
    QWidget* buildAc();
    void onAnswer(const CanMessage& msg);
    void onAcRegister(const CanMessage& msg);
    void send(ValueLabel* display, const char* id, const char* word1, const char* word2 = "FFFFFFFF");

    BmsDebugWindow& m_window;
    std::vector<ParameterTable*> m_tables;
    CurrentCalibrationGroup* m_calibration = nullptr;
    ParameterTable* m_acRows = nullptr;
    ValueLabel* m_liveCurrent = nullptr;     // basic settings, "实时电流"
    ValueLabel* m_portCurrent = nullptr;     // running information
    ValueLabel* m_socketTemperatures = nullptr;
    ValueLabel* m_resetAnswer = nullptr;
    ValueLabel* m_pauseState = nullptr;
    ValueLabel* m_startStop = nullptr;
    std::array<ValueLabel*, 7> m_gun{};
    QLabel* m_socketTitle = nullptr;
    ValueLabel* m_plug = nullptr;
    ValueLabel* m_connection = nullptr;
    StepSequence* m_gunSequence = nullptr;
};

} // namespace bms

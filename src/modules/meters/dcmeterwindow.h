// The DC energy meter window: live voltage, current and power of one meter (0..14) at a time,
// its energy totals and subtotals (a subtotal is a total minus a baseline that Clear moves), and
// the calibration and settings of the meters, which go through one common identifier. Its texts
// are the same in both languages. Range factors, totals and waiting pair halves live in a
// DcMeterState that outlives the window.
#pragma once

#include "dcmeterstate.h"
#include "modulewindow.h"
#include "stepsequence.h"

#include <QTimer>
#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace bms {

class ParameterTable;
class ValueLabel;

class DcMeterWindow : public ModuleWindow {
    Q_OBJECT
public:
    // What the router offers it: identifiers beginning 09A210C or 09A210D.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Prefix, {"09A210C", "09A210D"}}, 150};
    static constexpr int kMeters = 15;
    static constexpr int kPauseMs = 500;     // between a total's read and its baseline's
    static constexpr int kClearSteps = 10;   // at most this many pauses for the fresh total
    static constexpr int kStartAge = 100;
    static constexpr int kLiveSeconds = 2;   // a live value older than this is no base for "自动"

    DcMeterWindow(AppContext& context, DcMeterState& state);
    void decode(const CanMessage& msg) override;

    int meter() const { return m_meter; }
    void previousMeter();
    void nextMeter();
    void readLive();
    void readTotal(int total);          // 0 forward, 1 reverse
    void saveTotal(int total);
    void readSubtotal(int subtotal);    // 0 forward 1, 1 reverse 1, 2 forward 2, 3 reverse 2
    void clearSubtotal(int subtotal);
    bool sequenceRunning() const { return m_sequence.running(); }

    // kind 0 current, 1 voltage
    void autoZero(int kind);
    void manualZero(int kind);
    void resetZero(int kind);
    void stepRange(int kind, bool up);
    void saveCurrentRange();
    void saveVoltageRange();
    void secondTick();
    void stopTimers();

    // "1.500k" -> 1500: the number a value label shows, 0 when it shows none.
    static double shownNumber(const QString& text);
    // The two words of an energy text: fractional Wh as a single, whole kWh.
    static std::array<QString, 2> energyWords(const QString& text);

protected:
    std::span<const Caption> captionTable() const override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildLivePage();
    QWidget* buildSettingsPage();
    QWidget* buildFactoryPage();
    QString dataId(int meter) const;
    void sendData(int meter, const QString& word1, const QString& word2);
    void sendConfig(const QString& word1, const QString& word2);
    void sendTotalRead(int meter, int total);
    void setSequenceRunning(bool running);
    void onMeterReply(const CanMessage& msg);
    void onConfigReply(const CanMessage& msg);
    void updatePower(bool flash);
    void showSubtotal(int subtotal);
    bool zeroTextValid(int kind) const;

    DcMeterState& m_state;
    int m_meter = 0;
    int m_voltageAge = kStartAge;
    int m_currentAge = kStartAge;
    float m_lastVoltage = 0;
    float m_lastCurrent = 0;
    ValueLabel* m_number;
    QPushButton* m_previous;
    QPushButton* m_next;
    ValueLabel* m_voltage;
    ValueLabel* m_current;
    ValueLabel* m_power;
    std::array<ValueLabel*, 2> m_totals{};
    std::array<QLineEdit*, 2> m_totalEdits{};
    std::array<QPushButton*, 2> m_totalSaves{};
    std::array<ValueLabel*, 4> m_subtotals{};
    std::array<QLineEdit*, 4> m_codes{};
    // current and voltage
    std::array<ValueLabel*, 2> m_live{};
    std::array<ValueLabel*, 2> m_range{};
    std::array<ValueLabel*, 2> m_zero{};
    std::array<QLineEdit*, 2> m_zeroEdit{};
    std::array<QComboBox*, 2> m_step{};
    QLineEdit* m_sensorOutput;
    QComboBox* m_voltageRange;
    QCheckBox* m_extended;
    QLineEdit* m_resistance;
    ParameterTable* m_basic;
    QTimer m_seconds;
    StepSequence m_sequence{this, StepSequence::Overlap::Parallel};
};

} // namespace bms

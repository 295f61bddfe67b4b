// The cabinet's temperature and humidity sensors: the latest reading and its age for sensors
// 0..7 and for one sensor whose number is typed, the sensor module's firmware and start number.
// Readings come by themselves on 09A20015; requests go to 09A20014.
#pragma once

#include "tablewindow.h"

#include <QTimer>
#include <array>

class QLineEdit;
class QLabel;

namespace bms {

class ValueLabel;

class EnvironmentWindow : public TableWindow {
    Q_OBJECT
public:
    // What the router offers it: the identifier 09A20015.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Exact, {"09A20015", nullptr}}, 70};
    static constexpr int kRows = 9;        // sensors 0..7 and the typed one
    static constexpr int kTyped = 8;
    static constexpr int kMaxAge = 600;    // seconds; older readings are invalid

    explicit EnvironmentWindow(AppContext& context);
    // A sensor reading's second word: relative humidity (0.1 %) and temperature (0.1 °C, signed)
    // with one decimal (the room overview shows the same readings).
    static QString humidityText(const QString& word2);
    static QString temperatureText(const QString& word2);
    void secondTick();
    void stopTimers() { m_seconds.stop(); }

protected:
    void decodeMore(const CanMessage& msg) override;
    void languageApplied(UiLanguage language) override;
    std::span<const Caption> captionTable() const override;

private:
    void showReading(int row, const QString& word2);
    std::array<ValueLabel*, kRows> m_temperature{};
    std::array<ValueLabel*, kRows> m_humidity{};
    std::array<ValueLabel*, kRows> m_age{};
    std::array<int, kRows> m_ages{};
    QLineEdit* m_typed;
    QTimer m_seconds;
};

} // namespace bms

// Page "BIC" of the parameter tab: how many BICs the BMC expects and their thermistor type
// ("所有BIC"), and for one BIC at a time its cell and sensor counts, its channel masks, its
// firmware and its address ("每个BIC"), addressed to every BIC or to the one specified.
#pragma once

#include "messageline.h"
#include "uilanguage.h"

#include <QWidget>
#include <array>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace bms {

class BmsDebugWindow;
class ParameterTable;

class BicPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kVoltageChannels = 15;
    static constexpr int kTemperatureChannels = 7;
    static constexpr quint32 kAllBics = 0x09A02400;

    explicit BicPage(BmsDebugWindow& window);

    // The identifier of a BIC request: every BIC, or the specified one (1..253); nothing when
    // the box is ticked and the address is not valid.
    std::optional<quint32> bicRequestId() const;
    // The mask of a grid's write boxes: bit i set when channel i+1 is unchecked.
    quint16 voltageMask() const;
    quint8 temperatureMask() const;

    void readMask(bool voltage);
    void saveMask(bool voltage);
    void checkAll(bool voltage);

    QPushButton* calibrationButton() const { return m_calibration; }
    void languageApplied(UiLanguage language);

private:
    struct Grid {
        QLabel* hint = nullptr;
        std::array<QCheckBox*, 15> status{};
        std::array<QCheckBox*, 15> write{};
        int channels = 0;
    };
    QWidget* buildAllBic();
    QWidget* buildEachBic();
    QWidget* buildGrid(Grid& grid, bool voltage, QWidget* parent);
    std::optional<CanMessage> countRequest(bool write, double value) const;
    void onBicAnswer(const CanMessage& msg);
    void onCountAnswer(const CanMessage& msg);
    void showMask(Grid& grid, quint32 bits);

    BmsDebugWindow& m_window;
    ParameterTable* m_connection = nullptr;
    ParameterTable* m_thermistor = nullptr;
    ParameterTable* m_counts = nullptr;
    ParameterTable* m_address = nullptr;
    QCheckBox* m_specified = nullptr;
    QLabel* m_specifiedLabel = nullptr;
    QLineEdit* m_specifiedEdit = nullptr;
    QPushButton* m_calibration = nullptr;
    Grid m_voltage;
    Grid m_temperature;
};

} // namespace bms

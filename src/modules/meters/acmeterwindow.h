// The AC energy meter window: meter 0's readings (power, voltage and current per phase,
// frequency, the three energies), read on request and taken from the module's own reports; and
// the module's settings (ID, report period, transformer ratios, baud rate, priority item and the
// list of items it reports on its own). Its texts are the same in both languages.
#pragma once

#include "acmeterreport.h"
#include "modulewindow.h"
#include "partset.h"

#include <array>

class QCheckBox;
class QLineEdit;

namespace bms {

class ParameterTable;
class ValueLabel;

class AcMeterWindow : public ModuleWindow {
    Q_OBJECT
public:
    // What the router offers it: identifiers beginning 09A2102 or 09A2103.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Prefix, {"09A2102", "09A2103"}}, 100};
    static constexpr quint32 kItemRequest = 0x09A21020;
    static constexpr quint32 kSettings = 0x09A2102F;
    static constexpr quint32 kSettingsReply = 0x09A2103F;

    explicit AcMeterWindow(AppContext& context);
    void decode(const CanMessage& msg) override;

    // Asks the meter for item `item` (00 powers, 01 voltages, 02 currents, 03 frequency,
    // 14/15/16 the energies); "Wait" in the displays of that group.
    void requestItem(int item);
    void readReportList();
    void saveReportList();
    void savePriority();
    void readPriority();

protected:
    std::span<const Caption> captionTable() const override;

private:
    QWidget* buildMeter0();
    QWidget* buildSettings();
    void onReport(const AcMeterReport& r);
    void onSettings(const CanMessage& msg);

    // Displays by report offset / 4 (0x00..0x28), and the three energies.
    std::array<ValueLabel*, 11> m_readings{};
    std::array<ValueLabel*, 3> m_energies{};
    // Each energy waits for a fresh counter and a fresh multiplier (counter / 100, multiplier).
    std::array<PartSet<double, 2>, 3> m_energyParts{};
    ParameterTable* m_basic = nullptr;
    ParameterTable* m_baud = nullptr;
    QCheckBox* m_priorityOn = nullptr;
    QLineEdit* m_priority = nullptr;
    ValueLabel* m_priorityDisplay = nullptr;
    std::array<QCheckBox*, 4> m_reportItems{};   // 有功功率, 电压, 电流, 频率
    std::array<QCheckBox*, 4> m_readBack{};
    ValueLabel* m_reportStatus = nullptr;
    std::array<ValueLabel*, 4> m_listStatus{};
};

} // namespace bms

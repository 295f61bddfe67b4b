// The energy meters on the bus. The AC meter module (meter 0) measures the grid connection: the
// house load plus what the pack draws, three phases, its energy counters advancing with the
// power; it reports the items of its report list every period and any item on request, and
// keeps its settings. DC meters 0..2 measure the pack, a PV string and an auxiliary supply:
// voltage and current through their range factors and zero offsets, forward and reverse
// energy, the subtotal baselines; they report voltage and current every report period. Their
// common configuration identifier is answered by meter 0.
#pragma once

#include "bmsmodel.h"
#include "module.h"

#include <array>
#include <memory>

namespace bms::sim {

namespace meterid {
inline constexpr quint32 kAcItemRequest = 0x09A21020;
inline constexpr quint32 kAcSettings = 0x09A2102F;
inline constexpr quint32 kAcSettingsReply = 0x09A2103F;
inline constexpr quint32 kAcReport = 0x09A21030;
inline constexpr quint32 kDcData = 0x09A210C0;      // + meter
inline constexpr quint32 kDcReply = 0x09A210D0;     // + meter
inline constexpr quint32 kDcConfig = 0x09A210CF;
inline constexpr quint32 kDcConfigReply = 0x09A210DF;
inline constexpr int kDcMeters = 3;
} // namespace meterid

struct DcMeterSim {
    double trueVoltage = 0, trueCurrent = 0;
    double forwardKWh = 0, reverseKWh = 0;
    std::array<std::array<quint32, 2>, 4> baselines{};   // fractional Wh (single bits), whole kWh
    double voltage() const;   // as measured
    double current() const;
    float currentFactor = 0.025f;   // A per mV
    float currentZero = 0;
    float voltageFactor = 81.0f;    // 400 V range
    float voltageZero = 0;
};

std::unique_ptr<Module> makeAcMeterModule(const BmsModel& pack);
std::unique_ptr<Module> makeDcMeterModule(const BmsModel& pack);
DcMeterSim* dcMeter(Module& module, int meter);

} // namespace bms::sim

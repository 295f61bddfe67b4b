// The heating and cooling module: it keeps the battery room within its band and reports its
// state once a second on 09A1FE0F (byte 1 of word 1: bit 0 fault, bit 1 cooling, bit 2
// heating). It follows the warmest and coolest temperature sensors of the BMS's pack.
#pragma once

#include "bmsmodel.h"
#include "module.h"

#include <array>
#include <memory>

namespace bms::sim {

namespace hcmid {
inline constexpr quint32 kStatus = 0x09A1FE0F;
inline constexpr int kStatusPeriodMs = 1000;
inline constexpr int kCoolAboveC = 27;    // cooling starts above, stops 2 °C lower
inline constexpr int kHeatBelowC = 10;    // heating starts below, stops 2 °C higher
} // namespace hcmid

struct HcmState {
    bool cooling = false;
    bool heating = false;
    bool fault = false;      // switched by tests and the demo
    // Settings by item: 00 cooling on, 01 cooling off, 02 heating on, 03 heating off (°C),
    // 04 largest pack temperature spread for running, 05 cooling enabled, 06 heating enabled,
    // 07 largest temporary excess. Stored settings, and temporary adjustments over them that a
    // restart of the module would drop.
    std::array<qint8, 8> stored{hcmid::kCoolAboveC, hcmid::kCoolAboveC - 2, hcmid::kHeatBelowC, hcmid::kHeatBelowC + 2, 10, 1, 1, 5};
    std::array<qint8, 8> temporary = stored;
    qint8 effective(int item) const { return temporary[size_t(item)]; }
};

namespace hcmid {
inline constexpr quint32 kMemoryRequest = 0x09A0FE10;     // answered on 09A1FE11
inline constexpr quint32 kTemporaryRequest = 0x09A0FE12;  // answered on 09A1FE13
inline constexpr int kItems = 8;
inline constexpr int kStoredOnlyItem = 7;
} // namespace hcmid

// The module shares the pack model, which must outlive it. Its state belongs to the module and
// is reached with hcmState (nullptr for any other module).
std::unique_ptr<Module> makeHcmModule(BmsModel& pack);
HcmState* hcmState(Module& module);

} // namespace bms::sim

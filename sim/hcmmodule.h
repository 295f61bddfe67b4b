// The heating and cooling module: it keeps the battery room within its band and reports its
// state once a second on 09A1FE0F (byte 1 of word 1: bit 0 fault, bit 1 cooling, bit 2
// heating). It follows the warmest and coolest temperature sensors of the BMS's pack.
#pragma once

#include "bmsmodel.h"
#include "module.h"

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
};

// The module shares the pack model, which must outlive it. Its state belongs to the module and
// is reached with hcmState (nullptr for any other module).
std::unique_ptr<Module> makeHcmModule(BmsModel& pack);
HcmState* hcmState(Module& module);

} // namespace bms::sim

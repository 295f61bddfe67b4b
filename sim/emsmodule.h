// The energy management system: its registers on 09A21000 (answered on 09A21010 with the
// request's first word echoed), its running clock, the status message on 09A21011 (alarm flags
// once a second, the clock report when asked), the control targets it gives the PCS and the
// AC-MPPT modules, and the total power of three AC meters.
#pragma once

#include "bmsmodel.h"
#include "module.h"
#include "simclock.h"

#include <QDateTime>
#include <memory>

namespace bms::sim {

namespace emsid {
inline constexpr quint32 kRequest = 0x09A21000;
inline constexpr quint32 kReply = 0x09A21010;
inline constexpr quint32 kStatus = 0x09A21011;
inline constexpr quint32 kGlobalTarget = 0x09A21012;
inline constexpr quint32 kLocalTarget = 0x09A21041;
inline constexpr quint32 kMpptTarget = 0x09A21061;
inline constexpr quint32 kMeterFirst = 0x09A21030;   // meters 0, 1, 2
inline constexpr int kPeriodMs = 1000;
} // namespace emsid

struct EmsState {
    SimClock clock;
    bool clockFault = false;
    quint32 countdown = 0;             // seconds until the EMS stops
};

// The storage units' identifier: unit u (0..) frame f (0..6).
inline constexpr quint32 unitFrameId(int unit, int frame) { return (0x9Au + quint32(unit)) << 20 | 0x10000u | quint32(frame); }

// `units` storage units (1..16) report to the EMS: unit 0 is the simulated pack, whose BMS sends
// its live frames anyway; the others are packs of their own, reporting once a second, and
// `bigUnit` adds one numbered 16. The EMS sums them up in its summary.
std::unique_ptr<Module> makeEmsModule(BmsModel& pack, int units = 4, bool bigUnit = false);
EmsState* emsState(Module& module);

} // namespace bms::sim

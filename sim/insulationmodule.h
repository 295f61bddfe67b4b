// The insulation (leakage) monitor on the high-voltage bus, of the residual-current type: it
// reports once a second on 09A0FB00 (word 1 byte 1 bit 0 general leakage, bit 7 serious leakage
// or fault; byte 2 the sensor type; word 2 the measured current in mA as a single), reports at
// once when asked on 09A0FAFF, and keeps its settings in registers reached on 09A0FB02 (group 2:
// the Hall rating's fifth, warning and protection values, floats; group 1: firmware), answered
// on 09A1FB03. Leakage follows the BMS's insulation fault and warning bits.
#pragma once

#include "bmsmodel.h"
#include "module.h"

#include <memory>

namespace bms::sim {

namespace insulationid {
inline constexpr quint32 kReport = 0x09A0FB00;
inline constexpr quint32 kAskReport = 0x09A0FAFF;
inline constexpr quint32 kRegisterRequest = 0x09A0FB02;
inline constexpr quint32 kRegisterReply = 0x09A1FB03;
inline constexpr int kReportPeriodMs = 1000;
inline constexpr quint32 kFirmware = 0x00020001;
inline constexpr int kInsulationBit = 4;   // of the BMS's fault and warning bytes
} // namespace insulationid

std::unique_ptr<Module> makeInsulationModule(BmsModel& pack);

} // namespace bms::sim

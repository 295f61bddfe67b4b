// The BMS as a module on the bus: the frames it broadcasts and the requests it answers,
// built from a BmsModel. Identifiers and layouts are those the tool's BMS window decodes.
#pragma once

#include "bmcparameters.h"
#include "bmsmodel.h"
#include "module.h"

#include <memory>

namespace bms::sim {

namespace bmsid {
inline constexpr quint32 kRegisterRequest = 0x09A0000F;
inline constexpr quint32 kRegisterReply = 0x09A1000F;
inline constexpr quint32 kLiveFirst = 0x09A10001;        // 09A10001..09A10006
inline constexpr quint32 kBicCountRequest = 0x09A00100;  // old form
inline constexpr quint32 kBicCountReply = 0x09A10101;
inline constexpr quint32 kVersionRequest = 0x09A00012;   // old form
inline constexpr quint32 kVersionReply = 0x09A10013;
inline constexpr quint32 kCellRequestBase = 0x09A01000;  // + BIC number
inline constexpr quint32 kCellReplyBase = 0x09A11000;    // + frame * 0x100 + BIC number
inline constexpr quint32 kRemainingEnergyRequest = 0x09A00020;
inline constexpr quint32 kPositionsRequest = 0x09A00042;
inline constexpr quint32 kBoardsRequest = 0x09A00044;
// Registers (group, address).
inline constexpr int kBicCountGroup = 6;
inline constexpr quint32 kBicCountAddress = 1;
inline constexpr int kVersionGroup = 7;
inline constexpr quint32 kVersionAddress = 4;
inline constexpr int kContactorGroup = 0;
inline constexpr quint32 kContactorAddress = 0x11;
} // namespace bmsid

// The six live frames as they are sent every 200 ms.
QList<CanFrame> bmsLiveFrames(const BmsModel& model);
// The seven cell detail frames of one BIC; frame 1 carries the voltage mask when
// `voltageMaskForm` is set, the temperature mask otherwise. Empty for a BIC that is not there.
QList<CanFrame> bmsCellFrames(const BmsModel& model, int bic, bool voltageMaskForm);
// Bits 0..13 minutes, bit 14 valid, bit 15 charging.
quint16 bmsEstimateField(const BmsModel& model);
quint8 bmsSupplyRaw(double volts);

// The module: shares the model, which must outlive it.
std::unique_ptr<Module> makeBmsModule(BmsModel& model);
// The stored parameters of a module made by makeBmsModule (nullptr for any other module).
BmcParameters* bmcParameters(Module& module);

} // namespace bms::sim

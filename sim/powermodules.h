// The power conversion modules on the bus: the PCS control module, the MPPT control module and
// the DC charging module. Each keeps its registers (read back as written, four-byte values
// answered whole whatever length a read asks), answers with the request's first word echoed,
// and sends its status once a second; the fault bit follows the pack's faults. The charging
// module also keeps the last current and voltage command that an EMS (or the tool) sent.
#pragma once

#include "bmsmodel.h"
#include "module.h"

#include <memory>

namespace bms::sim {

namespace powerid {
inline constexpr quint32 kPcsRequest = 0x09A21040, kPcsReply = 0x09A21050, kPcsStatus = 0x09A21051;
inline constexpr quint32 kMpptRequest = 0x09A21060, kMpptReply = 0x09A21070, kMpptStatus = 0x09A21071;
inline constexpr quint32 kChargerRequest = 0x09A210A0, kChargerReply = 0x09A210B0, kChargerStatus = 0x09A210B1;
inline constexpr quint32 kChargerCommand = 0x09A210A1;
} // namespace powerid

struct ChargerCommand {
    int count = 0;            // commands received
    quint32 current = 0;      // the last one's words
    quint32 voltage = 0;
};

std::unique_ptr<Module> makePcsModule(const BmsModel& pack);
std::unique_ptr<Module> makeMpptModule(const BmsModel& pack);
std::unique_ptr<Module> makeChargingModule(const BmsModel& pack);
ChargerCommand* chargerCommand(Module& module);

} // namespace bms::sim

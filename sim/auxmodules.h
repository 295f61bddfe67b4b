// The auxiliary modules on the bus: the parallel communication module, the data logger's
// clock, the WiFi module, the NRF24L01 radio, the environment sensors (0..7, readings drifting
// slowly), the switch outputs (a timed output switches back), the GPS (time and a slowly moving
// position while asked to report) and the building's water loop and tanks. Each keeps its
// registers and answers with the request's first word echoed.
#pragma once

#include "module.h"

#include <array>
#include <memory>

namespace bms::sim {

namespace auxid {
inline constexpr quint32 kParallelRequest = 0x09A0FFF0, kParallelReply = 0x09A1FFF1;
inline constexpr quint32 kLoggerRequest = 0x09A21102, kLoggerReply = 0x09A21103;
inline constexpr quint32 kWifiRequest = 0x20000000, kWifiReply = 0x20000001;
inline constexpr quint32 kRadioRequest = 0x09A2000E, kRadioReply = 0x09A2000F;
inline constexpr quint32 kSensorRequest = 0x09A20014, kSensorReply = 0x09A20015;
inline constexpr quint32 kSwitchRequest = 0x09A20010, kSwitchReply = 0x09A20011;
inline constexpr quint32 kGpsRequest = 0x09A20016, kGpsReport = 0x09A20017;
inline constexpr quint32 kTankUpper = 0x09A210E0, kTankPool = 0x09A210E1, kTankExpansion = 0x09A210E2;
inline constexpr quint32 kWaterLoop = 0x09A210E3;
inline constexpr int kSensors = 8;
} // namespace auxid

struct SwitchOutputs {
    std::array<bool, 256> on{};
    std::array<double, 256> secondsLeft{};   // > 0: a timed output that switches off then
};

std::unique_ptr<Module> makeParallelModule();
std::unique_ptr<Module> makeDataLoggerModule();
std::unique_ptr<Module> makeWifiModule();
std::unique_ptr<Module> makeRadioModule();
std::unique_ptr<Module> makeSensorModule();
std::unique_ptr<Module> makeSwitchModule();
std::unique_ptr<Module> makeGpsModule();
std::unique_ptr<Module> makeRoomModule();
SwitchOutputs* switchOutputs(Module& module);

} // namespace bms::sim

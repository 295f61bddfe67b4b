// The charging control module (CCM) between the pack and a GB/T off-board charger, on the
// 09A0FA / 09A1FA identifiers: its stored settings and its own current calibration, the
// running information and what the (simulated) charger reported, the AC registers on 09A0FA0D
// with the gun information, and the socket state it sends once a second on 09A1FA0C.
#pragma once

#include "bmsmodel.h"
#include "module.h"

#include <array>
#include <memory>

namespace bms::sim {

namespace ccmid {
inline constexpr quint32 kSocketState = 0x09A1FA0C;
inline constexpr quint32 kRegisterRequest = 0x09A0FA0D;
inline constexpr quint32 kRegisterReply = 0x09A1FA0D;
inline constexpr int kSocketPeriodMs = 1000;
inline constexpr quint32 kVersion = 0x00010002;
} // namespace ccmid

struct CcmState {
    // 00 current source, 01 highest SOC, 02 socket temperature protection, 03 warning, 04 sensors.
    std::array<quint8, 5> settings{1, 100, 90, 80, 2};
    float currentLimit = 250.0f;
    float currentAdjust = 100.0f;
    float range = 300.0f;
    quint16 zero = 32768;
    bool paused = false;
    bool resetSeen = false;
};

std::unique_ptr<Module> makeCcmModule(BmsModel& pack);
CcmState* ccmState(Module& module);

} // namespace bms::sim

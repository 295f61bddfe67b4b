// What the simulated BMC stores besides its live state: the cell voltage and temperature
// parameters, setting mode and parameter protection, and the calibration of its two pack
// measurements. Reads return what saves stored; while protection is on and the BMC is not in
// setting mode every parameter write is refused (no acknowledgement), as the real one does.
#pragma once

#include "module.h"

#include <array>

namespace bms::sim {

namespace bmcid {
inline constexpr quint32 kCellRunRead = 0x09A00180;     // + 2: write; answers + 0x10001
inline constexpr quint32 kCellMaxRead = 0x09A00174;
inline constexpr quint32 kCellMinRead = 0x09A00178;
inline constexpr quint32 kTemperatureRead = 0x09A00190;
inline constexpr quint32 kLegacySettingMode = 0x09A0001E;
inline constexpr quint32 kLegacySettingAnswer = 0x09A1001F;
inline constexpr quint32 kVoltageRangeRead = 0x09A00118;  // + 2: calibration write
inline constexpr quint32 kCurrentRangeRead = 0x09A0011C;
inline constexpr quint32 kZeroRead = 0x09A00120;
inline constexpr int kSettingGroup = 0;
inline constexpr quint32 kSettingCommand = 0x12;        // 01 enter, 02 leave
inline constexpr quint32 kSettingStatus = 0x13;         // 1 in setting mode
inline constexpr int kProtectionGroup = 6;
inline constexpr quint32 kProtectionAddress = 0;
} // namespace bmcid

struct BmcParameters {
    std::array<quint16, 8> cellRun{3600, 3550, 3500, 3050, 2900, 2700, 5, 3200};   // V3..V10, mV
    quint16 cellMax = 3700;
    quint16 cellMin = 2400;
    std::array<qint8, 12> temperatures{55, -10, 45, 35, 18, 0, 50, 35, 15, 0, 1, 10};   // P1..P12
    bool settingMode = false;
    bool protection = false;
    float voltageRange = 405.0f;     // full scale in volts
    float currentRange = 200.0f;     // full scale in amperes
    quint16 zero = 32768;
    quint16 measuredZero = 32771;    // what "auto" finds with no current flowing
    int refusedWrites = 0;

    bool writesAllowed() const { return !protection || settingMode; }
};

// Adds the commands and register hooks to the BMS module; `params` must outlive it.
void addBmcParameterCommands(Module& module, BmcParameters& params);

} // namespace bms::sim

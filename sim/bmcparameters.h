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
inline constexpr quint32 kPackRead = 0x09A00130;          // + 2: write
inline constexpr quint32 kBatteryTypeRead = 0x09A0012C;   // + 2: write
inline constexpr quint32 kSignalRead = 0x09A00160;        // + 2: write
inline constexpr quint32 kSocCalibration = 0x09A00046;
inline constexpr quint32 kLegacyBicCountSave = 0x09A00102;
inline constexpr quint32 kThermistorRead = 0x09A00104;     // + 2: write
inline constexpr quint32 kBicRequest = 0x09A02400;         // + address (00: every BIC)
inline constexpr quint32 kBicAnswer = 0x09A12500;          // + the answering BIC's address
inline constexpr quint32 kBicAddressRead = 0x09A02000;     // answered on 09A121 + address
inline constexpr quint32 kBicAddressSave = 0x09A02200;     // answered on 09A123 + address
inline constexpr quint32 kBicFirmware = 0x00010203;
inline constexpr quint32 kBicRefRead = 0x09A02C00;         // + BIC, answered on 09A12D + BIC
inline constexpr quint32 kBicRefWrite = 0x09A02E00;        // + BIC, answered on 09A12F + BIC
inline constexpr quint32 kFactoryMode = 0x09A00000;
inline constexpr quint32 kFactoryWorkingTime = 0x09A03002;  // answered on + 0x10001
inline constexpr quint32 kFactoryCharge = 0x09A03004;
inline constexpr quint32 kFactoryDischarge = 0x09A03006;
inline constexpr int kAutoHighVoltageGroup = 2;
inline constexpr quint32 kAutoHighVoltageAddress = 0;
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
    // Rated capacity (Ah), rated voltage, max charge voltage, max and min charge current, min
    // discharge voltage, max and min discharge current.
    std::array<float, 8> pack{135.0f, 320.0f, 380.0f, 8.0f, 1.0f, 275.0f, 8.0f, 1.0f};
    quint8 batteryType = 0x03;
    // Signal switches by index: automatic discharge, wakeup signal, pre-charge, leakage
    // detection, contactor sintering detection, buzzer, one-signal control.
    std::array<quint8, 7> signal{1, 1, 1, 0, 0, 1, 1};
    quint8 thermistorType = 1;
    // Per BIC address (1..255): the counts it was told. Its masks live in the pack model, so
    // that the cell frames follow them.
    std::array<quint8, 256> bicCells{};
    std::array<quint8, 256> bicSensors{};
    int addressedBic = 1;   // the BIC that answers the address requests (the one on the bench)
    std::array<quint16, 256> bicRef = [] { std::array<quint16, 256> r{}; r.fill(2500); return r; }();   // mV
    struct CellCalibration { int bic = 0; int cell = 0; int milliVolts = 0; };
    // Factory data: the factory-mode command words it accepts (the tool's defaults), and the
    // counters it was given. The BMC number and the coordinate code are group 7 registers.
    quint32 factoryWord1 = 0x46414354;
    quint32 factoryWord2 = 0x4F525931;
    bool factoryMode = false;
    quint32 workingSeconds = 0;
    quint32 chargeKWh = 0;
    float chargeRestWh = 0;
    quint32 dischargeKWh = 0;
    float dischargeRestWh = 0;
    CellCalibration lastCellCalibration;
    int refusedWrites = 0;

    bool writesAllowed() const { return !protection || settingMode; }
};

class BmsModel;
// Adds the commands and register hooks to the BMS module; `params` and `model` (whose SOC the
// calibration sets) must outlive it.
void addBmcParameterCommands(Module& module, BmcParameters& params, BmsModel& model);

} // namespace bms::sim

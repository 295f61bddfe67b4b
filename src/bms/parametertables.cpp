#include "parametertables.h"

namespace bms {

namespace {

using F = RowWire::Family;
using V = RowWire::Value;
using S = RowWire::Show;
using I = RowSpec::Input;

// Cell voltages: millivolts as 16 bits. Zero and negative values are refused, and so is
// anything above 65535, which the BMC would have stored as its low 16 bits.
constexpr InputRule kMilliVolts = InputRule::signedRange(1, 65535);

constexpr RowWire limit(quint32 read, quint32 write)
{
    return {.family = F::FixedPair, .readId = read, .writeId = write, .value = V::Word16, .show = S::Unsigned};
}
constexpr RowWire run(int index)
{
    return {.family = F::IndexByte, .readId = 0x09A00180, .writeId = 0x09A00182, .item = index,
            .value = V::Word16, .show = S::Unsigned};
}

constexpr RowSpec kCellLimits[] = {
    {.key = "最高极限电压", .tag = "V1", .english = "Maximum Limit Cell Voltage", .unit = "mV", .rule = kMilliVolts,
     .wire = limit(0x09A00174, 0x09A00176)},
    {.key = "最低极限电压", .tag = "V2", .english = "Minimum Limit Cell Voltage", .unit = "mV", .rule = kMilliVolts,
     .wire = limit(0x09A00178, 0x09A0017A)},
};

constexpr RowSpec kCellRun[] = {
    {.key = "充电终止电压", .tag = "V3", .english = "Stop charge voltage", .unit = "mV", .rule = kMilliVolts, .wire = run(0)},
    {.key = "恢复充电电压", .tag = "V4", .english = "Restore charge voltage", .unit = "mV", .rule = kMilliVolts, .wire = run(1)},
    {.key = "降电流充电电压", .tag = "V5", .english = "Decrease charge-current voltage", .unit = "mV", .rule = kMilliVolts,
     .wire = run(2)},
    {.key = "降电流放电电压", .tag = "V6", .english = "Decrease discharge-current voltage", .unit = "mV",
     .rule = kMilliVolts, .wire = run(3)},
    {.key = "恢复放电电压", .tag = "V7", .english = "Restore discharge voltage", .unit = "mV", .rule = kMilliVolts, .wire = run(4)},
    {.key = "放电终止电压", .tag = "V8", .english = "Stop discharge voltage", .unit = "mV", .rule = kMilliVolts, .wire = run(5)},
    {.key = "均衡开启压差", .tag = "V9", .english = "Balance ON voltage diff", .unit = "mV", .rule = kMilliVolts, .wire = run(6)},
    {.key = "开始均衡电压", .tag = "V10", .english = "Start Balance voltage", .unit = "mV", .rule = kMilliVolts, .wire = run(7)},
};

// Temperatures: one signed byte of whole degrees. The two differences accept 0..127, the
// largest value that their signed read-back shows unchanged.
constexpr InputRule kDegrees = InputRule::signedRange(-100, 120);
constexpr InputRule kDifference = InputRule::signedRange(0, 127);
constexpr RowWire temperature(int index)
{
    return {.family = F::IndexByte, .readId = 0x09A00190, .writeId = 0x09A00192, .item = index, .value = V::Byte,
            .show = S::Signed};
}

constexpr RowSpec kTemperatures[] = {
    {.key = "极限高温保护", .tag = "P1", .english = "Max-highest temperature protection", .unit = "℃", .rule = kDegrees,
     .wire = temperature(0x00)},
    {.key = "极限低温保护", .tag = "P2", .english = "Min-lowest temperature protection", .unit = "℃", .rule = kDegrees,
     .wire = temperature(0x01)},
    {.key = "充电高温保护", .tag = "P3", .english = "Charge high temperature protection", .unit = "℃", .rule = kDegrees,
     .wire = temperature(0x02)},
    {.key = "降电流充电高温值", .tag = "P4", .english = "High temperature decrease charge-current", .unit = "℃",
     .rule = kDegrees, .wire = temperature(0x03)},
    {.key = "降电流充电低温值", .tag = "P5", .english = "Low temperature decrease charge-current", .unit = "℃",
     .rule = kDegrees, .wire = temperature(0x04)},
    {.key = "充电低温保护", .tag = "P6", .english = "Charge low temperature protection", .unit = "℃", .rule = kDegrees,
     .wire = temperature(0x05)},
    {.key = "放电高温保护", .tag = "P7", .english = "Discharge high temperature protection", .unit = "℃", .rule = kDegrees,
     .wire = temperature(0x06)},
    {.key = "降电流放电高温值", .tag = "P8", .english = "High temperature decrease discharge-current", .unit = "℃",
     .rule = kDegrees, .wire = temperature(0x07)},
    {.key = "降电流放电低温值", .tag = "P9", .english = "Low temperature decrease discharge-current", .unit = "℃",
     .rule = kDegrees, .wire = temperature(0x08)},
    {.key = "放电低温保护", .tag = "P10", .english = "Discharge low temperature protection", .unit = "℃", .rule = kDegrees,
     .wire = temperature(0x09)},
    {.key = "温度恢复回差", .tag = "P11", .english = "Temperature recovery return-difference", .unit = "℃",
     .rule = kDifference, .wire = temperature(0x0A)},
    {.key = "允许均衡温差", .tag = "P12", .english = "Allowable balance temperature-gap", .unit = "℃", .rule = kDifference,
     .wire = temperature(0x0B)},
};

constexpr RowSpec kProtection[] = {
    {.key = "是否启用参数保护", .english = "Enable Parameter Protection", .input = I::Combo, .items = "NO|YES",
     .wire = {.family = F::Register, .group = 6, .address = 0, .value = V::Byte, .show = S::NoYes},
     .captionName = "是否启用参数保护标题标签", .inputName = "是否启用参数保护_选择框",
     .readName = "读_是否启用参数保护_按钮", .saveName = "保存_是否启用参数保护_按钮"},
};

constexpr RowWire hcm(int item, S show = S::Signed)
{
    return {.family = F::OpItem, .item = item, .value = V::Byte, .show = show};
}

constexpr RowSpec kCoolingHeating[] = {
    {.key = "制冷使能", .english = "Enable Cooling", .input = I::Combo, .items = "NO|YES", .wire = hcm(0x05, S::NoYesNotSet)},
    {.key = "制冷开启温度", .english = "Cooling ON temperature", .unit = "℃", .rule = kDegrees, .wire = hcm(0x00)},
    {.key = "制冷关闭温度", .english = "Cooling OFF temperature", .unit = "℃", .rule = kDegrees, .wire = hcm(0x01)},
    {.key = "加热使能", .english = "Enable Heating", .input = I::Combo, .items = "NO|YES", .wire = hcm(0x06, S::NoYesNotSet)},
    {.key = "加热开启温度", .english = "Heating ON temperature", .unit = "℃", .rule = kDegrees, .wire = hcm(0x02)},
    {.key = "加热关闭温度", .english = "Heating OFF temperature", .unit = "℃", .rule = kDegrees, .wire = hcm(0x03)},
    {.key = "允许温控工作的最大电池包温差", .english = "Maximum battery temperature difference of allowable run",
     .unit = "℃", .rule = InputRule::signedRange(0, 30), .wire = hcm(0x04)},
    {.key = "临时调节最大超量", .english = "Max Temporary-adjust excesses", .unit = "℃",
     .rule = InputRule::signedRange(0, 20), .wire = hcm(0x07)},
};

} // namespace

std::span<const RowSpec> cellLimitRows() { return kCellLimits; }
std::span<const RowSpec> cellRunRows() { return kCellRun; }
std::span<const RowSpec> temperatureRows() { return kTemperatures; }
std::span<const RowSpec> protectionRows() { return kProtection; }
std::span<const RowSpec> coolingHeatingRows() { return kCoolingHeating; }

} // namespace bms

/*
 * Describes the parameter rows as compile-time data: each entry joins captions and unit, the rule
 * for typed text and the wire description that tells how the value is asked for, sent and shown.
 * Small constexpr functions fill in what the rows of a group have in common, so that such an entry
 * states little more than its index or its IDs. The functions at the end hand each table out as a
 * span, in the order written. No request is made here and nothing changes at run time.
 */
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

// For parameters that each have a read ID and a write ID of their own, so no item index is set: V1
// is read with 0x09A00174 and written with 0x09A00176.
constexpr RowWire limit(quint32 read, quint32 write)
{
    // Named initialisers must follow the order in which RowWire declares its members, and members
    // left out take their defaults.
    return {.family = F::FixedPair, .readId = read, .writeId = write, .value = V::Word16, .show = S::Unsigned};
}
// The rows built here share one read ID and one write ID, and only the index tells them apart. A
// wrong index still compiles and exchanges the value of another parameter under this caption.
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

// The index is the number in the tag less 3: V3 is run(0) and V10 is run(7). V9 is a difference
// and not a level, yet it follows the same rule, so 0 is refused there as well.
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
// A byte can carry 200, but read back as signed it is 200 - 256 = -56, hence the stop at 127.
constexpr InputRule kDifference = InputRule::signedRange(0, 127);
// The signed display is needed for values below zero: -20 travels as 0xEC, which would read 236 if
// taken as unsigned. Both input rules stay within -128..127, so one byte holds what they accept.
constexpr RowWire temperature(int index)
{
    return {.family = F::IndexByte, .readId = 0x09A00190, .writeId = 0x09A00192, .item = index, .value = V::Byte,
            .show = S::Signed};
}

// The item is the number in the tag less 1, from P1 at 0x00 to P12 at 0x0B. P1 to P10 are
// temperatures and may be negative; P11 and P12 are differences and take kDifference, which starts
// at 0.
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

// Addressed by register group and address in place of message IDs. The widget names are given in
// full; rows that omit one leave it at the default of RowSpec.
constexpr RowSpec kProtection[] = {
    {.key = "是否启用参数保护", .english = "Enable Parameter Protection", .input = I::Combo, .items = "NO|YES",
     .wire = {.family = F::Register, .group = 6, .address = 0, .value = V::Byte, .show = S::NoYes},
     .captionName = "是否启用参数保护标题标签", .inputName = "是否启用参数保护_选择框",
     .readName = "读_是否启用参数保护_按钮", .saveName = "保存_是否启用参数保护_按钮"},
};

// Sets no message IDs, only the item number. The signed default suits the temperature rows; the
// two enable switches pass S::NoYesNotSet instead.
constexpr RowWire hcm(int item, S show = S::Signed)
{
    return {.family = F::OpItem, .item = item, .value = V::Byte, .show = show};
}

// The order of the rows is not the order of the items, which run 5, 0, 1, 6, 2, 3, 4, 7. Take the
// number from the hcm() call and not from the position in the table.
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

// Pack parameters: singles by index, the typed text encoded as it stands; greater than 0.
constexpr InputRule kPositive = InputRule::decimalAbove(0, 3.4e38);
// The index selects the parameter, and decimals is 3 for capacity and currents, 1 for total
// voltages. The upper bound of kPositive lies just under the largest single, about 3.4028e38, so
// an accepted number still fits V::Float.
constexpr RowWire pack(int index, int decimals)
{
    return {.family = F::IndexByte, .readId = 0x09A00130, .writeId = 0x09A00132, .item = index, .value = V::Float,
            .show = S::Float, .decimals = decimals};
}

// The index runs on through three tables as the number in the tag less 1: P1 and P2 here are 0 and
// 1, the charge rows 2 to 4, the discharge rows 5 to 7. Moving a row to another table must not
// change its index.
constexpr RowSpec kCapacity[] = {
    {.key = "额定容量", .tag = "P1", .chinese = "额定Ah容量", .english = "Rated Ah capacity", .unit = "Ah",
     .rule = kPositive, .wire = pack(0, 3), .captionName = "额定Ah容量标记标签", .inputName = "修改额定容量编辑框",
     .readName = "读取额定容量按钮"},
    {.key = "额定总电压", .tag = "P2", .english = "Rated Total voltage", .unit = "V", .rule = kPositive,
     .wire = pack(1, 1), .inputName = "修改额定总电压编辑框", .readName = "读取额定总电压按钮"},
};
constexpr RowSpec kChargeAbility[] = {
    {.key = "最高充电总电压", .tag = "P3", .english = "Maximum charge total voltage", .unit = "V", .rule = kPositive,
     .wire = pack(2, 1), .inputName = "修改最高充电总电压编辑框", .readName = "读取最高充电总电压按钮"},
    {.key = "最大充电电流", .tag = "P4", .english = "Maximum charge current", .unit = "A", .rule = kPositive,
     .wire = pack(3, 3), .inputName = "修改最大充电电流编辑框", .readName = "读取最大充电电流按钮"},
    {.key = "最小充电电流", .tag = "P5", .english = "Minimum charge current", .unit = "A", .rule = kPositive,
     .wire = pack(4, 3), .inputName = "修改最小充电电流编辑框", .readName = "读取最小充电电流按钮"},
};
constexpr RowSpec kDischargeAbility[] = {
    {.key = "最低放电总电压", .tag = "P6", .english = "Minimum discharge total voltage", .unit = "V", .rule = kPositive,
     .wire = pack(5, 1), .inputName = "修改最低放电总电压编辑框"},
    {.key = "最大放电电流", .tag = "P7", .english = "Maximum discharge current", .unit = "A", .rule = kPositive,
     .wire = pack(6, 3), .inputName = "修改最大放电电流编辑框"},
    {.key = "最小放电电流", .tag = "P8", .english = "Minimum discharge current", .unit = "A", .rule = kPositive,
     .wire = pack(7, 3), .inputName = "修改最小放电电流编辑框"},
};
// The SOC in tenths of a percent; 0 to 100 (a negative SOC went as its two's complement).
constexpr RowSpec kSoc[] = {
    {.key = "标定SOC", .tag = "P9", .chinese = "标定电量百分比", .english = "Calibration SOC percentage", .unit = "%",
     .rule = InputRule::decimalRange(0, 100),
     .wire = {.family = F::FixedPair, .writeId = 0x09A00046, .value = V::Tenths, .ackAny = true},
     .saveName = "标定SOC按钮", .noRead = true},
};
// The list holds codes and not positions: 01 stands at index 0 and FF at index 8. An index could
// not stand for the code, so the value is marked ItemText where the switches below use Byte.
constexpr RowSpec kBatteryType[] = {
    {.key = "电池类型", .tag = "P1", .chinese = "电池类型代码", .english = "Battery type code", .input = I::Combo,
     .items = "01|02|03|04|05|06|07|08|FF",
     .wire = {.family = F::FixedPair, .readId = 0x09A0012C, .writeId = 0x09A0012E, .value = V::ItemText,
              .show = S::Raw}},
};

// Signal switches: the chosen item's index by switch index; the answer names the item.
constexpr RowWire signal(int index)
{
    // Since the index itself is sent, the order in .items is part of the exchange: in NO|YES, YES
    // is sent as 1. Swapping the words would reverse the switch without any error.
    return {.family = F::IndexByte, .readId = 0x09A00160, .writeId = 0x09A00162, .item = index, .value = V::Byte,
            .show = S::Item};
}
// The tags do not follow the switch index. P1 is 0x06, P2 and P3 are 0x00 and 0x01, P4 is 0x05,
// and P5 to P7 are 0x02 to 0x04, so a new switch must be checked against four tables.
constexpr RowSpec kWakeup[] = {
    {.key = "单信号充放电设置", .tag = "P1", .chinese = "单信号控制充电和放电程序",
     .english = "One-signal control charge-discharge procedures", .input = I::Combo, .items = "NO|YES",
     .wire = signal(0x06), .captionName = "单信号控制充放电标题标签", .readName = "读取单信号充放电设置按钮"},
};
constexpr RowSpec kNoOneSignal[] = {
    {.key = "自动开启放电", .tag = "P2", .english = "Automatic start discharge", .input = I::Combo, .items = "NO|YES",
     .wire = signal(0x00), .inputName = "自动开放电选择组合框"},
    {.key = "放电唤醒信号", .tag = "P3", .english = "Wakeup signal for discharge", .input = I::Combo,
     .items = "Turn ON/OFF|Only Turn ON", .wire = signal(0x01)},
};
constexpr RowSpec kBuzzer[] = {
    {.key = "是否打开蜂鸣器", .tag = "P4", .english = "Whether to turn-ON buzzer", .input = I::Combo, .items = "NO|YES",
     .wire = signal(0x05)},
};
// The last row is no signal switch but a register. It has the same address 0 as the parameter
// protection row; the group, 2 here and 6 there, keeps the two apart.
constexpr RowSpec kHvdc[] = {
    {.key = "是否安装PCC", .tag = "P5", .chinese = "是否安装预充电控制模块",
     .english = "Whether to install pre-charge controller", .input = I::Combo, .items = "NO|YES", .wire = signal(0x02),
     .captionName = "是否安装预充电模块标题标签"},
    {.key = "是否安装漏电检测模块", .tag = "P6", .english = "Whether to install Leakage detection module",
     .input = I::Combo, .items = "NO|YES", .wire = signal(0x03), .captionName = "是否安装漏电检测模块标题标签"},
    {.key = "是否安装烧结检测模块", .tag = "P7", .chinese = "是否安装接触器烧结检测模块",
     .english = "Whether to install Contactor sintering detection module", .input = I::Combo, .items = "NO|YES",
     .wire = signal(0x04), .captionName = "是否安装接触器烧结检测模块标题标签"},
    {.key = "是否自动上高压", .english = "Auto DCHV Enable", .input = I::Combo, .items = "NO|YES",
     .wire = {.family = F::Register, .group = 2, .address = 0, .value = V::Byte, .show = S::NoYes},
     .captionName = "是否自动上高压标题标签"},
};

// BIC-level fields are single bytes: nothing above 255 (the installed count keeps 1..253).
constexpr RowSpec kBicConnection[] = {
    {.key = "安装BIC数量", .tag = "P1", .english = "Quantity of installed BICs",
     .rule = InputRule::signedRange(1, 253), .wire = {.family = F::Custom}},
    {.key = "BIC检测周期", .tag = "*", .english = "BIC test cycle", .wire = {.family = F::WaitOnly}},
    // the wire-break rows keep their Chinese captions in both languages
    {.key = "BIC断线故障压差", .tag = "*", .english = "BIC wire-break fault voltage difference", .wire = {.family = F::None},
     .fixedCaptions = true},
    {.key = "BIC断线预警压差", .tag = "*", .english = "BIC wire-break warning voltage difference", .wire = {.family = F::None},
     .fixedCaptions = true},
};
// The whole range of a byte is accepted, so the display has to be unsigned: 255 would otherwise
// read as -1.
constexpr RowSpec kThermistor[] = {
    {.key = "热敏电阻类型", .tag = "P5", .english = "Thermistor type", .rule = InputRule::signedRange(0, 255),
     .wire = {.family = F::FixedPair, .readId = 0x09A00104, .writeId = 0x09A00106, .value = V::Byte, .show = S::Unsigned,
              .nakIsError = true}},
};
// The two counts differ at the low end: 0 cells is refused, 0 temperature sensors is accepted. No
// message IDs are set, so the item numbers are what tells the two rows apart.
constexpr RowSpec kBicChannelCounts[] = {
    {.key = "安装单体数量", .chinese = "安装的单体数量", .english = "Quantity of installed cells",
     .rule = InputRule::unsignedRange(1, 255),
     .wire = {.family = F::BicOp, .item = 0x0101, .value = V::Byte, .show = S::Unsigned},
     .readName = "读BIC单体数量按钮", .saveName = "保存BIC单体数量按钮"},
    {.key = "温度传感器数量", .chinese = "安装的温度传感器数量", .english = "Quantity of installed temperature sensors",
     .rule = InputRule::unsignedRange(0, 255),
     .wire = {.family = F::BicOp, .item = 0x0102, .value = V::Byte, .show = S::Unsigned},
     .readName = "读BIC温感数量按钮", .saveName = "保存BIC温感数量按钮"},
};
// The version row has no input and no write ID, so it is there for reading. The address row writes
// out its answer IDs: on the power meter page 09A00118 is answered by 09A10119, which adds
// 0x10001, while here 0x09A02000 is answered by 0x09A12100, which adds 0x10100.
constexpr RowSpec kBicAddress[] = {
    {.key = "BIC固件版本", .english = "BIC firmware version", .input = I::None,
     .wire = {.family = F::BicOp, .readId = 0x09A02400, .item = 0x0000, .value = V::Word32, .show = S::Unsigned},
     .readName = "读取BIC固件版本按钮"},
    {.key = "BIC地址", .tag = "Q1", .english = "BIC address", .rule = InputRule::unsignedRange(1, 255),
     .wire = {.family = F::FixedPair, .readId = 0x09A02000, .writeId = 0x09A02200, .value = V::Byte,
              .show = S::Unsigned, .readAnswer = 0x09A12100, .writeAnswer = 0x09A12300, .prefixAnswer = true},
     .readName = "读取BIC地址按钮"},
};

} // namespace

// The spans own nothing and point at constant arrays that last as long as the program, so callers
// may keep them. Their length comes from the array, so a row added above needs no change here.
std::span<const RowSpec> bicConnectionRows() { return kBicConnection; }
std::span<const RowSpec> thermistorRows() { return kThermistor; }
std::span<const RowSpec> bicChannelCountRows() { return kBicChannelCounts; }
std::span<const RowSpec> bicAddressRows() { return kBicAddress; }

std::span<const RowSpec> capacityRows() { return kCapacity; }
std::span<const RowSpec> chargeAbilityRows() { return kChargeAbility; }
std::span<const RowSpec> dischargeAbilityRows() { return kDischargeAbility; }
std::span<const RowSpec> socRows() { return kSoc; }
std::span<const RowSpec> batteryTypeRows() { return kBatteryType; }
std::span<const RowSpec> wakeupRows() { return kWakeup; }
std::span<const RowSpec> noOneSignalRows() { return kNoOneSignal; }
std::span<const RowSpec> buzzerRows() { return kBuzzer; }
std::span<const RowSpec> hvdcRows() { return kHvdc; }

std::span<const RowSpec> cellLimitRows() { return kCellLimits; }
std::span<const RowSpec> cellRunRows() { return kCellRun; }
std::span<const RowSpec> temperatureRows() { return kTemperatures; }
std::span<const RowSpec> protectionRows() { return kProtection; }
std::span<const RowSpec> coolingHeatingRows() { return kCoolingHeating; }

} // namespace bms

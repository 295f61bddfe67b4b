// The rows of the BMS parameter pages as data, one table per group, checked against the
// request and answer tables of the pages line by line.
#pragma once

#include "parameterrow.h"

#include <span>

namespace bms {

std::span<const RowSpec> cellLimitRows();        // "单体电芯极限保护设定": V1, V2
std::span<const RowSpec> cellRunRows();          // "单体电芯运行参数设定": V3 .. V10
std::span<const RowSpec> temperatureRows();      // "充放电温度保护设定": P1 .. P12
std::span<const RowSpec> protectionRows();       // "是否启用参数保护" on page "允许设定"
std::span<const RowSpec> coolingHeatingRows();   // the cooling/heating module's eight items
std::span<const RowSpec> capacityRows();         // "容量": P1, P2 (rated capacity and voltage)
std::span<const RowSpec> chargeAbilityRows();    // "充电接受能力": P3 .. P5
std::span<const RowSpec> dischargeAbilityRows(); // "放电输出能力": P6 .. P8
std::span<const RowSpec> socRows();              // "SOC": P9, save only
std::span<const RowSpec> batteryTypeRows();      // "Type" on page "特性"
std::span<const RowSpec> wakeupRows();           // "充放电唤醒设置": P1
std::span<const RowSpec> noOneSignalRows();      // "如果不使用单信号控制充放电程序时": P2, P3
std::span<const RowSpec> buzzerRows();           // "蜂鸣器": P4
std::span<const RowSpec> hvdcRows();             // "HVDC相关": P5 .. P7 and the automatic high voltage
std::span<const RowSpec> bicConnectionRows();    // "BIC连接设定": installed count (its own requests), the rest
std::span<const RowSpec> thermistorRows();       // "热敏电阻类型设定": P5
std::span<const RowSpec> bicChannelCountRows();  // "方法1": cells and sensors of the addressed BIC
std::span<const RowSpec> bicAddressRows();       // "地址": firmware version, Q1 the BIC address

} // namespace bms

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

} // namespace bms

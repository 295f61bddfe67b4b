// What a trend series is: its names, the kind of quantity it measures (which gives its unit and
// the plot it shares with the other series of that kind) and how its values are scaled. A window
// describes its trends as a table of these.
#pragma once

#include <span>

namespace bms {

enum class TrendKind { Voltage, Current, Percent, CellVoltage, Temperature, Power, Energy };

struct TrendKindInfo {
    TrendKind kind;
    const char* unit;      // the same in both languages
    const char* chinese;   // the plot's caption; its object name is this + "趋势图表"
    const char* english;
    double minSpan;        // the value axis spans at least this much, so a steady value reads as steady
    int decimals;          // in readouts
};

inline constexpr TrendKindInfo kTrendKinds[] = {
    {TrendKind::Voltage, "V", "电压", "Voltage", 1.0, 2},
    {TrendKind::Current, "A", "电流", "Current", 1.0, 2},
    {TrendKind::Percent, "%", "百分比", "Percentage", 1.0, 1},
    {TrendKind::CellVoltage, "mV", "单体电压", "Cell voltage", 10.0, 0},
    {TrendKind::Temperature, "°C", "温度", "Temperature", 2.0, 0},
    {TrendKind::Power, "kW", "功率", "Power", 1.0, 2},
    {TrendKind::Energy, "kWh", "电量", "Energy", 1.0, 2},
};

constexpr const TrendKindInfo& trendKind(TrendKind kind)
{
    for (const TrendKindInfo& k : kTrendKinds)
        if (k.kind == kind)
            return k;
    return kTrendKinds[0];
}

struct TrendSeriesSpec {
    const char* name;      // English; also the CSV column
    TrendKind kind;
    const char* chinese;
    double scale = 1.0;              // every added value is multiplied by it (W in, kW shown)
    bool bandWithPrevious = false;   // the spread between the series before it and this one is filled
};

} // namespace bms

// The windows of the catalog, one kind each. What a window receives from the link is declared by
// the window (its ReplyRoute, given to ModuleWindow and to its catalog entry), not here.
#pragma once

namespace bms {

enum class WindowKind {
    Console, Ems, Room, Bms, Parallel, Nrf24, Environment, Switch, Gps, AcMeter, Pcs, Mppt,
    Charger, DataLogger, DcMeter, Insulation, Wifi,
    // opened from the BMS debugging window
    FactoryCalibration, BicCalibration, Cooling,
    // windows of the tool's own data
    History, Procedure,
    Count
};

} // namespace bms

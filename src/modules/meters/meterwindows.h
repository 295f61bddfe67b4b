// The energy meter windows: the AC energy meter and the DC energy meters.
#pragma once

namespace bms {

class WindowCatalog;

void registerMeterWindows(WindowCatalog& catalog);

} // namespace bms

// The auxiliary module windows: parallel link, data logger, WiFi, NRF24L01, environment,
// switches, GPS and the room overview.
#pragma once

namespace bms {

class WindowCatalog;

void registerAuxiliaryWindows(WindowCatalog& catalog);

} // namespace bms

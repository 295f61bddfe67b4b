// Adds the BMS debugging window to the main window's catalog: launcher "BMS调试" / "BMS Debug",
// short name "bms" for --open.
#pragma once

namespace bms {

class WindowCatalog;

void registerBmsWindows(WindowCatalog& catalog);

} // namespace bms

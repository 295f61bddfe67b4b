// Every window family, registered in one catalog (the tool and the whole-tool
// benchmark share it).
#pragma once

namespace bms {

class WindowCatalog;

void registerAllWindows(WindowCatalog& catalog);

} // namespace bms

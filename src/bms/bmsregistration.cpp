#include "bmsregistration.h"

#include "bmsdebugwindow.h"
#include "windowcatalog.h"

namespace bms {

void registerBmsWindows(WindowCatalog& catalog)
{
    catalog.add({WindowKind::Bms, QStringLiteral("bms"), QStringLiteral("BMS调试"), QStringLiteral("BMS Debug"),
                 [](AppContext& context) -> ModuleWindow* { return new BmsDebugWindow(context); }});
}

} // namespace bms

#include "bmsregistration.h"

#include "bmsdebugwindow.h"
#include "coolingheatingwindow.h"
#include "windowcatalog.h"

namespace bms {

void registerBmsWindows(WindowCatalog& catalog)
{
    catalog.add({WindowKind::Bms, QStringLiteral("bms"), QStringLiteral("BMS调试"), QStringLiteral("BMS Debug"),
                 [](AppContext& context) -> ModuleWindow* { return new BmsDebugWindow(context); }});
    // A child of the BMS window: opening it opens the BMS window first.
    catalog.add({WindowKind::Cooling, QStringLiteral("cooling"), QString(), QString(), [](AppContext& context) -> ModuleWindow* {
                     auto* bms = dynamic_cast<BmsDebugWindow*>(context.router().decoder(WindowKind::Bms));
                     if (!bms || !bms->isVisible()) {
                         bms = new BmsDebugWindow(context);
                         bms->show();
                     }
                     return bms->openCoolingWindow();
                 }});
}

} // namespace bms

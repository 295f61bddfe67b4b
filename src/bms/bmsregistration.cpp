/*
 * Fills the window catalog with the BMS window and the four windows opened from it. The BMS entry
 * creates a new window each time, while the child entries go through a shared helper that finds or
 * opens the BMS window and then ask that window to open the child.
 */
#include "bmsregistration.h"

#include "bmsdebugwindow.h"
#include "biccalibrationwindow.h"
#include "coolingheatingwindow.h"
#include "factorycalibrationwindow.h"
#include "insulationwindow.h"
#include "windowcatalog.h"

namespace bms {

void registerBmsWindows(WindowCatalog& catalog)
{
    catalog.add({WindowKind::Bms, QStringLiteral("bms"), QStringLiteral("BMS调试"), QStringLiteral("BMS Debug"),
                 [](AppContext& context) -> ModuleWindow* { return new BmsDebugWindow(context); },
                 &BmsDebugWindow::kRoute});
    // Children of the BMS window: opening one opens the BMS window first.
    const auto bmsWindow = [](AppContext& context) {
        // The cast gives null for a null decoder and for one of another type; a hidden window
        // counts as closed too, so all three cases get a new window.
        auto* bms = dynamic_cast<BmsDebugWindow*>(context.router().decoder(WindowKind::Bms));
        if (!bms || !bms->isVisible()) {
            bms = new BmsDebugWindow(context);
            bms->show();
        }
        return bms;
    };
    // The helper is captured by copy, because the factories run after this function's local
    // variables are gone.
    catalog.add({WindowKind::Cooling, QStringLiteral("cooling"), QString(), QString(),
                 [bmsWindow](AppContext& context) -> ModuleWindow* { return bmsWindow(context)->openCoolingWindow(); },
                 &CoolingHeatingWindow::kRoute});
    catalog.add({WindowKind::BicCalibration, QStringLiteral("biccal"), QString(), QString(),
                 [bmsWindow](AppContext& context) -> ModuleWindow* {
                     // factory mode only, as its button
                     return context.factoryMode() ? bmsWindow(context)->openBicCalibrationWindow() : nullptr;
                 },
                 &BicCalibrationWindow::kRoute});
    catalog.add({WindowKind::FactoryCalibration, QStringLiteral("factory"), QString(), QString(),
                 [bmsWindow](AppContext& context) -> ModuleWindow* {
                     // The mode is tested before the helper runs, so outside factory mode the
                     // result is null and no BMS window opens as a side effect.
                     return context.factoryMode() ? bmsWindow(context)->openFactoryCalibrationWindow() : nullptr;
                 },
                 &FactoryCalibrationWindow::kRoute});
    catalog.add({WindowKind::Insulation, QStringLiteral("insulation"), QString(), QString(),
                 [bmsWindow](AppContext& context) -> ModuleWindow* { return bmsWindow(context)->openInsulationWindow(); },
                 &InsulationMonitorWindow::kRoute});
}

} // namespace bms

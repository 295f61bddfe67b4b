#include "meterwindows.h"

#include "acmeterwindow.h"
#include "dcmeterwindow.h"
#include "windowcatalog.h"

#include <memory>

namespace bms {

void registerMeterWindows(WindowCatalog& catalog)
{
    catalog.add({WindowKind::AcMeter, QStringLiteral("acmeter"), QStringLiteral("交流电能表"),
                 QStringLiteral("AC Energy Meter Settings"),
                 [](AppContext& context) -> ModuleWindow* { return new AcMeterWindow(context); },
                 &AcMeterWindow::kRoute});
    // What the DC meter window learns lives as long as the catalog (the run of the program).
    auto state = std::make_shared<DcMeterState>();
    catalog.add({WindowKind::DcMeter, QStringLiteral("dcmeter"), QStringLiteral("直流电能表"),
                 QStringLiteral("DC Energy Meter Settings"),
                 [state](AppContext& context) -> ModuleWindow* { return new DcMeterWindow(context, *state); },
                 &DcMeterWindow::kRoute});
}

} // namespace bms

#include "allwindows.h"

#include "consolewindow.h"
#include "windowcatalog.h"
#ifdef BMSDESK_HAVE_BMS
#include "bmsregistration.h"
#endif
#ifdef BMSDESK_HAVE_EMS
#include "emswindow.h"
#endif
#ifdef BMSDESK_HAVE_POWER
#include "powermodulewindow.h"
#endif
#ifdef BMSDESK_HAVE_METERS
#include "meterwindows.h"
#endif
#ifdef BMSDESK_HAVE_AUXILIARY
#include "auxiliarywindows.h"
#endif

namespace bms {

void registerAllWindows(WindowCatalog& catalog)
{
    registerConsoleWindows(catalog);
#ifdef BMSDESK_HAVE_BMS
    registerBmsWindows(catalog);
#endif
#ifdef BMSDESK_HAVE_EMS
    registerEmsWindows(catalog);
#endif
#ifdef BMSDESK_HAVE_POWER
    registerPowerModuleWindows(catalog);
#endif
#ifdef BMSDESK_HAVE_METERS
    registerMeterWindows(catalog);
#endif
#ifdef BMSDESK_HAVE_AUXILIARY
    registerAuxiliaryWindows(catalog);
#endif
}

} // namespace bms

/*
 * Fills one catalog with the window families compiled in; the BMSDESK_HAVE_ macros select both the
 * headers and the registrations. Two families also get a callback that looks up its window among
 * the application's top-level widgets at the moment it is called, so no window pointer is kept
 * here. The history callback reads parameter rows through a BMS window, and the procedure callback
 * wraps the main window in a resolver.
 */
#include "allwindows.h"

#include "consolewindow.h"
#include "windowcatalog.h"
#ifdef BMSDESK_HAVE_BMS
#include "bmsregistration.h"
#endif
#ifdef BMSDESK_HAVE_HISTORYUI
#include "bmsdebugwindow.h"
#include "historywindow.h"
#include "parametercompare.h"
#include "parameterset.h"

#include <QApplication>
#include <QJsonArray>
#endif
#if defined(BMSDESK_HAVE_PROCEDUREUI) && defined(BMSDESK_HAVE_BMS)
#include "mainwindow.h"
#include "procedurewindow.h"
#include "windowresolver.h"

#include <QApplication>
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

#ifdef BMSDESK_HAVE_HISTORYUI
namespace {

// The History window's "device now": every parameter row read through the open BMS window, as
// Save parameters reads them; without one open it says so.
void readDeviceParameters(QObject* receiver, std::function<void(const QList<HistorySnapshotRow>&)> done)
{
    BmsDebugWindow* bms = nullptr;
    // There is no break, so with several BMS windows among the top-level widgets the last one
    // listed is used.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<BmsDebugWindow*>(w))
            bms = b;
    if (!bms) {
        // An empty list is passed on, here and without a link, so the caller's callback runs on
        // the early exits too.
        done({});
        return;
    }
    if (!bms->context().link().connected()) {
        bms->context().raiseError(bms->context().tr2(QStringLiteral("The device can be read only while the link runs"),
                                                    QStringLiteral("连接运行时才能读取设备参数")));
        done({});
        return;
    }
    auto* reader = new ParameterSetReader(*bms, receiver);
    // The flag is ignored, so done gets whatever result the reader holds. deleteLater() only
    // queues the deletion, which is why the reader can still be used on the next line.
    QObject::connect(reader, &ParameterSetReader::finished, receiver, [reader, done](bool) {
        reader->deleteLater();
        done(parameterRowsOf(reader->result()));
    });
    // Started after the connection is made, so a finish inside start() would not be missed.
    reader->start();
}

} // namespace
#endif

void registerAllWindows(WindowCatalog& catalog)
{
    registerConsoleWindows(catalog);
#ifdef BMSDESK_HAVE_BMS
    registerBmsWindows(catalog);
#endif
#ifdef BMSDESK_HAVE_HISTORYUI
    registerHistoryWindows(catalog, readDeviceParameters);
#endif
#if defined(BMSDESK_HAVE_PROCEDUREUI) && defined(BMSDESK_HAVE_BMS)
    // the steps act on the main window's windows
    registerProcedureWindows(catalog, [](AppContext& context, QObject* parent) -> ProcedureResolver* {
        // The first main window found is taken; without one the caller gets a null resolver.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<MainWindow*>(w))
                return new WindowResolver(*main, context, parent);
        return nullptr;
    });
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

#include "allwindows.h"

#include "auxiliarywindows.h"
#include "bmsdebugwindow.h"
#include "bmsregistration.h"
#include "consolewindow.h"
#include "emswindow.h"
#include "historywindow.h"
#include "mainwindow.h"
#include "meterwindows.h"
#include "parametercompare.h"
#include "parameterset.h"
#include "powermodulewindow.h"
#include "procedurewindow.h"
#include "windowcatalog.h"
#include "windowresolver.h"

#include <QJsonArray>

namespace bms {

namespace {

// The History window's "device now": every parameter row read through the open BMS window, as
// Save parameters reads them; without one open it says so.
void readDeviceParameters(QObject* receiver, std::function<void(const QList<HistorySnapshotRow>&)> done)
{
    // the History window asks; the BMS window is the one its context's shell opened
    auto* history = qobject_cast<ModuleWindow*>(receiver);
    auto* main = history ? qobject_cast<MainWindow*>(history->context().shell()) : nullptr;
    auto* bms = main ? dynamic_cast<BmsDebugWindow*>(main->moduleWindow(WindowKind::Bms)) : nullptr;
    if (!bms) {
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
    QObject::connect(reader, &ParameterSetReader::finished, receiver, [reader, done](bool) {
        reader->deleteLater();
        done(parameterRowsOf(reader->result()));
    });
    reader->start();
}

} // namespace

void registerAllWindows(WindowCatalog& catalog)
{
    registerConsoleWindows(catalog);
    registerBmsWindows(catalog);
    registerHistoryWindows(catalog, readDeviceParameters);
    // the steps act on the main window's windows
    registerProcedureWindows(catalog, [](AppContext& context, QObject* parent) -> ProcedureResolver* {
        auto* main = qobject_cast<MainWindow*>(context.shell());
        return main ? new WindowResolver(*main, context, parent) : nullptr;
    });
    registerEmsWindows(catalog);
    registerPowerModuleWindows(catalog);
    registerMeterWindows(catalog);
    registerAuxiliaryWindows(catalog);
}

} // namespace bms

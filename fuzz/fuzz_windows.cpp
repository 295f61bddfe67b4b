// Bytes from the link through the real Link, router, BMS window (cell reading on, factory mode,
// its four child windows open) and register console, offscreen, with their timers' tick
// handlers driven between chunks. The first byte picks the framing mode and where the input is
// cut into chunks.
#include "appcontext.h"
#include "biccalibrationwindow.h"
#include "bmsdebugwindow.h"
#include "coolingheatingwindow.h"
#include "factorycalibrationwindow.h"
#include "insulationwindow.h"
#include "consolewindow.h"
#include "acmeterwindow.h"
#include "auxiliarywindows.h"
#include "dcmeterwindow.h"
#include "emswindow.h"
#include "meterwindows.h"
#include "powermodulewindow.h"
#include "windowcatalog.h"
#include "link.h"
#include "router.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>

#include <cstdlib>

using namespace bms;

namespace {
struct Rig {
    int argc = 1;
    char name[8] = "fuzz";
    char* argv[2] = {name, nullptr};
    QApplication* app;
    ReplyRouter router;
    Link link{&router};
    AppContext context{link, router};
    BmsDebugWindow* bms = nullptr;
    InsulationMonitorWindow* insulation = nullptr;
    BicCalibrationWindow* bicCalibration = nullptr;
    ConsoleWindow* console = nullptr;
    EmsWindow* ems = nullptr;
    WindowCatalog catalog;
    std::vector<ModuleWindow*> others;   // every other module window, fed the same bytes

    Rig()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
        context.setModalBoxesSuppressed(true);
        context.setFactoryMode(true);   // the factory tools too
        bms = new BmsDebugWindow(context);
        bms->stopTimers();
        // The BMS window's children get their answers from the router and through its decoder.
        insulation = bms->openInsulationWindow();
        insulation->timer().stop();
        bms->openCoolingWindow();
        bms->openFactoryCalibrationWindow();
        bicCalibration = bms->openBicCalibrationWindow();
        bicCalibration->timer().stop();
        console = new ConsoleWindow(context);
        ems = new EmsWindow(context);
        ems->stopTimers();
        registerPowerModuleWindows(catalog);
        registerMeterWindows(catalog);
        registerAuxiliaryWindows(catalog);
        for (const WindowEntry& e : catalog.entries())
            others.push_back(e.create(context));
        // The installed count arrives, then cell reading is switched on.
        bms->decode({QStringLiteral("09A1000F"), QStringLiteral("06000001"), QStringLiteral("04000000")});
        if (auto* box = bms->findChild<QCheckBox*>(QStringLiteral("读取单体信息选择框")))
            box->click();
    }
    void tick()
    {
        bms->bmsStatusRefreshTick();
        bms->bmsBlinkTick();
        bms->bmsPollTick();
        bms->secondsTick();
        insulation->tick();
        bicCalibration->tick();
        console->flushLogs();
        ems->dataTick();
        ems->lampTick();
        ems->alarmTick();
        QCoreApplication::processEvents();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;
    if (size == 0)
        return 0;
    const bool serial = data[0] & 1;
    const qsizetype chunk = 16 + (data[0] >> 1) * 8;
    rig->link.transport().setTransportKind(serial ? TransportKind::Serial : TransportKind::Network);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        const QByteArray part = bytes.mid(at, chunk);
        serial ? rig->link.transport().onSerialData(part) : rig->link.transport().onNetworkData(part);
        rig->tick();
    }
    if (rig->link.connected())
        __builtin_trap();   // nothing a peer sends may start the link
    return 0;
}

// Grabs the BMS window alive against the simulated installation, in both languages:
//   bms_screenshot OUTDIR     (run under a display, e.g. xvfb-run)
// Writes bms-<page>-<zh|en>.png for every top-level page, and bms-pack-<zh|en>.png of a pack of
// 16 BICs (take them on a 1366×768 screen: xvfb-run -s "-screen 0 1366x768x24").
#include "appcontext.h"
#include "bmsdebugwindow.h"
#include "biccalibrationwindow.h"
#include "coolingheatingwindow.h"
#include "factorycalibrationwindow.h"
#include "insulationwindow.h"
#include "parameterset.h"
#include "parametersetdialog.h"
#include "link.h"
#include "packoverviewpage.h"
#include "router.h"
#include "simserver.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>

#include <cstdio>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

using namespace bms;

// Drives a BMS window through its tabs and sub-windows against a simulated pack on the local host
// and saves the views as PNGs, first in Chinese, then in English. A second simulator with 16 BICs
// then takes over the same link for the pack overview. Each view is filled by clicking its read
// buttons and running the event loop before the grab. The exit code tells which stage failed: 1 a
// simulator did not start, 2 no login, 3 the window did not become ready, 4 the sweep did not
// finish.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);

    sim::SimServer server;
    sim::SimOptions o;
    // Port 0 asks for no particular port; the one actually in use is read back with server.port()
    // once start() has succeeded.
    o.port = 0;
    o.mode = sim::SimOptions::Mode::Direct;
    o.bics = 4;
    o.seed = 11;
    o.warningBits = 0x02;
    if (!server.start(o))
        return 1;
    // BIC 2 gets both masks set to zero, since it is the BIC the window steps to below before its
    // cells are photographed.
    server.installation().bms().setMasks(2, 0x0000, 0x00);

    ReplyRouter router;
    Link link(&router);
    AppContext context(link, router);
    context.setFactoryMode(true);   // the factory buttons and windows too
    // Transport, mode, host, port and password all have to be in place before startStop(), which
    // opens the connection with them.
    link.transport().setTransportKind(TransportKind::Network);
    link.session().setNetworkMode(NetworkMode::Direct);
    link.transport().setHost(QStringLiteral("127.0.0.1"));
    link.transport().setPortText(QString::number(server.port()));
    link.session().setPassword(o.password);
    // startStop() is a toggle: this call connects, and the same call after the window is deleted
    // disconnects.
    link.startStop();
    if (!QTest::qWaitFor([&] { return link.loggedIn(); }, 8000))
        return 2;

    auto* w = new BmsDebugWindow(context);
    w->show();
    auto* box = w->findChild<QCheckBox*>(QStringLiteral("读取单体信息选择框"));
    // The check box is enabled only once the installation has answered, so clicking it earlier
    // would do nothing: Qt ignores click() on a disabled button.
    if (!QTest::qWaitFor([&] { return box->isEnabled(); }, 5000))
        return 3;
    box->click();
    w->findChild<QPushButton*>(QStringLiteral("下一个BIC按钮"))->click();
    // qWait keeps the event loop running, so polling goes on and the cells of the newly chosen BIC
    // can arrive before the first picture.
    QTest::qWait(3500);

    // The names follow the tab order, because the loop uses one index for both the tab and the
    // file name. With OUTDIR "shots", index 0 in English gives shots/bms-monitor-en.png.
    const char* pages[] = {"monitor", "info", "control", "records", "parameters"};
    for (UiLanguage lang : {UiLanguage::Chinese, UiLanguage::English}) {
        context.setLanguage(lang);
        w->applyLanguage(lang);
        for (int p = 0; p < 5; ++p) {
            w->tabs()->setCurrentIndex(p);
            // the pages' read buttons, so that they show answers
            for (QPushButton* b : w->tabs()->widget(p)->findChildren<QPushButton*>())
                if (b->objectName().startsWith(QStringLiteral("读")))
                    b->click();
            // back on page 0 the cell requests resume with the next (idle) poll tick
            QTest::qWait(p == 0 ? 3500 : 500);
            const QString file = QStringLiteral("%1/bms-%2-%3.png").arg(out, QString::fromLatin1(pages[p]),
                                                                        tr2(lang, QStringLiteral("en"), QStringLiteral("zh")));
            w->grab().save(file);
        }
        // the parameter sub-pages that exist, each after pressing its read buttons
        auto* inner = w->findChild<QTabWidget*>(QStringLiteral("参数标定选择夹"));
        // Tab 4 is "parameters"; it has to be in front, as the grabs below take the whole window
        // and not just the sub-page.
        w->tabs()->setCurrentIndex(4);
        const char* subPages[] = {"allowset", "cellvoltage", "temperature", "bic",
                                  "powermeter", "packset", "characteristic", "signal"};
        const QString suffix = tr2(lang, QStringLiteral("en"), QStringLiteral("zh"));
        // Buttons are picked by object name, not by caption, so the same test works in both
        // languages. findChildren searches recursively, which also reaches buttons inside nested
        // tabs.
        const auto readAll = [](QWidget* page) {
            for (QPushButton* b : page->findChildren<QPushButton*>())
                if (b->objectName().startsWith(QStringLiteral("读")))
                    b->click();
        };
        for (int p = 0; p < 8; ++p) {
            inner->setCurrentIndex(p);
            readAll(inner->widget(p));
            QTest::qWait(600);
            w->grab().save(QStringLiteral("%1/bms-param-%2-%3.png").arg(out, QString::fromLatin1(subPages[p]), suffix));
        }
        // the BIC page's second tab
        inner->setCurrentIndex(3);
        // The BIC page nests two more tab widgets. Both are moved to their second tab for this
        // picture and put back to the first afterwards, so that the English round finds them as
        // the Chinese one did.
        auto* bicTabs = w->findChild<QTabWidget*>(QStringLiteral("BIC分项设置选择夹"));
        bicTabs->setCurrentIndex(1);
        auto* methods = w->findChild<QTabWidget*>(QStringLiteral("BIC传感器通道设置方法选择夹"));
        methods->setCurrentIndex(1);
        readAll(bicTabs->widget(1));
        QTest::qWait(600);
        w->grab().save(QStringLiteral("%1/bms-param-eachbic-%2.png").arg(out, suffix));
        bicTabs->setCurrentIndex(0);
        methods->setCurrentIndex(0);
        // the GB/T pages: the four DC pages and the AC page
        inner->setCurrentIndex(8);
        auto* gbtTabs = w->findChild<QTabWidget*>(QStringLiteral("GB/T充电选择夹"));
        auto* dcTabs = w->findChild<QTabWidget*>(QStringLiteral("直流充电设置选择夹"));
        const char* dcPages[] = {"basic", "running", "charger", "statement"};
        gbtTabs->setCurrentIndex(0);
        for (int p = 0; p < 4; ++p) {
            // The DC page is brought to the front before its buttons are clicked, and the grab
            // waits 700 ms for the answers.
            dcTabs->setCurrentIndex(p);
            readAll(dcTabs->widget(p));
            QTest::qWait(700);
            w->grab().save(QStringLiteral("%1/bms-gbt-dc-%2-%3.png").arg(out, QString::fromLatin1(dcPages[p]), suffix));
        }
        gbtTabs->setCurrentIndex(1);
        readAll(gbtTabs->widget(1));
        QTest::qWait(1800);   // the gun information sequence
        w->grab().save(QStringLiteral("%1/bms-gbt-ac-%2.png").arg(out, suffix));
        gbtTabs->setCurrentIndex(0);
        dcTabs->setCurrentIndex(0);
        // the factory windows
        FactoryCalibrationWindow* factory = w->openFactoryCalibrationWindow();
        // Only this one read button is pressed here, by its exact name, unlike the prefix match
        // used on the other pages.
        for (QPushButton* b : factory->findChildren<QPushButton*>())
            if (b->objectName() == QStringLiteral("读BMC编号按钮"))
                b->click();
        QTest::qWait(500);
        factory->grab().save(QStringLiteral("%1/factory-calibration-%2.png").arg(out, suffix));
        factory->close();
        BicCalibrationWindow* bicCal = w->openBicCalibrationWindow();
        bicCal->readRef();
        QTest::qWait(500);
        bicCal->grab().save(QStringLiteral("%1/bic-calibration-%2.png").arg(out, suffix));
        bicCal->close();
        // the insulation monitor, with a report and its settings read
        InsulationMonitorWindow* ins = w->openInsulationWindow();
        // The start button's object name does not begin with the read prefix, so it is matched
        // separately.
        for (QPushButton* b : ins->findChildren<QPushButton*>())
            if (b->objectName().startsWith(QStringLiteral("读")) || b->objectName() == QStringLiteral("StartRead按钮"))
                b->click();
        QTest::qWait(800);
        ins->grab().save(QStringLiteral("%1/insulation-monitor-%2.png").arg(out, suffix));
        ins->close();
        // Leaves both tab widgets on their first page, the state in which the next language round
        // starts.
        inner->setCurrentIndex(0);
        w->tabs()->setCurrentIndex(0);
    }
    // the cooling and heating module window, read in memory mode
    for (UiLanguage lang : {UiLanguage::Chinese, UiLanguage::English}) {
        context.setLanguage(lang);
        CoolingHeatingWindow* cooling = w->openCoolingWindow();
        cooling->applyLanguage(lang);
        for (QPushButton* b : cooling->findChildren<QPushButton*>())
            if (b->objectName().startsWith(QStringLiteral("读")))
                b->click();
        QTest::qWait(600);
        cooling->grab().save(QStringLiteral("%1/cooling-heating-%2.png")
                                 .arg(out, tr2(lang, QStringLiteral("en"), QStringLiteral("zh"))));
    }
    // a chemistry preset next to the device's values (the device's read first)
    for (UiLanguage lang : {UiLanguage::Chinese, UiLanguage::English}) {
        context.setLanguage(lang);
        w->applyLanguage(lang);
        ParameterSetReader reader(*w);
        reader.start();
        // A read that takes longer than 30 seconds is only reported on stderr; the dialog is still
        // opened and saved with whatever values have arrived.
        if (!QTest::qWaitFor([&] { return !reader.running(); }, 30000))
            std::fprintf(stderr, "the parameter read did not finish\n");
        ParameterSetDialog* set = w->openParameterSet(QStringLiteral(":/presets/lifepo4.json"));
        QTest::qWait(200);
        set->grab().save(QStringLiteral("%1/parameter-set-%2.png")
                             .arg(out, tr2(lang, QStringLiteral("en"), QStringLiteral("zh"))));
        // The dialog is deleted in each round, so the English round opens a new one instead of
        // meeting the Chinese one.
        delete set;
    }
    delete w;
    link.startStop();

    // The pack overview of 16 BICs with a weak cell and a hot sensor, swept with the page shown.
    sim::SimServer pack;
    // The options are reused, so port 0, direct mode and the password still hold, and only the
    // port text of the link has to change. The first simulator is still alive and keeps its own
    // port.
    o.bics = 16;
    o.warningBits = 0;
    o.cellOffsets = {{3, 7, -60}};
    o.sensorOffsets = {{5, 2, 15}};
    if (!pack.start(o))
        return 1;
    link.transport().setPortText(QString::number(pack.port()));
    link.startStop();
    if (!QTest::qWaitFor([&] { return link.loggedIn(); }, 8000))
        return 2;
    w = new BmsDebugWindow(context);
    w->show();
    if (!QTest::qWaitFor([&] { return w->state().bicCountKnown; }, 5000))
        return 3;
    w->tabs()->setCurrentWidget(w->packOverview());
    // The spy is connected before the event loop runs again, and wait() needs a sweepFinished
    // emitted after that point, within 20 seconds. The grabs below therefore show a completed
    // sweep.
    QSignalSpy swept(&w->packOverview()->sweep(), &PackSweep::sweepFinished);
    if (!swept.wait(20000))
        return 4;
    for (UiLanguage lang : {UiLanguage::Chinese, UiLanguage::English}) {
        context.setLanguage(lang);
        w->applyLanguage(lang);
        QTest::qWait(200);
        w->grab().save(QStringLiteral("%1/bms-pack-%2.png").arg(out, tr2(lang, QStringLiteral("en"), QStringLiteral("zh"))));
    }
    // The window goes before the link is closed, in the same order as for the first pack.
    delete w;
    link.startStop();
    return 0;
}

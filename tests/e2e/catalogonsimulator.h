// Every window of the catalog in a shell of the test's own, with factory mode on so that the
// factory windows open too, and the simulated installation to connect it to.
#pragma once

#include "allwindows.h"
#include "shellfixture.h"
#include "simserver.h"

#include <QTest>

namespace bms::test {

struct CatalogOnSimulator : ShellFixture {
    sim::SimServer server;
    sim::SimOptions options;

    CatalogOnSimulator()
    {
        catalog = WindowCatalog{};
        registerAllWindows(catalog);
        writeFile(QStringLiteral("FactoryMode.txt"), "on\n");
        create();
    }
    // Starts the simulator (direct mode, two BICs) and logs the shell in to it, within 8 s.
    bool connect()
    {
        options.port = 0;
        options.mode = sim::SimOptions::Mode::Direct;
        options.bics = 2;
        if (!server.start(options))
            return false;
        pointAt(server.port(), options.password, QString::number(options.device));
        window->onStartStop();
        return QTest::qWaitFor([&] { return link.loggedIn(); }, 8000);
    }
};

} // namespace bms::test

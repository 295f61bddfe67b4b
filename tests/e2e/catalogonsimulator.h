// The catalog's windows (catalogwindows.h) and the simulated installation to connect them to.
#pragma once

#include "catalogwindows.h"
#include "simserver.h"

#include <QTest>

namespace bms::test {

struct CatalogOnSimulator : CatalogWindows {
    sim::SimServer server;
    sim::SimOptions options;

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

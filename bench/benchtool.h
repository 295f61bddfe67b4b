// The whole tool for a benchmark: the main window over the catalog of every window, in a settings
// folder of its own with factory mode on (so the factory windows open too), no keychain and no
// boxes that wait for a click.
#pragma once

#include "allwindows.h"
#include "appcontext.h"
#include "link.h"
#include "mainwindow.h"
#include "modulewindow.h"
#include "router.h"
#include "secretstore.h"
#include "systemsettings.h"
#include "windowcatalog.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace bms::bench {

struct BenchTool {
    QTemporaryDir dir;
    ReplyRouter router;
    Link link{&router};
    AppContext context{link, router};
    WindowCatalog catalog;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<MainWindow> main;

    BenchTool()
    {
        QFile marker(dir.filePath(QStringLiteral("FactoryMode.txt")));   // the factory windows too
        if (marker.open(QIODevice::WriteOnly))
            marker.write("bench\n");
        marker.close();
        SecretStoreOptions o;
        o.useKeychain = false;
        o.keyFileDir = dir.path();
        secrets = std::make_unique<SecretStore>(o);
        secrets->ensureKey();
        context.setSettingsDir(dir.path());
        context.setSettings(SystemSettings::load(dir.path()));
        context.setModalBoxesSuppressed(true);
        registerAllWindows(catalog);
        main = std::make_unique<MainWindow>(context, catalog, *secrets);
    }
    ~BenchTool()
    {
        main->closeModuleWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int k = 0; k < int(WindowKind::Count); ++k)
            delete main->moduleWindow(WindowKind(k));
        main.reset();
    }
};

} // namespace bms::bench

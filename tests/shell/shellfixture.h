// What a main-window test needs: router, link, context, a catalog with the console, a key-file
// secret store and a temporary settings folder. Message boxes are suppressed and recorded.
#pragma once

#include "appcontext.h"
#include "consolewindow.h"
#include "link.h"
#include "mainwindow.h"
#include "router.h"
#include "secretstore.h"
#include "settingsfile.h"
#include "windowcatalog.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

namespace bms::test {

struct ShellFixture {
    QTemporaryDir dir;
    ReplyRouter router;
    Link link{&router};
    AppContext context{link, router};
    WindowCatalog catalog;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<MainWindow> window;
    QStringList messages;   // texts of the message boxes that would have been shown

    ShellFixture()
    {
        SecretStoreOptions o;
        o.useKeychain = false;
        o.keyFileDir = dir.filePath(QStringLiteral("keys"));
        secrets = std::make_unique<SecretStore>(o);
        context.setSettingsDir(dir.path());
        context.setModalBoxesSuppressed(true);
        QObject::connect(&context, &AppContext::messageShown,
                         [this](const QString&, const QString& text) { messages << text; });
        registerConsoleWindows(catalog);
    }
    ~ShellFixture()
    {
        if (window)
            window->closeModuleWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.reset();
    }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    QString readSettingsFile() const
    {
        QFile f(settingsFilePath(dir.path()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    MainWindow& create()
    {
        window = std::make_unique<MainWindow>(context, catalog, *secrets);
        return *window;
    }
    // Points the main window at a gateway on 127.0.0.1:`port`, direct (no relay), as a
    // technician would type it in; Start is left to the test.
    void pointAt(quint16 port, const QString& password = QString(), const QString& device = QStringLiteral("100000000"))
    {
        ConnectionSettings s = window->currentSettings();
        s.serialTransport = false;
        s.networkModeIndex = networkModeIndex(NetworkMode::Direct);
        s.host = QStringLiteral("127.0.0.1");
        s.port = QString::number(port);
        s.deviceNumber = device;
        s.password = password;
        window->applySettings(s);
    }
    template <typename T> T* child(const char* name) const
    {
        return window->findChild<T*>(QString::fromUtf8(name));
    }
};

} // namespace bms::test

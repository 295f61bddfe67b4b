// --demo: the simulated installation in this process on 127.0.0.1 (or on the CAN bus of --can),
// a temporary settings folder that the run throws away (FactoryMode.txt in it with
// --demo-factory), the demo's password kept out of the user's keychain, and the main window's
// connection filled in and marked with the demo banner.
#pragma once

#include "cantransport.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace bms {

namespace sim {
class SimServer;
}

struct CommandLine;
struct SecretStoreOptions;
struct SystemSettings;
class MainWindow;

class DemoInstallation {
public:
    explicit DemoInstallation(const CommandLine& line);
    ~DemoInstallation();

    // The temporary settings folder (empty when it could not be made).
    QString settingsDir() const;
    // Keeps the demo's throw-away password in a key file of its folder.
    void adjust(SecretStoreOptions& secrets) const;
    // Starts the simulated installation, with the installation password of `system`.
    bool start(const SystemSettings& system, QString* error);
    // The demo's connection and banner (and its CAN bus) in the main window.
    void applyTo(MainWindow& window, const SystemSettings& system) const;
    // The CAN adapter the tool uses (a private bus of its own with a bare --can).
    const std::optional<CanSettings>& canAdapter() const { return m_can; }

private:
    QTemporaryDir m_dir;
    std::optional<CanSettings> m_can;
    quint8 m_faults;
    quint8 m_warnings;
    QStringList m_weakCells;
    QStringList m_hotSensors;
    bool m_stuckContactor = false;
    std::unique_ptr<sim::SimServer> m_server;
};

} // namespace bms

/*
 * Sets up a simulated installation inside the process and points the main window at it. The
 * constructor fixes the temporary folder and the CAN interface, start() launches the server with
 * them, and applyTo() then copies the resulting address, password and device number into the
 * window's connection settings. start() has to succeed before applyTo(), which reads the port from
 * the running server.
 */
#include "demo.h"

#include "commandline.h"
#include "link.h"
#include "mainwindow.h"
#include "secretstore.h"
#include "settingsfile.h"
#include "simserver.h"
#include "systemsettings.h"
#include "virtualcanbus.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

namespace bms {

namespace {
constexpr quint32 kDemoDevice = 100000000;
}

DemoInstallation::DemoInstallation(const CommandLine& line)
    : m_dir(QDir::tempPath() + QStringLiteral("/bmsdesk-demo-XXXXXX")),
      m_can(line.can),
      m_faults(line.demoFaults),
      m_warnings(line.demoWarnings),
      m_weakCells(line.demoWeakCells),
      m_hotSensors(line.demoHotSensors),
      m_stuckContactor(line.demoStuckContactor)
{
    // The marker goes into the temporary folder, so factory mode lasts no longer than the demo's
    // own settings do.
    if (line.demoFactory && m_dir.isValid()) {
        QFile marker(QDir(m_dir.path()).filePath(QStringLiteral("FactoryMode.txt")));
        if (marker.open(QIODevice::WriteOnly))
            marker.write("demo\n");
    }
    if (m_can && line.privateCanBus) {
        // A free port for the virtual bus, so that another demo's bus is not this one.
        QTcpServer probe;
        // Port 0 lets the system pick an unused port. The probe closes at the end of this block,
        // which leaves the number free for the hub that start() serves on it.
        probe.listen(QHostAddress::LocalHost, 0);
        m_can->interface = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(probe.serverPort());
    }
}

DemoInstallation::~DemoInstallation() = default;

QString DemoInstallation::settingsDir() const { return m_dir.isValid() ? m_dir.path() : QString(); }

void DemoInstallation::adjust(SecretStoreOptions& secrets) const
{
    // Without the keychain the key lives in the temporary folder and disappears with it.
    secrets.useKeychain = false;
    secrets.keyFileDir = settingsDir();
}

bool DemoInstallation::start(const SystemSettings& system, QString* error)
{
    m_server = std::make_unique<sim::SimServer>();
    sim::SimOptions o;
    o.host = QStringLiteral("127.0.0.1");
    // The system picks the port here too; applyTo() asks the server which one it got.
    o.port = 0;
    o.mode = sim::SimOptions::Mode::Relay;
    o.password = system.defaultPassword;
    o.device = kDemoDevice;
    o.faultBits = m_faults;
    o.warningBits = m_warnings;
    o.stuckContactor = m_stuckContactor;
    // checked by the command line
    sim::parseChannelOffsets(m_weakCells, sim::ChannelKind::Cell, o.bics, o.cellsPerBic, &o.cellOffsets);
    sim::parseChannelOffsets(m_hotSensors, sim::ChannelKind::Sensor, o.bics, o.sensorsPerBic, &o.sensorOffsets);
    if (m_can) {
        // With a CAN bus the server is reached over that bus alone, so TCP listening is switched
        // off.
        o.canBus = canSpecText(*m_can);
        o.listenTcp = false;
        // The simulated installation's node is the bus plugin's, which takes a line apart on
        // trust: our hub, served before it joins, hands it only well-formed frames.
        const std::optional<VirtualCanAddress> bus = m_can->plugin == QLatin1String("virtualcan")
                                                         ? parseVirtualCanInterface(m_can->interface)
                                                         : std::nullopt;
        // A hub is served only for a virtual bus on this machine. Another plugin, or an interface
        // that does not parse, leaves bus empty and the bus is used as it is.
        if (bus && bus->local())
            VirtualCanHub::serve(bus->port);
    }
    return m_server->start(o, error);
}

void DemoInstallation::applyTo(MainWindow& window, const SystemSettings& system) const
{
    const QString port = QString::number(m_server->port());
    ConnectionSettings s = window.currentSettings();
    s.serialTransport = false;
    s.networkModeIndex = networkModeIndex(NetworkMode::Relay);
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    // The same default password that start() gave the server, so both calls need the same system
    // settings.
    s.password = system.defaultPassword;
    s.deviceNumber = QString::number(kDemoDevice);
    window.applySettings(s);
    if (m_can) {
        const QString bus = canSpecText(*m_can);
        window.setDemo(QStringLiteral("DEMO — simulated installation on the CAN bus %1 (nothing real is connected)").arg(bus),
                       QStringLiteral("演示 — 模拟装置，CAN 总线 %1（未连接任何真实设备）").arg(bus));
    } else {
        window.setDemo(QStringLiteral("DEMO — simulated installation on 127.0.0.1:%1 (nothing real is connected)").arg(port),
                       QStringLiteral("演示 — 模拟装置，地址 127.0.0.1:%1（未连接任何真实设备）").arg(port));
    }
}

} // namespace bms

// bmsdesk-sim: serves the simulated installation until interrupted.
#include "canbusport.h"
#include "canhint.h"
#include "simserver.h"

#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <optional>
#include <type_traits>

using bms::sim::SimOptions;
using bms::sim::SimServer;

namespace {

// Parses text as a T within min..max, both included. On failure *out is left untouched. The range
// is checked on a double, which holds every 32-bit integer exactly, before the narrowing cast:
// 65536 for a quint16 is refused instead of wrapping to 0, and -1 for a quint32 is refused instead
// of becoming a huge number.
template <typename T>
bool parseNumber(const QString& text, T min, T max, T* out)
{
    bool ok = false;
    double v = 0;
    // Chosen at compile time from T, so "4.5" fails for an int but passes for a double.
    if constexpr (std::is_integral_v<T>)
        v = double(text.toLongLong(&ok));   // whole numbers only
    else
        v = text.toDouble(&ok);
    if (!ok || v < double(min) || v > double(max))
        return false;
    *out = T(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Read the local time zone once: the virtual CAN bus stamps every frame with local time, and
    // with TZ unset each stamp would stat /etc/localtime again.
    if (!qEnvironmentVariableIsSet("TZ") && QFile::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
    // The virtual CAN bus reports every client it serves; that is not news to a user.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus.plugins.virtualcan.info=false"));
    // Name and version must be set before parser.process(), which prints the version and exits
    // when --version is given.
    QCoreApplication::setApplicationName(QStringLiteral("bmsdesk-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The simulated installation for BmsDesk: a relay or gateway that asks for the access "
        "password, and a BMS with its BICs on the CAN bus."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption listen("listen", "Listen on HOST:PORT (default 127.0.0.1:8000; port 0 picks a free one).", "HOST:PORT", "127.0.0.1:8000");
    const QCommandLineOption mode("mode", "relay (the client polls S1 first and its lines carry S) or direct.", "relay|direct", "relay");
    // The default is taken from a fresh SimOptions, so the password is not spelled out a second
    // time here.
    const QCommandLineOption password("password", "The installation's access password.", "TEXT", SimOptions{}.password);
    const QCommandLineOption device("device", "Device number, decimal (default 100000000).", "N", "100000000");
    const QCommandLineOption bics("bics", "Number of BICs (1..255, default 4).", "N", "4");
    const QCommandLineOption cells("cells", "Cells per BIC (1..16, default 16).", "N", "16");
    const QCommandLineOption sensors("sensors", "Temperature sensors per BIC (0..8, default 8).", "N", "8");
    const QCommandLineOption pty("pty", "Also serve the installation on a pseudo-terminal and print its path.");
    const QCommandLineOption flood("flood", "Extra live frames per second to each client (0..100000).", "RATE", "0");
    const QCommandLineOption dropAfter("drop-after", "Close each connection this many seconds after it opened.", "SECONDS", "0");
    const QCommandLineOption garble("garble", "Fraction (0..1) of CAN lines sent malformed.", "RATE", "0");
    const QCommandLineOption refuse("refuse-password", "Refuse every password.");
    const QCommandLineOption fault("fault", "Fault bits to raise: bic, cell-v, cell-t, pcc, insul, contact, set, other (or 0..7), comma-separated.", "LIST");
    const QCommandLineOption warning("warning", "Warning bits to raise, as for --fault.", "LIST");
    const QCommandLineOption seed("seed", "Seed of the simulation's random numbers (default: random).", "N", "0");
    const QCommandLineOption emsUnits("ems-units", "Storage units reporting to the EMS, the simulated BMS being unit 0 (1..16, default 4).", "N", "4");
    const QCommandLineOption emsBigUnit("ems-big-unit", "Also a storage unit numbered above 15 (the EMS window's notice).");
    const QCommandLineOption can("can", "Also serve every module on a CAN bus, with no gateway: PLUGIN:INTERFACE[@BITRATE], "
                                        "e.g. virtualcan:can0 or socketcan:vcan0 (no TCP listener unless --listen is given too).",
                                 "SPEC");
    const QCommandLineOption weakCell("weak-cell", "A cell off the rest: BIC:CELL:MV added to its voltage, e.g. 3:7:-60 (repeatable).",
                                      "BIC:CELL:MV");
    const QCommandLineOption hotSensor("hot-sensor", "A sensor off the rest: BIC:SENSOR:DEGREES added to its reading, e.g. 2:4:15 "
                                                     "(repeatable).",
                                       "BIC:SENSOR:DEGREES");
    const QCommandLineOption stuckContactor("stuck-contactor", "The main contactor starts open and will not close.");
    parser.addOptions({stuckContactor, weakCell, hotSensor, can, listen, mode, password, device, bics, cells, sensors, pty, flood, dropAfter, garble,
                       refuse, fault, warning, seed, emsUnits, emsBigUnit});
    // Exits the program by itself on --help, --version or an unknown option; the code below sees
    // only a command line that parsed. Options not given yield their default text, which then
    // passes through the same checks as typed values.
    parser.process(app);

    SimOptions o;
    // Prints the message and yields exit status 2 for main to return. Status 1 is used for a bus
    // lost while running, so a script can tell the two apart.
    auto bad = [&](const QString& what) {
        err << "bmsdesk-sim: " << what << "\n";
        return 2;
    };
    const QString hostPort = parser.value(listen);
    // The last colon separates the port, so a host may contain colons itself: "::1:8000" splits at
    // index 3 into "::1" and 8000. An index of -1 means no colon and 0 means an empty host; both
    // are refused.
    const qsizetype colon = hostPort.lastIndexOf(':');
    if (colon <= 0 || !parseNumber<quint16>(hostPort.mid(colon + 1), 0, 65535, &o.port))
        return bad(QStringLiteral("--listen wants HOST:PORT"));
    o.host = hostPort.left(colon);
    if (parser.value(mode) == QLatin1String("relay"))
        o.mode = SimOptions::Mode::Relay;
    else if (parser.value(mode) == QLatin1String("direct"))
        o.mode = SimOptions::Mode::Direct;
    else
        return bad(QStringLiteral("--mode is relay or direct"));
    o.password = parser.value(password);
    // The limit counts UTF-8 bytes, so six two-byte letters, 12 bytes, are already too long.
    if (o.password.toUtf8().size() > 11)
        return bad(QStringLiteral("--password has at most 11 characters"));
    if (!parseNumber<quint32>(parser.value(device), 0, 4294967295u, &o.device))
        return bad(QStringLiteral("--device wants a number 0..4294967295"));
    // The BIC, cell and sensor counts must be read before --weak-cell and --hot-sensor, whose
    // entries are parsed against them.
    if (!parseNumber<int>(parser.value(bics), 1, 255, &o.bics))
        return bad(QStringLiteral("--bics wants 1..255"));
    if (!parseNumber<int>(parser.value(cells), 1, 16, &o.cellsPerBic))
        return bad(QStringLiteral("--cells wants 1..16"));
    if (!parseNumber<int>(parser.value(sensors), 0, 8, &o.sensorsPerBic))
        return bad(QStringLiteral("--sensors wants 0..8"));
    // The limit comes from Session, so the check and the message follow that constant if it
    // changes.
    if (!parseNumber<int>(parser.value(flood), 0, bms::sim::Session::kMaxFloodRate, &o.floodRate))
        return bad(QStringLiteral("--flood wants 0..%1").arg(bms::sim::Session::kMaxFloodRate));
    if (!parseNumber<double>(parser.value(dropAfter), 0, 1e6, &o.dropAfterSeconds))
        return bad(QStringLiteral("--drop-after wants seconds"));
    if (!parseNumber<double>(parser.value(garble), 0, 1, &o.garbleRate))
        return bad(QStringLiteral("--garble wants 0..1"));
    if (!parseNumber<quint32>(parser.value(seed), 0, 4294967295u, &o.seed))
        return bad(QStringLiteral("--seed wants a number"));
    // values() gathers every occurrence of a repeated option. Both results are tested before
    // either is dereferenced, and one unknown name stops the start.
    const auto faults = bms::sim::parseIndicatorBits(parser.values(fault));
    const auto warnings = bms::sim::parseIndicatorBits(parser.values(warning));
    if (!faults || !warnings)
        return bad(QStringLiteral("--fault/--warning: unknown bit name"));
    o.faultBits = *faults;
    o.warningBits = *warnings;
    if (!parseNumber<int>(parser.value(emsUnits), 1, 16, &o.emsUnits))
        return bad(QStringLiteral("--ems-units wants 1..16"));
    o.emsBigUnit = parser.isSet(emsBigUnit);
    o.stuckContactor = parser.isSet(stuckContactor);
    using bms::sim::ChannelKind;
    // An empty rule means the entries were accepted and stored in the options. Otherwise the
    // returned text completes the "wants" message.
    if (const QString rule = parseChannelOffsets(parser.values(weakCell), ChannelKind::Cell, o.bics, o.cellsPerBic, &o.cellOffsets);
        !rule.isEmpty())
        return bad(QStringLiteral("--weak-cell wants ") + rule);
    if (const QString rule = parseChannelOffsets(parser.values(hotSensor), ChannelKind::Sensor, o.bics, o.sensorsPerBic, &o.sensorOffsets);
        !rule.isEmpty())
        return bad(QStringLiteral("--hot-sensor wants ") + rule);
    o.refusePassword = parser.isSet(refuse);
    o.pty = parser.isSet(pty);

    o.canBus = parser.value(can);
    // isSet() is true only when the user typed the option, whereas value() would return the
    // default address as well. So --can alone gives no TCP listener, --can with --listen gives
    // both, and neither option gives TCP on the default address.
    o.listenTcp = o.canBus.isEmpty() || parser.isSet(listen);

    SimServer server;
    QString error;
    // The error is printed first and its status kept, so a hint that follows does not change the
    // exit status.
    if (!server.start(o, &error)) {
        const int status = bad(error);
        // A bus that would not open: what to do about it, as the tool says it.
        bms::sim::CanBusOptions bus;
        QString ignored;
        // The kind of failure is recognised by the start of its text, so this prefix must stay in
        // step with the server's message or the hint disappears. The specification is parsed again
        // to recover plugin, interface and bitrate; if that fails, the hint is simply left out.
        if (error.startsWith(QLatin1String("CAN bus ")) && bms::sim::CanBusPort::parseSpec(o.canBus, &bus, &ignored)) {
            const QString hint = bms::sim::canOpenHint(bus.plugin, bus.interface, bus.bitrate, error);
            if (!hint.isEmpty())
                err << "bmsdesk-sim: " << hint << "\n";
        }
        return status;
    }
    // The port is asked of the server instead of the options, because with port 0 the real number
    // is known only after listening has begun.
    if (o.listenTcp)
        out << "bmsdesk-sim: listening on " << o.host << ':' << server.port()
            << (o.mode == SimOptions::Mode::Relay ? " (relay mode)" : " (direct mode)") << ", device " << o.device
            << ", " << o.bics << " BICs\n";
    if (!o.canBus.isEmpty()) {
        out << "bmsdesk-sim: on the CAN bus " << o.canBus << ", " << o.bics << " BICs\n";
        // Connected only when a bus was requested. The handler may hold err by reference because
        // it runs inside app.exec(), while main's locals are alive. exit(1) makes exec() return 1,
        // which becomes the program's status.
        QObject::connect(server.canBus(), &bms::sim::CanBusPort::failed, &app, [&err](const QString& why) {
            err << "bmsdesk-sim: the CAN bus went away: " << why << "\n";
            err.flush();
            QCoreApplication::exit(1);
        });
    }
    if (o.pty)
        out << "bmsdesk-sim: serial line on " << server.ptyPath() << "\n";
    // QTextStream buffers its output and exec() blocks until the program ends. Without this flush,
    // a script waiting for the chosen port or the terminal's path would not see it while the
    // simulator runs.
    out.flush();
    return app.exec();
}

#include "commandline.h"

#include "replayer.h"

#ifdef BMSDESK_HAVE_SIM
#include "simserver.h"
#endif

#include <QCoreApplication>
#include <cmath>
#include <cstdlib>

namespace bms {

namespace {

// One option: its name, help text, value name and default. The order is the order of --help.
struct OptionSpec {
    const char* name;
    const char* help;
    const char* valueName = nullptr;
    const char* defaultValue = nullptr;
};

constexpr OptionSpec kOptions[] = {
    {"report",
     "Write the commissioning report to FILE (.json, .html or .pdf) after --report-delay ms (default 3000), then quit. "
     "With the BMS window open, the link up and the BIC count read it first reads every BIC's cells once (at most "
     "a second per BIC); without the count it says so and does not wait.",
     "FILE"},
    {"report-delay", "Delay before --report.", "MS", "3000"},
    {"operator", "Who commissions the installation, named on the report's summary page (the tool's operator field).",
     "NAME"},
    {"record", "Record every line the link receives and sends to FILE.", "FILE"},
    {"replay", "Replay a recording into the open windows (nothing is sent).", "FILE"},
    {"replay-speed", "Speed of --replay: 1 real time, 0 as fast as possible.", "X", "1"},
    {"replay-at",
     "With --replay: show the windows as they were at T (seconds from the recording's start, or a UTC time as the "
     "recording writes it, 2026-12-22T10:44:29.123456Z) and stay paused there.",
     "T"},
    {"export-candump", "Write the CAN frames of recording IN to OUT as a candump log and exit: --export-candump IN OUT.", "IN"},
    {"export-asc", "Write the CAN frames of recording IN to OUT as an ASC log and exit: --export-asc IN OUT.", "IN"},
    {"save-parameters",
     "With --connect or --demo: read every BMS parameter into FILE (JSON) once logged in, print a summary and quit "
     "(non-zero when a row gave no answer).",
     "FILE"},
    {"apply-parameters",
     "With --connect or --demo: write every row of parameter set FILE, read each back, print a summary and quit "
     "(non-zero when a row was not verified).",
     "FILE"},
    {"compare-parameters",
     "With --connect or --demo: read every BMS parameter, print the rows that differ from parameter set FILE "
     "(object, caption, set, device) and quit: 0 when none differ, 1 when any do, 2 when FILE will not do or is "
     "another device's or firmware's (unless --any-device), 3 when the site could not be reached.",
     "FILE"},
    {"procedure",
     "With --connect or --demo: run the commissioning procedure FILE without windows waiting for a person, one line per "
     "step on stdout, and quit: 0 when every step passed, 1 when any failed, 2 when FILE will not do.",
     "FILE"},
    {"answers", "With --procedure: the answers to its confirm steps, {\"<step id>\": \"yes\" | \"no\" | \"<note>\"}; a "
                "confirm without an answer fails as needing the operator.",
     "FILE"},
    {"result", "With --procedure: write the result (every step's status, value, limit and time, with its SHA-256) to FILE.",
     "FILE"},
    {"verify-result", "Check that procedure result FILE is as written and quit: 0 intact, 1 altered, 2 unreadable.", "FILE"},
    {"baseline", "With --report: the parameter set the report's summary lists the device's differences from.", "FILE"},
    {"history",
     "Keep the installation history in FILE (SQLite; default: ~/.local/share/bmsdesk/history.sqlite, or "
     "history.sqlite beside a portable copy; with --demo: in the demo's temporary folder).",
     "FILE"},
    {"no-history", "Keep no installation history."},
    {"any-device",
     "With --apply-parameters or --compare-parameters: write or compare the set even when it was read from another "
     "device or firmware than the connected one."},
    {"can",
     "Talk to the bus through a CAN adapter instead of a gateway: PLUGIN:INTERFACE[@BITRATE], e.g. socketcan:can0, "
     "peakcan:usb0@500k, virtualcan:can0. With --demo the simulated installation joins that bus (the value may then "
     "be left out: a private virtual bus).",
     "SPEC"},
    {"exit-when-shown", "Print \"bmsdesk: main window shown\" and quit once the main window has painted (start-up timing)."},
    {"settings-dir",
     "Folder of bms_user.txt, FactoryMode.txt and bmsdesk.ini (default: the program's folder when bms_user.txt or "
     "FactoryMode.txt is there, otherwise ~/.config/bmsdesk).",
     "DIR"},
    {"connect", "Press Start once the main window is up."},
    {"open", "Comma-separated windows to open at start-up: %1.", "NAMES"},
    {"demo", "Start the simulated installation on 127.0.0.1, use a temporary settings folder, connect and log in."},
    {"demo-fault",
     "With --demo: BMS fault bits the simulated installation raises (bic, cell-v, cell-t, pcc, insul, contact, set, "
     "other; comma-separated).",
     "LIST"},
    {"demo-warning", "With --demo: BMS warning bits, as for --demo-fault.", "LIST"},
    {"demo-weak-cell", "With --demo: a cell off the rest, BIC:CELL:MV added to its voltage (e.g. 3:7:-60; repeatable).",
     "BIC:CELL:MV"},
    {"demo-hot-sensor", "With --demo: a sensor off the rest, BIC:SENSOR:DEGREES added to its reading (e.g. 2:4:15; repeatable).",
     "BIC:SENSOR:DEGREES"},
    {"demo-stuck-contactor", "With --demo: the main contactor starts open and will not close."},
    {"demo-factory", "With --demo: factory mode on (a FactoryMode.txt in the demo's settings folder), for the factory windows."},
    {"language", "Interface language at start-up: en or zh (default: the saved one).", "LANG"},
    {"screenshot",
     "Save pictures of the main window and the open windows to FILE (FILE-<name>.png for the others, "
     "FILE[-<name>]-tabN.png for their other tab pages) after --screenshot-delay ms, then quit.",
     "FILE"},
    {"screenshot-delay", "Delay before --screenshot (default 2000).", "MS", "2000"},
};

// A bare --can (with --demo) stands for a virtual bus of the demo's own.
QStringList withBareCanFilled(QStringList arguments, bool* bare)
{
    *bare = false;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--can") && (i + 1 == arguments.size() || arguments[i + 1].startsWith(u'-'))) {
            arguments.insert(i + 1, QStringLiteral("virtualcan:can0"));
            *bare = true;
        }
    return arguments;
}

std::optional<int> milliseconds(const QString& text)
{
    bool ok = false;
    const int ms = text.toInt(&ok);
    return ok && ms >= 0 ? std::optional<int>(ms) : std::nullopt;
}

CommandLine refused(const QString& reason)
{
    CommandLine line;
    line.action = CommandLine::Action::Refused;
    line.refusal = reason;
    return line;
}

} // namespace

CommandLineParser::CommandLineParser(const QStringList& windows) : m_windows(windows)
{
    m_parser.setApplicationDescription(
        QStringLiteral("Commissioning and debugging tool for the BMS and the modules of an energy-storage "
                       "installation, over a serial port, TCP or a CAN adapter."));
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    for (const OptionSpec& o : kOptions) {
        QString help = QString::fromUtf8(o.help);
        if (help.contains(QLatin1String("%1")))
            help = help.arg(windows.join(QStringLiteral(", ")));
        QCommandLineOption option(QString::fromLatin1(o.name), help);
        if (o.valueName)
            option.setValueName(QString::fromLatin1(o.valueName));
        if (o.defaultValue)
            option.setDefaultValue(QString::fromLatin1(o.defaultValue));
        m_parser.addOption(option);
    }
}

CommandLine CommandLineParser::parse(const QStringList& given)
{
    bool bareCan = false;
    const QStringList arguments = withBareCanFilled(given, &bareCan);
    if (!m_parser.parse(arguments))
        return refused(m_parser.errorText());
    const auto set = [&](const char* name) { return m_parser.isSet(QString::fromLatin1(name)); };
    const auto value = [&](const char* name) { return m_parser.value(QString::fromLatin1(name)); };
    CommandLine line;
    if (set("help") || set("help-all")) {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (set("version")) {
        line.action = CommandLine::Action::Version;
        return line;
    }

    if (set("export-candump") && set("export-asc"))
        return refused(QStringLiteral("--export-candump and --export-asc are two runs, not one"));
    for (const char* option : {"export-candump", "export-asc"}) {
        if (!set(option))
            continue;
        const QStringList rest = m_parser.positionalArguments();
        if (rest.size() != 1)
            return refused(QStringLiteral("--%1 IN OUT").arg(QLatin1String(option)));
        (set("export-asc") ? line.ascIn : line.candumpIn) = value(option);
        (set("export-asc") ? line.ascOut : line.candumpOut) = rest.first();
        return line;   // nothing else runs
    }
    bool speedOk = false;
    line.replaySpeed = value("replay-speed").toDouble(&speedOk);
    if (!speedOk || !std::isfinite(line.replaySpeed) || line.replaySpeed < 0)
        return refused(QStringLiteral("--replay-speed takes a number >= 0"));
    const std::optional<int> reportDelay = milliseconds(value("report-delay"));
    if (!reportDelay)
        return refused(QStringLiteral("--report-delay takes milliseconds"));
    line.reportDelayMs = *reportDelay;
    const std::optional<int> screenshotDelay = milliseconds(value("screenshot-delay"));
    if (!screenshotDelay)
        return refused(QStringLiteral("--screenshot-delay takes milliseconds"));
    line.screenshotDelayMs = *screenshotDelay;

    line.demo = set("demo");
    line.connect = set("connect");
    line.replay = value("replay");
    if (set("replay") && (line.demo || line.connect))
        return refused(QStringLiteral("--replay plays a recording with the link stopped (not with --demo or --connect)"));
    line.replayAt = value("replay-at");
    if (set("replay-at") && !set("replay"))
        return refused(QStringLiteral("--replay-at goes with --replay"));
    if (set("replay-at") && !Replayer::timeOf(line.replayAt, 0))
        return refused(QStringLiteral("--replay-at takes seconds from the start or a UTC time (2026-12-22T10:44:29.123456Z)"));
    for (const QString& n : value("open").split(u',', Qt::SkipEmptyParts)) {
        const QString name = n.trimmed();
        if (!m_windows.contains(name))
            return refused(QStringLiteral("unknown window '%1' (known: %2)").arg(name, m_windows.join(QStringLiteral(", "))));
        line.openWindows << name;
    }
    const QString language = value("language");
    if (language == QLatin1String("en"))
        line.language = UiLanguage::English;
    else if (language == QLatin1String("zh"))
        line.language = UiLanguage::Chinese;
    else if (!language.isEmpty())
        return refused(QStringLiteral("--language takes en or zh"));

    if (set("can")) {
        QString error;
        line.can = parseCanSpec(value("can"), CanSettings{}, &error);
        if (!line.can)
            return refused(QStringLiteral("--can: %1").arg(error));
        if (bareCan && !line.demo)
            return refused(QStringLiteral("--can wants PLUGIN:INTERFACE[@BITRATE] (only --demo may leave it out)"));
        line.privateCanBus = bareCan;
    }
    if (line.demo) {
#ifdef BMSDESK_HAVE_SIM
        const auto faults = sim::parseIndicatorBits(m_parser.values(QStringLiteral("demo-fault")));
        const auto warnings = sim::parseIndicatorBits(m_parser.values(QStringLiteral("demo-warning")));
        if (!faults || !warnings)
            return refused(QStringLiteral("--demo-fault/--demo-warning take %1").arg(sim::indicatorBitNames().join(u',')));
        line.demoFaults = *faults;
        line.demoWarnings = *warnings;
        line.demoFactory = set("demo-factory");
        line.demoStuckContactor = set("demo-stuck-contactor");
        // checked against the demo's pack
        const sim::SimOptions pack;
        line.demoWeakCells = m_parser.values(QStringLiteral("demo-weak-cell"));
        line.demoHotSensors = m_parser.values(QStringLiteral("demo-hot-sensor"));
        if (const QString rule = sim::parseChannelOffsets(line.demoWeakCells, sim::ChannelKind::Cell, pack.bics, pack.cellsPerBic, nullptr);
            !rule.isEmpty())
            return refused(QStringLiteral("--demo-weak-cell takes ") + rule);
        if (const QString rule = sim::parseChannelOffsets(line.demoHotSensors, sim::ChannelKind::Sensor, pack.bics, pack.sensorsPerBic, nullptr);
            !rule.isEmpty())
            return refused(QStringLiteral("--demo-hot-sensor takes ") + rule);
#else
        return refused(QStringLiteral("this build has no simulated installation (--demo)"));
#endif
    }

    line.saveParameters = value("save-parameters");
    line.applyParameters = value("apply-parameters");
    line.anyDevice = set("any-device");
    line.compareParameters = value("compare-parameters");
    line.baseline = value("baseline");
    line.history = value("history");
    line.noHistory = set("no-history");
    if (set("save-parameters") && set("apply-parameters"))
        return refused(QStringLiteral("--save-parameters and --apply-parameters are two runs, not one"));
    if (set("compare-parameters") && (set("save-parameters") || set("apply-parameters")))
        return refused(QStringLiteral("--compare-parameters is a run of its own"));
    line.procedure = value("procedure");
    line.answers = value("answers");
    line.result = value("result");
    line.verifyResult = value("verify-result");
    if ((set("answers") || set("result")) && !set("procedure"))
        return refused(QStringLiteral("--answers and --result go with --procedure"));
    if (set("procedure") && (set("save-parameters") || set("apply-parameters") || set("compare-parameters")))
        return refused(QStringLiteral("--procedure is a run of its own"));
    if (set("history") && line.noHistory)
        return refused(QStringLiteral("--history and --no-history contradict each other"));
    if (set("baseline") && !set("report"))
        return refused(QStringLiteral("--baseline goes with --report"));
    for (const char* option : {"save-parameters", "apply-parameters", "compare-parameters", "procedure"})
        if (set(option) && !line.demo && !line.connect)
            return refused(QStringLiteral("--%1 needs --connect or --demo").arg(QLatin1String(option)));
    if (line.anyDevice && !set("apply-parameters") && !set("compare-parameters"))
        return refused(QStringLiteral("--any-device goes with --apply-parameters or --compare-parameters"));
    for (const char* option : {"report", "record", "save-parameters", "apply-parameters", "compare-parameters", "baseline",
                               "history", "screenshot", "settings-dir", "procedure", "answers", "result", "verify-result"})
        if (set(option) && value(option).isEmpty())
            return refused(QStringLiteral("--%1 takes a path").arg(QLatin1String(option)));

    line.settingsDir = value("settings-dir");
    line.exitWhenShown = set("exit-when-shown");
    line.screenshot = value("screenshot");
    line.report = value("report");
    line.operatorName = value("operator").trimmed();
    if (set("operator") && line.operatorName.isEmpty())
        return refused(QStringLiteral("--operator takes a name"));
    line.record = value("record");
    return line;
}

void CommandLineParser::showHelpOrVersion(const QStringList& given)
{
    bool bareCan = false;
    m_parser.process(withBareCanFilled(given, &bareCan));   // prints and exits for --help, --help-all, --version
    std::exit(0);
}

} // namespace bms

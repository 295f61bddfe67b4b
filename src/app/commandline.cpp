/*
 * Turns the arguments into a checked CommandLine, from one table of options, kOptions, that also
 * yields --help, the README's table, the conflict test and the path checks. parse() copies values
 * into the struct through the table's member pointers, then tests the rules between options in
 * sequence and returns at the first one broken, with its reason. Options without a member pointer
 * are read by name in parse(), so a new one needs code there too. fileProblem() is a separate step
 * on the finished struct, and the one that looks at the disk.
 */
#include "commandline.h"

#include "filetarget.h"
#include "replayer.h"
#include "simserver.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bms {

namespace {

// How an option's run ends, which tells the options that cannot go together: two options that
// end the run each by itself would cut each other short (a screenshot quits in the middle of a
// procedure), except a report, which waits for the one job on the session before it.
enum class Run {
    Alongside,   // ends no run (a recording, the demo, the windows to open)
    Report,      // ends the run once written, after the job on the session
    Session,     // a job on the session that ends the run when it is done; one a run
    Alone,       // needs no session, and nothing else runs (an export, a result's check)
    Clock,       // quits at a time of its own, whatever else runs (a screenshot)
};

// Says whether two options may not share a run; their order makes no difference. Two of the same
// kind clash as well unless they are Alongside: Session with Session (--save-parameters and
// --apply-parameters) gives true, Report with Clock (--report and --screenshot) gives true, Report
// with Session gives false.
bool cutEachOtherShort(Run a, Run b)
{
    if (a == Run::Alongside || b == Run::Alongside)
        return false;
    return !((a == Run::Report && b == Run::Session) || (a == Run::Session && b == Run::Report));
}

// One option: its name, help text, value name and default; what its value names (a file it reads
// or writes, checked before anything starts) and where it goes; how its run ends. The order is
// the order of --help and of the README's table.
struct OptionSpec {
    const char* name;
    const char* help;
    const char* valueName = nullptr;
    // parse() gets this text from value() when the option is absent, so it must pass the same
    // check as a typed one: "3000" goes through milliseconds() as if given.
    const char* defaultValue = nullptr;
    FileUse file = FileUse::None;
    Run run = Run::Alongside;
    // Null for flags, numbers and lists, which parse() reads by name; fileProblem() skips such
    // rows. The member's text stays empty when the option is absent, and later code takes empty
    // for not given.
    QString CommandLine::*value = nullptr;      // the value, as given
    QString CommandLine::*argument = nullptr;   // the one positional argument (OUT), for an option that takes it
};

// Rows are matched by name with the strings in parse(), so renaming one here means renaming it
// there. A %1 in a help text is a slot the code fills, with the window names for --help and with a
// phrase for the README, so a literal %1 cannot be used in a row.
constexpr OptionSpec kOptions[] = {
    {"report",
     "Write the commissioning report to FILE (.json, .html or .pdf) after --report-delay ms (default 3000), then quit. "
     "With the BMS window open, the link up and the BIC count read it first reads every BIC's cells once (at most "
     "a second per BIC); without the count it says so and does not wait.",
     "FILE", {}, FileUse::Write, Run::Report, &CommandLine::report},
    {"report-delay", "Delay before --report.", "MS", "3000"},
    {"operator",
     "Who commissions the installation, named on the report's summary page (the tool's operator field) and in the "
     "signed result of --procedure, which needs it.",
     "NAME"},
    {"record", "Record every line the link receives and sends to FILE.", "FILE", {}, FileUse::WriteInPlace, Run::Alongside,
     &CommandLine::record},
    {"replay", "Replay a recording, a candump log or an ASC log into the open windows (nothing is sent).", "FILE", {},
     FileUse::Read, Run::Alongside, &CommandLine::replay},
    {"replay-speed", "Speed of --replay: 1 real time, 0 as fast as possible.", "X", "1"},
    {"replay-at",
     "With --replay: show the windows as they were at T (seconds from the recording's start, or a UTC time as the "
     "recording writes it, 2026-12-22T10:44:29.123456Z) and stay paused there.",
     "T", {}, FileUse::None, Run::Alongside, &CommandLine::replayAt},
    {"export-candump",
     "Write the CAN frames of IN (a recording, a candump log or an ASC log) to OUT as a candump log and exit: "
     "--export-candump IN OUT.",
     "IN", {}, FileUse::Read, Run::Alone, &CommandLine::candumpIn, &CommandLine::candumpOut},
    {"export-asc",
     "Write the CAN frames of IN (a recording, a candump log or an ASC log) to OUT as an ASC log and exit: --export-asc "
     "IN OUT.",
     "IN", {}, FileUse::Read, Run::Alone, &CommandLine::ascIn, &CommandLine::ascOut},
    {"export-snapshot",
     "Write snapshot ID of the installation history (--history FILE, or the default one) to OUT as a parameter-set "
     "file, which --apply-parameters writes back, and exit: --export-snapshot ID OUT. The History window shows each "
     "snapshot's ID.",
     "ID", {}, FileUse::None, Run::Alone, &CommandLine::snapshotId, &CommandLine::snapshotOut},
    {"log-time-zone",
     "The zone an ASC log's times are in, for --replay, --export-candump and --export-asc (which writes its header in "
     "it): a zone name such as Europe/Berlin, or UTC (default: this machine's zone).",
     "ZONE", {}, FileUse::None, Run::Alongside, &CommandLine::logTimeZone},
    {"save-parameters",
     "With --connect or --demo: read every BMS parameter into FILE (JSON) once logged in, print a summary and quit "
     "(non-zero when a row gave no answer).",
     "FILE", {}, FileUse::Write, Run::Session, &CommandLine::saveParameters},
    {"apply-parameters",
     "With --connect or --demo: write every row of parameter set FILE, read each back, print a summary and quit "
     "(non-zero when a row was not verified).",
     "FILE", {}, FileUse::Read, Run::Session, &CommandLine::applyParameters},
    {"compare-parameters",
     "With --connect or --demo: read every BMS parameter, print the rows that differ from parameter set FILE "
     "(object, caption, set, device) and quit: 0 when none differ, 1 when any do, 2 when FILE will not do or is "
     "another device's or firmware's (unless --any-device), 3 when the site could not be reached.",
     "FILE", {}, FileUse::Read, Run::Session, &CommandLine::compareParameters},
    {"procedure",
     "With --connect or --demo: run the commissioning procedure FILE without windows waiting for a person, one line per "
     "step on stdout, and quit: 0 when every step passed, 1 when any failed, 2 when FILE will not do; with --open "
     "procedure the window shows its steps as they run. With --open procedure alone: load FILE in the Procedure window.",
     "FILE", {}, FileUse::Read, Run::Session, &CommandLine::procedure},
    {"answers", "With --procedure: the answers to its confirm steps, {\"<step id>\": \"yes\" | \"no\" | {\"note\": "
                "\"<text>\"}}, any other answer refused; a confirm without an answer fails as needing the operator.",
     "FILE", {}, FileUse::Read, Run::Alongside, &CommandLine::answers},
    {"result",
     "With --procedure: write the result (every step's status, value, limit and times, the files it ran, signed with "
     "this user's signing key) to FILE.",
     "FILE", {}, FileUse::Write, Run::Alongside, &CommandLine::result},
    {"verify-result",
     "Check that procedure result FILE is as it was signed, by a trusted key (this user's own, or one of --trusted-key), "
     "say whether this machine's history keeps it, and quit: 0 intact, 1 altered or signed by a key not trusted, 2 "
     "unreadable.",
     "FILE", {}, FileUse::Read, Run::Alone, &CommandLine::verifyResult},
    {"trusted-key",
     "With --verify-result: also trust the public key in FILE (as --export-public-key writes it; repeatable).", "FILE"},
    {"export-public-key",
     "Write this user's public signing key and its fingerprint to FILE (made on first use) and quit; whoever checks "
     "this user's results trusts it with --trusted-key.",
     "FILE", {}, FileUse::Write, Run::Alone, &CommandLine::exportPublicKey},
    {"baseline", "With --report: the parameter set the report's summary lists the device's differences from.", "FILE", {},
     FileUse::Read, Run::Alongside, &CommandLine::baseline},
    {"history",
     "Keep the installation history in FILE (SQLite; default: ~/.local/share/bmsdesk/history.sqlite, or "
     "history.sqlite beside a portable copy; with --demo: in the demo's temporary folder).",
     "FILE", {}, FileUse::Kept, Run::Alongside, &CommandLine::history},
    {"no-history", "Keep no installation history."},
    {"history-server",
     "The service team's history server (PostgreSQL): postgresql://USER@HOST:PORT/DATABASE, libpq's options after a ? "
     "(sslmode, sslrootcert, sslcert, sslkey, connect_timeout, host for a socket folder; default: history/server in "
     "bmsdesk.ini). Its password is history/serverPassword in bmsdesk.ini, kept protected by the secret store, or "
     "libpq's ~/.pgpass; never in the address. The windows sync with it at start and after each session.",
     "URL", {}, FileUse::None, Run::Alongside, &CommandLine::historyServer},
    {"sync-history",
     "Send the rows of the history that the team server lacks, fetch the team's rows for the installations this "
     "history knows (--sync-history all: of every installation) and exit: 0 synced, 1 the server could not be "
     "reached, refused the login, did not answer or is of a newer version, 2 no server named or the history will not do.",
     {}, {}, FileUse::None, Run::Alone},
    {"any-device",
     "With --apply-parameters or --compare-parameters: write or compare the set even when it was read from another "
     "device or firmware than the connected one."},
    {"can",
     "Talk to the bus through a CAN adapter instead of a gateway: PLUGIN:INTERFACE[@BITRATE], e.g. socketcan:can0, "
     "peakcan:usb0@500k, virtualcan:can0. With --demo the simulated installation joins that bus (the value may then "
     "be left out: a private virtual bus).",
     "SPEC"},
    {"exit-when-shown", "Print \"bmsdesk: main window shown\" and quit once the main window has painted (start-up timing).",
     {}, {}, FileUse::None, Run::Clock},
    {"settings-dir",
     "Folder of bms_user.txt, FactoryMode.txt and bmsdesk.ini (default: the program's folder when bms_user.txt or "
     "FactoryMode.txt is there, otherwise ~/.config/bmsdesk).",
     "DIR", {}, FileUse::Path, Run::Alongside, &CommandLine::settingsDir},
    {"connect", "Press Start once the main window is up."},
    {"open", "Comma-separated windows to open at start-up: %1.", "NAMES"},
    {"demo",
     "Start a new simulated installation on 127.0.0.1 (every --demo its own: nothing carries over from an earlier one), use "
     "a temporary settings folder, connect and log in."},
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
     "FILE", {}, FileUse::Write, Run::Clock, &CommandLine::screenshot},
    {"screenshot-delay", "Delay before --screenshot (default 2000).", "MS", "2000"},
};

// A bare --can (with --demo) stands for a virtual bus of the demo's own.
QStringList withBareCanFilled(QStringList arguments, bool* bare)
{
    *bare = false;
    // Starts past the program's name. QCommandLineParser would take the next argument as the value
    // of --can even when it starts with a dash, so {bmsdesk, --can, --demo} becomes {bmsdesk,
    // --can, virtualcan:can0, --demo} and --demo stays an option. The size is read anew on each
    // turn because the list grows; the joined form --can=SPEC does not match and is left alone.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--can") && (i + 1 == arguments.size() || arguments[i + 1].startsWith(u'-'))) {
            arguments.insert(i + 1, QStringLiteral("virtualcan:can0"));
            *bare = true;
        }
    return arguments;
}

std::optional<int> milliseconds(const QString& text)
{
    // toInt() fails on an empty text, a fraction and a number beyond int, so "", "2.5" and
    // "3000000000" give nullopt, as does "-5" by the sign test; "0" passes.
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
        // A value name is what makes QCommandLineOption expect a value. Without one the option is
        // a flag, and a word after it counts as a positional argument, as the `all` of
        // --sync-history does.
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
    // parse() and not process(): the latter would print the error and end the program itself,
    // while here the reason goes back to the caller.
    if (!m_parser.parse(arguments))
        return refused(m_parser.errorText());
    const auto set = [&](const char* name) { return m_parser.isSet(QString::fromLatin1(name)); };
    const auto value = [&](const char* name) { return m_parser.value(QString::fromLatin1(name)); };
    CommandLine line;
    // Looked at before the rules between options, so --help works beside options that contradict
    // each other; a line the parser cannot read has been refused by then. Help also wins over
    // --version.
    if (set("help") || set("help-all")) {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (set("version")) {
        line.action = CommandLine::Action::Version;
        return line;
    }

    // Options whose runs would cut each other short, named together. A procedure only shown in
    // its window (no link to run it on) is no run.
    const bool procedureShownOnly = set("procedure") && !set("demo") && !set("connect")
        && std::ranges::any_of(value("open").split(u','), [](const QString& n) { return n.trimmed() == u"procedure"; });
    // Lowers the kind of --procedure alone. `--open procedure --procedure P --screenshot F` is
    // then Alongside with Clock and allowed, whereas with --demo added it is Session with Clock
    // and refused.
    const auto runOf = [&](const OptionSpec& o) {
        return procedureShownOnly && QLatin1String(o.name) == QLatin1String("procedure") ? Run::Alongside : o.run;
    };
    // Takes each pair once, the earlier row first, so the message names the options in table order
    // and not as typed: `--screenshot F --report R` is refused as "--report and --screenshot are
    // two runs, not one".
    for (std::size_t i = 0; i < std::size(kOptions); ++i)
        for (std::size_t j = i + 1; j < std::size(kOptions); ++j)
            if (cutEachOtherShort(runOf(kOptions[i]), runOf(kOptions[j])) && set(kOptions[i].name) && set(kOptions[j].name))
                return refused(QStringLiteral("--%1 and --%2 are two runs, not one")
                                   .arg(QLatin1String(kOptions[i].name), QLatin1String(kOptions[j].name)));
    for (const OptionSpec& o : kOptions) {
        if (!set(o.name) || !o.value)
            continue;
        line.*o.value = value(o.name);
        // An empty value would read as not given further on, so `--report ""` would run without
        // its report. The folder of --settings-dir falls under this test as well.
        if (o.file != FileUse::None && (line.*o.value).isEmpty())
            return refused(QStringLiteral("--%1 takes a path").arg(QLatin1String(o.name)));
        if (o.argument) {
            // The options that take OUT are all of kind Alone, so the conflict test above has left
            // at most one of them and the positional argument has a single owner. None, two or an
            // empty one is refused with the usage, such as "--export-snapshot ID OUT".
            const QStringList rest = m_parser.positionalArguments();
            if (rest.size() != 1 || rest.first().isEmpty())
                return refused(QStringLiteral("--%1 %2 OUT").arg(QLatin1String(o.name), QLatin1String(o.valueName)));
            line.*o.argument = rest.first();
        }
    }
    if (!line.logTimeZone.isEmpty() && !LogTimeZone::named(line.logTimeZone))
        return refused(QStringLiteral("--log-time-zone: no zone is named %1 (a zone name such as Europe/Berlin, or UTC)")
                           .arg(line.logTimeZone));
    line.trustedKeys = m_parser.values(QStringLiteral("trusted-key"));
    if (!line.trustedKeys.isEmpty() && line.verifyResult.isEmpty())
        return refused(QStringLiteral("--trusted-key goes with --verify-result"));
    // A null QString equals an empty one, so this finds `--trusted-key ""` anywhere in the list.
    // The option has no member pointer, so the loop's test for empty paths did not see it.
    if (line.trustedKeys.contains(QString()))
        return refused(QStringLiteral("--trusted-key takes a path"));
    // The fields filled below, such as demo, connect and the delays, stay at their defaults here
    // even when typed beside an export, and the rules below are not applied.
    if (!line.candumpIn.isEmpty() || !line.ascIn.isEmpty())
        return line;   // nothing else runs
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
    // --demo and --connect are Alongside in the table, so the conflict test does not catch them
    // and they are refused here by name.
    if (set("replay") && (line.demo || line.connect))
        return refused(QStringLiteral("--replay plays a recording with the link stopped (not with --demo or --connect)"));
    if (set("replay-at") && !set("replay"))
        return refused(QStringLiteral("--replay-at goes with --replay"));
    if (set("replay-at") && !Replayer::timeOf(line.replayAt, 0))
        return refused(QStringLiteral("--replay-at takes seconds from the start or a UTC time (2026-12-22T10:44:29.123456Z)"));
    // Without --open the text is empty and yields no names. `a,,b` gives two, blanks round a name
    // are trimmed before the lookup, and a name given twice is kept twice.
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
        // The filled-in value has been parsed like a typed one by now, so a bare --can without
        // --demo has to be told by the flag and not by the spec.
        if (bareCan && !line.demo)
            return refused(QStringLiteral("--can wants PLUGIN:INTERFACE[@BITRATE] (only --demo may leave it out)"));
        line.privateCanBus = bareCan;
    }
    // The demo options are read inside this branch alone: without --demo they are neither checked
    // nor refused, and their fields keep the defaults.
    if (line.demo) {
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
        // A non-empty return is the rule that was broken, worded to follow the option's name in
        // the refusal. The limits come from a default SimOptions; the texts themselves go on in
        // the struct as given.
        if (const QString rule = sim::parseChannelOffsets(line.demoWeakCells, sim::ChannelKind::Cell, pack.bics, pack.cellsPerBic, nullptr);
            !rule.isEmpty())
            return refused(QStringLiteral("--demo-weak-cell takes ") + rule);
        if (const QString rule = sim::parseChannelOffsets(line.demoHotSensors, sim::ChannelKind::Sensor, pack.bics, pack.sensorsPerBic, nullptr);
            !rule.isEmpty())
            return refused(QStringLiteral("--demo-hot-sensor takes ") + rule);
    }

    line.anyDevice = set("any-device");
    line.noHistory = set("no-history");
    line.syncHistory = set("sync-history");
    if (line.syncHistory) {
        // --sync-history has no value name, so `all` arrives as a positional argument. After this
        // test a single argument can be nothing but `all`, which is why the count alone decides
        // syncAll.
        const QStringList rest = m_parser.positionalArguments();
        if (rest.size() > 1 || (rest.size() == 1 && rest.first() != QLatin1String("all")))
            return refused(QStringLiteral("--sync-history takes nothing or all"));
        line.syncAll = rest.size() == 1;
        if (line.noHistory)
            return refused(QStringLiteral("--sync-history and --no-history contradict each other"));
        if (line.demo || line.connect)
            return refused(QStringLiteral("--sync-history syncs the history, with no link (not with --demo or --connect)"));
    }
    if ((set("answers") || set("result")) && !set("procedure"))
        return refused(QStringLiteral("--answers and --result go with --procedure"));
    // --open procedure --procedure FILE without a link: the window shows the file, nothing runs
    if (set("procedure") && !line.demo && !line.connect && line.openWindows.contains(QLatin1String("procedure"))) {
        // The earlier rule let these through because --procedure is given; but with nothing run
        // there are no steps to answer and no result to write.
        if (set("answers") || set("result"))
            return refused(QStringLiteral("--answers and --result go with a --procedure run (--connect or --demo)"));
        // Moving the path over is what makes this no run: with procedure empty, batch() does not
        // count it, and the demands for a link and for an operator further down let it pass. The
        // move must therefore come before both tests.
        line.procedureToOpen = line.procedure;
        line.procedure.clear();
    }
    if (set("history") && line.noHistory)
        return refused(QStringLiteral("--history and --no-history contradict each other"));
    if (set("baseline") && !set("report"))
        return refused(QStringLiteral("--baseline goes with --report"));
    // These jobs need a link, which --demo or --connect brings. A procedure already moved to
    // procedureToOpen is excepted: `--open procedure --procedure P` passes, `--procedure P` alone
    // does not.
    for (const char* option : {"save-parameters", "apply-parameters", "compare-parameters", "procedure"})
        if (set(option) && !line.demo && !line.connect
            && !(QLatin1String(option) == QLatin1String("procedure") && !line.procedureToOpen.isEmpty()))
            return refused(QStringLiteral("--%1 needs --connect or --demo").arg(QLatin1String(option)));
    if (line.anyDevice && !set("apply-parameters") && !set("compare-parameters"))
        return refused(QStringLiteral("--any-device goes with --apply-parameters or --compare-parameters"));
    line.exitWhenShown = set("exit-when-shown");
    // Trimmed before the test so that a name of blanks counts as none. An absent option leaves the
    // name empty and is not refused by this test.
    line.operatorName = value("operator").trimmed();
    if (set("operator") && line.operatorName.isEmpty())
        return refused(QStringLiteral("--operator takes a name"));
    // Tests line.procedure and not set("procedure"), so a procedure only shown in its window needs
    // no operator.
    if (!line.procedure.isEmpty() && line.operatorName.isEmpty())
        return refused(QStringLiteral("--procedure needs --operator NAME: who runs it, named in its signed result"));
    return line;
}

QString fileUseProblem(const QString& path, FileUse use)
{
    switch (use) {
    case FileUse::None:
    case FileUse::Path: return {};
    case FileUse::Read: return fileSourceProblem(path);
    case FileUse::Kept:
        // opened where it is: SQLite would block on a pipe or fail on a folder only later
        if (const QFileInfo info(path); info.isDir())
            return QStringLiteral("a folder");
        else if (info.exists() && !info.isFile())
            return QStringLiteral("not a regular file (a device, pipe or socket); only a regular file or a new name is written");
        return {};
    case FileUse::Write: return fileTargetProblem(path, FileTarget::Replaced);
    case FileUse::WriteInPlace:
        // written in place, but never onto a device or a pipe: opening one blocks, or writes
        // where no file is kept
        if (const QFileInfo info(path); info.exists() && !info.isDir() && !info.isFile())
            return QStringLiteral("not a regular file (a device, pipe or socket); only a regular file or a new name is written");
        return fileTargetProblem(path, FileTarget::Written);
    }
    return {};
}

LogTimeZone logTimeZoneOf(const CommandLine& line)
{
    // parse() has refused unknown names, so the fallback to the default zone matters for a
    // CommandLine filled in some other way.
    return line.logTimeZone.isEmpty() ? LogTimeZone{} : LogTimeZone::named(line.logTimeZone).value_or(LogTimeZone{});
}

QString fileProblem(const CommandLine& line)
{
    // First pass: the paths one by one in table order, so the reason returned is that of the
    // earliest option in --help. Comparing them with each other waits until they have passed by
    // themselves.
    for (const OptionSpec& o : kOptions) {
        if (!o.value)
            continue;
        // An empty path means the option is absent and gives no problem. Values that name no file,
        // such as a zone, come here as well and get an empty answer through FileUse::None.
        const auto check = [&](const QString& path, FileUse use) {
            const QString problem = path.isEmpty() ? QString() : fileUseProblem(path, use);
            return problem.isEmpty() ? problem : QStringLiteral("--%1: %2: %3").arg(QLatin1String(o.name), path, problem);
        };
        if (QString problem = check(line.*o.value, o.file); !problem.isEmpty())
            return problem;
        // OUT has no kind of its own in the table; it is checked as a file saved whole, under the
        // option's name.
        if (QString problem = o.argument ? check(line.*o.argument, FileUse::Write) : QString(); !problem.isEmpty())
            return problem;
    }
    // A file written that is one the run reads (an export onto its recording, a report over its
    // baseline) would be lost for what it was.
    struct Named {
        const char* option;
        QString path;
    };
    QList<Named> read;
    QList<Named> written;
    for (const OptionSpec& o : kOptions) {
        if (!o.value || (line.*o.value).isEmpty())
            continue;
        if (o.file == FileUse::Read)
            read.append({o.name, line.*o.value});
        else if (o.file == FileUse::Write || o.file == FileUse::WriteInPlace)
            written.append({o.name, line.*o.value});
        if (o.argument && !(line.*o.argument).isEmpty())
            written.append({o.name, line.*o.argument});
    }
    for (const Named& w : written) {
        // canonicalFilePath() resolves links and dots, so `--export-candump run.log ./run.log` is
        // caught: both come out as the same absolute path, and the message names ./run.log. A file
        // that is not there gives an empty text, so without the isEmpty() test below two missing
        // files would compare equal.
        const QString target = QFileInfo(w.path).canonicalFilePath();   // empty for a new name
        for (const Named& r : read)
            if (!target.isEmpty() && target == QFileInfo(r.path).canonicalFilePath())
                return QStringLiteral("--%1: %2: the file --%3 reads; it is not written over")
                    .arg(QLatin1String(w.option), w.path, QLatin1String(r.option));
    }
    return {};
}

QString optionTableMarkdown(const QStringList& windows)
{
    const auto cell = [](QString text) {
        // The ampersand goes first; replaced later it would spoil the entities just made, turning
        // &lt; into &amp;lt;. The bar needs a backslash because it ends a table cell, and the help
        // of --answers has bars in it.
        return text.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;"))
            .replace(u'>', QLatin1String("&gt;")).replace(u'|', QLatin1String("\\|"));
    };
    QStringList names;
    for (const QString& w : windows)
        names << u'`' + w + u'`';
    QString table = QStringLiteral("| Option | Meaning |\n|---|---|\n");
    for (const OptionSpec& o : kOptions) {
        // Ends up between backticks, where Markdown shows entities as typed, so this text does not
        // go through cell().
        QString option = QStringLiteral("--") + QLatin1String(o.name);
        if (o.valueName)
            option += u' ' + QLatin1String(o.valueName);
        if (o.argument)
            option += QStringLiteral(" OUT");
        QString help = cell(QString::fromUtf8(o.help));
        // In --help the slot takes the window names; here it takes a phrase with their number, and
        // the names follow below the table.
        if (help.contains(QLatin1String("%1")))
            help = help.arg(QStringLiteral("one or more of the %1 below the table").arg(windows.size()));
        // Both texts go in with one arg() call; with two in a row, a marker inside the first text
        // could be filled by the second.
        table += QStringLiteral("| `%1` | %2 |\n").arg(option, help);
    }
    // Written out by hand because these come from addHelpOption() and addVersionOption(), not from
    // kOptions.
    table += QStringLiteral("| `--help`, `--help-all`, `--version` | Print the options or the version and exit (no display "
                            "needed). |\n");
    return table + QStringLiteral("\nThe %1 windows of the catalog, by the name `--open` takes: %2.\n").arg(windows.size()).arg(names.join(QStringLiteral(", ")));
}

void CommandLineParser::showHelpOrVersion(const QStringList& given)
{
    bool bareCan = false;
    // The same filling as in parse(), so both see the same options: in `--can --help` the parser
    // would otherwise take --help as the value of --can and print nothing.
    m_parser.process(withBareCanFilled(given, &bareCan));   // prints and exits for --help, --help-all, --version
    // process() returns when none of those options is set; exiting here keeps the promise of
    // [[noreturn]].
    std::exit(0);
}

} // namespace bms

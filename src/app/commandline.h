// The command line as data: every option of bmsdesk read and checked into one plain struct, with
// the reason when the arguments are refused. Nothing here opens a file, a socket or a window:
// the files the options name are looked at (fileProblem) before anything starts, and the jobs
// check their contents before the link starts (BatchJob::prepare).
#pragma once

#include "canlogformats.h"
#include "cantransport.h"
#include "uilanguage.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

namespace bms {

struct CommandLine {
    enum class Action { Run, Help, Version, Refused };
    Action action = Action::Run;
    QString refusal;   // why the arguments were refused ("--report-delay takes milliseconds")

    QString settingsDir;
    bool connect = false;
    QStringList openWindows;
    std::optional<UiLanguage> language;
    bool exitWhenShown = false;

    bool demo = false;
    quint8 demoFaults = 0;
    quint8 demoWarnings = 0;
    bool demoFactory = false;
    bool demoStuckContactor = false;
    // "BIC:CELL:MV" and "BIC:SENSOR:DEGREES", checked against the demo's pack
    QStringList demoWeakCells;
    QStringList demoHotSensors;

    std::optional<CanSettings> can;
    bool privateCanBus = false;   // a bare --can with --demo: a virtual bus of the demo's own

    QString screenshot;
    int screenshotDelayMs = 2000;
    QString report;
    int reportDelayMs = 3000;
    QString operatorName;   // the report's operator field, who signs a --procedure's result
    QString record;
    QString replay;
    double replaySpeed = 1;
    QString replayAt;   // as given: seconds from the recording's start, or a UTC time
    QString logTimeZone;   // as given (checked): the zone of an ASC log's times; empty: the machine's
    QString candumpIn;
    QString candumpOut;
    QString ascIn;
    QString ascOut;
    QString snapshotId;    // --export-snapshot ID OUT
    QString snapshotOut;
    QString saveParameters;
    QString applyParameters;
    bool anyDevice = false;
    QString compareParameters;
    QString baseline;   // the report's parameter set to compare with
    QString procedure;  // a commissioning procedure run headless
    QString procedureToOpen;   // --open procedure --procedure FILE without a link: shown, not run
    QString answers;
    QString result;
    QString verifyResult;
    QStringList trustedKeys;   // public key files --verify-result trusts besides the user's own
    QString exportPublicKey;
    QString history;    // the history file ("": the default one)
    bool noHistory = false;
    QString historyServer;   // as given: the team's history server ("": the settings' one)
    bool syncHistory = false;
    bool syncAll = false;    // --sync-history all

    // A run that ends by itself once its jobs are done: nobody is there to answer a box.
    bool batch() const
    {
        return !report.isEmpty() || !saveParameters.isEmpty() || !applyParameters.isEmpty() || !compareParameters.isEmpty()
            || !procedure.isEmpty() || !candumpIn.isEmpty() || !ascIn.isEmpty() || !verifyResult.isEmpty()
            || !exportPublicKey.isEmpty() || syncHistory || !snapshotId.isEmpty();
    }
    // Everything but help, version, the candump and ASC exports, a result's check, the public
    // key's export, a history sync and a snapshot's export needs a display.
    bool needsDisplay() const
    {
        return action == Action::Run && candumpIn.isEmpty() && ascIn.isEmpty() && verifyResult.isEmpty() && exportPublicKey.isEmpty()
            && !syncHistory && snapshotId.isEmpty();
    }
};

// What an option's value names.
enum class FileUse {
    None,           // no file
    Path,           // a folder handed on as it is (the settings folder)
    Kept,           // a file kept where it is, its folder made when missing (the history): a
                    // regular file or a new name, never a folder, a device, a pipe or a socket
    Read,           // a file read: a regular file that is there
    Write,          // a file saved whole: a regular file or a new name in a writable folder
    WriteInPlace,   // a file written as it goes (a recording): the same, opened where it is
};

// Why `path` will not do for `use` ("not a regular file (a device, pipe or socket) ..."), or
// empty when it will. Asks the file system only: nothing is opened, so a pipe cannot block it.
QString fileUseProblem(const QString& path, FileUse use);
// The first file of the command line that will not do, as "--option: path: reason", or empty:
// every file an option reads or writes, checked before a window, a link or a job starts.
QString fileProblem(const CommandLine& line);
// The zone --log-time-zone names (the machine's when it is not given).
LogTimeZone logTimeZoneOf(const CommandLine& line);
// The README's table of the options, made from the same table as --help (Markdown), and the
// windows --open takes.
QString optionTableMarkdown(const QStringList& windows);
// The README's lines around that table.
inline constexpr QLatin1String kOptionTableBegin("<!-- The options: made by `build/bin/readme_options --write README.md` from the command line's table; edit that, not this. -->");
inline constexpr QLatin1String kOptionTableEnd("<!-- end of the options -->");

// The options of bmsdesk (their help texts make the man page) and the checks between them.
class CommandLineParser {
public:
    // `windows`: the --open short names the catalog knows.
    explicit CommandLineParser(const QStringList& windows);

    // `arguments` as QCoreApplication::arguments() has them (the program first). Needs no
    // application object.
    CommandLine parse(const QStringList& arguments);
    // Prints the help (--help, --help-all) or the version and ends the program with 0; needs a
    // QCoreApplication.
    [[noreturn]] void showHelpOrVersion(const QStringList& arguments);

private:
    QCommandLineParser m_parser;
    QStringList m_windows;
};

} // namespace bms

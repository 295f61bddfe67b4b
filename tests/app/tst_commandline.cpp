// The command line as data: option texts to the parsed struct or to the reason they are
// refused, without any window.
#include "allwindows.h"
#include "commandline.h"
#include "windowcatalog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace bms;

// Feeds argument strings to CommandLineParser and checks the CommandLine struct that comes back:
// the refusal and its reason, the action with its needs for a display and a batch run, or the
// values of single options. Two further tests stand beside that: one lays out real files for
// fileUseProblem(), the other compares the README's table with optionTableMarkdown(). parse()
// turns one string into an argument list for the parser tests. The two types are declared to the
// metatype system so that the data tables can carry them as columns.
Q_DECLARE_METATYPE(CommandLine::Action)
Q_DECLARE_METATYPE(FileUse)

namespace {

// The short names the parser is to know. Their order shows in the refusal of an unknown window,
// "known: console, bms, ems, procedure", so changing it here changes an expected text. The README
// test uses the real catalog instead.
const QStringList kWindows{QStringLiteral("console"), QStringLiteral("bms"), QStringLiteral("ems"), QStringLiteral("procedure")};

// Puts the program's name in front, as the parser expects it, and splits at spaces: "--report
// r.pdf" becomes bmsdesk, --report, r.pdf. Empty parts are dropped, so an empty string is a start
// without options. A value with a space in it cannot be written this way.
CommandLine parse(const QString& args)
{
    // A new parser for each call, so nothing from one line can leak into the next.
    CommandLineParser parser(kWindows);
    return parser.parse(QStringList{QStringLiteral("bmsdesk")} + args.split(u' ', Qt::SkipEmptyParts));
}

} // namespace

// Each _data slot fills the table for the slot of the same name, which runs once per row; the
// other slots run once.
class TstCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The reason is the start of the refusal, not the whole of it. Some rows stop early where the
    // rest is detail, such as "--can: " for a bitrate that will not do. A row should have just one
    // thing wrong, or the order of the parser's checks becomes part of what it tests.
    void refused_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown option") << "--bogus" << "Unknown option 'bogus'.";
        QTest::newRow("value missing") << "--report" << "Missing value after '--report'.";
        QTest::newRow("candump without OUT") << "--export-candump in.rec" << "--export-candump IN OUT";
        // One path too many gets the same usage text as one too few in the row before: an export
        // takes exactly two.
        QTest::newRow("candump with two outs") << "--export-candump in.rec a b" << "--export-candump IN OUT";
        QTest::newRow("asc without OUT") << "--export-asc in.rec" << "--export-asc IN OUT";
        // The one OUT would be too few for two exports, yet the clash is what gets told.
        QTest::newRow("both exports") << "--export-asc in.rec --export-candump in.rec out" << "--export-candump and --export-asc are two runs, not one";
        QTest::newRow("replay-at without replay") << "--replay-at 5" << "--replay-at goes with --replay";
        QTest::newRow("replay-at words") << "--replay a.rec --replay-at soon" << "--replay-at takes seconds from the start or a UTC time";
        // The -3 has to be taken as the value of --replay-at and refused as such, not read as an
        // option of its own.
        QTest::newRow("replay-at negative") << "--replay a.rec --replay-at -3" << "--replay-at takes seconds from the start or a UTC time";
        QTest::newRow("log time zone of no zone") << "--export-asc in.rec out.asc --log-time-zone Mars/Olympus"
                                                  << "--log-time-zone: no zone is named Mars/Olympus";
        QTest::newRow("replay speed words") << "--replay-speed fast" << "--replay-speed takes a number >= 0";
        QTest::newRow("replay speed negative") << "--replay-speed -1" << "--replay-speed takes a number >= 0";
        // "inf" does parse as a number and is >= 0, so a check for the sign alone would let it
        // through. Zero is accepted, see valuesReachTheStruct().
        QTest::newRow("replay speed infinite") << "--replay-speed inf" << "--replay-speed takes a number >= 0";
        QTest::newRow("report delay negative") << "--report-delay -5" << "--report-delay takes milliseconds";
        // A delay is a whole number; 1.5 is refused and not rounded.
        QTest::newRow("report delay decimal") << "--report-delay 1.5" << "--report-delay takes milliseconds";
        QTest::newRow("screenshot delay words") << "--screenshot-delay soon" << "--screenshot-delay takes milliseconds";
        QTest::newRow("replay with connect")
            << "--replay a.rec --connect" << "--replay plays a recording with the link stopped (not with --demo or --connect)";
        // One unknown name refuses the whole list, although bms is known.
        QTest::newRow("unknown window") << "--open bms,pcs" << "unknown window 'pcs' (known: console, bms, ems, procedure)";
        QTest::newRow("language") << "--language fr" << "--language takes en or zh";
        // --can may stand without a value, but then --demo has to be there; demoOptions() has the
        // accepted case.
        QTest::newRow("bare can without demo") << "--can" << "--can wants PLUGIN:INTERFACE[@BITRATE] (only --demo may leave it out)";
        QTest::newRow("can bitrate") << "--can socketcan:can0@7" << "--can: ";
        QTest::newRow("save without a link") << "--save-parameters s.json" << "--save-parameters needs --connect or --demo";
        QTest::newRow("apply without a link") << "--apply-parameters s.json" << "--apply-parameters needs --connect or --demo";
        // --connect is given so that the missing link is not the reason; what remains is two jobs
        // for one run.
        QTest::newRow("save and apply")
            << "--connect --save-parameters a.json --apply-parameters b.json"
            << "--save-parameters and --apply-parameters are two runs, not one";
        QTest::newRow("compare without a link") << "--compare-parameters b.json" << "--compare-parameters needs --connect or --demo";
        // The message names the options in an order of its own, not as typed: --compare-parameters
        // comes first in the arguments and second in the text.
        QTest::newRow("compare and save")
            << "--connect --compare-parameters b.json --save-parameters a.json" << "--save-parameters and --compare-parameters are two runs, not one";
        // An empty value after "=" is not the same as no value: the latter, as in "--report",
        // gives "Missing value after".
        QTest::newRow("empty compare path") << "--connect --compare-parameters=" << "--compare-parameters takes a path";
        QTest::newRow("procedure without a link") << "--procedure p.json" << "--procedure needs --connect or --demo";
        QTest::newRow("answers without a procedure") << "--demo --answers a.json" << "--answers and --result go with --procedure";
        QTest::newRow("procedure without its operator")
            << "--demo --procedure p.json --result r.json" << "--procedure needs --operator NAME: who runs it";
        // With its window and no link the procedure is only shown. Nothing runs, so there would be
        // no result to write.
        QTest::newRow("procedure shown with a result to write")
            << "--open procedure --procedure p.json --result r.json" << "--answers and --result go with a --procedure run";
        // The link makes the difference: with --connect the procedure runs even though its window
        // is open, and a run needs an operator.
        QTest::newRow("procedure run shown, without its operator")
            << "--connect --open procedure --procedure p.json" << "--procedure needs --operator NAME";
        QTest::newRow("trusted key without a result to check") << "--trusted-key k.pub" << "--trusted-key goes with --verify-result";
        QTest::newRow("export key and report")
            << "--export-public-key k.pub --report r.json" << "--report and --export-public-key are two runs, not one";
        QTest::newRow("procedure and a parameter run")
            << "--demo --procedure p.json --apply-parameters a.json" << "--apply-parameters and --procedure are two runs, not one";
        // runs that would cut each other short: a screenshot or the first paint quits whatever
        // runs, an export or a result's check runs alone
        QTest::newRow("procedure and screenshot")
            << "--demo --procedure p.json --screenshot s.png" << "--procedure and --screenshot are two runs, not one";
        QTest::newRow("report and screenshot") << "--report r.json --screenshot s.png" << "--report and --screenshot are two runs, not one";
        QTest::newRow("report and first paint") << "--report r.json --exit-when-shown" << "--report and --exit-when-shown are two runs";
        QTest::newRow("screenshot and first paint")
            << "--screenshot s.png --exit-when-shown" << "--exit-when-shown and --screenshot are two runs, not one";
        QTest::newRow("save and screenshot")
            << "--demo --save-parameters s.json --screenshot s.png" << "--save-parameters and --screenshot are two runs";
        // Another pair told in the parser's order: the report is named first although it is typed
        // last.
        QTest::newRow("result check and report") << "--verify-result x.json --report r.json" << "--report and --verify-result are two runs";
        QTest::newRow("export and report")
            << "--export-asc in.rec out.asc --report r.json" << "--report and --export-asc are two runs, not one";
        QTest::newRow("empty replay path") << "--replay=" << "--replay takes a path";

        QTest::newRow("history and no history") << "--history h.sqlite --no-history" << "--history and --no-history contradict";
        // --sync-history may stand alone or with "all"; any other word is refused instead of being
        // passed over.
        QTest::newRow("sync of something else") << "--sync-history everything" << "--sync-history takes nothing or all";
        QTest::newRow("sync without a history") << "--sync-history --no-history" << "--sync-history and --no-history contradict";
        // --demo stands for either kind of link here; the sync works on the history without one.
        QTest::newRow("sync with a link") << "--sync-history --demo" << "--sync-history syncs the history, with no link";
        QTest::newRow("sync and a parameter run")
            << "--sync-history --connect --save-parameters s.json" << "--save-parameters and --sync-history are two runs";
        QTest::newRow("empty history path") << "--history=" << "--history takes a path";
        QTest::newRow("baseline without a report") << "--baseline b.json" << "--baseline goes with --report";
        QTest::newRow("any device alone") << "--connect --any-device" << "--any-device goes with --apply-parameters";
        QTest::newRow("empty report path") << "--report=" << "--report takes a path";
        QTest::newRow("blank operator") << "--operator=" << "--operator takes a name";
        QTest::newRow("demo fault name") << "--demo --demo-fault hot" << "--demo-fault/--demo-warning take ";
        // One field is out of range: BIC 5 of 4, while cell 7 of 16 and -60 mV within ±3000 would
        // do.
        QTest::newRow("weak cell beyond the demo's BICs")
            << "--demo --demo-weak-cell 5:7:-60" << "--demo-weak-cell takes BIC:CELL:MV within 4 BICs of 16 cells, MV within ±3000";
        QTest::newRow("weak cell of two fields") << "--demo --demo-weak-cell 3:7" << "--demo-weak-cell takes BIC:CELL:MV";
        // Here the middle field is wrong, sensor 9 of 8. In the row after the next it is the last
        // one, 150 degrees with ±100 allowed.
        QTest::newRow("hot sensor 9") << "--demo --demo-hot-sensor 1:9:15" << "--demo-hot-sensor takes BIC:SENSOR:DEGREES within 4 BICs of 8 sensors, DEGREES within ±100";
        QTest::newRow("hot sensor too hot") << "--demo --demo-hot-sensor 1:2:150" << "--demo-hot-sensor takes BIC:SENSOR:DEGREES";
    }
    // A refusal must not need a display: it has to be printed on a machine that has none, hence
    // the last check.
    void refused()
    {
        QFETCH(QString, args);
        QFETCH(QString, reason);
        const CommandLine line = parse(args);
        QCOMPARE(line.action, CommandLine::Action::Refused);
        QVERIFY2(line.refusal.startsWith(reason), qPrintable(line.refusal));
        QVERIFY(!line.needsDisplay());
    }

    // Display and batch are separate questions. An export needs no display and ends by itself
    // (false, true); a report needs one and ends by itself too (true, true); a plain start needs
    // one and stays open (true, false).
    void actions_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<bool>("display");
        QTest::addColumn<bool>("batch");
        QTest::newRow("nothing") << "" << CommandLine::Action::Run << true << false;
        QTest::newRow("help") << "--help" << CommandLine::Action::Help << false << false;
        // Help wins over the other options of the line, so --demo starts nothing here.
        QTest::newRow("help among others") << "--demo --help" << CommandLine::Action::Help << false << false;
        QTest::newRow("help-all") << "--help-all" << CommandLine::Action::Help << false << false;
        QTest::newRow("version") << "-v" << CommandLine::Action::Version << false << false;
        QTest::newRow("candump") << "--export-candump in.rec out.log" << CommandLine::Action::Run << false << true;
        QTest::newRow("asc") << "--export-asc in.rec out.asc" << CommandLine::Action::Run << false << true;
        QTest::newRow("report") << "--report r.pdf" << CommandLine::Action::Run << true << true;
        QTest::newRow("save") << "--connect --save-parameters s.json" << CommandLine::Action::Run << true << true;
        QTest::newRow("apply") << "--demo --apply-parameters s.json" << CommandLine::Action::Run << true << true;
        QTest::newRow("compare") << "--demo --compare-parameters b.json" << CommandLine::Action::Run << true << true;
        QTest::newRow("procedure") << "--demo --procedure p.json --answers a.json --operator Li" << CommandLine::Action::Run << true << true;
        QTest::newRow("verify a result") << "--verify-result r.json" << CommandLine::Action::Run << false << true;
        // --trusted-key may be given more than once; valuesReachTheStruct() checks that both keys
        // arrive, in the order typed.
        QTest::newRow("verify with trusted keys")
            << "--verify-result r.json --trusted-key a.pub --trusted-key b.pub" << CommandLine::Action::Run << false << true;
        QTest::newRow("export the public key") << "--export-public-key k.pub" << CommandLine::Action::Run << false << true;
        // a procedure with its window and no link is shown there, not run: nothing ends by itself
        QTest::newRow("procedure in its window") << "--open procedure --procedure p.json" << CommandLine::Action::Run << true << false;
        QTest::newRow("procedure in its window, pictured")
            << "--open bms,procedure --procedure p.json --screenshot s.png" << CommandLine::Action::Run << true << false;
        // The same window and procedure as two rows above, now with --demo: that makes it a run,
        // so batch turns true.
        QTest::newRow("procedure run shown in its window")
            << "--demo --open procedure --procedure p.json --operator Li" << CommandLine::Action::Run << true << true;
        QTest::newRow("history elsewhere") << "--connect --history h.sqlite" << CommandLine::Action::Run << true << false;
        // a recording beside a person using the windows is no run that ends by itself
        QTest::newRow("record") << "--record s.rec --connect" << CommandLine::Action::Run << true << false;
        // A screenshot also quits when it is done, but does not count as a batch run.
        QTest::newRow("screenshot") << "--screenshot s.png" << CommandLine::Action::Run << true << false;
        // a report waits for the one job on the session, so they end the run together
        QTest::newRow("report after a procedure")
            << "--demo --procedure p.json --result r.json --report r.pdf --operator Li" << CommandLine::Action::Run << true << true;
        QTest::newRow("report beside a parameter run")
            << "--connect --save-parameters s.json --report r.json" << CommandLine::Action::Run << true << true;
        QTest::newRow("screenshot of a replay") << "--replay a.rec --screenshot s.png" << CommandLine::Action::Run << true << false;
    }
    // The refusal is checked first and shown on failure; otherwise a row refused by mistake would
    // report no more than a different action, without the reason.
    void actions()
    {
        QFETCH(QString, args);
        QFETCH(CommandLine::Action, action);
        QFETCH(bool, display);
        QFETCH(bool, batch);
        const CommandLine line = parse(args);
        QVERIFY2(line.refusal.isEmpty(), qPrintable(line.refusal));
        QCOMPARE(line.action, action);
        QCOMPARE(line.needsDisplay(), display);
        QCOMPARE(line.batch(), batch);
    }

    // The values given differ from the defaults, such as 8000 ms against 3000 and 10 ms against
    // 2000, so an option that is parsed and then dropped is noticed.
    void valuesReachTheStruct()
    {
        // The pieces of the text are joined as they stand, so all but the last have to end in a
        // space, or two options would run together.
        const CommandLine line = parse(QStringLiteral("--settings-dir /s --connect --open bms,console --language zh "
                                                      "--report r.html --report-delay 8000 --operator Wei --record x.rec "
                                                      "--apply-parameters p.json --any-device --screenshot-delay 10 "
                                                      "--can socketcan:can1@250k"));
        QCOMPARE(line.action, CommandLine::Action::Run);
        QCOMPARE(line.settingsDir, QStringLiteral("/s"));
        QVERIFY(line.connect);
        QVERIFY(!line.demo);
        // The order is the one typed, bms before console, not that of kWindows.
        QCOMPARE(line.openWindows, (QStringList{QStringLiteral("bms"), QStringLiteral("console")}));
        QCOMPARE(line.language, std::optional<UiLanguage>(UiLanguage::Chinese));
        QCOMPARE(line.report, QStringLiteral("r.html"));
        QCOMPARE(line.reportDelayMs, 8000);
        QCOMPARE(line.operatorName, QStringLiteral("Wei"));
        QCOMPARE(line.record, QStringLiteral("x.rec"));
        QCOMPARE(line.applyParameters, QStringLiteral("p.json"));
        QVERIFY(line.anyDevice);
        QCOMPARE(line.screenshotDelayMs, 10);
        // Checked before the lines below reach through it: a failed QVERIFY leaves the test, so an
        // unset value is not dereferenced.
        QVERIFY(line.can);
        QCOMPARE(line.can->plugin, QStringLiteral("socketcan"));
        QCOMPARE(line.can->interface, QStringLiteral("can1"));
        // The k stands for a thousand: 250k is 250 × 1000 = 250000.
        QCOMPARE(line.can->bitrate, 250000);
        QVERIFY(!line.privateCanBus);
        QVERIFY(!line.exitWhenShown);
        QVERIFY(parse(QStringLiteral("--exit-when-shown --open bms")).exitWhenShown);
        // Without either option both stay unset, which tells a history left to the default from
        // one that was named or switched off.
        QVERIFY(line.history.isEmpty() && !line.noHistory);

        // The path of --procedure lands in one of two fields. With the window and no link it is
        // procedureToOpen, and procedure stays empty. With --demo, as below, procedure is filled
        // and the job runs.
        const CommandLine shown = parse(QStringLiteral("--open procedure --procedure p.json"));
        QCOMPARE(shown.procedureToOpen, QStringLiteral("p.json"));
        QVERIFY(shown.procedure.isEmpty());   // no job runs it
        QCOMPARE(parse(QStringLiteral("--demo --open procedure --procedure p.json --operator Li")).procedure, QStringLiteral("p.json"));
        QCOMPARE(parse(QStringLiteral("--verify-result r.json --trusted-key a.pub --trusted-key b.pub")).trustedKeys,
                 (QStringList{QStringLiteral("a.pub"), QStringLiteral("b.pub")}));

        const CommandLine history = parse(QStringLiteral("--connect --history /h/x.sqlite --report r.json --baseline b.json"));
        QCOMPARE(history.history, QStringLiteral("/h/x.sqlite"));
        QCOMPARE(history.baseline, QStringLiteral("b.json"));
        QVERIFY(parse(QStringLiteral("--no-history")).noHistory);
        QCOMPARE(parse(QStringLiteral("--demo --compare-parameters b.json")).compareParameters, QStringLiteral("b.json"));

        // What a plain start gets. Language and CAN stay unset rather than taking a value, so the
        // caller can tell "not given" from a choice.
        const CommandLine defaults = parse(QString());
        QCOMPARE(defaults.reportDelayMs, 3000);
        QCOMPARE(defaults.screenshotDelayMs, 2000);
        QCOMPARE(defaults.replaySpeed, 1.0);
        QVERIFY(!defaults.language);
        QVERIFY(!defaults.can);

        const CommandLine candump = parse(QStringLiteral("--export-candump in.rec out.log"));
        QCOMPARE(candump.candumpIn, QStringLiteral("in.rec"));
        QCOMPARE(candump.candumpOut, QStringLiteral("out.log"));
        // Zero is the lowest speed accepted; -1 is refused in the table above.
        QCOMPARE(parse(QStringLiteral("--replay a.rec --replay-speed 0")).replaySpeed, 0.0);
        const CommandLine asc = parse(QStringLiteral("--export-asc in.rec out.asc"));
        QCOMPARE(asc.ascIn, QStringLiteral("in.rec"));
        QCOMPARE(asc.ascOut, QStringLiteral("out.asc"));
        // The two exports have fields of their own, and one must not fill those of the other.
        QVERIFY(asc.candumpIn.isEmpty());
        // Seconds, a UTC time with fraction and Z, and one without either. The struct keeps the
        // text as typed; parsing only checks that it can be read.
        for (const char* at : {"12.5", "2026-12-22T10:44:29.123456Z", "2026-12-22T10:44:29"})
            QCOMPARE(parse(QStringLiteral("--replay a.rec --replay-at ") + QLatin1String(at)).replayAt, QLatin1String(at));
    }

    // The README's table of options is the one --help is made from, with every window of the
    // catalog; after changing an option: build/bin/readme_options --write README.md
    void theReadmeTableIsTheCommandLine()
    {
        // The real catalog, not kWindows, so a window added to the program without a new README
        // table fails here.
        WindowCatalog catalog;
        registerAllWindows(catalog);
        QStringList windows;
        // Taken in the order of the catalog, since the generated table is compared character for
        // character.
        for (const WindowEntry& e : catalog.entries())
            windows << e.shortName;
        QFile f(QStringLiteral(BMSDESK_README));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        const qsizetype begin = text.indexOf(kOptionTableBegin);
        const qsizetype end = text.indexOf(kOptionTableEnd);
        // indexOf() gives -1 for a marker that is missing. As begin has to be >= 0, end > begin
        // covers a missing end marker as well as one that stands before the begin.
        QVERIFY2(begin >= 0 && end > begin, "the README has no table of options between its markers");
        // The 1 skips the line break after the begin marker, so the text compared starts with the
        // table.
        const qsizetype from = begin + kOptionTableBegin.size() + 1;
        QVERIFY2(text.mid(from, end - from) == optionTableMarkdown(windows),
                 "the README's table of options is not the command line's: build/bin/readme_options --write README.md makes it again");
        // The count in the text has to be that of the catalog: with 4 entries it reads "The 4
        // windows of the catalog".
        QVERIFY(text.mid(from, end - from).contains(QStringLiteral("The %1 windows of the catalog").arg(catalog.entries().size())));
    }

    // problem is the start of the expected text, and empty where the file will do. "." is the
    // test's folder itself and "none" a folder that is not made, so the same few names serve for
    // reading, writing, recording and the history.
    void fileUses_data()
    {
        QTest::addColumn<QString>("path");   // in the test's folder
        QTest::addColumn<FileUse>("use");
        QTest::addColumn<QString>("problem");
        QTest::newRow("a file to read") << "file" << FileUse::Read << "";
        QTest::newRow("a link to a file to read") << "link" << FileUse::Read << "";
        QTest::newRow("a file to replace") << "file" << FileUse::Write << "";
        QTest::newRow("a new name") << "new.json" << FileUse::Write << "";
        QTest::newRow("a recording onto a file") << "file" << FileUse::WriteInPlace << "";
        QTest::newRow("a new recording") << "new.rec" << FileUse::WriteInPlace << "";
        // A recording goes straight into the file named, so what stands there has to be a regular
        // file or nothing.
        QTest::newRow("a recording onto a pipe") << "pipe" << FileUse::WriteInPlace << "not a regular file";
        QTest::newRow("a recording onto a folder") << "." << FileUse::WriteInPlace << "a folder";
        QTest::newRow("a recording into no folder") << "none/x.rec" << FileUse::WriteInPlace << "the folder";
        // For Path nothing is examined: even the pipe passes, as the path is merely handed on.
        QTest::newRow("a path handed on") << "pipe" << FileUse::Path << "";
        // the history: opened where it is, its folder made when missing
        QTest::newRow("a history file") << "file" << FileUse::Kept << "";
        // The same missing folder that refuses a recording above is accepted for a history.
        QTest::newRow("a history in a folder to make") << "none/h.sqlite" << FileUse::Kept << "";
        QTest::newRow("a history onto a pipe") << "pipe" << FileUse::Kept << "not a regular file";
        QTest::newRow("a history onto a folder") << "." << FileUse::Kept << "a folder";
    }
    // Makes a file, a link to it and a pipe, then asks fileUseProblem() about one path. No process
    // is started; tst_bmsdeskexit shows the same kind of refusals from the program itself.
    void fileUses()
    {
        QFETCH(QString, path);
        QFETCH(FileUse, use);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::link(file.fileName(), dir.filePath(QStringLiteral("link"))));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
        const QString said = fileUseProblem(dir.filePath(path), use);
        // The empty case needs its own test: a text always starts with the empty string, so
        // startsWith() alone would accept any complaint about a good file.
        QVERIFY2(problem.isEmpty() ? said.isEmpty() : said.startsWith(problem), qPrintable(said));
    }

    // The options that shape the demo: its private CAN bus, its faults and warnings, and its cells
    // and sensors that are off.
    void demoOptions()
    {
        // a bare --can with --demo is a virtual bus of the demo's own, wherever it stands
        for (const char* args : {"--demo --can", "--can --demo"}) {
            // In "--can --demo" the next word must not be taken for the value of --can, and in
            // "--demo --can" there is no next word. Both have to give the same private bus.
            const CommandLine line = parse(QString::fromLatin1(args));
            QVERIFY2(line.refusal.isEmpty(), qPrintable(line.refusal));
            QVERIFY(line.privateCanBus);
            QCOMPARE(line.can->plugin, QStringLiteral("virtualcan"));
        }
        const CommandLine line = parse(QStringLiteral("--demo --demo-fault bic,insul --demo-warning cell-t --demo-factory"));
        QVERIFY(line.demo);
        // Two names, two bits: 0x11 is 0x10 + 0x01. The one warning below gives the single bit
        // 0x04, and the two masks do not mix.
        QCOMPARE(line.demoFaults, quint8(0x11));
        QCOMPARE(line.demoWarnings, quint8(0x04));
        QVERIFY(line.demoFactory);
        // Cell 16 is the last one allowed. An option given twice collects: both weak cells are
        // kept in the order typed, as the texts they were given in.
        const CommandLine offsets = parse(QStringLiteral("--demo --demo-weak-cell 3:7:-60 --demo-weak-cell 1:16:40 --demo-hot-sensor 2:4:15"));
        QVERIFY2(offsets.refusal.isEmpty(), qPrintable(offsets.refusal));
        QCOMPARE(offsets.demoWeakCells, (QStringList{"3:7:-60", "1:16:40"}));
        QCOMPARE(offsets.demoHotSensors, QStringList{"2:4:15"});
        // the demo's options mean nothing without it
        QVERIFY(!parse(QStringLiteral("--demo-factory")).demoFactory);
    }
};

// No GUI application exists here, so registerAllWindows() must do no more than enter the windows
// in the catalog; building one would end the test.
QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"

// bmsdesk itself, run as a batch would: the exit code (0 done, 1 the job failed, 2 bad arguments
// or files), the one stderr line that names the option and the reason, and that no run waits for
// a person. Every case ends within seconds; one that hangs fails at the wait.
#include "isolatedenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

// Starts the bmsdesk executable as a child process and judges it from outside: by its exit code,
// its stderr and stdout, the files it leaves and, for some runs, the time it took. The two
// table-driven tests get command lines with placeholders from their data functions and fill in
// their own temporary folder and port just before the start. The other tests build their own
// fixtures and read back the JSON report or result, or look for a picture. A run that overruns its
// wait is killed before the verdict, so a hang becomes a failed test. The tests share no state;
// folders, pipes and ports are made anew for each row.
class TstBmsdeskExit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row is one command line, the exit code and the start of the line expected on stderr. The
    // files a row names under {dir} are made in exitCodesAndLines(), so a row that needs another
    // file needs it made there too. The arguments are split at single spaces later, so none of
    // them may contain one.
    void exitCodesAndLines_data()
    {
        QTest::addColumn<QString>("args");   // {dir}: the test's folder
        QTest::addColumn<int>("exitCode");
        // An empty text skips the stderr check altogether, as for --help.
        QTest::addColumn<QString>("stderrLine");   // a line of stderr starts with it
        QTest::newRow("help") << "--help" << 0 << "";
        QTest::newRow("unknown option") << "--bogus" << 2 << "bmsdesk: Unknown option 'bogus'.";
        QTest::newRow("report of no format") << "--report {dir}/r.txt" << 2
                                             << "bmsdesk: --report: {dir}/r.txt: the report is .json, .html or .pdf";
        QTest::newRow("set into no folder, at once") << "--demo --save-parameters /nonexistent/x.json" << 2
                                                     << "bmsdesk: --save-parameters: /nonexistent/x.json: the folder /nonexistent";
        // none.json is made by nobody, so the path itself is at fault here; in the next row the
        // file exists and its content is.
        QTest::newRow("set that is not there") << "--demo --apply-parameters {dir}/none.json" << 2
                                               << "bmsdesk: --apply-parameters: {dir}/none.json: does not exist";
        // text.json holds "rows: 1", a readable file that is no JSON, so it gets past the check of
        // the path and is refused when it is parsed.
        QTest::newRow("set of no JSON") << "--demo --apply-parameters {dir}/text.json" << 2
                                        << "bmsdesk: --apply-parameters: {dir}/text.json is no parameter set";
        // the history named is opened where it is: a folder or a pipe there is refused before
        // anything starts (a pipe kept the window and a batch run going without a history)
        QTest::newRow("a history onto a folder") << "--history {dir} --report {dir}/r.json --report-delay 500" << 2
                                                 << "bmsdesk: --history: {dir}: a folder";
        // The pipe stands there for the rows on the connection file below; here it is borrowed as
        // a history path.
        QTest::newRow("a history onto a pipe") << "--demo --history {dir}/piped/bms_user.txt --save-parameters {dir}/s.json" << 2
                                               << "bmsdesk: --history: {dir}/piped/bms_user.txt: not a regular file";
        QTest::newRow("a history onto a pipe, in the windows") << "--history {dir}/piped/bms_user.txt --exit-when-shown" << 2
                                                               << "bmsdesk: --history: {dir}/piped/bms_user.txt: not a regular file";
        QTest::newRow("recording into no folder") << "--demo --record /nonexistent/x.rec --report {dir}/r.json" << 2
                                                  << "bmsdesk: --record: /nonexistent/x.rec: the folder /nonexistent";
        // the settings files are read as files only: a batch run ends with 2 on one that is not,
        // the windows go on with the notice (a pipe there once blocked the start for ever)
        QTest::newRow("settings that cannot be read") << "--settings-dir {dir}/settings --report {dir}/r.json --report-delay 0" << 2
                                                      << "bmsdesk: {dir}/settings/bmsdesk.ini cannot be read (it is a folder)";
        // The expected text stops inside the bracket: it pins the file and the kind of trouble,
        // not the words after it. With a report to write the code is 2; the next row meets the
        // same pipe with the windows, prints the same line and ends with 0.
        QTest::newRow("a pipe for the connection file")
            << "--settings-dir {dir}/piped --report {dir}/r.json --report-delay 0" << 2
            << "bmsdesk: {dir}/piped/bms_user.txt cannot be read (not a regular file";
        QTest::newRow("a pipe for the connection file, in the windows")
            << "--settings-dir {dir}/piped --exit-when-shown" << 0 << "bmsdesk: {dir}/piped/bms_user.txt cannot be read (not a regular file";
        QTest::newRow("a pipe for the factory marker, in the windows")
            << "--settings-dir {dir}/factory --exit-when-shown" << 0
            << "bmsdesk: {dir}/factory/FactoryMode.txt cannot be read (not a regular file";
        // shot-bms.png is the pipe laid out for the screenshot row below. Here it serves as a path
        // that exists and is no folder.
        QTest::newRow("a pipe for the settings folder") << "--settings-dir {dir}/shot-bms.png --exit-when-shown" << 2
                                                        << "bmsdesk: cannot use settings folder {dir}/shot-bms.png (not a folder";
        // The second way bmsdesk.ini can be unreadable: under settings/ a folder has its name,
        // under ini/ a pipe.
        QTest::newRow("a pipe for the system settings")
            << "--settings-dir {dir}/ini --report {dir}/r.json" << 2 << "bmsdesk: {dir}/ini/bmsdesk.ini cannot be read (not a regular file";
        // a recording is a file too: a device is refused before anything starts (a recording
        // that stops while it runs is tst_batchjobs')
        if (QFile::exists(QStringLiteral("/dev/full")))
            QTest::newRow("a recording onto a device")
                << "--demo --record /dev/full --report {dir}/r.json --report-delay 500" << 2
                << "bmsdesk: --record: /dev/full: not a regular file (a device, pipe or socket)";
        // {dir}/none is not made, while p.json is there, so of the two paths only the one for the
        // result is at fault.
        QTest::newRow("a result into no folder, before anything runs")
            << "--demo --operator Li --procedure {dir}/p.json --result {dir}/none/x.json" << 2
            << "bmsdesk: --result: {dir}/none/x.json: the folder {dir}/none does not exist";
        // a file written that the run reads is refused, and left as it was (below)
        QTest::newRow("an export onto its own log") << "--export-candump {dir}/text.json {dir}/text.json" << 2
                                                   << "bmsdesk: --export-candump: {dir}/text.json: the file --export-candump reads; it is not written over";
        // text.json is named twice, once to write and once to read. The body compares its content
        // after the run, so a refusal that came after the file was emptied would still fail the
        // row.
        QTest::newRow("a report over its baseline") << "--report {dir}/text.json --baseline {dir}/text.json" << 2
                                                    << "bmsdesk: --report: {dir}/text.json: the file --baseline reads; it is not written over";
        // The two paths differ as text, p-link.json and p.json, and lead to one file. Comparing
        // the names alone would let the result overwrite the procedure.
        QTest::newRow("a result over its procedure, through a link")
            << "--demo --operator Li --procedure {dir}/p.json --result {dir}/p-link.json" << 2
            << "bmsdesk: --result: {dir}/p-link.json: the file --procedure reads; it is not written over";
        // a picture of a window onto a pipe: said, and the run fails (the save waited for a reader)
        QTest::newRow("a window's picture onto a pipe")
            << "--open bms --screenshot {dir}/shot.png --screenshot-delay 300" << 1
            << "bmsdesk: --screenshot: {dir}/shot-bms.png: not a regular file";
        // a link that never comes up fails the run with the reason the notice shows
        QTest::newRow("a CAN interface that is not there")
            << "--can socketcan:nonexistent0 --connect --report {dir}/r.json --report-delay 300" << 1
            << "bmsdesk: --can: Failed to open the CAN adapter socketcan:nonexistent0: ";
        // No bitrate is given, yet the expected name ends in @500000: a rate left out is filled
        // in. The socketcan row above expects its name without a rate.
        QTest::newRow("a CAN plugin that is not installed")
            << "--can nosuch:can0 --connect --report {dir}/r.json --report-delay 300" << 1
            << "bmsdesk: --can: Failed to open the CAN adapter nosuch:can0@500000: the CAN plugin \"nosuch\" is not installed";
        // {port} is a port the body has just closed again, so the connection is refused at once
        // rather than timing out. The folder refused/ holds the connection file that names it.
        QTest::newRow("a network that refuses")
            << "--settings-dir {dir}/refused --connect --report {dir}/r.json --report-delay 300" << 1
            << "bmsdesk: --connect: Failed to connect to the remote server, please check your network! (127.0.0.1:{port}: Connection refused)";
        QTest::newRow("no serial port")
            << "--settings-dir {dir}/serial --connect --report {dir}/r.json --report-delay 300" << 1
            << "bmsdesk: --connect: Failed to open serial port, please check if it is occupied or exists! (no serial port)";
        // The body demands exactly one line that begins with "bmsdesk: ". The reason therefore has
        // to stand under --save-parameters alone, with no second line for --connect about the same
        // refusal.
        QTest::newRow("a network that refuses a parameter run, said once")
            << "--settings-dir {dir}/refused --connect --save-parameters {dir}/s.json" << 1
            << "bmsdesk: --save-parameters: not logged in: connection refused by 127.0.0.1:{port}";
        QTest::newRow("no serial port for a parameter run")
            << "--settings-dir {dir}/serial --connect --save-parameters {dir}/s.json" << 1
            << "bmsdesk: --save-parameters: not logged in: no serial port";
        // The arguments are fine, so the code is 1 and not 2: with a delay of 0 the report is due
        // before the demo's link has started, and the run counts as failed.
        QTest::newRow("a report before the link was started")
            << "--demo --report {dir}/r.json --report-delay 0" << 1 << "bmsdesk: --demo: the run ended before the link was started";
        // The row leaves out --operator as well. The clash of the two runs has to be told before
        // the missing operator, or another line would come out.
        QTest::newRow("a procedure cut short by a screenshot")
            << "--demo --procedure {dir}/p.json --screenshot {dir}/s.png" << 2 << "bmsdesk: --procedure and --screenshot are two runs, not one";
    }
    // Lays out the fixtures for any row of the table, whichever it uses, fills in the
    // placeholders, runs the program once and checks the code, the line and the input files. The
    // port and the folders have to exist before the texts are filled in and the program starts.
    void exitCodesAndLines()
    {
        QFETCH(QString, args);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrLine);
        QTemporaryDir dir;
        // mkpath() makes the last part a folder too, so bmsdesk.ini itself is a folder here. The
        // row on settings that cannot be read depends on it.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("settings/bmsdesk.ini")));
        // Nothing ever opens the other end of these pipes. A program that opens one in the
        // ordinary blocking way would hang, and the wait below would show it.
        for (const char* pipe : {"piped/bms_user.txt", "factory/FactoryMode.txt", "ini/bmsdesk.ini", "shot-bms.png"}) {
            const QString path = dir.filePath(QLatin1String(pipe));
            // The parent folder has to be there first, as mkfifo() makes none. For shot-bms.png
            // the parent is the temporary folder itself, and mkpath() succeeds on a folder that
            // exists.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        QFile text(dir.filePath(QStringLiteral("text.json")));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("rows: 1\n") > 0);
        // Closing flushes the buffer; without it the child could find the file still empty.
        text.close();
        QFile procedure(dir.filePath(QStringLiteral("p.json")));
        QVERIFY(procedure.open(QIODevice::WriteOnly) && procedure.write("{}") > 0);
        procedure.close();
        QVERIFY(QFile::link(procedure.fileName(), dir.filePath(QStringLiteral("p-link.json"))));
        quint16 port = 0;
        {
            QTcpServer closed;   // a port that refuses once this is gone
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            // Read while the server listens: serverPort() gives 0 once it is closed. Listening on
            // port 0 lets the system choose a free one, so parallel test runs do not collide on a
            // fixed number.
            port = closed.serverPort();
        }
        // the connection files: a direct network link to that port, a serial port that is not there
        const std::pair<const char*, QByteArray> connections[] = {
            {"refused", "127.0.0.1," + QByteArray::number(port) + ",,100000000,0,0,1,1,"},
            {"serial", "127.0.0.1,8000,,100000000,0,31,1,0,"}};
        // Inside the loop the name text means the file's content and hides the QFile above; after
        // the loop it is the QFile again, which the last checks rely on. The entry "refused" ends
        // up as {dir}/refused/bms_user.txt, the folder its rows pass with --settings-dir.
        for (const auto& [folder, text] : connections) {
            QVERIFY(QDir(dir.path()).mkdir(QLatin1String(folder)));
            QFile f(dir.filePath(QLatin1String(folder) + QStringLiteral("/bms_user.txt")));
            // A short write fails here instead of starting the program with half a connection
            // line.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
        }
        // Filled in before the split at spaces, so the path of the temporary folder must not
        // contain one either.
        args.replace(QLatin1String("{dir}"), dir.path());
        stderrLine.replace(QLatin1String("{dir}"), dir.path()).replace(QLatin1String("{port}"), QString::number(port));
        QProcess p;
        QProcessEnvironment env = bms::test::isolatedEnvironment(dir.path());   // no settings of the user's
        p.setProcessEnvironment(env);
        // The words go to the program as they are, with no shell between, so nothing in them is
        // expanded or quoted.
        p.start(QStringLiteral(BMSDESK_PATH), args.split(u' '));
        // False after 30 s, and also when the program could not be started, so the message below
        // can mean a missing executable as well.
        const bool ended = p.waitForFinished(30000);
        // Killed before the check, because a failing QVERIFY2 leaves the function at once.
        if (!ended)
            p.kill();
        QVERIFY2(ended, "bmsdesk did not end by itself");
        const QStringList err = QString::fromUtf8(p.readAllStandardError()).split(u'\n');
        // Checked before the code: after a crash exitCode() means nothing, and a crash must not
        // pass for a failed job.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // QVERIFY2 instead of QCOMPARE, so that a wrong code comes with the program's own stderr.
        QVERIFY2(p.exitCode() == exitCode, qPrintable(err.join(u'\n')));
        if (!stderrLine.isEmpty()) {
            // Qt and its plugins may write warnings of their own to stderr. Lines that do not
            // begin with "bmsdesk: " are left out of the count, so such a warning fails no row.
            const QStringList ours = err.filter(QRegularExpression(QStringLiteral("^bmsdesk: ")));
            // Exactly one line of the program's own, and its start has to match. What follows the
            // start is left open, such as the system's words for a missing CAN interface.
            QVERIFY2(ours.size() == 1 && ours.first().startsWith(stderrLine), qPrintable(err.join(u'\n')));
            QVERIFY2(!ours.first().contains(QLatin1String("()")), qPrintable(ours.first()));   // nothing left out of a text
        }
        // the files the runs read are as they were
        QFile sameText(text.fileName());
        QVERIFY(sameText.open(QIODevice::ReadOnly));
        QCOMPARE(sameText.readAll(), QByteArray("rows: 1\n"));
        // Writing through p-link.json would change p.json, so its content has to be compared as
        // well as that of text.json.
        QFile sameProcedure(procedure.fileName());
        QVERIFY(sameProcedure.open(QIODevice::ReadOnly));
        QCOMPARE(sameProcedure.readAll(), QByteArray("{}"));
    }

    // Puts a pipe where the connection file belongs and takes pictures of the windows. The picture
    // s-error.png, beside the s.png that was asked for, is the proof that the notice was on
    // screen, as the exit code is 0 either way.
    void aSettingsFileThatIsAPipeRaisesTheNotice()
    {
        // the windows start with the defaults, the notice up and the pipe left as it was
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("settings/bms_user.txt"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("settings")));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QProcess p;
        // The offscreen platform lets the windows open on a machine without a display, and HOME
        // points into the temporary folder so that files under the user's home stay out of the
        // run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), dir.path());
        p.setProcessEnvironment(env);
        // The 800 ms give the windows and the notice time to appear before the picture is taken;
        // the screenshot then ends the run.
        p.start(QStringLiteral(BMSDESK_PATH), {QStringLiteral("--settings-dir"), dir.filePath(QStringLiteral("settings")),
                                               QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("s.png")),
                                               QStringLiteral("--screenshot-delay"), QStringLiteral("800")});
        const bool ended = p.waitForFinished(30000);
        if (!ended)
            p.kill();
        QVERIFY2(ended, "bmsdesk did not end by itself");
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(QFile::exists(dir.filePath(QStringLiteral("s-error.png"))), "no error notice was up");
        // lstat() looks at the name itself: it opens nothing, so it cannot block on the pipe, and
        // it would show a link put in its place.
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(pipe).constData(), &st) == 0 && S_ISFIFO(st.st_mode));   // not replaced by a file
    }

    // The report has to be written although the run fails with 1, and it has to give the same
    // reason as stderr. Of the rows under linkNotUp, the first holds the reason and the second the
    // option at fault.
    void aLinkThatNeverCameUpIsNamedInTheReport()
    {
        QTemporaryDir dir;
        QProcess p;
        QProcessEnvironment env = bms::test::isolatedEnvironment(dir.path());
        p.setProcessEnvironment(env);
        const QString report = dir.filePath(QStringLiteral("r.json"));
        p.start(QStringLiteral(BMSDESK_PATH), {QStringLiteral("--can"), QStringLiteral("socketcan:nonexistent0"), QStringLiteral("--connect"),
                                               QStringLiteral("--report"), report, QStringLiteral("--report-delay"), QStringLiteral("300")});
        const bool ended = p.waitForFinished(30000);
        if (!ended)
            p.kill();
        QVERIFY2(ended, "bmsdesk did not end by itself");
        QCOMPARE(p.exitCode(), 1);
        const QStringList said = QString::fromUtf8(p.readAllStandardError()).split(u'\n').filter(QRegularExpression(QStringLiteral("^bmsdesk: --can: ")));
        QCOMPARE(said.size(), 1);
        QFile f(report);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A missing key or index yields an undefined value and then an empty object or array. A
        // report without this part therefore fails the comparisons below instead of crashing the
        // test.
        const QJsonObject summary = QJsonDocument::fromJson(f.readAll())[QStringLiteral("summary")].toObject();
        const QJsonArray rows = summary[QStringLiteral("linkNotUp")][QStringLiteral("rows")].toArray();
        // The two texts are compared with each other, not with a fixed one, so the system's
        // wording may vary while both places still have to agree.
        QCOMPARE(said.first(), QStringLiteral("bmsdesk: --can: ") + rows.at(0)[QStringLiteral("text")].toString());
        QCOMPARE(rows.at(1)[QStringLiteral("text")].toString(), QStringLiteral("--can"));
    }

    // Any local program may write to the demo's virtual bus: what is no frame reaches neither
    // the tool's node nor the simulated installation's (whose node, the bus plugin's, ended the
    // whole program on such a line), and the demo goes on.
    void aStrangerOnTheDemosVirtualBusEndsNothing()
    {
        QTemporaryDir dir;
        // Finds a free port for the virtual bus and gives it up again before the program starts.
        // The number is read before close(), since serverPort() is 0 afterwards.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        QProcess p;
        p.setProcessEnvironment(bms::test::isolatedEnvironment(dir.path()));
        const QString report = dir.filePath(QStringLiteral("r.json"));
        // The report after 2500 ms is what ends the run. Until then the stranger has room for
        // about 25 ticks of 100 ms, less the time the program takes to open its bus.
        p.start(QStringLiteral(BMSDESK_PATH),
                {QStringLiteral("--demo"), QStringLiteral("--can"), QStringLiteral("virtualcan:tcp://127.0.0.1:%1/can0").arg(port),
                 QStringLiteral("--connect"), QStringLiteral("--report"), report, QStringLiteral("--report-delay"), QStringLiteral("2500")});
        QVERIFY(p.waitForStarted(10000));
        QTcpSocket stranger;
        int sent = 0;
        QTimer again;
        // One step per tick, by the state of the socket: not connected, try to connect; still
        // connecting, wait for the next tick; connected, write. The retry is needed because the
        // program has only just started and may not be listening yet.
        connect(&again, &QTimer::timeout, this, [&] {
            if (stranger.state() == QAbstractSocket::UnconnectedState) {
                stranger.connectToHost(QHostAddress::LocalHost, port);
                return;
            }
            if (stranger.state() != QAbstractSocket::ConnectedState)
                return;
            // The first write joins the channel, once. From then on sent counts the ticks on which
            // something was written.
            if (sent++ == 0)
                stranger.write("connect:can0\n");
            // Four lines, none of them a frame: one with no # at all, one with an X after the
            // number, one without a channel and one with an X where the number belongs.
            stranger.write("can0:hello\ncan0:161546241#X\nhello\ncan0:#X#00\n");
        });
        again.start(100);
        // qWaitFor() keeps this process's event loop turning, so the timer and the socket work
        // meanwhile. waitForFinished() would block them, and the stranger would send nothing.
        const bool ended = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000);
        again.stop();
        if (!ended)
            p.kill();
        QVERIFY2(ended, "bmsdesk did not end by itself");
        // Without this the test would also pass when the stranger never got through.
        QVERIFY2(sent > 5, qPrintable(QString::number(sent)));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QFile f(report);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject link = QJsonDocument::fromJson(f.readAll())[QStringLiteral("link")].toObject();
        // More than 50 frames received show that the demo's traffic went on under the junk and
        // that the program did not merely survive.
        QVERIFY2(link[QStringLiteral("rx")].toDouble() > 50, qPrintable(QString::number(link[QStringLiteral("rx")].toDouble())));
        QCOMPARE(link[QStringLiteral("malformed")].toDouble(), 0.0);   // the hub handed none of it on
    }

    // A set just saved from the demo is its baseline: the report reads the parameters before it
    // is written and lists no difference; a set with one row changed lists exactly that row.
    // (The rows it never asked once showed as 53 differences, "device *".)
    void aBaselineJustSavedListsNoDifference()
    {
        QTemporaryDir dir;
        QProcessEnvironment env = bms::test::isolatedEnvironment(dir.path());
        // Gives the exit code, or -1 after a hang or a crash, so that comparing with 0 catches
        // these too. QVERIFY cannot be used inside, as it returns without a value.
        const auto run = [&](const QStringList& args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(BMSDESK_PATH), args);
            const bool ended = p.waitForFinished(60000);
            if (!ended)
                p.kill();
            return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        const QString set = dir.filePath(QStringLiteral("set.json"));
        const QString report = dir.filePath(QStringLiteral("r.json"));
        // Comes first: the set written here is the baseline of the second run and the template for
        // the changed one.
        QCOMPARE(run({QStringLiteral("--demo"), QStringLiteral("--save-parameters"), set}), 0);
        // Runs the report against a baseline and returns the rows of its list of differences. When
        // the run fails it returns an array of one bare string. That passes a check for size 1,
        // but its ["text"] is empty, so the comparison of the text after it fails.
        const auto differences = [&](const QString& baseline) {
            // The report of an earlier call would otherwise be read again if this run wrote none.
            QFile::remove(report);
            if (run({QStringLiteral("--demo"), QStringLiteral("--open"), QStringLiteral("bms"), QStringLiteral("--report"), report,
                     QStringLiteral("--baseline"), baseline, QStringLiteral("--report-delay"), QStringLiteral("300")})
                != 0)
                return QJsonArray{QStringLiteral("the report run failed")};
            QFile f(report);
            f.open(QIODevice::ReadOnly);
            return QJsonDocument::fromJson(f.readAll())[QStringLiteral("summary")][QStringLiteral("baselineDifferences")][QStringLiteral("rows")]
                .toArray();
        };
        QFile f(set);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QJsonObject saved = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        const int rows = saved[QStringLiteral("rows")].toArray().size();
        // A set with hardly any rows would match itself too easily to prove anything.
        QVERIFY(rows > 40);
        // No difference is not an empty list: the report puts in one row that says so. With a set
        // of 53 rows it reads "all 53 rows shown as in the baseline".
        const QJsonArray same = differences(set);
        QVERIFY2(same.size() == 1, QJsonDocument(same).toJson().constData());
        QCOMPARE(same[0][QStringLiteral("text")].toString(), QStringLiteral("all %1 rows shown as in the baseline").arg(rows));

        // one row of the set changed
        QJsonArray changedRows = saved[QStringLiteral("rows")].toArray();
        QJsonObject row = changedRows[0].toObject();
        // Kept because the device still has it. If the set said 16, the changed file says 17 and
        // the row expected is "baseline 17, device 16".
        const QString was = row[QStringLiteral("value")].toString();
        row[QStringLiteral("value")] = QString::number(was.toInt() + 1);
        // JSON values are copies here: the row has to go back into the array and the array back
        // into the object, or the file written would equal the saved set.
        changedRows[0] = row;
        saved[QStringLiteral("rows")] = changedRows;
        const QString changed = dir.filePath(QStringLiteral("changed.json"));
        QFile out(changed);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(saved).toJson()) > 0);
        out.close();
        const QJsonArray one = differences(changed);
        // One row means that the untouched ones are not listed and that the sentence about all
        // rows is gone.
        QCOMPARE(one.size(), 1);
        QCOMPARE(one[0][QStringLiteral("text")].toString(),
                 QStringLiteral("baseline %1, device %2").arg(row[QStringLiteral("value")].toString(), was));
    }

    // A procedure run whose link stops for good (a network that refuses) fails its connect step
    // at once with the reason the notice gives, in the step line and the result; it waited out
    // the step's 20 s and said only "not logged in within 20 s".
    void aProcedureWhoseLinkNeverComesUpFailsAtOnce()
    {
        QTemporaryDir dir;
        // As in exitCodesAndLines(): a port that was open a moment ago and now refuses.
        quint16 port = 0;
        {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            port = closed.serverPort();
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("refused")));
        QFile settings(dir.filePath(QStringLiteral("refused/bms_user.txt")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("127.0.0.1," + QByteArray::number(port) + ",,100000000,0,0,1,1,");
        settings.close();
        QFile procedure(dir.filePath(QStringLiteral("p.json")));
        QVERIFY(procedure.open(QIODevice::WriteOnly));
        // The step may wait 20 s, twice the 10 s allowed below. A run that waits the step out thus
        // ends within the 30 s of the wait and fails for being slow, not as a hang.
        procedure.write(R"({"format": 1, "name": "t", "steps": [{"id": "connect", "kind": "connect", "timeout_s": 20}]})");
        procedure.close();
        const QString result = dir.filePath(QStringLiteral("r.json"));
        QProcess p;
        QProcessEnvironment env = bms::test::isolatedEnvironment(dir.path());
        p.setProcessEnvironment(env);
        QElapsedTimer clock;
        // Started before the process, so the program's own start counts towards the 10 s.
        clock.start();
        // The texts compared below are English, hence --language en, so that the locale of the
        // machine does not matter.
        p.start(QStringLiteral(BMSDESK_PATH), {QStringLiteral("--settings-dir"), dir.filePath(QStringLiteral("refused")),
                                               QStringLiteral("--connect"), QStringLiteral("--no-history"), QStringLiteral("--language"),
                                               QStringLiteral("en"), QStringLiteral("--procedure"), procedure.fileName(),
                                               QStringLiteral("--operator"), QStringLiteral("Li"), QStringLiteral("--result"), result});
        const bool ended = p.waitForFinished(30000);
        if (!ended)
            p.kill();
        QVERIFY2(ended, "bmsdesk did not end by itself");
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(p.exitCode(), 1);
        const QString why = QStringLiteral("the link did not come up: Failed to connect to the remote server");
        // split() keeps empty parts, so there is a first element even when nothing was printed,
        // and first() is valid.
        const QString line = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n').first();
        // Fields separated by tabs: the step, its outcome, two empty fields and then the reason.
        // The start of the reason is pinned, and further on the word "refused" has to occur.
        QVERIFY2(line.startsWith(QStringLiteral("connect\tfailed\t\t\t") + why) && line.contains(QStringLiteral("refused")),
                 qPrintable(line));
        QFile r(result);
        QVERIFY(r.open(QIODevice::ReadOnly));
        const QJsonObject step = QJsonDocument::fromJson(r.readAll())[QStringLiteral("steps")][0].toObject();
        // The same start of the reason as in the printed line, so the result file and the output
        // cannot drift apart.
        QVERIFY2(step[QStringLiteral("detail")].toString().startsWith(why), qPrintable(step[QStringLiteral("detail")].toString()));
    }

    // Every file an option reads must be a regular file and every file it writes a regular file
    // or a new name: a pipe, a folder or a missing file is refused with 2 in under a second,
    // naming the option, the path and the reason. Opening a pipe blocked until a writer came.
    void filesThatWillNotDo_data()
    {
        QTest::addColumn<QString>("args");     // {f}: the file under test, {dir}: the test's folder
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("written");
        // option is the name the message has to give, args the command line with {f} for the file
        // under test, and written tells whether the program reads {f} or writes it.
        struct Use {
            const char* option;
            const char* args;
            bool written;
        };
        // The two exports stand here twice, once with {f} as the input and once as the output.
        // Where {f} is written, p.json is an input that exists, so the output remains the one
        // thing to refuse.
        const Use uses[] = {
            {"replay", "--replay {f}", false},
            {"procedure", "--demo --operator Li --procedure {f}", false},
            {"answers", "--demo --operator Li --procedure {dir}/p.json --answers {f}", false},
            {"apply-parameters", "--demo --apply-parameters {f}", false},
            {"compare-parameters", "--demo --compare-parameters {f}", false},
            {"baseline", "--report {dir}/r.json --baseline {f}", false},
            {"verify-result", "--verify-result {f}", false},
            {"export-candump", "--export-candump {f} {dir}/out.log", false},
            {"export-asc", "--export-asc {f} {dir}/out.asc", false},
            {"report", "--report {f}", true},
            {"record", "--demo --record {f} --report {dir}/r.json", true},
            {"save-parameters", "--demo --save-parameters {f}", true},
            {"result", "--demo --operator Li --procedure {dir}/p.json --result {f}", true},
            {"screenshot", "--screenshot {f}", true},
            {"export-candump", "--export-candump {dir}/p.json {f}", true},
            {"export-asc", "--export-asc {dir}/p.json {f}", true},
        };
        // 16 uses with 3 kinds of file make 48 rows.
        for (const Use& u : uses)
            for (const char* file : {"pipe", "folder", "missing"}) {
                QString args = QString::fromLatin1(u.args);
                // A missing file means two things. For reading it is a name that is not there; for
                // writing that would be a fine new name, so the folder is the missing part:
                // {dir}/none/x.json.
                const QString f = QLatin1String(file) == u"missing"
                    ? QString::fromLatin1(u.written ? "{dir}/none/x.json" : "{dir}/none.json")
                    : QStringLiteral("{dir}/") + QLatin1String(file);
                // "--replay {f}" becomes "--replay {dir}/pipe"; {dir} stays for the test, which
                // makes the folder.
                args.replace(QLatin1String("{f}"), f);
                // The word read or written keeps the names of the rows apart for the exports, as
                // in "read export-asc: pipe" and "written export-asc: pipe".
                QTest::addRow("%s %s: %s", u.written ? "written" : "read", u.option, file) << args << u.option << u.written;
            }
    }
    // Makes the pipe, the folder and a p.json, works out from the words which path is under test
    // and what has to be said about it, then checks the line, the code and the time.
    void filesThatWillNotDo()
    {
        QFETCH(QString, args);
        QFETCH(QString, option);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString d = dir.path();
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
        QVERIFY(QDir(d).mkdir(QStringLiteral("folder")));
        QFile procedure(dir.filePath(QStringLiteral("p.json")));
        QVERIFY(procedure.open(QIODevice::WriteOnly) && procedure.write("{}") > 0);
        procedure.close();
        args.replace(QLatin1String("{dir}"), d);
        QString path;
        const QStringList words = args.split(u' ');
        // The path under test is found by leaving out the companions. From "--report {dir}/r.json
        // --baseline {dir}/pipe" remains {dir}/pipe. A use with a new companion file needs its
        // name added here, or the last such word would be taken for the path.
        for (const QString& w : words)
            if (w.startsWith(d + u'/') && !w.endsWith(QLatin1String("/p.json")) && !w.endsWith(QLatin1String("/r.json"))
                && !w.endsWith(QLatin1String("/out.log")) && !w.endsWith(QLatin1String("/out.asc")))
                path = w;
        // The end of the path tells the kind of file. For a missing one, written decides between
        // the absent folder and the absent file, as it did when the row was built.
        QString reason = path.endsWith(QLatin1String("/pipe")) ? QStringLiteral("not a regular file (a device, pipe or socket)")
                         : path.endsWith(QLatin1String("/folder")) ? QStringLiteral("a folder")
                         : written ? QStringLiteral("the folder %1/none does not exist").arg(d)
                                   : QStringLiteral("does not exist");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), d);
        // Set as well because a value inherited from the caller would win over HOME when the
        // settings are looked up.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        p.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        p.start(QStringLiteral(BMSDESK_PATH), words);
        const bool ended = p.waitForFinished(10000);
        // Taken right after the wait, so that reading the output does not count.
        const qint64 took = clock.elapsed();
        if (!ended)
            p.kill();
        QVERIFY2(ended, "bmsdesk did not end by itself");
        const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 2, qPrintable(err));
        // The text after the third ": " is taken from the output itself. From "bmsdesk: --replay:
        // /tmp/x/pipe: not a regular file" that is "not a regular file". This line thus pins the
        // program, the option and the path as the very start of stderr; the next one checks the
        // reason.
        QCOMPARE(err, QStringLiteral("bmsdesk: --%1: %2: %3").arg(option, path, err.section(QStringLiteral(": "), 3)));
        QVERIFY2(err.section(QStringLiteral(": "), 3).startsWith(reason), qPrintable(err));
        // A refusal that came only after a wait would have the right code and text, so the time is
        // checked too.
        QVERIFY2(took < 1000, qPrintable(QStringLiteral("refused after %1 ms").arg(took)));
    }
};

// The windows belong to the child, so this process needs no GUI. It does need the application
// object without one, whose event loop drives the timer and the socket of the virtual bus test.
QTEST_GUILESS_MAIN(TstBmsdeskExit)
#include "tst_bmsdeskexit.moc"

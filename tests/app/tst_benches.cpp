// The benchmarks' command lines and their bounds: each one says its options on --help without a
// display and refuses an option it does not take (exit 2, one line); bench_all_windows ends a
// start-up that stalls, or a bmsdesk that ends or never starts, with exit 1 and the reason instead
// of waiting for ever. Every run is bounded; one that hangs fails at its wait.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one benchmark run left behind. An exitCode of -1 stands for a run that crashed or was
// killed, so it can't be mistaken for the 0, 1 or 2 the tests expect.
struct Ran {
    bool ended = false;
    int exitCode = -1;
    QString out;
    QStringList err;   // stderr's lines, Qt's own warnings left out
    qint64 ms = 0;
};

// Runs one benchmark to its end or to boundMs, whichever comes first, and blocks meanwhile. Output
// is read only after the process is over, so out and err hold all that the run wrote, even when it
// had to be killed.
Ran runBench(const QString& bench, const QStringList& args, int boundMs, bool display = true)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        // An inherited platform setting could let a window open unnoticed, so it is dropped and
        // DISPLAY is pointed at a number where no X server is expected.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));   // --help needs none
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));
    }
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    // BENCH_DIR has to be a string literal set by the build, since it is joined to "/" at compile
    // time.
    p.start(QStringLiteral(BENCH_DIR "/") + bench, args);
    Ran r;
    r.ended = p.waitForFinished(boundMs);
    r.ms = clock.elapsed();
    if (!r.ended) {
        p.kill();
        // kill() only sends the signal; this second wait collects the process before its state and
        // output are read. The time spent here is not in ms, which was taken above.
        p.waitForFinished(5000);
    }
    // exitCode() means nothing after a crash or a kill, hence the look at exitStatus() first.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpression ours(QStringLiteral("^bench_"));
    // Only lines that begin with "bench_" stay. That also drops the empty string split() leaves
    // after the final newline, so a single message gives a list of exactly one entry.
    r.err = QString::fromUtf8(p.readAllStandardError()).split(u'\n').filter(ours);
    return r;
}

} // namespace

// QtTest pairs each test slot with the slot of the same name plus "_data" and calls it once per
// row, so the two must be renamed together.
class TstBenches : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An option is written as the flag, a space and the word for its value. The first one in a row
    // must take a value, because the test also passes it without one; an empty list skips that
    // step.
    void eachSaysItsOptions_data()
    {
        QTest::addColumn<QString>("bench");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("all windows") << "bench_all_windows"
                                     << QStringList{"--seconds N", "--rates LIST", "--runs N", "--startup-timeout S", "--tool PATH"};
        QTest::newRow("flood") << "bench_bms_flood"
                               << QStringList{"--seconds N", "--rates LIST", "--garble F", "--record", "--can", "--pack",
                                              "--history", "--bms-only"};
        QTest::newRow("replay") << "bench_replay" << QStringList{"--minutes N", "--seeks N", "--replay-seconds N", "--file PATH"};
        QTest::newRow("link core") << "bench_link_core" << QStringList{};
        QTest::newRow("history") << "bench_history"
                                 << QStringList{"--events N", "--sync-events N", "--new-rows N", "--filters-only", "--sync-only"};
        QTest::newRow("ratios") << "bench_ratios"
                                << QStringList{"--runs N", "--seconds N", "--rate N", "--frames N", "--logs-only", "--flood-only",
                                               "--tool PATH", "--log2asc PATH"};
    }
    void eachSaysItsOptions()
    {
        QFETCH(QString, bench);
        QFETCH(QStringList, options);
        // without a display: --help never gets as far as a window
        const Ran help = runBench(bench, {QStringLiteral("--help")}, 10000, false);
        QVERIFY2(help.ended, "--help did not end");
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.startsWith(QStringLiteral("Usage: %1 [options]\n").arg(bench)), qPrintable(help.out));
        // The option must open a help line after two spaces and be followed by spaces and some
        // text on that same line. So "--can" is not satisfied by a longer option that merely
        // starts with it, nor by a line without a description.
        for (const QString& o : options + QStringList{QStringLiteral("--help")})
            QVERIFY2(help.out.contains(QRegularExpression(QStringLiteral("\n  %1 +\\S").arg(QRegularExpression::escape(o)))),
                     qPrintable(o + u'\n' + help.out));
        QVERIFY(help.out.contains(QLatin1String("Exit codes:")));

        const Ran bogus = runBench(bench, {QStringLiteral("--bogus")}, 10000, false);
        QVERIFY2(bogus.ended, "an unknown option did not end the run");
        QCOMPARE(bogus.exitCode, 2);
        QCOMPARE(bogus.err, QStringList{QStringLiteral("%1: unknown option --bogus (see --help)").arg(bench)});
        if (!options.isEmpty()) {
            // "--seconds N" is cut at its first space into "--seconds" and "N", so bench_bms_flood
            // must answer "bench_bms_flood: --seconds takes N".
            const QString first = options.first().section(u' ', 0, 0);
            const Ran missing = runBench(bench, {first}, 10000, false);
            QCOMPARE(missing.exitCode, 2);
            QCOMPARE(missing.err, QStringList{QStringLiteral("%1: %2 takes %3").arg(bench, first, options.first().section(u' ', 1))});
        }
    }

    // Reasons are matched as beginnings. The "not there" row therefore stops after "did not start:
    // " and leaves the wording of the system's error open.
    void aStartUpThatDoesNotShowEndsWithTheReason_data()
    {
        QTest::addColumn<QString>("tool");     // {dir}: the test's folder
        QTest::addColumn<QString>("reason");   // of "bench_all_windows: start-up 1 of 1: <reason>"
        QTest::newRow("stopped (as by SIGSTOP)")
            << "{dir}/stops.sh" << "{dir}/stops.sh showed no main window within 1 s (stalled; killed); its last line: stopping";
        QTest::newRow("silent for ever") << "{dir}/sleeps.sh" << "{dir}/sleeps.sh showed no main window within 1 s (stalled; killed)";
        QTest::newRow("ends first") << "{dir}/fails.sh"
                                    << "{dir}/fails.sh ended with exit code 3 before its main window was shown; its last line: "
                                       "cannot open the display";
        QTest::newRow("not there") << "{dir}/none" << "{dir}/none did not start: ";
    }
    void aStartUpThatDoesNotShowEndsWithTheReason()
    {
        QFETCH(QString, tool);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const auto script = [&](const char* name, const QByteArray& body) {
            QFile f(dir.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\n" + body);
            // Closing flushes the text and must come before the script is run: Linux refuses to
            // execute a file that is still open for writing.
            f.close();
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        };
        // The shell stops itself after its one line. A stopped process acts on SIGKILL but leaves
        // SIGTERM pending, so a polite request to end would not get rid of it.
        script("stops.sh", "echo stopping >&2\nkill -STOP $$\n");
        // exec puts sleep in the shell's place, so killing the started process kills sleep too.
        // Otherwise sleep could live on and hold the output pipes open.
        script("sleeps.sh", "exec sleep 60\n");
        script("fails.sh", "echo 'cannot open the display' >&2\nexit 3\n");
        // The rows are built before this folder exists, so its path is filled in here, in both the
        // command and the expected text.
        tool.replace(QLatin1String("{dir}"), dir.path());
        reason.replace(QLatin1String("{dir}"), dir.path());
        const Ran r = runBench(QStringLiteral("bench_all_windows"),
                               {QStringLiteral("--runs"), QStringLiteral("1"), QStringLiteral("--startup-timeout"), QStringLiteral("1"),
                                QStringLiteral("--tool"), tool},
                               30000);
        QVERIFY2(r.ended, "the benchmark waited past its start-up bound");
        // The start-up bound is 1 s; the rest is slack for a slow machine, yet far below the 60 s
        // that sleeps.sh would take.
        QVERIFY2(r.ms < 15000, qPrintable(QStringLiteral("%1 ms").arg(r.ms)));
        QCOMPARE(r.exitCode, 1);
        // The size is checked first because first() must not be called on an empty list.
        QVERIFY2(r.err.size() == 1 && r.err.first().startsWith(QStringLiteral("bench_all_windows: start-up 1 of 1: ") + reason),
                 qPrintable(r.err.join(u'\n')));
        // A failed start-up must not leave a timing on stdout that reads like a result.
        QVERIFY2(!r.out.contains(QLatin1String("start-up to the main window shown")), qPrintable(r.out));
    }

    // A program of a pair that fails or is missing ends bench_ratios with exit 1 and the reason,
    // and no ratio is printed for it.
    void aPairThatCannotBeMeasuredEndsWithTheReason_data()
    {
        QTest::addColumn<QStringList>("args");   // {dir}: the test's folder
        QTest::addColumn<QString>("reason");     // of "bench_ratios: <reason>"
        QTest::newRow("export fails") << QStringList{"--tool", "{dir}/fails.sh"}
                                      << "fails.sh --export-asc {dir}/";
        QTest::newRow("no tool") << QStringList{"--tool", "{dir}/none"} << "none did not start: ";
        QTest::newRow("log2asc fails") << QStringList{"--log2asc", "{dir}/fails.sh"} << "fails.sh -I ";
    }
    void aPairThatCannotBeMeasuredEndsWithTheReason()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("fails.sh")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho 'no such frame' >&2\nexit 3\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        for (QString& a : args)
            a.replace(QLatin1String("{dir}"), dir.path());
        // One run over 2000 frames keeps the work before the failing program short.
        const Ran r = runBench(QStringLiteral("bench_ratios"),
                               QStringList{QStringLiteral("--logs-only"), QStringLiteral("--runs"), QStringLiteral("1"),
                                           QStringLiteral("--frames"), QStringLiteral("2000")} + args,
                               60000);
        QVERIFY2(r.ended, "the benchmark did not end");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.size() == 1, qPrintable(r.err.join(u'\n')));
        // the temporary folder of the logs is the benchmark's own; the reason names the program first
        reason.replace(QLatin1String("{dir}/"), QString());
        // With "{dir}/" removed, "fails.sh --export-asc {dir}/" is compared as "fails.sh
        // --export-asc ", which leaves the log's path free.
        QVERIFY2(r.err.first().startsWith(QStringLiteral("bench_ratios: ") + reason), qPrintable(r.err.first()));
        // Only rows whose program really starts have an exit code and a last stderr line to
        // report; "none" never runs.
        if (reason.startsWith(QLatin1String("fails.sh")))
            QVERIFY2(r.err.first().endsWith(QLatin1String("failed with exit code 3: no such frame")), qPrintable(r.err.first()));
        QVERIFY2(!r.out.contains(QLatin1String("--export-asc /")), qPrintable(r.out));
    }
};

// The test itself opens no window, so it runs without a GUI application object. The .moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstBenches)
#include "tst_benches.moc"

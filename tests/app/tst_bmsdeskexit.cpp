// bmsdesk itself, run as a batch would: the exit code (0 done, 1 the job failed, 2 bad arguments
// or files), the one stderr line that names the option and the reason, and that no run waits for
// a person. Every case ends within seconds; one that hangs fails at the wait.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Runs the built program once per table row and compares its exit code and stderr with what the
// row expects. The data method supplies the arguments, the code and the start of the stderr line.
// The test method puts the path of a fresh temporary folder in place of {dir} in both texts,
// starts the process with its home and config folders inside that folder, and then checks how it
// ended. No row depends on files left by another.
class TstBmsdeskExit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exitCodesAndLines_data()
    {
        QTest::addColumn<QString>("args");   // {dir}: the test's folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrLine");   // a line of stderr starts with it
        QTest::newRow("help") << "--help" << 0 << "";
        QTest::newRow("unknown option") << "--bogus" << 2 << "bmsdesk: Unknown option 'bogus'.";
        QTest::newRow("report of no format") << "--report {dir}/r.txt" << 2
                                             << "bmsdesk: --report: {dir}/r.txt: the report is .json, .html or .pdf";
        QTest::newRow("set into no folder, at once") << "--demo --save-parameters /nonexistent/x.json" << 2
                                                     << "bmsdesk: --save-parameters: /nonexistent/x.json: the folder /nonexistent";
        QTest::newRow("set that is not there") << "--demo --apply-parameters {dir}/none.json" << 2
                                               << "bmsdesk: --apply-parameters: cannot read {dir}/none.json";
        QTest::newRow("baseline that is not there") << "--demo --compare-parameters {dir}/none.json" << 2
                                                    << "bmsdesk: --compare-parameters: cannot read {dir}/none.json";
        // The history path is the folder itself, so no history file can be opened there. The row
        // expects the message and still exit code 0, because the report is written all the same.
        QTest::newRow("a history that cannot be kept") << "--history {dir} --report {dir}/r.json --report-delay 500" << 0
                                                       << "bmsdesk: History {dir}: the file is read-only or not a regular file";
        QTest::newRow("recording into no folder") << "--demo --record /nonexistent/x.rec --report {dir}/r.json" << 2
                                                  << "bmsdesk: --record: /nonexistent/x.rec: the folder /nonexistent";
        QTest::newRow("recording to export that is not there") << "--export-candump {dir}/none.rec {dir}/out.log" << 2
                                                               << "bmsdesk: --export-candump: cannot read {dir}/none.rec";
        // The test body makes bmsdesk.ini a folder, which cannot be read as a file. As with the
        // history, the complaint alone does not fail the run.
        QTest::newRow("settings that cannot be read") << "--settings-dir {dir}/settings --report {dir}/r.json --report-delay 0" << 0
                                                      << "bmsdesk: {dir}/settings/bmsdesk.ini cannot be read (it is a folder)";
        // /dev/full is a Linux device that refuses every write for lack of space, so the row is
        // added only where it exists. The report can be written, and the expected 1 comes from the
        // recording.
        if (QFile::exists(QStringLiteral("/dev/full")))
            QTest::newRow("a recording that fails")
                << "--demo --record /dev/full --report {dir}/r.json --report-delay 500" << 1
                << "bmsdesk: --record: Recording stopped: /dev/full could not be written";
    }
    void exitCodesAndLines()
    {
        QFETCH(QString, args);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrLine);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("settings/bmsdesk.ini")));
        args.replace(QLatin1String("{dir}"), dir.path());
        stderrLine.replace(QLatin1String("{dir}"), dir.path());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), dir.path());   // no settings of the user's
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        p.setProcessEnvironment(env);
        // Arguments are cut at each single space, so neither a row's text nor the temporary path
        // may hold a space inside one argument.
        p.start(QStringLiteral(BMSDESK_PATH), args.split(u' '));
        QVERIFY2(p.waitForFinished(30000), "bmsdesk did not end by itself");
        const QStringList err = QString::fromUtf8(p.readAllStandardError()).split(u'\n');
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == exitCode, qPrintable(err.join(u'\n')));
        if (!stderrLine.isEmpty()) {
            // Qt may print warnings of its own to stderr, so only lines with the program's prefix
            // are counted, and there must be exactly one.
            const QStringList ours = err.filter(QRegularExpression(QStringLiteral("^bmsdesk: ")));
            QVERIFY2(ours.size() == 1 && ours.first().startsWith(stderrLine), qPrintable(err.join(u'\n')));
        }
    }
};

QTEST_GUILESS_MAIN(TstBmsdeskExit)
#include "tst_bmsdeskexit.moc"

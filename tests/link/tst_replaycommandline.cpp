// bmsdesk --replay FILE --replay-at T with a report: the report is the one of that moment (the BMS
// window as it was at T), T as seconds from the start or as a recording's UTC time; a T outside
// the recording is refused with the option's name.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Runs the real bmsdesk program as a child process against a small recording written on the spot,
// then compares its exit code and either its error line or the faults in its JSON report. The data
// method supplies one row per moment, and the test method runs once for each row with a fresh
// temporary directory, so rows share no files.
class TestReplayCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportOfTheMoment_data();
    void reportOfTheMoment();
};

void TestReplayCommandLine::reportOfTheMoment_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("faults");   // of the report
    QTest::addColumn<QString>("stderrLine");
    QTest::newRow("before the fault") << "4.5" << 0 << QStringList{} << "";
    // The fault is set from second 5 up to second 8, so 5 checks that a frame stamped exactly at T
    // is already applied.
    QTest::newRow("at the fault's frame") << "5" << 0 << QStringList{"Cell voltage"} << "";
    // 7.5 falls between two frames, so the state left by the frame of second 7 must still hold.
    QTest::newRow("during it, as a UTC time") << "2026-01-01T00:00:07.5Z" << 0 << QStringList{"Cell voltage"} << "";
    QTest::newRow("after it") << "9" << 0 << QStringList{} << "";
    QTest::newRow("past the end") << "60" << 2 << QStringList{}
                                  << "bmsdesk: --replay-at: 60 is outside the recording (10.0 s long, from 2026-01-01T00:00:00.000000Z)";
}

void TestReplayCommandLine::reportOfTheMoment()
{
    QFETCH(QString, at);
    QFETCH(int, exitCode);
    QFETCH(QStringList, faults);
    QFETCH(QString, stderrLine);
    QTemporaryDir dir;
    const QString recording = dir.filePath(QStringLiteral("f.rec"));
    {
        // The inner scope destroys the QFile, which flushes and closes the recording before the
        // child process reads it.
        QFile f(recording);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Eleven frames one second apart give the 10.0 s length quoted in the refusal message;
        // seconds 5, 6 and 7 carry 02000000, the others zeros.
        for (int s = 0; s <= 10; ++s)
            f.write(QStringLiteral("2026-01-01T00:00:%1.000000Z RX T,05F5E100,7,09A10005,%2,00000000,\n")
                        .arg(s, 2, 10, QLatin1Char('0'))
                        .arg(QLatin1String(s >= 5 && s < 8 ? "02000000" : "00000000"))
                        .toLatin1());
    }
    const QString report = dir.filePath(QStringLiteral("r.json"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child open its windows on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BMSDESK_PATH), {QStringLiteral("--replay"), recording, QStringLiteral("--replay-at"), at,
                                           QStringLiteral("--open"), QStringLiteral("bms"), QStringLiteral("--language"),
                                           QStringLiteral("en"), QStringLiteral("--report"), report,
                                           QStringLiteral("--report-delay"), QStringLiteral("0")});
    QVERIFY2(p.waitForFinished(30000), "bmsdesk did not end by itself");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == exitCode, qPrintable(err));
    if (!stderrLine.isEmpty()) {
        // Only lines with the program's own prefix are compared, so other stderr output, such as
        // Qt warnings, cannot fail the row.
        const QStringList ours = err.split(u'\n').filter(QRegularExpression(QStringLiteral("^bmsdesk: ")));
        QCOMPARE(ours, QStringList{stderrLine});
        return;
    }
    QFile r(report);
    QVERIFY(r.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(r.readAll()).object();
    QStringList got;
    for (const QJsonValue& v : json[QStringLiteral("faults")].toArray())
        got << v.toString();
    QCOMPARE(got, faults);
}

QTEST_GUILESS_MAIN(TestReplayCommandLine)
#include "tst_replaycommandline.moc"

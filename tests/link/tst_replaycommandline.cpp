// bmsdesk --replay FILE --replay-at T with a report: the report is the one of that moment (the BMS
// window as it was at T), T as seconds from the start or as a recording's UTC time; a T outside
// the recording is refused with the option's name, a T past what 64 bits of microseconds hold too.
// The exports from the command line: a candump log to ASC in a named zone and back.
#include "isolatedenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Runs the bmsdesk program as a child process and judges it from outside, by its exit code, its
// printed text and the files it writes. The replay test is data-driven: Qt Test calls it once for
// each row of its _data slot, and it writes a small recording, replays it to the row's moment and
// compares the faults in the JSON report. The export test chains several runs over files in one
// temporary directory, so its steps depend on their order: the ASC log made by the first run is
// the input of the next two.
class TestReplayCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportOfTheMoment_data();
    void reportOfTheMoment();
    void exportsAnyLogInAZone();
};

// The recording has one frame a second from 0 to 10, with the fault bit set in seconds 5, 6 and 7.
// A moment between frames takes the state of the last frame before it: 4.5 sees second 4, without
// a fault, and 7.5 sees second 7, still with it.
void TestReplayCommandLine::reportOfTheMoment_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("faults");   // of the report
    // When empty, the run must succeed and its report is checked; otherwise the run must be
    // refused with exactly this line.
    QTest::addColumn<QString>("stderrLine");
    QTest::newRow("before the fault") << "4.5" << 0 << QStringList{} << "";
    QTest::newRow("at the fault's frame") << "5" << 0 << QStringList{"Cell voltage"} << "";
    QTest::newRow("during it, as a UTC time") << "2026-01-01T00:00:07.5Z" << 0 << QStringList{"Cell voltage"} << "";
    QTest::newRow("after it") << "9" << 0 << QStringList{} << "";
    QTest::newRow("past the end") << "60" << 2 << QStringList{}
                                  << "bmsdesk: --replay-at: 60 is outside the recording (10.0 s long, from 2026-01-01T00:00:00.000000Z)";
    // As microseconds this offset is 9.222e18, which still fits below the signed limit of about
    // 9.2234e18. Added to the recording's start, about 1.767e15 since 1970, it no longer does, so
    // the row covers the sum and not just the conversion.
    QTest::newRow("near the 64-bit limit") << "9222000000000" << 2 << QStringList{}
                                           << "bmsdesk: --replay-at: 9222000000000 is outside the recording (10.0 s long, from "
                                              "2026-01-01T00:00:00.000000Z)";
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
        // The inner scope closes the file at its end, so all eleven lines are on disk before
        // bmsdesk opens it.
        QFile f(recording);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int s = 0; s <= 10; ++s)
            f.write(QStringLiteral("2026-01-01T00:00:%1.000000Z RX T,05F5E100,7,09A10005,%2,00000000,\n")
                        .arg(s, 2, 10, QLatin1Char('0'))
                        .arg(QLatin1String(s >= 5 && s < 8 ? "02000000" : "00000000"))
                        .toLatin1());
    }
    const QString report = dir.filePath(QStringLiteral("r.json"));
    QProcess p;
    QProcessEnvironment env = bms::test::isolatedEnvironment(dir.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BMSDESK_PATH), {QStringLiteral("--replay"), recording, QStringLiteral("--replay-at"), at,
                                           QStringLiteral("--open"), QStringLiteral("bms"), QStringLiteral("--language"),
                                           QStringLiteral("en"), QStringLiteral("--report"), report,
                                           QStringLiteral("--report-delay"), QStringLiteral("0")});
    QVERIFY2(p.waitForFinished(30000), "bmsdesk did not end by itself");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == exitCode, qPrintable(err));
    if (!stderrLine.isEmpty()) {
        // Only the program's own lines count; messages from Qt or the platform on the same stream
        // must not fail the row.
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

namespace {

// bmsdesk with `arguments` to its end; its exit code and what it printed.
int bmsdesk(const QTemporaryDir& dir, const QStringList& arguments, QString* said)
{
    // Returns -1 for a run that crashed, timed out or did not start, so it can't be mistaken for
    // the exit codes 0 and 2 the tests expect.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));   // the zone given is the one used, not the machine's
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BMSDESK_PATH), arguments);
    if (!p.waitForFinished(30000)) {
        // The process is ended and waited for here, before the QProcess object goes out of scope.
        p.kill();
        p.waitForFinished(5000);
        *said = QStringLiteral("bmsdesk did not end by itself");
        return -1;
    }
    *said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray readAll(const QString& path)
{
    // A file that can't be opened reads as empty, which then fails the caller's comparison with
    // the expected text.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

void TestReplayCommandLine::exportsAnyLogInAZone()
{
    QTemporaryDir dir;
    const QByteArray candump = "(1767270600.000000) can0 123#0102 R\n"   // 2026-01-01T12:30:00Z
                               "(1767270600.500000) can0 09A10001##3001122 T\n";
    const QString in = dir.filePath(QStringLiteral("in.log")), asc = dir.filePath(QStringLiteral("out.asc")),
                  back = dir.filePath(QStringLiteral("back.log"));
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(candump);
    // Flushes the log before the child process reads it.
    f.close();
    QString said;
    QCOMPARE(bmsdesk(dir, {QStringLiteral("--export-asc"), in, asc, QStringLiteral("--log-time-zone"), QStringLiteral("Asia/Shanghai")},
                     &said),
             0);
    QVERIFY2(said.contains(QStringLiteral("2 CAN frames written, 0 lines skipped")), qPrintable(said));
    QVERIFY2(readAll(asc).startsWith("date Thu Jan 1 08:30:00.000 pm 2026\n"), readAll(asc).constData());   // Shanghai's clock
    QCOMPARE(bmsdesk(dir, {QStringLiteral("--export-candump"), asc, back, QStringLiteral("--log-time-zone"),
                           QStringLiteral("Asia/Shanghai")},
                     &said),
             0);
    // Byte for byte, so the half second, the R and T directions and the ## frame must all survive
    // the way through ASC.
    QCOMPARE(readAll(back), candump);
    // read in another zone, the same wall clock is another instant
    QCOMPARE(bmsdesk(dir, {QStringLiteral("--export-candump"), asc, back, QStringLiteral("--log-time-zone"), QStringLiteral("UTC")},
                     &said),
             0);
    // 8:30 pm taken as UTC is eight hours later than 8:30 pm in Shanghai: 1767270600 + 28800 =
    // 1767299400.
    QVERIFY2(readAll(back).startsWith("(1767299400.000000) can0 123#0102 R\n"), readAll(back).constData());
    QCOMPARE(bmsdesk(dir, {QStringLiteral("--export-asc"), in, asc, QStringLiteral("--log-time-zone"), QStringLiteral("Nowhere/City")},
                     &said),
             2);
    QVERIFY2(said.contains(QStringLiteral("--log-time-zone: no zone is named Nowhere/City")), qPrintable(said));
    // an ASC log without a date: said once in the summary
    const QString undated = dir.filePath(QStringLiteral("undated.asc"));
    QFile u(undated);
    QVERIFY(u.open(QIODevice::WriteOnly));
    u.write("base hex  timestamps absolute\n   1.000000 1  123             Rx   d 1 01\n");
    u.close();
    QCOMPARE(bmsdesk(dir, {QStringLiteral("--export-candump"), undated, back}, &said), 0);
    QCOMPARE(said.count(QStringLiteral("date not read: times count from 0")), 1);
    // With no date to add, the 1.000000 of the log stays one second after 0. The file still held
    // the previous export, so the exact match also shows that an export replaces its target and
    // does not append.
    QCOMPARE(readAll(back), QByteArray("(1.000000) can0 123#01 R\n"));
}

// The test process needs no GUI application of its own, as the program under test runs separately.
// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestReplayCommandLine)
#include "tst_replaycommandline.moc"

// Recording and replay below the windows: the record line format (stamps to the microsecond,
// masking, line ends), the recorder's file and its failure, the candump export, and the replay
// through the link (pacing, speed 0, malformed and empty files, nothing sent while replaying).
#include "link.h"
#include "recording.h"
#include "replayer.h"
#include "router.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace bms;

namespace {

// Collects what the router hands out.
struct Collector : ReplyDecoder {
    QList<CanMessage> frames;
    void decode(const CanMessage& msg) override { frames << msg; }
};

QString write(const QTemporaryDir& dir, const char* name, const QByteArray& text)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// 2026-01-01T00:00:00Z as microseconds since the epoch
constexpr qint64 kNewYear = 1767225600LL * 1000000;

} // namespace

class TestRecording : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineFormat_data();
    void lineFormat();
    void parseRejects_data();
    void parseRejects();
    void recorderWritesEveryLine();
    void recorderFailureStopsIt();
    void linkTapsBothWays();
    void candump();
    void replayPacing();
    void replayFastAndRefusals();
    void replayBadFiles();
};

void TestRecording::lineFormat_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<bool>("received");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("rx frame") << kNewYear + 123456 << true << "T,05F5E100,7,09A10001,430C0000,43633333,"
                              << "2026-01-01T00:00:00.123456Z RX T,05F5E100,7,09A10001,430C0000,43633333,";
    QTest::newRow("tx with CR LF") << kNewYear + 1 << false << "T,05F5E100,6,09A0000F,06000001,00000000\r\n"
                                   << "2026-01-01T00:00:00.000001Z TX T,05F5E100,6,09A0000F,06000001,00000000";
    QTest::newRow("password masked") << kNewYear + 59999999 << false << "T,05F5E100,SC,11223344,55667788,99AABBCC,\r\n"
                                     << "2026-01-01T00:00:59.999999Z TX T,05F5E100,SC,********,********,********,";
    QTest::newRow("password change masked") << kNewYear << false << "T,05F5E100,E,11223344,55667788,99AABBCC,"
                                            << "2026-01-01T00:00:00.000000Z TX T,05F5E100,E,********,********,********,";
    QTest::newRow("next day") << kNewYear + 86400LL * 1000000 + 5 << true << "T,1,D,1,"
                              << "2026-01-02T00:00:00.000005Z RX T,1,D,1,";
}

void TestRecording::lineFormat()
{
    QFETCH(qint64, micros);
    QFETCH(bool, received);
    QFETCH(QString, line);
    QFETCH(QString, text);
    const QByteArray formatted = formatRecordLine(micros, received, line);
    QCOMPARE(QString::fromUtf8(formatted), text);
    const auto back = parseRecordLine(text);
    QVERIFY(back);
    QCOMPARE(back->utcMicros, micros);
    QCOMPARE(back->received, received);
    QCOMPARE(back->line, text.mid(31));
}

void TestRecording::parseRejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("no stamp") << "RX T,1,7,09A10001,0,0,";
    QTest::newRow("no Z") << "2026-01-01T00:00:00.123456 RX T,1,D,1,";
    QTest::newRow("millis only") << "2026-01-01T00:00:00.123Z RX T,1,D,1,";
    QTest::newRow("bad direction") << "2026-01-01T00:00:00.123456Z XX T,1,D,1,";
    QTest::newRow("bad date") << "2026-13-01T00:00:00.123456Z RX T,1,D,1,";
    QTest::newRow("garbage micros") << "2026-01-01T00:00:00.12a456Z RX T,1,D,1,";
    QTest::newRow("binary") << QString::fromLatin1("\x01\x02\x03\xff", 4);
}

void TestRecording::parseRejects()
{
    QFETCH(QString, text);
    QVERIFY(!parseRecordLine(text));
}

void TestRecording::recorderWritesEveryLine()
{
    QTemporaryDir dir;
    Recorder r;
    QVERIFY(r.start(dir.filePath(QStringLiteral("a.rec"))));
    for (int i = 0; i < 20000; ++i)
        i % 2 ? r.received(QStringLiteral("T,1,7,09A10001,%1,0,").arg(i, 8, 16, QLatin1Char('0'))) : r.sent(QStringLiteral("T,1,S1,\r\n"));
    r.stop();
    QFile f(dir.filePath(QStringLiteral("a.rec")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 20001);   // the last is empty
    qint64 last = 0;
    for (int i = 0; i < 20000; ++i) {
        const auto p = parseRecordLine(QString::fromUtf8(lines[i]));
        QVERIFY2(p, lines[i].constData());
        QCOMPARE(p->received, i % 2 == 1);
        QVERIFY(p->utcMicros >= last);   // never backwards
        last = p->utcMicros;
    }
    QVERIFY(std::abs(last - utcMicrosNow()) < 10'000'000);
    QCOMPARE(r.lines(), 20000u);
    // a path that cannot be opened
    QString error;
    QVERIFY(!r.start(dir.filePath(QStringLiteral("no/such/folder/a.rec")), &error));
    QVERIFY(!error.isEmpty());
}

void TestRecording::recorderFailureStopsIt()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    Recorder r;
    QSignalSpy failed(&r, &Recorder::failed);
    QVERIFY(r.start(QStringLiteral("/dev/full")));
    r.received(QStringLiteral("T,1,D,1,"));
    QVERIFY(!r.flush());
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.first().first().toString().contains(QStringLiteral("/dev/full")));
    QVERIFY(!r.recording());
    r.received(QStringLiteral("T,1,D,1,"));   // nothing more happens
    QCOMPARE(failed.size(), 1);
}

void TestRecording::linkTapsBothWays()
{
    QTemporaryDir dir;
    ReplyRouter router;
    Link link(&router);
    Recorder r;
    QVERIFY(r.start(dir.filePath(QStringLiteral("t.rec"))));
    link.setTap(&r);
    link.replayLine(QStringLiteral("T,05F5E100,7,09A10001,00000001,00000002,"));
    link.setTransportKind(TransportKind::Network);
    link.setNetworkMode(kDirectNetwork);
    link.sendLine(QStringLiteral("T,05F5E100,C,11223344,55667788,99AABBCC,\r\n"));   // nowhere to go, still recorded as sent
    link.setTap(nullptr);
    r.stop();
    QFile f(dir.filePath(QStringLiteral("t.rec")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(QStringLiteral(" RX T,05F5E100,7,09A10001,00000001,00000002,")));
    QVERIFY(lines[1].endsWith(QStringLiteral(" TX T,05F5E100,C,********,********,********,")));
}

void TestRecording::candump()
{
    QTemporaryDir dir;
    const QString in = write(dir, "c.rec",
                             "2026-01-01T00:00:00.100000Z TX T,05F5E100,S6,09a0000f,06000001,00000000,\n"
                             "2026-01-01T00:00:00.200000Z RX T,05F5E100,7,09A10001,430C0000,43633333,\n"
                             "2026-01-01T00:00:00.300000Z RX T,05F5E100,D,1,\n"
                             "garbage\n"
                             "\n"
                             "2026-01-01T00:00:01.000001Z RX T,05F5E100,7,09A1000,430C0000,43633333,\n"
                             "2026-01-01T00:00:01.000002Z TX T,05F5E100,6,09A21000,33000000,00000000\n");
    const QString out = dir.filePath(QStringLiteral("c.log"));
    const CandumpResult r = exportCandump(in, out);
    QCOMPARE(r.error, QString());
    QCOMPARE(r.frames, 3);
    QCOMPARE(r.skipped, 3);   // the login line, the garbage, the short identifier
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(f.readAll()),
             QStringLiteral("(1767225600.100000) can0 09A0000F#0600000100000000\n"
                            "(1767225600.200000) can0 09A10001#430C000043633333\n"
                            "(1767225601.000002) can0 09A21000#3300000000000000\n"));
    QVERIFY(!exportCandump(dir.filePath(QStringLiteral("missing.rec")), out).error.isEmpty());
}

void TestRecording::replayPacing()
{
    QTemporaryDir dir;
    const QString path = write(dir, "p.rec",
                               "2026-01-01T00:00:00.000000Z RX T,05F5E100,7,09A10001,00000001,00000000,\n"
                               "2026-01-01T00:00:00.000000Z TX T,05F5E100,6,09A0000F,06000001,00000000,\n"
                               "2026-01-01T00:00:00.300000Z RX T,05F5E100,7,09A10001,00000002,00000000,\n"
                               "2026-01-01T00:00:00.600000Z RX T,05F5E100,7,09A10001,00000003,00000000,\n");
    ReplyRouter router;
    Collector bms;
    router.attach(WindowKind::Bms, &bms);
    Link link(&router);
    Replayer replayer(link);
    QVERIFY(replayer.load(path));
    QCOMPARE(replayer.lines(), 3);   // the sent line is not replayed
    QCOMPARE(replayer.durationSeconds(), 0.6);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(replayer.play(2.0));   // twice real time: 0, 150, 300 ms
    QVERIFY(link.replaying());
    QCOMPARE(bms.frames.size(), 0);
    QVERIFY(QTest::qWaitFor([&] { return bms.frames.size() == 2; }, 2000));
    const qint64 second = clock.elapsed();
    QVERIFY2(second >= 145, qPrintable(QString::number(second)));
    QVERIFY(QTest::qWaitFor([&] { return replayer.ended(); }, 2000));
    QVERIFY(clock.elapsed() >= 295);
    QCOMPARE(bms.frames.last().word1, QStringLiteral("00000003"));
    QVERIFY(link.replaying());   // the windows keep the end until the replay is stopped
    QCOMPARE(link.rxCount(), 3u);

    // Pause holds the next line; resume plays it as if due then.
    QVERIFY(replayer.play(1.0));
    QVERIFY(QTest::qWaitFor([&] { return bms.frames.size() == 4; }, 1000));
    replayer.pause();
    QTest::qWait(700);
    QCOMPARE(bms.frames.size(), 4);
    replayer.resume();
    QVERIFY(QTest::qWaitFor([&] { return bms.frames.size() == 5; }, 1000));
    replayer.stop();
    QVERIFY(!link.replaying());
}

void TestRecording::replayFastAndRefusals()
{
    QTemporaryDir dir;
    QByteArray text = "2026-01-01T00:00:00.000000Z RX T,05F5E100,D,1,\n"
                      "2026-01-01T00:00:00.000010Z RX T,05F5E100,1,\n";   // a relay question: no answer goes out
    for (int i = 0; i < 10000; ++i)
        text += "2026-01-01T00:10:00.000000Z RX T,05F5E100,7,09A10001," + QByteArray::number(i, 16).rightJustified(8, '0')
                + ",00000000,\n";
    const QString path = write(dir, "f.rec", text);
    ReplyRouter router;
    Collector bms;
    router.attach(WindowKind::Bms, &bms);
    Link link(&router);
    link.setLanguage(UiLanguage::English);
    QStringList log;
    connect(&link, &Link::logReceivedLine, this, [&](const QString& l) { log << l; });
    QSignalSpy errors(&link, &Link::errorRaised);
    Replayer replayer(link);
    QVERIFY(replayer.load(path));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(replayer.play(0));   // ten minutes of recording, as fast as possible
    QVERIFY(QTest::qWaitFor([&] { return replayer.ended(); }, 10000));
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(bms.frames.size(), 10000);
    QCOMPARE(bms.frames.last().word1, QStringLiteral("0000270f"));   // as recorded
    QVERIFY(link.loggedIn());
    QCOMPARE(link.txCount(), 0u);
    // sends are refused, said once, no error notice
    QVERIFY(!link.sendCan(QStringLiteral("09A0000F"), QStringLiteral("06000001"), QStringLiteral("00000000")));
    QVERIFY(!link.sendCan(QStringLiteral("09A0000F"), QStringLiteral("06000001"), QStringLiteral("00000000")));
    QCOMPARE(log.filter(QStringLiteral("requests are not sent")).size(), 1);
    QCOMPARE(errors.size(), 0);
    replayer.stop();
    // after the replay a send is a plain link-down refusal again
    QVERIFY(!link.sendCan(QStringLiteral("09A0000F"), QStringLiteral("06000001"), QStringLiteral("00000000")));
    QCOMPARE(errors.size(), 1);
}

void TestRecording::replayBadFiles()
{
    QTemporaryDir dir;
    ReplyRouter router;
    Collector bms;
    router.attach(WindowKind::Bms, &bms);
    Link link(&router);
    Replayer replayer(link);
    QString error;
    QVERIFY(!replayer.load(dir.filePath(QStringLiteral("missing.rec")), &error));
    QVERIFY(error.contains(QStringLiteral("missing.rec")));
    // empty: plays nothing and ends at once
    QVERIFY(replayer.load(write(dir, "e.rec", "")));
    QCOMPARE(replayer.lines(), 0);
    QVERIFY(replayer.play(1.0));
    QVERIFY(QTest::qWaitFor([&] { return replayer.ended(); }, 1000));
    replayer.stop();
    // malformed lines are skipped and counted; a line of garbage in the recorded line is handled
    // like any garbled line from a link
    const QString path = write(dir, "m.rec",
                               "not a recording\n"
                               "2026-01-01T00:00:00.000000Z RX T,05F5E100,7,09A10001,00000001,00000000,\n"
                               "2026-01-01T00:00:00.000001Z RX \xff\xfe garbage ,,,,\n"
                               "\x01\x02\x03\n"
                               "2026-01-01T00:00:00.000002Z RX T,05F5E100,7,09A10001,00000002,00000000,\n");
    QVERIFY(replayer.load(path));
    QCOMPARE(replayer.skipped(), 2);
    QCOMPARE(replayer.lines(), 3);
    QVERIFY(replayer.play(0));
    QVERIFY(QTest::qWaitFor([&] { return replayer.ended(); }, 1000));
    QCOMPARE(bms.frames.size(), 2);
    QCOMPARE(link.malformedLines(), 1u);
    replayer.stop();
}

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"

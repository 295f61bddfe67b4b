// The session without any widget: recording what the link carries, a recording whose file stops
// taking lines (stopped, told in the console, the link goes on), the replay through the link and
// its refusals, reconnect, and a session that ends while it records and replays.
#include "filesizelimit.h"
#include "link.h"
#include "loopbackgateway.h"
#include "router.h"
#include "runningsession.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace bms;
using bms::test::LoopbackGateway;

namespace {

// A link logged in to the gateway stand-in (direct network).
bool startAt(Link& link, LoopbackGateway& gw)
{
    link.transport().setTransportKind(TransportKind::Network);
    link.session().setNetworkMode(NetworkMode::Direct);
    link.transport().setHost(QStringLiteral("127.0.0.1"));
    link.transport().setPortText(QString::number(gw.port()));
    link.session().setPassword(QStringLiteral("870913"));
    link.setDeviceNumber(QStringLiteral("100000000"));
    link.startStop();
    return gw.waitForClient() && QTest::qWaitFor([&] { return link.connected(); }, 3000);
}

// A link without windows and the session on it.
struct Rig {
    // The gateway is declared last and so goes first, then the session, then the link it was built
    // on. Keep the session below the link.
    QTemporaryDir dir;
    ReplyRouter router;
    Link link{&router};
    RunningSession session{link};
    LoopbackGateway gw;
    bool start() { return startAt(link, gw); }
    QString file(const char* name, const QByteArray& text) const
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }
};

// Skipping empty parts keeps the newline at the end from counting as a line: "a\n" gives one
// entry. A file that cannot be opened gives an empty list.
QStringList fileLines(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The bare line as the gateway sends it; in a recording a time stamp and " RX " stand before it.
const char* const kFrame = "T,05F5E100,7,09A10001,430C0000,00000000,";

} // namespace

class TstRunningSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sends one line during the recording and one after it; the file may hold only the first.
    void recordsWhatTheLinkCarriesUntilStopped()
    {
        Rig r;
        QVERIFY(r.start());
        QSignalSpy changed(&r.session, &RunningSession::recordingChanged);
        const QString path = r.dir.filePath(QStringLiteral("a.rec"));
        QString error;
        QVERIFY2(r.session.startRecording(path, &error), qPrintable(error));
        QVERIFY(r.session.recording());
        QCOMPARE(changed.size(), 1);
        r.gw.sendLine(QString::fromLatin1(kFrame));
        // The line has to cross the socket, so its arrival at the recorder is awaited before
        // stopping; an earlier stop could miss it.
        QTRY_COMPARE(r.session.recorder().receivedLines(), quint64(1));
        r.session.stopRecording();
        QVERIFY(!r.session.recording());
        QCOMPARE(changed.size(), 2);
        // Lines after the stop reach no recorder (the tap is gone with it).
        r.gw.sendLine(QString::fromLatin1(kFrame));
        // One line before the stop and one after make 2. Only when the second has surely reached
        // the link does the one-line file prove that it was not recorded.
        QTRY_COMPARE(r.link.rxCount(), quint64(2));
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 1);
        // Only the end is compared, because the time stamp in front differs from run to run.
        QVERIFY2(lines.first().endsWith(QStringLiteral(" RX ") + QString::fromLatin1(kFrame)), qPrintable(lines.first()));
    }

    // The parent directories do not exist, so the file cannot be created. The reason must begin
    // with the path and ": ", and no change is signalled because no recording ever began.
    void recordingRefusedAtStart()
    {
        Rig r;
        QSignalSpy changed(&r.session, &RunningSession::recordingChanged);
        const QString path = r.dir.filePath(QStringLiteral("no/such/dir/x.rec"));
        QString error;
        QVERIFY(!r.session.startRecording(path, &error));
        QVERIFY2(error.startsWith(path + QStringLiteral(": ")), qPrintable(error));
        QVERIFY(!r.session.recording());
        QCOMPARE(changed.size(), 0);
    }

    void recordingThatFailsWhileRunningStopsAndKeepsTheLink()
    {
        Rig r;
        QVERIFY(r.start());
        QSignalSpy failed(&r.session, &RunningSession::recordingFailed);
        QSignalSpy console(&r.link, &Link::logReceivedLine);
        QTemporaryDir dir;
        test::FileSizeLimit limit(16);   // the disk is full after 16 bytes
        QVERIFY(limit.set());
        QVERIFY(r.session.startRecording(dir.filePath(QStringLiteral("full.rec"))));
        r.gw.sendLine(QString::fromLatin1(kFrame));
        QVERIFY(failed.wait(3000));
        QCOMPARE(failed.size(), 1);
        QVERIFY(!r.session.recording());
        const QString message = failed.first().first().toString();
        QVERIFY(!message.isEmpty());
        bool told = false;
        for (const QList<QVariant>& line : console)
            told = told || line.first().toString() == message;
        QVERIFY2(told, qPrintable(message));
        QVERIFY(r.link.connected());   // the link goes on, and its lines no longer reach the recorder
        r.gw.sendLine(QString::fromLatin1(kFrame));
        QTRY_COMPARE(r.link.rxCount(), quint64(2));
        QCOMPARE(failed.size(), 1);
    }

    // The two stamps are 0.5 s apart, so even in real time the end would fall well within the five
    // seconds QTRY_VERIFY allows.
    void replayThroughTheLink()
    {
        Rig r;
        const QString path = r.file("r.rec", "2026-12-22T10:44:29.000000Z RX T,05F5E100,7,09A10001,430C0000,00000000,\n"
                                             "2026-12-22T10:44:29.500000Z RX T,05F5E100,7,09A10001,430D0000,00000000,\n");
        QSignalSpy changed(&r.session, &RunningSession::replayChanged);
        QString error;
        QVERIFY2(r.session.startReplay(path, 0, &error), qPrintable(error));
        QVERIFY(r.link.replaying());
        QTRY_VERIFY(r.session.replayer().ended());
        QCOMPARE(r.session.replayer().position(), 2);
        // A lower bound only: the test does not fix how many steps are signalled between start and
        // end.
        QVERIFY(changed.size() >= 2);   // started, and stepped to the end
        // Reaching the end is not the same as stopping; after this call the link is out of replay
        // and the replayer is inactive.
        r.session.stopReplay();
        QVERIFY(!r.link.replaying());
        QVERIFY(!r.session.replayer().active());
    }

    void replayRefused_data()
    {
        QTest::addColumn<bool>("linkRunning");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<QString>("reason");   // the start of the reason; empty: any
        QTest::newRow("link running") << true << true << QStringLiteral("Stop the link before replaying");
        QTest::newRow("no file") << false << false << QString();
    }
    // A refusal must return false, give a reason and leave the link out of replay.
    void replayRefused()
    {
        QFETCH(bool, linkRunning);
        QFETCH(bool, fileThere);
        QFETCH(QString, reason);
        Rig r;
        if (linkRunning)
            QVERIFY(r.start());
        // With the link running the file does exist, so the refusal can only be due to the link.
        const QString path = fileThere ? r.file("r.rec", "2026-12-22T10:44:29.000000Z RX T,05F5E100,D,1,\n")
                                       : r.dir.filePath(QStringLiteral("r.rec"));
        QString error;
        QVERIFY(!r.session.startReplay(path, 0, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.startsWith(reason), qPrintable(error));
        QVERIFY(!r.link.replaying());
    }

    void reconnectIsTheSessionsChoice()
    {
        Rig r;
        r.link.transport().setReconnectBackoff(50, 200);
        r.session.setReconnect(true);
        QVERIFY(r.session.reconnect());
        QVERIFY(r.start());
        r.gw.dropClient();
        QTRY_VERIFY(r.session.reconnectPending());
        r.session.setReconnect(false);   // off: the pending try is dropped
        QVERIFY(!r.session.reconnectPending());
        QVERIFY(!r.link.transport().reconnect());
    }

    void endingTheSessionStopsRecordingAndReplay()
    {
        Rig r;   // its own session stays idle; a second one on the same link ends
        // Held by pointer so the test can end the session at a chosen moment while the link lives
        // on.
        auto session = std::make_unique<RunningSession>(r.link);
        // Recording starts without a connection; it only listens to the link.
        QVERIFY(session->startRecording(r.dir.filePath(QStringLiteral("a.rec"))));
        // Destroyed while still recording, with no stopRecording() first, so the destructor has to
        // detach the recorder.
        session.reset();
        // A line after the session went must find no recorder behind the link.
        QVERIFY(r.start());
        r.gw.sendLine(QString::fromLatin1(kFrame));
        QTRY_COMPARE(r.link.rxCount(), quint64(1));

        // Stops the link, because a replay is refused while it runs.
        r.link.startStop();
        // At speed 1.0 the second line is due 15 minutes after the first, so the replay is
        // certainly unfinished when the session ends.
        const QString path = r.file("r.rec", "2026-12-22T10:44:29.000000Z RX T,05F5E100,D,1,\n"
                                             "2026-12-22T10:59:29.000000Z RX T,05F5E100,D,1,\n");
        session = std::make_unique<RunningSession>(r.link);
        QVERIFY(session->startReplay(path, 1.0));
        QVERIFY(r.link.replaying());
        session.reset();
        // The link outlives the session, so it must have been taken out of replay by the session's
        // destructor.
        QVERIFY(!r.link.replaying());
    }
};

// No widgets are used, so a QCoreApplication is enough and no display is needed; its event loop
// still serves the sockets.
QTEST_GUILESS_MAIN(TstRunningSession)
#include "tst_runningsession.moc"

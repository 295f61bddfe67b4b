// The session without any widget: recording what the link carries, a recording whose file stops
// taking lines (stopped, told in the console, the link goes on), the replay through the link and
// its refusals, reconnect, and a session that ends while it records and replays.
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
    link.setTransportKind(TransportKind::Network);
    link.setNetworkMode(kDirectNetwork);
    link.setHost(QStringLiteral("127.0.0.1"));
    link.setPortText(QString::number(gw.port()));
    link.setPassword(QStringLiteral("870913"));
    link.setDeviceNumber(QStringLiteral("100000000"));
    link.startStop();
    return gw.waitForClient() && QTest::qWaitFor([&] { return link.connected(); }, 3000);
}

QStringList fileLines(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

const char* const kFrame = "T,05F5E100,7,09A10001,430C0000,00000000,";

} // namespace

class TstRunningSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordsWhatTheLinkCarriesUntilStopped()
    {
        QTemporaryDir dir;
        ReplyRouter router;
        Link link(&router);
        RunningSession session(link);
        LoopbackGateway gw;
        QVERIFY(startAt(link, gw));
        QSignalSpy changed(&session, &RunningSession::recordingChanged);
        const QString path = dir.filePath(QStringLiteral("a.rec"));
        QString error;
        QVERIFY2(session.startRecording(path, &error), qPrintable(error));
        QVERIFY(session.recording());
        QCOMPARE(changed.size(), 1);
        gw.sendLine(QString::fromLatin1(kFrame));
        QTRY_COMPARE(session.recorder().receivedLines(), quint64(1));
        session.stopRecording();
        QVERIFY(!session.recording());
        QCOMPARE(changed.size(), 2);
        // Lines after the stop reach no recorder (the tap is gone with it).
        gw.sendLine(QString::fromLatin1(kFrame));
        QTRY_COMPARE(link.rxCount(), quint64(2));
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(QStringLiteral(" RX ") + QString::fromLatin1(kFrame)), qPrintable(lines.first()));
    }

    void recordingRefusedAtStart()
    {
        QTemporaryDir dir;
        ReplyRouter router;
        Link link(&router);
        RunningSession session(link);
        QSignalSpy changed(&session, &RunningSession::recordingChanged);
        const QString path = dir.filePath(QStringLiteral("no/such/dir/x.rec"));
        QString error;
        QVERIFY(!session.startRecording(path, &error));
        QVERIFY2(error.startsWith(path + QStringLiteral(": ")), qPrintable(error));
        QVERIFY(!session.recording());
        QCOMPARE(changed.size(), 0);
    }

    void recordingThatFailsWhileRunningStopsAndKeepsTheLink()
    {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("needs /dev/full");
        ReplyRouter router;
        Link link(&router);
        RunningSession session(link);
        LoopbackGateway gw;
        QVERIFY(startAt(link, gw));
        QSignalSpy failed(&session, &RunningSession::recordingFailed);
        QSignalSpy console(&link, &Link::logReceivedLine);
        QVERIFY(session.startRecording(QStringLiteral("/dev/full")));
        gw.sendLine(QString::fromLatin1(kFrame));
        QVERIFY(failed.wait(3000));
        QCOMPARE(failed.size(), 1);
        QVERIFY(!session.recording());
        const QString message = failed.first().first().toString();
        QVERIFY(!message.isEmpty());
        bool told = false;
        for (const QList<QVariant>& line : console)
            told = told || line.first().toString() == message;
        QVERIFY2(told, qPrintable(message));
        QVERIFY(link.connected());   // the link goes on, and its lines no longer reach the recorder
        gw.sendLine(QString::fromLatin1(kFrame));
        QTRY_COMPARE(link.rxCount(), quint64(2));
        QCOMPARE(failed.size(), 1);
    }

    void replayThroughTheLink()
    {
        QTemporaryDir dir;
        ReplyRouter router;
        Link link(&router);
        RunningSession session(link);
        const QString path = dir.filePath(QStringLiteral("r.rec"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("2026-12-22T10:44:29.000000Z RX T,05F5E100,7,09A10001,430C0000,00000000,\n"
                    "2026-12-22T10:44:29.500000Z RX T,05F5E100,7,09A10001,430D0000,00000000,\n");
        }
        QSignalSpy changed(&session, &RunningSession::replayChanged);
        QString error;
        QVERIFY2(session.startReplay(path, 0, &error), qPrintable(error));
        QVERIFY(link.replaying());
        QTRY_VERIFY(session.replayer().ended());
        QCOMPARE(session.replayer().position(), 2);
        QVERIFY(changed.size() >= 2);   // started, and stepped to the end
        session.stopReplay();
        QVERIFY(!link.replaying());
        QVERIFY(!session.replayer().active());
    }

    void replayRefused_data()
    {
        QTest::addColumn<bool>("linkRunning");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<QString>("reason");   // the start of the reason; empty: any
        QTest::newRow("link running") << true << true << QStringLiteral("Stop the link before replaying");
        QTest::newRow("no file") << false << false << QString();
    }
    void replayRefused()
    {
        QFETCH(bool, linkRunning);
        QFETCH(bool, fileThere);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        ReplyRouter router;
        Link link(&router);
        RunningSession session(link);
        LoopbackGateway gw;
        if (linkRunning)
            QVERIFY(startAt(link, gw));
        const QString path = dir.filePath(QStringLiteral("r.rec"));
        if (fileThere) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("2026-12-22T10:44:29.000000Z RX T,05F5E100,D,1,\n");
        }
        QString error;
        QVERIFY(!session.startReplay(path, 0, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.startsWith(reason), qPrintable(error));
        QVERIFY(!link.replaying());
    }

    void reconnectIsTheSessionsChoice()
    {
        ReplyRouter router;
        Link link(&router);
        link.setReconnectBackoff(50, 200);
        RunningSession session(link);
        LoopbackGateway gw;
        session.setReconnect(true);
        QVERIFY(session.reconnect());
        QVERIFY(startAt(link, gw));
        gw.dropClient();
        QTRY_VERIFY(session.reconnectPending());
        session.setReconnect(false);   // off: the pending try is dropped
        QVERIFY(!session.reconnectPending());
        QVERIFY(!link.reconnect());
    }

    void endingTheSessionStopsRecordingAndReplay()
    {
        QTemporaryDir dir;
        ReplyRouter router;
        Link link(&router);
        LoopbackGateway gw;
        auto session = std::make_unique<RunningSession>(link);
        QVERIFY(session->startRecording(dir.filePath(QStringLiteral("a.rec"))));
        session.reset();
        // A line after the session went must find no recorder behind the link.
        QVERIFY(startAt(link, gw));
        gw.sendLine(QString::fromLatin1(kFrame));
        QTRY_COMPARE(link.rxCount(), quint64(1));

        link.startStop();
        const QString path = dir.filePath(QStringLiteral("r.rec"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("2026-12-22T10:44:29.000000Z RX T,05F5E100,D,1,\n"
                    "2026-12-22T10:59:29.000000Z RX T,05F5E100,D,1,\n");
        }
        session = std::make_unique<RunningSession>(link);
        QVERIFY(session->startReplay(path, 1.0));
        QVERIFY(link.replaying());
        session.reset();
        QVERIFY(!link.replaying());
    }
};

QTEST_GUILESS_MAIN(TstRunningSession)
#include "tst_runningsession.moc"

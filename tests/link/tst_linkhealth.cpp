// Link health and reconnect: the rates, ages and loop lateness the main window shows, sampled
// from the link's counters (also under a flood of lines); the reconnect backoff against a peer
// that drops every connection, its reset on login, and the user's Stop ending it.
#include "link.h"
#include "linkhealth.h"
#include "router.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace bms;

class TestLinkHealth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ratesAgeAndLateness();
    void floodCostsOnlyCounting();
    void reconnectBackoff();
    void reconnectOffAndUserStop();
};

void TestLinkHealth::ratesAgeAndLateness()
{
    LinkHealth h;
    QCOMPARE(h.lastLineAgeSeconds(), -1.0);
    LinkHealth::Counters c;
    // 100 lines per 100 ms for two seconds: 1000 lines/s in; 1 line/s out
    qint64 t = 0;
    for (int i = 0; i <= 20; ++i, t += 100) {
        c.rx = quint64(100 * i);
        c.tx = quint64(i / 10);
        h.sample(t, c);
    }
    QVERIFY(std::abs(h.rxPerSecond() - 1000) < 1);
    QVERIFY(std::abs(h.txPerSecond() - 1) < 0.01);
    QCOMPARE(h.lastLineAgeSeconds(), 0.0);
    QCOMPARE(h.latenessP99Ms(), 0.0);
    // silence: the rate falls to 0 within a second, the age grows
    for (int i = 0; i < 15; ++i, t += 100)
        h.sample(t, c);
    QCOMPARE(h.rxPerSecond(), 0.0);
    QVERIFY(std::abs(h.lastLineAgeSeconds() - 1.5) < 0.11);
    // a few refreshes 250 ms late among a hundred: the p99 for ten seconds, then forgotten
    for (int late = 0; late < 3; ++late) {
        t += 250;
        h.sample(t, c);
        t += 100;
    }
    for (int i = 0; i < 96; ++i, t += 100)
        h.sample(t, c);
    QCOMPARE(h.latenessP99Ms(), 250.0);
    for (int i = 0; i < 10; ++i, t += 100)
        h.sample(t, c);
    QCOMPARE(h.latenessP99Ms(), 0.0);
    // a cleared counter restarts the rates instead of showing a negative one
    c.rx = 0;
    h.sample(t, c);
    QVERIFY(h.rxPerSecond() >= 0);
}

void TestLinkHealth::floodCostsOnlyCounting()
{
    ReplyRouter router;
    Link link(&router);
    LinkHealth h;
    h.sample(0, LinkHealth::countersOf(link));
    for (int i = 0; i < 50000; ++i)
        link.replayLine(QStringLiteral("T,05F5E100,7,09A10001,00000001,00000002,"));
    for (int i = 0; i < 1000; ++i)
        link.replayLine(QStringLiteral("garbage"));
    h.sample(1000, LinkHealth::countersOf(link));
    QCOMPARE(h.counters().rx, 51000u);
    QCOMPARE(h.counters().malformed, 1000u);
    QVERIFY(std::abs(h.rxPerSecond() - 51000) < 1);
}

namespace {

// Accepts and drops every connection at once; counts them.
struct DroppingPeer {
    QTcpServer server;
    QList<qint64> acceptedAtMs;
    QElapsedTimer clock;
    DroppingPeer()
    {
        clock.start();
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                acceptedAtMs << clock.elapsed();
                s->disconnectFromHost();
                s->deleteLater();
            }
        });
    }
};

void aim(Link& link, quint16 port)
{
    link.transport().setTransportKind(TransportKind::Network);
    link.session().setNetworkMode(NetworkMode::Direct);
    link.transport().setHost(QStringLiteral("127.0.0.1"));
    link.transport().setPortText(QString::number(port));
    link.transport().setReconnectBackoff(50, 400);
}

} // namespace

void TestLinkHealth::reconnectBackoff()
{
    DroppingPeer peer;
    ReplyRouter router;
    Link link(&router);
    QStringList log;
    link.setLanguage(UiLanguage::English);
    connect(&link, &Link::logReceivedLine, this, [&](const QString& l) { log << l; });
    aim(link, peer.server.serverPort());
    link.transport().setReconnect(true);
    link.startStop();
    // the first connect and then retries after 50, 100, 200, 400, 400 ms
    QVERIFY(QTest::qWaitFor([&] { return peer.acceptedAtMs.size() >= 6; }, 5000));
    QList<qint64> gaps;
    for (int i = 1; i < 6; ++i)
        gaps << peer.acceptedAtMs[i] - peer.acceptedAtMs[i - 1];
    const qint64 expected[] = {50, 100, 200, 400, 400};
    for (int i = 0; i < 5; ++i)
        QVERIFY2(gaps[i] >= expected[i] - 5 && gaps[i] < expected[i] + 300,
                 qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gaps[i])));
    QVERIFY(link.transport().losses() >= 5);
    QVERIFY(link.transport().connects() >= 6);
    QVERIFY(log.filter(QStringLiteral("reconnecting in")).size() >= 5);
    // The user's Stop ends it: pressed while waiting (Start, then Stop) or while connected.
    if (link.state() == LinkState::Stopped)
        link.startStop();   // Start now: the retry is replaced by this start
    if (link.state() != LinkState::Stopped)
        link.startStop();   // Stop
    const int seen = int(peer.acceptedAtMs.size());
    QTest::qWait(900);
    QVERIFY(!link.transport().reconnectPending());
    QVERIFY(peer.acceptedAtMs.size() <= seen + 1);   // at most the start that was under way
    QCOMPARE(link.state(), LinkState::Stopped);
}

void TestLinkHealth::reconnectOffAndUserStop()
{
    DroppingPeer peer;
    ReplyRouter router;
    Link link(&router);
    aim(link, peer.server.serverPort());
    // off (the default): a loss is a loss
    link.startStop();
    QVERIFY(QTest::qWaitFor([&] { return link.transport().losses() == 1; }, 3000));
    QTest::qWait(300);
    QCOMPARE(peer.acceptedAtMs.size(), 1);
    QVERIFY(!link.transport().reconnectPending());
    // switching it off while a retry waits cancels the retry
    link.transport().setReconnect(true);
    link.startStop();
    QVERIFY(QTest::qWaitFor([&] { return link.transport().reconnectPending(); }, 3000));
    link.transport().setReconnect(false);
    QVERIFY(!link.transport().reconnectPending());
    const int seen = int(peer.acceptedAtMs.size());
    QTest::qWait(300);
    QCOMPARE(int(peer.acceptedAtMs.size()), seen);
}

QTEST_MAIN(TestLinkHealth)
#include "tst_linkhealth.moc"

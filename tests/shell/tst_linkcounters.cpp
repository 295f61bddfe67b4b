// The main window's RX/TX counters and activity lamps, sampled from a link's own counts.
#include "link.h"
#include "linkcounters.h"
#include "loopbackgateway.h"
#include "router.h"

#include <QSignalSpy>
#include <QTest>

using namespace bms;
using bms::test::LoopbackGateway;

namespace {
struct Rig {
    LoopbackGateway gw;
    ReplyRouter router;
    Link link{&router};
    LinkCounters counters{link};

    Rig()
    {
        link.session().setPollIntervals({100000, 100000, 100000});   // no poll inside a test
        link.transport().setTransportKind(TransportKind::Network);
        link.session().setNetworkMode(NetworkMode::Direct);
        link.transport().setHost(QStringLiteral("127.0.0.1"));
        link.transport().setPortText(QString::number(gw.port()));
    }
    bool start()
    {
        link.startStop();
        return QTest::qWaitFor([this] { return link.connected(); }, 3000) && gw.waitForClient();
    }
};
} // namespace

class TestLinkCounters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // TX counts the refreshes during which anything left, not the lines; its lamp is white on
    // the refresh after the counting one.
    void txCountsRefreshesWithSends()
    {
        Rig r;
        QSignalSpy shown(&r.counters, &LinkCounters::txCountChanged);
        r.counters.tickLamps();
        r.counters.tickTxCount();
        QCOMPARE(r.counters.txCount(), 0u);   // nothing sent yet
        QVERIFY(r.start());
        for (int i = 0; i < 3; ++i)
            QVERIFY(r.link.sendCan("09A0000F", "32000000", "00000000"));
        r.counters.tickLamps();
        QVERIFY(!r.counters.txLampWhite());
        r.counters.tickTxCount();
        QCOMPARE(r.counters.txCount(), 1u);
        r.counters.tickLamps();   // the tick after the counting tick: white
        QVERIFY(r.counters.txLampWhite());
        r.counters.tickTxCount();
        QCOMPARE(r.counters.txCount(), 1u);
        r.counters.tickLamps();   // and red again one tick later
        QVERIFY(!r.counters.txLampWhite());
        QVERIFY(r.link.sendCan("09A0000F", "32000000", "00000000"));
        r.counters.tickTxCount();
        QCOMPARE(r.counters.txCount(), 2u);
        r.counters.clearTx();
        QCOMPARE(r.counters.txCount(), 0u);
        QCOMPARE(shown.count(), 3);
        QCOMPARE(shown.last().first().toULongLong(), 0u);
    }

    // A refused send (stopped, or replaying) neither counts nor lights the lamp.
    void refusedSendsAreNotActivity()
    {
        Rig r;
        r.link.sendCan("09A0000F", "32000000", "00000000");   // stopped
        r.link.setReplaying(true);
        r.link.sendLine(QStringLiteral("T,05F5E100,5,\r\n"));
        r.counters.tickLamps();
        r.counters.tickTxCount();
        r.counters.tickLamps();
        QCOMPARE(r.counters.txCount(), 0u);
        QVERIFY(!r.counters.txLampWhite());
    }

    // RX shows the lines since Zero; the link's own count is never cleared.
    void rxCountsFromZeroAndLights()
    {
        Rig r;
        r.link.transport().onNetworkData("T,05F5E100,X,\r\nT,05F5E100,Y,\r\nX,junk\r\n");
        QCOMPARE(r.counters.rxCount(), 3u);
        r.counters.tickLamps();
        QVERIFY(r.counters.rxLampWhite());
        r.counters.tickLamps();
        QVERIFY(!r.counters.rxLampWhite());
        r.counters.clearRx();
        QCOMPARE(r.counters.rxCount(), 0u);
        r.counters.tickLamps();
        QVERIFY(!r.counters.rxLampWhite());   // Zero is not activity
        r.link.transport().onNetworkData("T,05F5E100,X,\r\n");
        QCOMPARE(r.counters.rxCount(), 1u);
        QCOMPARE(r.link.rxCount(), 4u);
        r.counters.tickLamps();
        QVERIFY(r.counters.rxLampWhite());
    }
};

QTEST_GUILESS_MAIN(TestLinkCounters)
#include "tst_linkcounters.moc"

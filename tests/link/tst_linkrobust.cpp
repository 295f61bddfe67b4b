// Hostile input on the receive path: random bytes and mangled lines must neither crash the
// link nor make it hold more than one capped line, and framing must recover afterwards.
#include "link.h"
#include "router.h"

#include <QRandomGenerator>
#include <QTest>

using namespace bms;

namespace {
struct Counting : ReplyDecoder {
    int n = 0;
    CanMessage last;
    void decode(const CanMessage& m) override
    {
        ++n;
        last = m;
    }
};

QByteArray noise(QRandomGenerator& rng, int size)
{
    // weighted towards the bytes the parser cares about
    static const char alphabet[] = "T,,,,7SBDF15\r\n\r\n0123456789ABCDEFabcdef\x00\xff\x80 ";
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = alphabet[rng.bounded(int(sizeof alphabet - 1))];
    return out;
}
} // namespace

class TestLinkRobust : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void randomInputThenRecovery_data();
    void randomInputThenRecovery();
};

void TestLinkRobust::randomInputThenRecovery_data()
{
    QTest::addColumn<bool>("serial");
    QTest::newRow("network chunks") << false;
    QTest::newRow("serial bytes") << true;
}

void TestLinkRobust::randomInputThenRecovery()
{
    QFETCH(bool, serial);
    ReplyRouter router;
    Counting bms;
    router.attach(RouteKey(0), &bms, ReplyRoute{});   // every message
    Link link(&router);
    link.transport().setTransportKind(serial ? TransportKind::Serial : TransportKind::Network);
    QRandomGenerator rng(20261222);

    for (int round = 0; round < 3000; ++round) {
        QByteArray chunk = noise(rng, rng.bounded(1, 600));
        if (round % 97 == 0)
            chunk = QByteArray(rng.bounded(5000, 20000), 'T');   // a peer that never ends a line
        serial ? link.transport().onSerialData(chunk) : link.transport().onNetworkData(chunk);
    }
    QVERIFY(link.overlongLinesDropped() > 0);
    QVERIFY(!link.connected());   // nothing in the noise may start the link

    // whatever the noise left pending, the next complete line after a line end is decoded whole
    const QByteArray good = "\r\nT,05F5E100,7,09A10001,01F40BB8,0D0C0CF0,\r\n";
    serial ? link.transport().onSerialData(good) : link.transport().onNetworkData(good);
    QCOMPARE(bms.last, (CanMessage{"09A10001", "01F40BB8", "0D0C0CF0"}));
    QCOMPARE(link.deviceNumber(), QString("100000000"));
}

QTEST_GUILESS_MAIN(TestLinkRobust)
#include "tst_linkrobust.moc"

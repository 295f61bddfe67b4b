// The virtual CAN bus we speak ourselves: its lines, its addresses, a node and a hub talking with
// the bus plugin's own nodes both ways, and what a peer that writes anything at all gets.
#include "canbus.h"
#include "cantransport.h"
#include "virtualcanbus.h"

#include <QBuffer>
#include <QCanBus>
#include <QCanBusDevice>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace bms;

namespace {

QString privateBus(int channel = 0)
{
    return QStringLiteral("tcp://127.0.0.1:%1/can%2").arg(bms::test::freeLocalPort()).arg(channel);
}

QCanBusFrame frame(quint32 id, const char* hex, bool extended = true)
{
    QCanBusFrame f(QCanBusFrame::FrameId(id), QByteArray::fromHex(hex));
    f.setExtendedFrameFormat(extended);
    return f;
}

QString describe(const QCanBusFrame& f)
{
    return QStringLiteral("%1 %2%3%4%5%6 %7")
        .arg(f.frameId())
        .arg(f.hasExtendedFrameFormat() ? "X" : "-", f.frameType() == QCanBusFrame::RemoteRequestFrame ? "R" : "-",
             f.hasFlexibleDataRateFormat() ? "F" : "-", f.hasBitrateSwitch() ? "B" : "-", f.hasLocalEcho() ? "L" : "-",
             QString::fromLatin1(f.payload().toHex()));
}

// A hub of the test's own that writes whatever the test tells it to the first node that joins.
struct RawHub {
    QTcpServer server;
    QTcpSocket* node = nullptr;
    QString bus;
    RawHub()
    {
        server.listen(QHostAddress::LocalHost, 0);
        bus = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(server.serverPort());
    }
    bool awaitNode()
    {
        if (!server.waitForNewConnection(3000))
            return false;
        node = server.nextPendingConnection();
        return QTest::qWaitFor([&] { return node->bytesAvailable() > 0; }, 3000) && node->readLine() == "connect:can0\n";
    }
};

} // namespace

class TestVirtualCanBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesAsFrames_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("frame");   // describe(), or empty: no frame
        QTest::newRow("extended") << QByteArray("161546241#X#00c8271000640032") << "161546241 X---- 00c8271000640032";
        QTest::newRow("upper-case data, blanks") << QByteArray(" 291##0A0B\r") << "291 ----- 0a0b";
        QTest::newRow("no data") << QByteArray("1##") << "1 ----- ";
        QTest::newRow("remote request") << QByteArray("1000#XR#") << "1000 XR--- ";
        QTest::newRow("CAN FD, 12 bytes") << QByteArray("5#FB#000102030405060708090a0b") << "5 --FB- 000102030405060708090a0b";
        QTest::newRow("local echo") << QByteArray("7#XL#01") << "7 X---L 01";
        QTest::newRow("largest extended id") << QByteArray("536870911#X#") << "536870911 X---- ";
        QTest::newRow("empty") << QByteArray("") << "";
        QTest::newRow("no separators") << QByteArray("hello") << "";
        QTest::newRow("one separator") << QByteArray("123#X") << "";
        QTest::newRow("three separators") << QByteArray("123#X#00#00") << "";
        QTest::newRow("hex id") << QByteArray("0x1F#X#00") << "";
        QTest::newRow("no id") << QByteArray("#X#00") << "";
        QTest::newRow("id past 29 bits") << QByteArray("536870912#X#00") << "";
        QTest::newRow("long id without X") << QByteArray("2048##00") << "";
        QTest::newRow("id of eleven digits") << QByteArray("00000000001#X#00") << "";
        QTest::newRow("unknown flag") << QByteArray("123#Q#00") << "";
        QTest::newRow("flag twice") << QByteArray("123#XX#00") << "";
        QTest::newRow("odd hex") << QByteArray("123#X#001") << "";
        QTest::newRow("not hex") << QByteArray("123#X#0g") << "";
        QTest::newRow("nine bytes, classic") << QByteArray("123#X#000102030405060708") << "";
        QTest::newRow("ten bytes, FD") << QByteArray("123#F#00010203040506070809") << "";
        QTest::newRow("blank inside") << QByteArray("123#X#00 01") << "";
        QTest::newRow("NUL inside") << QByteArray("123#X#\0" "001", 10) << "";
    }
    void linesAsFrames()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, frame);
        const std::optional<QCanBusFrame> got = parseVirtualCanLine(line);
        QCOMPARE(got ? describe(*got) : QString(), frame);
        if (!got)
            return;
        // and what we write for it reads back as the same frame
        const QByteArray written = virtualCanLine(1, *got);
        QVERIFY(written.startsWith("can1:") && written.endsWith('\n'));
        const std::optional<QCanBusFrame> back = parseVirtualCanLine(QByteArrayView(written).sliced(5).chopped(1));
        QVERIFY(back);
        QCOMPARE(describe(*back), frame);
    }

    // Lines out of what a socket gives: a line longer than the bound is dropped and counted
    // whether it arrived whole or in pieces, one at the bound is a line.
    void lineReader_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<int>("overlong");
        const QByteArray bound(kVirtualCanMaxLine, 'b');
        QTest::newRow("two lines") << QByteArray("a\n\nb\n") << QByteArrayList{"a", "", "b"} << 0;
        QTest::newRow("no end yet") << QByteArray("a\nb") << QByteArrayList{"a"} << 0;
        QTest::newRow("at the bound") << bound + "\nc\n" << QByteArrayList{bound, "c"} << 0;
        QTest::newRow("past it, whole") << bound + "x\nc\n" << QByteArrayList{"c"} << 1;
        QTest::newRow("past it, in pieces") << QByteArray(40000, 'x') + "\nc\n" << QByteArrayList{"c"} << 1;
        QTest::newRow("past it, no end") << QByteArray(40000, 'x') << QByteArrayList{} << 1;
    }
    void lineReader()
    {
        QFETCH(QByteArray, input);
        QBuffer source(&input);
        QVERIFY(source.open(QIODevice::ReadOnly));
        VirtualCanLineReader reader;
        QByteArrayList got;
        while (const std::optional<QByteArrayView> line = reader.next(&source))
            got << line->toByteArray();
        QTEST(got, "lines");
        QTEST(int(reader.overlong()), "overlong");
    }

    void interfaces_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("host");   // "!" when refused
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("local");
        QTest::newRow("can0") << "can0" << "" << 35468 << 0 << true;
        QTest::newRow("can1") << "can1" << "" << 35468 << 1 << true;
        QTest::newRow("local address") << "tcp://127.0.0.1:35999/can1" << "127.0.0.1" << 35999 << 1 << true;
        QTest::newRow("default port") << "tcp://localhost/can0" << "localhost" << 35468 << 0 << true;
        QTest::newRow("another machine") << "tcp://192.0.2.7:35468/can0" << "192.0.2.7" << 35468 << 0 << false;
        QTest::newRow("third channel") << "can2" << "!" << 0 << 0 << false;
        QTest::newRow("socketcan name") << "vcan0" << "!" << 0 << 0 << false;
        QTest::newRow("no channel") << "tcp://127.0.0.1:35999/" << "!" << 0 << 0 << false;
        QTest::newRow("deeper path") << "tcp://127.0.0.1:35999/x/can0" << "!" << 0 << 0 << false;
        QTest::newRow("other scheme") << "udp://127.0.0.1:35999/can0" << "!" << 0 << 0 << false;
        QTest::newRow("port 0") << "tcp://127.0.0.1:0/can0" << "!" << 0 << 0 << false;
    }
    void interfaces()
    {
        QFETCH(QString, interface);
        QFETCH(QString, host);
        QString why;
        const std::optional<VirtualCanAddress> a = parseVirtualCanInterface(interface, &why);
        if (host == u'!') {
            QVERIFY(!a);
            QVERIFY2(why.startsWith(QStringLiteral("Invalid interface '%1'").arg(interface)), qPrintable(why));
            return;
        }
        QVERIFY2(a, qPrintable(why));
        QCOMPARE(a->host, host);
        QTEST(int(a->port), "port");
        QTEST(a->channel, "channel");
        QTEST(a->local(), "local");
    }

    // Our node serves the hub of a fresh bus; the plugin's node joins it: frames of every kind
    // both ways, each only to the other node of the channel, none to a node of the other channel.
    void ourHubAndThePluginsNode()
    {
        const QString bus = privateBus(0);
        VirtualCanDevice ours(bus);
        QVERIFY(ours.connectDevice());
        QTRY_COMPARE_WITH_TIMEOUT(ours.state(), QCanBusDevice::ConnectedState, 3000);
        const quint16 port = quint16(QUrl(bus).port());
        QVERIFY(VirtualCanHub::serving(port));

        std::unique_ptr<QCanBusDevice> theirs(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), bus));
        std::unique_ptr<QCanBusDevice> otherChannel(
            QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), QString(bus).replace(QStringLiteral("can0"), QStringLiteral("can1"))));
        QVERIFY(theirs && otherChannel);
        theirs->setConfigurationParameter(QCanBusDevice::CanFdKey, true);
        QVERIFY(theirs->connectDevice() && otherChannel->connectDevice());
        QTRY_COMPARE_WITH_TIMEOUT(theirs->state(), QCanBusDevice::ConnectedState, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(otherChannel->state(), QCanBusDevice::ConnectedState, 3000);
        QTest::qWait(50);   // (the plugin says it joined after it is connected)

        QCanBusFrame remote = frame(0x123, "", false);
        remote.setFrameType(QCanBusFrame::RemoteRequestFrame);
        QCanBusFrame fd = frame(0x09A10001, "000102030405060708090a0b0c0d0e0f");
        fd.setFlexibleDataRateFormat(true);
        fd.setBitrateSwitch(true);
        const QList<QCanBusFrame> sent{frame(0x09A10001, "00c8271000640032"), frame(0x7FF, "01", false), remote, fd};

        ours.setConfigurationParameter(QCanBusDevice::CanFdKey, true);
        for (const QCanBusFrame& f : sent)
            QVERIFY(ours.writeFrame(f));
        QTRY_COMPARE_WITH_TIMEOUT(theirs->framesAvailable(), qint64(sent.size()), 3000);
        for (const QCanBusFrame& f : sent)
            QCOMPARE(describe(theirs->readFrame()), describe(f));

        for (const QCanBusFrame& f : sent)
            QVERIFY(theirs->writeFrame(f));
        QTRY_COMPARE_WITH_TIMEOUT(ours.framesAvailable(), qint64(sent.size()), 3000);
        for (const QCanBusFrame& f : sent)
            QCOMPARE(describe(ours.readFrame()), describe(f));
        QTest::qWait(50);
        QCOMPARE(otherChannel->framesAvailable(), qint64(0));
        QCOMPARE(ours.malformedLines(), quint64(0));

        // CAN FD only once it is turned on, as the plugin does
        VirtualCanDevice plain(bus);
        QVERIFY(plain.connectDevice());
        QTRY_COMPARE_WITH_TIMEOUT(plain.state(), QCanBusDevice::ConnectedState, 3000);
        QVERIFY(!plain.writeFrame(fd));
        QVERIFY(plain.writeFrame(sent.first()));
    }

    // A peer may write anything to the port: what is no frame is dropped and counted (an overlong
    // line too, however long, and the next line is taken whole), the frames around it arrive in
    // order, the node stays connected.
    void whatAPeerMayWrite()
    {
        RawHub hub;
        CanTransport transport;
        transport.setSettings({QStringLiteral("virtualcan"), hub.bus, 0});
        QList<QCanBusFrame> got;
        connect(&transport, &CanTransport::frameReceived, this, [&](const QCanBusFrame& f) { got << f; });
        QSignalSpy lost(&transport, &CanTransport::lost);
        transport.open();
        QVERIFY(hub.awaitNode());
        QTRY_VERIFY_WITH_TIMEOUT(transport.isOpen(), 3000);

        QByteArray garbage = "1#X#01\nhello\n123#X\n\n99999999999#X#00\n";
        garbage += QByteArray(100000, 'A');   // no end in sight ...
        hub.node->write(garbage);
        QVERIFY(QTest::qWaitFor([&] { return got.size() == 1 && hub.node->bytesToWrite() == 0; }, 3000));
        hub.node->write(QByteArray(50000, 'B') + "\n2#X#02\n" + QByteArray("3#X#\0\x01\n", 7) + "4##04\n");
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), qsizetype(3), 3000);
        QCOMPARE(describe(got.at(0)), QStringLiteral("1 X---- 01"));
        QCOMPARE(describe(got.at(1)), QStringLiteral("2 X---- 02"));
        QCOMPARE(describe(got.at(2)), QStringLiteral("4 ----- 04"));
        QCOMPARE(transport.malformedInput(), quint64(5));   // hello, 123#X, the id, the long one, the NUL
        QVERIFY(transport.isOpen());
        QCOMPARE(lost.size(), 0);

        // the hub going away is a lost adapter, with why; the count outlives the device
        hub.node->close();
        QVERIFY(lost.wait(3000));
        QCOMPARE(lost.first().first().toString(), QStringLiteral("the virtual bus's hub closed the connection"));
        QCOMPARE(transport.malformedInput(), quint64(5));
    }

    // A burst is read a slice at a time: the node tells of its frames in several batches, the
    // event loop running between them, all in order.
    void aBurstIsReadInSlices()
    {
        RawHub hub;
        VirtualCanDevice node(hub.bus);
        QVERIFY(node.connectDevice());
        QVERIFY(hub.awaitNode());
        QTRY_COMPARE_WITH_TIMEOUT(node.state(), QCanBusDevice::ConnectedState, 3000);
        const int burst = int(VirtualCanDevice::kLinesPerTurn) * 6;
        QByteArray lines;
        for (int i = 0; i < burst; ++i)
            lines += QByteArray::number(i) + "#X#" + QByteArray::number(i % 256, 16).rightJustified(2, '0') + '\n';
        int batches = 0, timerAt = -1;
        QList<quint32> ids;
        connect(&node, &QCanBusDevice::framesReceived, this, [&] {
            ++batches;
            for (const QCanBusFrame& f : node.readAllFrames())
                ids << f.frameId();
        });
        hub.node->write(lines);
        QVERIFY(QTest::qWaitFor([&] { return !ids.isEmpty(); }, 3000));
        QTimer::singleShot(0, this, [&] { timerAt = int(ids.size()); });
        QTRY_COMPARE_WITH_TIMEOUT(ids.size(), qsizetype(burst), 5000);
        QVERIFY2(batches >= burst / VirtualCanDevice::kLinesPerTurn, qPrintable(QString::number(batches)));
        QVERIFY2(timerAt >= 0 && timerAt < burst, qPrintable(QString::number(timerAt)));
        for (int i = 0; i < burst; ++i)
            QCOMPARE(ids.at(i), quint32(i));
    }

    // Our hub hands on only frames: a node of the plugin's own, which would take a line apart
    // without looking, never gets what is not one.
    void theHubHandsOnOnlyFrames()
    {
        const QString bus = privateBus(0);
        const quint16 port = quint16(QUrl(bus).port());
        VirtualCanHub::serve(port);
        VirtualCanHub* hub = VirtualCanHub::serving(port);
        QVERIFY(hub);
        std::unique_ptr<QCanBusDevice> theirs(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), bus));
        QVERIFY(theirs->connectDevice());
        QTRY_COMPARE_WITH_TIMEOUT(theirs->state(), QCanBusDevice::ConnectedState, 3000);
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(raw.waitForConnected(3000));
        QTest::qWait(50);   // (the plugin's join line reaches the hub after it says it is connected)
        raw.write("connect:can0\ncan0:hello\ncan0:1#X\ncan0:5#X#05\ncan1:6#X#06\nno colon\ncan0:" + QByteArray(1000, '7') + "\ncan0:8#X#08\n");
        QTRY_COMPARE_WITH_TIMEOUT(theirs->framesAvailable(), qint64(2), 3000);
        QCOMPARE(describe(theirs->readFrame()), QStringLiteral("5 X---- 05"));
        QCOMPARE(describe(theirs->readFrame()), QStringLiteral("8 X---- 08"));
        QCOMPARE(hub->malformedLines(), quint64(4));
        QCOMPARE(theirs->state(), QCanBusDevice::ConnectedState);
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not an interface of the bus") << "can7" << "Invalid interface 'can7'";
        // a loopback address no hub is served on (the hub serves 127.0.0.1 only)
        QTest::newRow("nobody there") << QStringLiteral("tcp://127.0.0.2:%1/can0").arg(bms::test::freeLocalPort())
                                      << "Connection refused";
    }
    void openFailures()
    {
        QFETCH(QString, interface);
        CanTransport transport;
        transport.setSettings({QStringLiteral("virtualcan"), interface, 0});
        QSignalSpy failed(&transport, &CanTransport::openFailed);
        transport.open();
        QVERIFY(failed.size() == 1 || failed.wait(3000));
        QFETCH(QString, reason);
        QVERIFY2(failed.first().first().toString().startsWith(reason), qPrintable(failed.first().first().toString()));
        QVERIFY(!transport.isOpen());
    }
};

QTEST_MAIN(TestVirtualCanBus)
#include "tst_virtualcanbus.moc"

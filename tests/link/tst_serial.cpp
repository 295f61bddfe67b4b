// The link over its serial transport, with a pseudo-terminal standing in for the port.
#include "link.h"
#include "router.h"

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace bms;

namespace {
// The far end of the "cable": the pty master, read without blocking.
struct PtyPair {
    // -1 stands for "not open", which closeMaster() and the destructor test before closing a
    // descriptor.
    int master = -1;
    int slave = -1;
    // Stays empty when openpty() fails, so a test can check it before using the port.
    QString path;
    // Grows over the whole test and is not cleared, so a search also finds text that arrived
    // earlier or in several pieces.
    QByteArray fromTool;

    PtyPair()
    {
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = QString::fromLocal8Bit(name);
            // Without O_NONBLOCK the read in drain() would block once the line is empty, and the
            // link, which needs this thread's event loop, would stall with it.
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
            // raw mode on the line so nothing is echoed or translated
            termios t{};
            tcgetattr(slave, &t);
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
    }
    ~PtyPair()
    {
        closeMaster();
        if (slave >= 0)
            ::close(slave);
    }
    // Marks the descriptor closed, so the destructor does not close it a second time after a test
    // has pulled the cable. On Linux, closing the master hangs up the slave side, which is how a
    // vanished adapter looks to the link.
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void write(const QByteArray& b) { QCOMPARE_GE(::write(master, b.constData(), size_t(b.size())), 0); }
    QByteArray drain()
    {
        char buf[4096];
        ssize_t n;
        // Ends at the first result that is not positive, which on the non-blocking master includes
        // "nothing there yet".
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            fromTool.append(buf, n);
        return fromTool;
    }
    bool waitFor(const QByteArray& needle, int ms = 3000)
    {
        // qWaitFor() runs the event loop between checks, so the link can send while the test
        // waits; each check reads what has newly arrived.
        return QTest::qWaitFor([&] { return drain().contains(needle); }, ms);
    }
};
} // namespace

class TestSerial : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineSettingsApplied_data();
    void lineSettingsApplied();
    void linesBothWays();
    void vanishedDevice();
    void missingDeviceFails();
};

void TestSerial::lineSettingsApplied_data()
{
    QTest::addColumn<bool>("fast");
    QTest::addColumn<int>("speed");
    // The expected speed is the termios constant, the form in which cfgetospeed() returns it, and
    // not the number of bits per second.
    QTest::newRow("9600") << false << int(B9600);
    QTest::newRow("115200") << true << int(B115200);
}

void TestSerial::lineSettingsApplied()
{
    QFETCH(bool, fast);
    QFETCH(int, speed);
    PtyPair pty;
    QVERIFY(!pty.path.isEmpty());
    ReplyRouter router;
    Link link(&router);
    link.transport().setTransportKind(TransportKind::Serial);
    link.transport().setSerialPortName(pty.path);
    link.transport().setBaud115200(fast);
    QSignalSpy lamp(&link.transport(), &LinkTransport::serialOpenChanged);
    link.startStop();
    QVERIFY(link.connected());
    QCOMPARE(lamp.last().at(0).toBool(), true);

    termios t{};
    QCOMPARE(tcgetattr(pty.slave, &t), 0);
    QCOMPARE(int(cfgetospeed(&t)), speed);
    QCOMPARE(int(cfgetispeed(&t)), speed);
    QVERIFY(t.c_cflag & CSTOPB);                  // two stop bits
    QCOMPARE(int(t.c_cflag & CSIZE), int(CS8));   // eight data bits
    QVERIFY(!(t.c_cflag & PARENB));               // no parity
    link.startStop();
    QVERIFY(!link.connected());
}

void TestSerial::linesBothWays()
{
    PtyPair pty;
    ReplyRouter router;
    struct Cap : ReplyDecoder {
        QList<CanMessage> got;
        void decode(const CanMessage& m) override { got << m; }
    } bms;
    router.attach(RouteKey(0), &bms, ReplyRoute{});   // every message
    Link link(&router);
    link.session().setPollIntervals({20, 40, 100});
    link.transport().setTransportKind(TransportKind::Serial);
    link.transport().setSerialPortName(pty.path);
    link.session().setNetworkMode(NetworkMode::Relay);   // has no effect on the serial transport
    link.session().setPassword("870913");
    link.startStop();
    QVERIFY(link.connected());
    QVERIFY(!link.session().awaitingRelay());
    QVERIFY(pty.waitFor("T,05F5E100,5,\r\n"));   // serial starts with type 5 at once

    // the installation ends lines with LF only or CR LF; both frame
    pty.write("T,05F5E100,B,\n");
    QVERIFY(pty.waitFor("T,05F5E100,C,06383730,39313330,30303030,\r\n"));
    pty.write("T,05F5E101,7,09A1000F,0000ABCD,9ABCDEF0,\r\nT,05F5E100,D,1,\r\n");
    QVERIFY(QTest::qWaitFor([&] { return link.loggedIn(); }));
    QCOMPARE(bms.got.size(), 1);
    QCOMPARE(bms.got.first(), (CanMessage{"09A1000F", "0000ABCD", "9ABCDEF0"}));
    QCOMPARE(link.rxCount(), 3u);

    link.sendCan("09A00100", "FFFFFFFF", "FFFFFFFF");
    QVERIFY(pty.waitFor("T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n"));
}

void TestSerial::vanishedDevice()
{
    PtyPair pty;
    ReplyRouter router;
    Link link(&router);
    link.setLanguage(UiLanguage::English);
    link.transport().setTransportKind(TransportKind::Serial);
    link.transport().setSerialPortName(pty.path);
    QStringList log;
    QObject::connect(&link, &Link::logReceivedLine, [&](const QString& t) { log << t; });
    QSignalSpy errors(&link, &Link::errorRaised);
    link.startStop();
    QVERIFY(link.connected());

    pty.closeMaster();   // the adapter is pulled
    QVERIFY(QTest::qWaitFor([&] { return link.state() == LinkState::Stopped; }, 5000));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(log.size(), 1);
    QVERIFY(log.first().startsWith("Serial port lost"));
    QCOMPARE(link.session().pollIntervalMs(), 0);
    QTest::qWait(100);   // no flood of further errors
    QCOMPARE(errors.count(), 1);
}

void TestSerial::missingDeviceFails()
{
    ReplyRouter router;
    Link link(&router);
    link.setLanguage(UiLanguage::English);
    link.transport().setTransportKind(TransportKind::Serial);
    link.transport().setSerialPortName("/dev/does-not-exist-bmsdesk");
    QStringList log;
    QObject::connect(&link, &Link::logReceivedLine, [&](const QString& t) { log << t; });
    QSignalSpy errors(&link, &Link::errorRaised);
    link.startStop();
    QCOMPARE(link.state(), LinkState::Stopped);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(log.value(0), QString("Failed to open serial port, please check if it is occupied or exists!\r\n"));
}

QTEST_GUILESS_MAIN(TestSerial)
#include "tst_serial.moc"

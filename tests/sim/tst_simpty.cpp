// The installation on its pseudo-terminal, used the way the tool's serial transport uses a
// port: open the slave, poll, log in, talk, close; a reopening is a new connection.
#include "simclient.h"
#include "simserver.h"

#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace bms::sim;
using namespace simtest;

namespace {

class PtyClient {
public:
    bool open(const QString& path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return false;
        termios tio{};
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_fd, TCSANOW, &tio);
        return true;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    ~PtyClient() { close(); }
    void send(const QByteArray& line) { QCOMPARE(::write(m_fd, line.constData(), size_t(line.size())), line.size()); }
    void pump()
    {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0) {
            // The serial side cuts at LF; every line of the installation ends in CR LF.
            raw += QByteArray(buf, n);
            rx.feed(QByteArray(buf, n));
        }
    }
    QByteArray waitFor(const Match& m, int timeoutMs = 3000, qsizetype from = 0)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            pump();
            if (!rx.find(m, from).isEmpty() || deadline.hasExpired())
                return rx.find(m, from);
            QTest::qWait(10);
        }
    }
    LineCollector rx;
    QByteArray raw;

private:
    int m_fd = -1;
};

} // namespace

class TestSimPty : public QObject {
    Q_OBJECT
private slots:
    void servesTheSerialLine();
    void reopeningIsAFreshLogin();
    void wrongPasswordOnSerial();
    void immediateReopenIsANewConnection();
};

void TestSimPty::servesTheSerialLine()
{
    SimOptions o;
    o.port = 0;
    o.pty = true;
    o.bics = 3;
    SimServer server;
    QVERIFY(server.start(o));
    QVERIFY(server.ptyPath().startsWith(QLatin1String("/dev/")));

    PtyClient p;
    QVERIFY(p.open(server.ptyPath()));
    p.send(tline("5"));                                   // a serial link polls with type 5
    QCOMPARE(p.waitFor(isType("B")), "T,05F5E100,B,");
    p.send(tline("C", passwordGroups("870913")));
    QCOMPARE(p.waitFor(isType("D")), "T,05F5E100,D,1,");
    QVERIFY(!p.waitFor(isCan("09A10005"), 1000).isEmpty());
    p.send(tline("6", {"09A0000F", "06000001", "00000000"}));
    QCOMPARE(p.waitFor(isCan("09A1000F")), "T,05F5E100,7,09A1000F,06000001,03000000,");
    p.send(tline("6", {"09A01003", "FFFFFFFF", "FFFFFFFF"}));
    QVERIFY(!p.waitFor(isCan("09A11703")).isEmpty());
    QVERIFY(p.raw.endsWith("\r\n") || p.raw.contains("\r\n"));
    QVERIFY(!p.raw.contains("\n\n"));                     // no line-end translation on the way

    // The TCP side is served at the same time, by the same installation.
    SimClient c;
    QVERIFY(c.connectTo(server.port()));
    QVERIFY(c.login("870913"));
}

void TestSimPty::reopeningIsAFreshLogin()
{
    SimOptions o;
    o.port = 0;
    o.pty = true;
    SimServer server;
    QVERIFY(server.start(o));
    {
        PtyClient p;
        QVERIFY(p.open(server.ptyPath()));
        p.send(tline("5"));
        QVERIFY(!p.waitFor(isType("B")).isEmpty());
        p.send(tline("C", passwordGroups("870913")));
        QVERIFY(!p.waitFor(isCan("09A10001"), 2000).isEmpty());
    }
    QTest::qWait(500);                                    // broadcasts go on meanwhile
    PtyClient p;
    QVERIFY(p.open(server.ptyPath()));
    QTest::qWait(600);
    p.pump();
    QCOMPARE(p.rx.count(isType("7")), 0);                 // nothing left over from the last client
    p.send(tline("6", {"09A0000F", "06000001", "00000000"}));
    p.send(tline("5"));
    QVERIFY(!p.waitFor(isType("B")).isEmpty());
    QTest::qWait(300);
    p.pump();
    QCOMPARE(p.rx.count(isType("7")), 0);                 // not logged in on this opening
    p.send(tline("C", passwordGroups("870913")));
    QCOMPARE(p.waitFor(isType("D")), "T,05F5E100,D,1,");
    QCOMPARE(server.stats().logins, 2u);
}

void TestSimPty::wrongPasswordOnSerial()
{
    SimOptions o;
    o.port = 0;
    o.pty = true;
    SimServer server;
    QVERIFY(server.start(o));
    PtyClient p;
    QVERIFY(p.open(server.ptyPath()));
    p.send(tline("5"));
    QVERIFY(!p.waitFor(isType("B")).isEmpty());
    p.send(tline("C", passwordGroups("000000")));
    QCOMPARE(p.waitFor(isType("D")), "T,05F5E100,D,0,");
    QTest::qWait(500);
    p.pump();
    QCOMPARE(p.rx.count(isType("7")), 0);
    // A later attempt on the same line is asked for the password again.
    const qsizetype from = p.rx.lines.size();
    p.send(tline("5"));
    QVERIFY(!p.waitFor(isType("B"), 3000, from).isEmpty());
    p.send(tline("C", passwordGroups("870913")));
    QCOMPARE(p.waitFor(isType("D"), 3000, from), "T,05F5E100,D,1,");
}

// The tool's stop and start run in one go: the port is closed and opened again before the
// installation gets to look. That is still a new connection with its own login.
void TestSimPty::immediateReopenIsANewConnection()
{
    SimOptions o;
    o.port = 0;
    o.pty = true;
    SimServer server;
    QVERIFY(server.start(o));
    auto p = std::make_unique<PtyClient>();
    QVERIFY(p->open(server.ptyPath()));
    p->send(tline("5"));
    QVERIFY(!p->waitFor(isType("B")).isEmpty());
    p->send(tline("C", passwordGroups("870913")));
    QVERIFY(!p->waitFor(isCan("09A10001"), 2000).isEmpty());

    p = std::make_unique<PtyClient>();
    QVERIFY(p->open(server.ptyPath()));
    p->send(tline("5"));
    QCOMPARE(p->waitFor(isType("B")), "T,05F5E100,B,");
    QCOMPARE(p->rx.count(isType("7")), 0);
    p->send(tline("C", passwordGroups("870913")));
    QCOMPARE(p->waitFor(isType("D")), "T,05F5E100,D,1,");
    QCOMPARE(server.stats().logins, 2u);
}

QTEST_GUILESS_MAIN(TestSimPty)
#include "tst_simpty.moc"

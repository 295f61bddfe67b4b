// The simulated installation over loopback TCP, driven by a plain socket client: the relay
// step, the login and its refusal, the password change, register access, the BMS frames,
// one client after another, and the injected faults.
#include "simclient.h"
#include "simserver.h"

#include <QtTest>
#include <memory>

using namespace bms::sim;
using namespace simtest;

namespace {

// Takes the options by value, so forcing port 0 does not touch the caller's copy. The system then
// picks a free port, which the tests read back with port(). A failed start is only logged; the
// server object is returned all the same, and the failure shows up in the caller's own checks.
std::unique_ptr<SimServer> startServer(SimOptions o)
{
    o.port = 0;
    auto server = std::make_unique<SimServer>();
    QString error;
    if (!server->start(o, &error))
        qWarning("start: %s", qPrintable(error));
    return server;
}

// Plain defaults: the tests count on these meaning relay mode, the password 870913 and four BICs.
SimOptions relay() { return {}; }
SimOptions direct()
{
    SimOptions o;
    o.mode = SimOptions::Mode::Direct;
    return o;
}

} // namespace

// Tests that need a server create their own, so a changed password, the statistics and the client
// count do not carry over from one test to the next. Each _data slot fills a table, and Qt Test
// runs the slot of the same name once per row.
class TestSimServer : public QObject {
    Q_OBJECT
private slots:
    void relayStepThenPasswordRequests();
    void directAsksAtOnceAndIgnoresRelayLines();
    void login_data();
    void login();
    void nothingServedBeforeLogin();
    void passwordChangeRoundTrip();
    void passwordChangeRefused_data();
    void passwordChangeRefused();
    void registerWriteThenReadEchoes();
    void bmsCountAndCellFrames();
    void clientsOneAfterAnotherLogInAfresh();
    void tooManyClientsAreTurnedAway();
    void overlongInputIsDropped();
    void clientThatDoesNotReadIsBounded();
    void garbledLinesAreMixedIn();
    void dropAfterClosesTheLink();
    void floodAddsLiveFrames();
    void listenErrors();
    void stopFromItsOwnSignalThenRestart();
};

void TestSimServer::relayStepThenPasswordRequests()
{
    auto server = startServer(relay());
    SimClient c;
    QVERIFY(c.connectTo(server->port()));
    // Longer than the one-second interval between password requests, so a server that asked
    // without being polled would be caught here.
    QTest::qWait(1300);
    QVERIFY(c.rx.lines.isEmpty());                        // the relay waits for its poll

    c.send(tline("S1", {}, "05F5E101"));                  // another installation's number
    c.send(tline("1"));                                   // not relayed
    QTest::qWait(300);
    QVERIFY(c.rx.lines.isEmpty());

    c.send(tline("S1"));
    QCOMPARE(c.waitFor(isType("S2")), "T,05F5E100,S2,");
    QCOMPARE(c.waitFor(isType("B")), "T,05F5E100,B,");
    // Requests at about 0, 1 and 2 seconds make three; the range of 2 to 4 leaves room for timer
    // jitter.
    QTest::qWait(2200);
    const int asks = c.rx.count(isType("B"));
    QVERIFY2(asks >= 2 && asks <= 4, qPrintable(QString::number(asks)));   // once a second
    c.send(tline("S1"));                                  // every poll is answered
    QTRY_COMPARE(c.rx.count(isType("S2")), 2);
    // The next regular request is due at about 3 seconds, so a count taken right after the second
    // S2 at about 2.2 seconds is still the old one unless the poll set off a new request.
    QCOMPARE(c.rx.count(isType("B")), asks);              // the login does not restart
}

void TestSimServer::directAsksAtOnceAndIgnoresRelayLines()
{
    auto server = startServer(direct());
    SimClient c;
    QVERIFY(c.connectTo(server->port()));
    QCOMPARE(c.waitFor(isType("B"), 500), "T,05F5E100,B,");
    c.send(tline("S1"));
    // The password is the right one, so silence can only come from the S prefix; the same groups
    // under a plain C are accepted below.
    c.send(tline("SC", passwordGroups("870913")));
    QTest::qWait(300);
    QCOMPARE(c.rx.count(isType("S2")) + c.rx.count(isType("D")), 0);
    c.send(tline("C", passwordGroups("870913")));
    QCOMPARE(c.waitFor(isType("D")), "T,05F5E100,D,1,");
}

void TestSimServer::login_data()
{
    QTest::addColumn<bool>("relayMode");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("refuseAll");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("relay, right") << true << "870913" << QByteArray("870913") << false << true;
    QTest::newRow("direct, right") << false << "870913" << QByteArray("870913") << false << true;
    // The longest password that fits: three groups hold 12 bytes, the first byte is the length,
    // and 11 are left for characters.
    QTest::newRow("11 characters") << true << "Abc45678901" << QByteArray("Abc45678901") << false << true;
    QTest::newRow("wrong") << true << "870913" << QByteArray("870914") << false << false;
    // Would pass if only as many characters were compared as the client sent.
    QTest::newRow("prefix only") << false << "870913" << QByteArray("87091") << false << false;
    QTest::newRow("case matters") << true << "abc" << QByteArray("ABC") << false << false;
    // The password matches here, so the refusal comes from the option alone.
    QTest::newRow("refuse-password") << true << "870913" << QByteArray("870913") << true << false;
}

void TestSimServer::login()
{
    QFETCH(bool, relayMode);
    QFETCH(QString, stored);
    QFETCH(QByteArray, sent);
    QFETCH(bool, refuseAll);
    QFETCH(bool, accepted);
    SimOptions o = relayMode ? relay() : direct();
    o.password = stored;
    o.refusePassword = refuseAll;
    auto server = startServer(o);
    SimClient c;
    QVERIFY(c.connectTo(server->port()));
    QCOMPARE(c.login(sent, relayMode), accepted);
    if (accepted) {
        // Live frames every 200 ms once logged in, and no more password requests.
        QVERIFY(!c.waitFor(isCan("09A10006"), 1000).isEmpty());
        // Taken only after a live frame has arrived, so requests sent before the login are already
        // in the count. The 1200 ms wait that follows is longer than the request interval and
        // would let one more show up.
        const int asks = c.rx.count(isType("B"));
        QTest::qWait(1200);
        for (const char* id : {"09A10001", "09A10002", "09A10003", "09A10004", "09A10005", "09A10006"})
            QVERIFY2(c.rx.count(isCan(id)) >= 3 && c.rx.count(isCan(id)) <= 9, id);   // every 200 ms
        QCOMPARE(c.rx.count(isType("B")), asks);
        QVERIFY(!c.closed);
    } else {
        QCOMPARE(c.rx.find(isType("D")), "T,05F5E100,D,0,");
        QVERIFY(c.waitClosed());                          // refusal closes the connection
        // Checked after the close, when nothing more can arrive.
        QCOMPARE(c.rx.count(isType("7")), 0);
    }
}

void TestSimServer::nothingServedBeforeLogin()
{
    auto server = startServer(relay());
    SimClient c;
    QVERIFY(c.connectTo(server->port()));
    c.send(tline("S1"));
    QVERIFY(!c.waitFor(isType("B")).isEmpty());
    // Both requests go out after the relay step but before the login, so the missing login is what
    // keeps them unanswered.
    c.send(tline("S6", {"09A0000F", "06000001", "00000000"}));
    c.send(tline("S5"));
    // Joined together, the groups would spell length 6 and 870913, the right password. Only the
    // split is wrong: ten digits in the first group instead of eight.
    c.send(tline("SC", {"0638373039", "31333030", "30303030"}));   // malformed group: refused
    QVERIFY(c.waitClosed());
    // The refusal closes the link after the earlier requests were sent, so the count covers them
    // without a further wait.
    QCOMPARE(c.rx.count(isType("7")), 0);
    QCOMPARE(c.rx.find(isType("D")), "T,05F5E100,D,0,");
}

void TestSimServer::passwordChangeRoundTrip()
{
    auto server = startServer(relay());
    {
        // The scope ends this connection before the next one starts; the new password has to
        // outlive it, since it is kept by the server and not by the session.
        SimClient c;
        QVERIFY(c.connectTo(server->port()));
        QVERIFY(c.login("870913"));
        c.send(tline("SE", passwordGroups("New2pass")));
        QCOMPARE(c.waitFor(isType("F")), "T,05F5E100,F,1,");
    }
    {
        SimClient c;
        QVERIFY(c.connectTo(server->port()));
        QVERIFY(!c.login("870913"));
        QVERIFY(c.waitClosed());
    }
    SimClient c;
    QVERIFY(c.connectTo(server->port()));
    QVERIFY(c.login("New2pass"));
}

// Groups are hex bytes: a length, the characters, then padding. 870913 is 06383730 39313330
// 30303030, that is length 6, the bytes 38 37 30 39 31 33, and 30 as filler. Apart from the first
// row, which lacks only the login, each row breaks one rule of this layout or of the permitted
// characters.
void TestSimServer::passwordChangeRefused_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QList<QByteArray>>("groups");
    QTest::newRow("not logged in") << false << passwordGroups("abc123");
    // 0C announces 12 characters, but only 11 bytes follow in the three groups.
    QTest::newRow("length 12") << true << QList<QByteArray>{"0C313233", "34353637", "38393031"};
    QTest::newRow("not hex") << true << QList<QByteArray>{"06GG3730", "39313330", "30303030"};
    QTest::newRow("short group") << true << QList<QByteArray>{"063837", "39313330", "30303030"};
    QTest::newRow("two groups") << true << QList<QByteArray>{"06383730", "39313330"};
    QTest::newRow("symbol") << true << passwordGroups("ab-c");
    QTest::newRow("space") << true << passwordGroups("ab c");
    QTest::newRow("empty") << true << passwordGroups("");
}

void TestSimServer::passwordChangeRefused()
{
    QFETCH(bool, loggedIn);
    QFETCH(QList<QByteArray>, groups);
    auto server = startServer(relay());
    SimClient c;
    QVERIFY(c.connectTo(server->port()));
    if (loggedIn) {
        QVERIFY(c.login("870913"));
    } else {
        // Does the relay step without logging in, so the F,0 answer is a refusal and not the
        // silence of an unpolled relay.
        c.send(tline("S1"));
        QVERIFY(!c.waitFor(isType("B")).isEmpty());
    }
    c.send(tline("SE", groups));
    QCOMPARE(c.waitFor(isType("F")), "T,05F5E100,F,0,");
    SimClient again;
    QVERIFY(again.connectTo(server->port()));
    QVERIFY(again.login("870913"));                       // the password is unchanged
}

void TestSimServer::registerWriteThenReadEchoes()
{
    auto server = startServer(relay());
    SimClient c;
    QVERIFY(c.connectTo(server->port()));
    QVERIFY(c.login("870913"));
    // Matches an answer by the register word it echoes. Searching from a given line index keeps an
    // earlier answer, or a live frame, from being taken for the new one.
    const auto reply = [&](const QByteArray& w1, qsizetype from) {
        return c.waitFor([w1](const QList<QByteArray>& f) {
            return f.size() > 4 && f[2] == "7" && f[3] == "09A1000F" && f[4] == w1;
        }, 3000, from);
    };
    qsizetype from = c.rx.lines.size();
    c.send(tline("S6", {"09A0000F", "B2000020", "0000ABCD"}));
    QCOMPARE(reply("B2000020", from), "T,05F5E100,7,09A1000F,B2000020,0000ABCD,");
    from = c.rx.lines.size();
    // B2000020 wrote the register and 32000020 reads it. The request carries zeros, so the
    // 0000ABCD in the answer must be the stored value.
    c.send(tline("S6", {"09A0000F", "32000020", "00000000"}));
    QCOMPARE(reply("32000020", from), "T,05F5E100,7,09A1000F,32000020,0000ABCD,");
    // Lower-case hex from a client is read too; the answer is upper case.
    from = c.rx.lines.size();
    c.send(tline("S6", {"09a0000f", "b2000024", "deadbeef"}));
    QCOMPARE(reply("B2000024", from), "T,05F5E100,7,09A1000F,B2000024,DEADBEEF,");
    // A malformed request is not answered.
    from = c.rx.lines.size();
    // The first request has a seven-digit register word, the second lacks its data word.
    c.send(tline("S6", {"09A0000F", "3200002", "00000000"}));
    c.send(tline("S6", {"09A0000F", "32000020"}));
    QTest::qWait(300);
    QCOMPARE(c.rx.find(isCan("09A1000F"), from), QByteArray());
}

void TestSimServer::bmsCountAndCellFrames()
{
    SimOptions o = relay();
    o.bics = 6;
    o.cellsPerBic = 12;
    auto server = startServer(o);
    SimClient c;
    QVERIFY(c.connectTo(server->port()));
    QVERIFY(c.login("870913"));

    c.send(tline("S6", {"09A0000F", "06000001", "00000000"}));
    QCOMPARE(c.waitFor(isCan("09A1000F")), "T,05F5E100,7,09A1000F,06000001,06000000,");
    c.send(tline("S6", {"09A00100", "FFFFFFFF", "FFFFFFFF"}));
    // The first 31 characters reach through the comma after the first data word; the second data
    // word is left unchecked.
    QCOMPARE(c.waitFor(isCan("09A10101")).left(31), "T,05F5E100,7,09A10101,06FFFFFF,");

    c.send(tline("S6", {"09A01006", "FFFFFFFF", "FFFFFFFF"}));
    // One request to BIC 6 brings seven frames. The digit before the final 06 is the frame number,
    // so 09A11206 is frame 2 of BIC 6.
    for (int k = 1; k <= 7; ++k)
        QVERIFY(!c.waitFor(isCan("09A11" + QByteArray::number(k) + "06")).isEmpty());
    const QList<QByteArray> f1 = fields(c.rx.find(isCan("09A11106")));
    QCOMPARE(f1[4].left(4), "0C08");                      // 12 cells, 8 sensors
    const QList<QByteArray> f5 = fields(c.rx.find(isCan("09A11506")));
    QCOMPARE(f5[4] + f5[5], "0000000000000000");          // cells 13-16 are not fitted
    const QList<QByteArray> f2 = fields(c.rx.find(isCan("09A11206")));
    // Two data words hold four 16-bit cell voltages in millivolts. Half 3, for example, is word
    // f2[5] from its fifth digit; a value of 0CE4 there would be 3300 mV.
    for (int half = 0; half < 4; ++half) {
        const int mv = (f2[4 + half / 2].mid(4 * (half % 2), 4)).toInt(nullptr, 16);
        QVERIFY2(mv >= 2500 && mv <= 3650, qPrintable(QString::number(mv)));
    }

    const qsizetype from = c.rx.lines.size();
    c.send(tline("S6", {"09A01007", "FFFFFFFF", "FFFFFFFF"}));   // there is no BIC 7
    QTest::qWait(400);
    // Live frames keep arriving with 09A1000x identifiers, so only the 09A11 prefix is searched
    // for.
    QCOMPARE(c.rx.find([](const QList<QByteArray>& f) { return f.size() > 3 && f[3].startsWith("09A11"); }, from),
             QByteArray());
}

void TestSimServer::clientsOneAfterAnotherLogInAfresh()
{
    auto server = startServer(relay());
    for (int round = 0; round < 3; ++round) {
        SimClient c;
        QVERIFY(c.connectTo(server->port()));
        c.send(tline("S1"));
        QVERIFY(!c.waitFor(isType("B")).isEmpty());
        // Longer than the 200 ms live frame period, so frames served before the login would be
        // seen.
        QTest::qWait(300);
        QCOMPARE(c.rx.count(isType("7")), 0);             // not yet logged in
        QVERIFY(c.login("870913"));
        QVERIFY(!c.waitFor(isCan("09A10004"), 1000).isEmpty());
        c.socket.disconnectFromHost();
        // The server notices a disconnect only when its events are processed; waiting for it keeps
        // the rounds from overlapping.
        QTRY_COMPARE(server->clientCount(), 0);
    }
    QCOMPARE(server->stats().connections, 3u);
    QCOMPARE(server->stats().logins, 3u);
}

void TestSimServer::tooManyClientsAreTurnedAway()
{
    auto server = startServer(direct());
    std::vector<std::unique_ptr<SimClient>> clients;
    for (int i = 0; i < SimServer::kMaxClients; ++i) {
        clients.push_back(std::make_unique<SimClient>());
        QVERIFY(clients.back()->connectTo(server->port()));
        // Direct mode asks unprompted, so this request proves that the server has taken the client
        // on before the next one connects.
        QVERIFY(!clients.back()->waitFor(isType("B")).isEmpty());
    }
    SimClient extra;
    QVERIFY(extra.connectTo(server->port()));
    QVERIFY(extra.waitClosed());
    QCOMPARE(extra.rx.lines.size(), 0);
    QCOMPARE(server->stats().rejectedConnections, 1u);
    clients.pop_back();
    // The freed place counts only once the server has seen the disconnect; connecting earlier
    // could get the next client turned away.
    QTRY_COMPARE(server->clientCount(), SimServer::kMaxClients - 1);
    SimClient next;
    QVERIFY(next.connectTo(server->port()));
    QVERIFY(next.login("870913", false));
}

void TestSimServer::overlongInputIsDropped()
{
    auto server = startServer(relay());
    SimClient c;
    QVERIFY(c.connectTo(server->port()));
    // 4 MB without a line end, then a line that ends the junk, then a real poll.
    const QByteArray junk(64 * 1024, 'T');
    for (int i = 0; i < 64; ++i)
        c.send(junk);
    c.send(tline("S1"));                                  // glued to the junk: dropped with it
    c.send(tline("S1"));
    QCOMPARE(c.waitFor(isType("S2"), 10000), "T,05F5E100,S2,");
    QTest::qWait(200);
    // Two polls were sent, and a single answer shows that the glued one was not served.
    QCOMPARE(c.rx.count(isType("S2")), 1);
    QVERIFY(c.login("870913"));
}

void TestSimServer::clientThatDoesNotReadIsBounded()
{
    SimOptions o = relay();
    o.floodRate = Session::kMaxFloodRate;
    auto server = startServer(o);
    QTcpSocket s;
    s.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    s.connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(s.waitForConnected(3000));
    s.write(tline("S1"));
    s.write(tline("SC", passwordGroups("870913")));
    s.flush();
    // With a bounded buffer Qt stops taking data from the system, so the server's output backs up
    // until it has to drop lines.
    s.setReadBufferSize(4096);                            // and then stop reading
    QTRY_VERIFY_WITH_TIMEOUT(server->stats().linesDropped > 1000, 20000);
    // Whatever did get through is whole lines: read it all now.
    s.setReadBufferSize(0);
    LineCollector rx;
    // Arriving data does not renew this deadline, so the loop ends after about 1.5 seconds even
    // while frames keep coming.
    QDeadlineTimer quiet(1500);
    while (!quiet.hasExpired()) {
        if (s.waitForReadyRead(50))
            rx.feed(s.readAll());
    }
    s.abort();
    QVERIFY(rx.lines.size() > 100);
    int bad = 0;
    for (const QByteArray& line : rx.lines) {
        const auto f = fields(line);
        // The trailing comma yields an empty seventh field. A line cut short or run into another
        // would fail the field count or the lengths.
        const bool can = f.size() == 7 && f[0] == "T" && f[2] == "7" && f[3].size() == 8 && f[6].isEmpty();
        const bool login = f.size() >= 3 && (f[2] == "S2" || f[2] == "B" || f[2] == "D");
        bad += (can || login) ? 0 : 1;
    }
    QCOMPARE(bad, 0);
}

void TestSimServer::garbledLinesAreMixedIn()
{
    SimOptions o = relay();
    o.garbleRate = 0.5;
    o.seed = 77;
    auto server = startServer(o);
    SimClient c;
    QVERIFY(c.connectTo(server->port()));
    QVERIFY(c.login("870913"));                           // login lines are never garbled
    QTest::qWait(2000);
    int good = 0, bad = 0;
    for (const QByteArray& line : c.rx.lines) {
        const auto f = fields(line);
        if (f.size() > 2 && (f[2] == "S2" || f[2] == "B" || f[2] == "D"))
            continue;
        bool ok = f.size() == 7 && f[0] == "T" && f[1] == kDevice && f[2] == "7" && f[6].isEmpty();
        // fromHex skips characters that are not hex digits, so only eight upper-case hex digits
        // survive the round trip unchanged.
        for (int i = 3; ok && i < 6; ++i)
            ok = f[i].size() == 8 && QByteArray::fromHex(f[i]).toHex().toUpper() == f[i];
        (ok ? good : bad) += 1;
    }
    // Six frames every 200 ms make about 60 lines in two seconds, some 30 of each kind, well above
    // the limit of 10.
    QVERIFY2(good > 10 && bad > 10, qPrintable(QStringLiteral("%1 good, %2 bad").arg(good).arg(bad)));
    // Requests are still answered; about half the answers arrive intact.
    for (int i = 0; i < 10; ++i)
        c.send(tline("S6", {"09A0000F", "06000001", "00000000"}));
    // With half the lines garbled, the chance that none of ten answers is intact is about 1 in
    // 1000.
    QTRY_VERIFY(c.rx.lines.contains("T,05F5E100,7,09A1000F,06000001,04000000,"));
    QVERIFY(!c.closed);
}

void TestSimServer::dropAfterClosesTheLink()
{
    SimOptions o = relay();
    o.dropAfterSeconds = 1.0;
    auto server = startServer(o);
    SimClient c;
    // Started before connecting, so the measured time includes the connection and the login; the
    // lower limit of 900 ms allows for coarse timers.
    QElapsedTimer t;
    t.start();
    QVERIFY(c.connectTo(server->port()));
    QVERIFY(c.login("870913"));
    QVERIFY(c.waitClosed(3000));
    QVERIFY2(t.elapsed() >= 900 && t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    SimClient again;                                      // the next connection is served
    QVERIFY(again.connectTo(server->port()));
    QVERIFY(again.login("870913"));
}

void TestSimServer::floodAddsLiveFrames()
{
    SimOptions o = direct();
    o.floodRate = 3000;
    auto server = startServer(o);
    SimClient c;
    QVERIFY(c.connectTo(server->port()));
    QVERIFY(c.login("870913", false));
    QTest::qWait(200);
    const int before = c.rx.count(isType("7"));
    QTest::qWait(1000);
    const int perSecond = c.rx.count(isType("7")) - before;
    // Ordinary live frames add only about 30 a second, so reaching 1500 takes the flood. The
    // limits are half and one and a half times the set rate.
    QVERIFY2(perSecond > 1500 && perSecond < 4500, qPrintable(QString::number(perSecond)));
}

void TestSimServer::listenErrors()
{
    SimServer server;
    SimOptions o;
    o.port = 0;
    o.host = QStringLiteral("not-an-address");
    QString error;
    QVERIFY(!server.start(o, &error));
    QVERIFY(error.contains(QLatin1String("not-an-address")));

    SimServer first;
    o.host = QStringLiteral("127.0.0.1");
    QVERIFY(first.start(o));
    // The port the first server really got, now in use, so the second start has a valid address
    // and fails on the port.
    o.port = first.port();
    QVERIFY(!server.start(o, &error));
    QVERIFY(!error.isEmpty());
}

// The demo stops the server from whatever handler it likes, and may start it again.
void TestSimServer::stopFromItsOwnSignalThenRestart()
{
    auto server = startServer(relay());
    int stops = 0;
    // Stops the server while it is still emitting clientLoggedIn, so the code that emits must cope
    // with its sessions being shut down under it.
    connect(server.get(), &SimServer::clientLoggedIn, this, [&] {
        ++stops;
        server->stop();
    });
    SimClient a, b;
    QVERIFY(a.connectTo(server->port()));
    QVERIFY(b.connectTo(server->port()));
    b.send(tline("S1"));
    QVERIFY(!b.waitFor(isType("B")).isEmpty());
    b.send(tline("SC", passwordGroups("870913")));        // its "D,1" may be cut off by the stop
    QTRY_COMPARE(stops, 1);
    // This client never polled or logged in; its closing shows that stop() ends every connection,
    // not just the one that raised the signal.
    QVERIFY(a.waitClosed());
    QVERIFY(b.waitClosed());
    QCOMPARE(server->clientCount(), 0);
    QCOMPARE(server->port(), quint16(0));

    // Without this the login below would run the handler again and stop the restarted server.
    server->disconnect(this);
    SimOptions o = direct();
    o.port = 0;
    QVERIFY(server->start(o));
    SimClient c;
    QVERIFY(c.connectTo(server->port()));
    QVERIFY(c.login("870913", false));
    QVERIFY(!c.waitFor(isCan("09A10003"), 1000).isEmpty());   // the clock runs again
}

// Runs without a GUI application but with an event loop, which the sockets and timers need.
QTEST_GUILESS_MAIN(TestSimServer)
#include "tst_simserver.moc"

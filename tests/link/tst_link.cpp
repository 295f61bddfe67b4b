// The link object against a loopback gateway in both network modes.
#include "link.h"
#include "loopbackgateway.h"
#include "recording.h"
#include "router.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace bms;
using bms::test::LoopbackGateway;

namespace {
// Stands in for a window's decoder: it keeps each message it is given in arrival order, so a test
// can check both what was routed and how many times.
struct Captured : ReplyDecoder {
    QList<CanMessage> got;
    void decode(const CanMessage& m) override { got << m; }
};

// Three different values in milliseconds, so pollIntervalMs() alone tells a test which stage the
// session is in.
constexpr PollIntervals kFast{30, 60, 150};

// The members are built in this order and destroyed in reverse: the link gets the router's
// address, so the router must be there first and go last, and the error spy needs a finished link
// to attach to.
struct Rig {
    LoopbackGateway gw;
    ReplyRouter router;
    Captured console;
    Link link{&router};
    QStringList received;   // console receive log
    QStringList sent;       // console send log
    QSignalSpy errors{&link, &Link::errorRaised};

    // Sets up a link that is ready to connect but does not start it, so a test can still change
    // the port, password, number or language first. Device number 100000000 is 05F5E100 in hex,
    // the form it has on the wire.
    explicit Rig(NetworkMode mode)
    {
        router.attach(RouteKey(0), &console, ReplyRoute{});   // every message
        link.session().setPollIntervals(kFast);
        link.transport().setTransportKind(TransportKind::Network);
        link.session().setNetworkMode(mode);
        link.transport().setHost("127.0.0.1");
        link.transport().setPortText(QString::number(gw.port()));
        link.session().setPassword("870913");
        link.setDeviceNumber("100000000");
        // The log lists are connected last, so they hold nothing that the settings above may have
        // logged.
        QObject::connect(&link, &Link::logReceivedLine, [this](const QString& t) { received << t; });
        QObject::connect(&link, &Link::logSentLine, [this](const QString& t) { sent << t; });
    }
    // startStop() is a toggle, so this must be called only while the link is stopped; on a running
    // link it would stop it. Both ends are awaited because a TCP client can be connected before
    // the listening side has taken the connection over.
    bool start()
    {
        link.startStop();
        return QTest::qWaitFor([this] { return link.connected(); }, 3000) && gw.waitForClient();
    }
    // In relay mode the type field of a sent line has an S in front, so a poll of type 5 leaves as
    // S5 and the password line as SC. Tests put this between the device field and the type to
    // expect the right line in either mode.
    QString pre() const { return link.session().networkMode() == NetworkMode::Relay ? "S" : ""; }
};
} // namespace

// Each test builds its own Rig, so no connection, login or counter passes from one to the next.
// The link works on the event loop: a result that needs the socket or a timer has to be waited for
// with qWaitFor, while a check placed directly after a call proves that the effect came within
// that call.
class TestLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loginExchange_data();
    void loginExchange();
    void relayPollsUntilS2();
    void loggedInBeforeRelayKeepsFastPoll();
    void refusedLoginDropsLink();
    void passwordChange_data();
    void passwordChange();
    void passwordRules_data();
    void passwordRules();
    void deviceNumberAdoptedAndCanRouted();
    void garbledDeviceFieldKeepsTheNumber_data();
    void garbledDeviceFieldKeepsTheNumber();
    void portTextCheckedInFull_data();
    void portTextCheckedInFull();
    void typeOneAnswered_data();
    void typeOneAnswered();
    void remoteDisconnect();
    void reconnectLeavesValuesStale();
    void deviceNumberValidation_data();
    void deviceNumberValidation();
    void connectFailure();
    void connectTimesOut();
    void sendCanWhileStoppedRefused();
    void receivedLinesCounted();
    void partialLineNotCarriedOver();
    void overlongLineDropped();
    void passwordTooLongAtB();
    void startStopClearsLoginInBothDirections_data();
    void startStopClearsLoginInBothDirections();
    void unknownNetworkModeSendsNothing();
    void savingTwiceShowsTheLastAnswer();
    void peerThatStopsReading();
};

void TestLink::loginExchange_data()
{
    QTest::addColumn<NetworkMode>("mode");
    QTest::newRow("direct") << NetworkMode::Direct;
    QTest::newRow("remote") << NetworkMode::Relay;
}

// Plays the gateway's part step by step: relay answer where there is one, poll, password request,
// acceptance. Both modes share the steps, and only the S1/S2 exchange and the S prefix differ.
void TestLink::loginExchange()
{
    QFETCH(NetworkMode, mode);
    Rig r(mode);
    QVERIFY(r.start());
    // Has to be read straight after the start, because the first poll, 30 ms in, moves the
    // interval on to waitingMs.
    QCOMPARE(r.link.session().pollIntervalMs(), kFast.firstMs);
    if (mode == NetworkMode::Relay) {
        QVERIFY(r.gw.waitForLine("T,05F5E100,S1,\r\n") >= 0);
        // Until this S2 arrives the session polls with S1 only, so the S5 awaited next would not
        // come.
        r.gw.sendLine("T,05F5E100,S2,");
    }
    QVERIFY(r.gw.waitForLine("T,05F5E100," + r.pre() + "5,\r\n") >= 0);
    QCOMPARE(r.link.session().pollIntervalMs(), kFast.waitingMs);

    r.gw.sendLine("T,05F5E100,B,");
    // The password travels as one length byte and eleven bytes of text, filled up with the
    // character 0 (30 hex). For 870913 that is 06, then 38 37 30 39 31 33, then five times 30,
    // written as three words of eight hex digits.
    QVERIFY(r.gw.waitForLine("T,05F5E100," + r.pre() + "C,06383730,39313330,30303030,\r\n") >= 0);
    // Sending the password is not yet a login; the flag waits for the gateway's D line with 1.
    QVERIFY(!r.link.loggedIn());
    r.gw.sendLine("T,05F5E100,D,1,");
    QVERIFY(QTest::qWaitFor([&] { return r.link.loggedIn(); }));
    QVERIFY(QTest::qWaitFor([&] { return r.link.session().pollIntervalMs() == kFast.loggedInMs; }));
    // the password never reaches the log
    for (const QString& s : r.sent)
        QVERIFY2(!s.contains("06383730"), qPrintable(s));
    // The log gets a masked copy of the line: the three password words become asterisks, while the
    // device number and type stay readable.
    QVERIFY(r.sent.contains("T,05F5E100," + r.pre() + "C,********,********,********,\r\n"));
    QCOMPARE(r.errors.count(), 0);
}

// The gateway stays silent here, so the session has to go on asking for the relay and must not
// move on to the ordinary poll by itself.
void TestLink::relayPollsUntilS2()
{
    Rig r(NetworkMode::Relay);
    QVERIFY(r.start());
    QVERIFY(r.link.session().awaitingRelay());
    QTest::qWait(400);
    const int polls = r.gw.lines().count("T,05F5E100,S1,\r\n");
    // With a first poll after 30 ms and then one every 60 ms, 400 ms has room for seven (30, 90,
    // 150 and so on to 390). Asking for four leaves slack for a busy machine.
    QVERIFY2(polls >= 4, qPrintable(QString::number(polls)));
    QCOMPARE(r.gw.lines().count("T,05F5E100,S5,\r\n"), 0);
    QCOMPARE(r.link.session().pollIntervalMs(), kFast.waitingMs);
}

// A login that comes before the relay's answer must not slow the poll or change its type. The
// slower pace needs both: D with 1, and S2.
void TestLink::loggedInBeforeRelayKeepsFastPoll()
{
    Rig r(NetworkMode::Relay);
    QVERIFY(r.start());
    r.gw.sendLine("T,05F5E100,D,1,");
    QVERIFY(QTest::qWaitFor([&] { return r.link.loggedIn(); }));
    // Longer than three waiting intervals, so polls sent after the login are certain to be among
    // the lines looked at next.
    QTest::qWait(200);
    QCOMPARE(r.link.session().pollIntervalMs(), kFast.waitingMs);
    QVERIFY(r.gw.lines().last() == "T,05F5E100,S1,\r\n");
    r.gw.sendLine("T,05F5E100,S2,");
    QVERIFY(QTest::qWaitFor([&] { return r.link.session().pollIntervalMs() == kFast.loggedInMs; }));
}

// Covers the danger of ending a link with a toggle: if each of the two refusals pressed it, the
// second press would connect again.
void TestLink::refusedLoginDropsLink()
{
    Rig r(NetworkMode::Direct);
    QVERIFY(r.start());
    // two refusals in one burst: the link drops once and is not started again
    r.gw.send("T,05F5E100,D,0,\r\nT,05F5E100,D,0,\r\n");
    QVERIFY(QTest::qWaitFor([&] { return r.link.state() == LinkState::Stopped; }));
    // Leaves time for an unwanted second connection to show up before the state and the connection
    // count are checked.
    QTest::qWait(100);
    QCOMPARE(r.link.state(), LinkState::Stopped);
    QCOMPARE(r.gw.connections(), 1);
    QVERIFY(r.received.contains("Password error!"));
    QVERIFY(r.errors.count() >= 1);
    QCOMPARE(r.link.session().pollIntervalMs(), 0);
}

// Only the answer 0 counts as a failure. It leaves the link up, while anything else ends it so
// that a new login can follow.
void TestLink::passwordChange_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("done") << "1" << "Done" << true;
    QTest::newRow("any other text is done") << "X" << "Done" << true;
    QTest::newRow("failed") << "0" << "Error" << false;
}

void TestLink::passwordChange()
{
    QFETCH(QString, answer);
    QFETCH(QString, status);
    QFETCH(bool, dropped);
    Rig r(NetworkMode::Relay);
    QSignalSpy st(&r.link.session(), &GatewaySession::passwordChangeStatus);
    QVERIFY(r.start());
    // Saving needs a running link but no login: neither S2 nor a D line has been received at this
    // point.
    r.link.session().savePassword("abc", "abc");
    QCOMPARE(st.count(), 1);
    QCOMPARE(st.at(0).at(0).toString(), "Wait");
    QVERIFY(r.gw.waitForLine("T,05F5E100,SE,03616263,30303030,30303030,\r\n") >= 0);
    // The gateway's answer carries a plain F even in relay mode; the S prefix on F is not expected
    // here, although the request left as SE.
    r.gw.sendLine("T,05F5E100,F," + answer + ",");
    QVERIFY(QTest::qWaitFor([&] { return st.count() == 2; }));
    QCOMPARE(st.at(1).at(0).toString(), status);
    QCOMPARE(r.link.state() == LinkState::Stopped, dropped);
    // A failed change raises one error notice, whereas the drop after a successful one is intended
    // and raises none.
    QCOMPARE(r.errors.count(), dropped ? 0 : 1);
    QCOMPARE(r.link.session().password(), QString("870913"));   // the box is not changed
}

// The limit is eleven bytes, because the length byte and the text together fill three words of
// four bytes. The log column lists the exact lines expected in order; a password that is too long
// gets its own reason first and then the general line.
void TestLink::passwordRules_data()
{
    QTest::addColumn<QString>("pw");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("11 bytes") << "abcdefghijk" << "abcdefghijk" << true << QStringList{};
    QTest::newRow("empty") << "" << "" << true << QStringList{};
    QTest::newRow("12 bytes") << "abcdefghijkl" << "abcdefghijkl" << false
                              << QStringList{"The password is too long", "请正确输入！\r\n"};
    QTest::newRow("differ") << "abc" << "abd" << false << QStringList{"请正确输入！\r\n"};
}

void TestLink::passwordRules()
{
    QFETCH(QString, pw);
    QFETCH(QString, repeat);
    QFETCH(bool, sent);
    QFETCH(QStringList, log);
    Rig r(NetworkMode::Direct);
    QVERIFY(r.start());
    // Drops whatever connecting has logged, as the next comparison is against the whole list.
    r.received.clear();
    r.link.session().savePassword(pw, repeat);
    QCOMPARE(r.received, log);
    QCOMPARE(r.errors.count(), sent ? 0 : 1);
    // An expected line may take up to two seconds, but where none should come the full wait is
    // always spent, so that one is kept to 200 ms. waitForLine gives the index of the line, or a
    // negative number when it does not arrive.
    const bool found = r.gw.waitForLine([](const QString& l) { return l.contains(",E,"); }, sent ? 2000 : 200) >= 0;
    QCOMPARE(found, sent);

    // not connected
    r.link.startStop();
    r.received.clear();
    r.link.session().savePassword("a", "a");
    // The pair is valid and matches, so only the stopped link can be the reason for the refusal,
    // and that reason is the single line logged.
    QCOMPARE(r.received, QStringList{"Device not connected!\r\n"});
}

// The second field of a received line is the sender's number in hex. 05F5E101 is 100000001, one
// more than the Rig's own, and the link takes it over for the polls and commands that follow.
void TestLink::deviceNumberAdoptedAndCanRouted()
{
    Rig r(NetworkMode::Direct);
    QVERIFY(r.start());
    r.gw.sendLine("T,05F5E101,7,09A1000F,0000ABCD,9ABCDEF0,");
    QVERIFY(QTest::qWaitFor([&] { return !r.console.got.isEmpty(); }));
    QCOMPARE(r.console.got.first(), (CanMessage{"09A1000F", "0000ABCD", "9ABCDEF0"}));
    QCOMPARE(r.link.deviceNumber(), QString("100000001"));
    QVERIFY(r.gw.waitForLine("T,05F5E101,5,\r\n") >= 0);
    // sent CAN lines carry the adopted number too
    r.link.sendCan("09A0000F", "32000000", "00000000");
    QVERIFY(r.gw.waitForLine("T,05F5E101,6,09A0000F,32000000,00000000,\r\n") >= 0);
    QVERIFY(r.link.connected());
}

// Lines whose device field cannot be read as up to eight hex digits. Each must raise the malformed
// count by one and leave the number alone; those that still have a type and data are routed all
// the same.
void TestLink::garbledDeviceFieldKeepsTheNumber_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("routed");   // the rest of the line is handled as before
    QTest::newRow("T alone") << "T" << false;
    QTest::newRow("empty field") << "T,," << false;
    QTest::newRow("not hex") << "T,05F5G101,7,09A1000F,0000ABCD,9ABCDEF0," << true;
    QTest::newRow("nine digits") << "T,105F5E101,7,09A1000F,0000ABCD,9ABCDEF0," << true;
    QTest::newRow("a space") << "T, 5F5E101,7,09A1000F,0000ABCD,9ABCDEF0," << true;
    // The two high bytes are built from Latin-1 and turned back with toLatin1() in the test, so
    // they reach the socket unchanged as single bytes.
    QTest::newRow("bytes outside ASCII") << QString::fromLatin1("T,05F5\xFF\xC3,7,09A1000F,0000ABCD,9ABCDEF0,") << true;
}

void TestLink::garbledDeviceFieldKeepsTheNumber()
{
    QFETCH(QString, line);
    QFETCH(bool, routed);
    Rig r(NetworkMode::Direct);
    QVERIFY(r.start());
    // Moves the number away from the one the Rig has set, so that falling back to the starting
    // value would be noticed as well as adopting a wrong one.
    r.gw.sendLine("T,05F5E101,5,");
    QVERIFY(QTest::qWaitFor([&] { return r.link.deviceNumber() == "100000001"; }));
    const quint64 malformed = r.link.malformedLines();
    r.gw.sendLine(line.toLatin1());
    r.gw.sendLine("T,05F5E101,7,09A1000F,00000001,00000002,");   // marks the end of the garbled line
    QVERIFY(QTest::qWaitFor([&] { return !r.console.got.isEmpty() && r.console.got.last().word1 == "00000001"; }));
    QCOMPARE(r.link.deviceNumber(), QString("100000001"));
    QCOMPARE(r.link.malformedLines(), malformed + 1);
    // The closing marker line always gives one message, so a second one can only come from the
    // garbled line.
    QCOMPARE(r.console.got.size(), routed ? 2 : 1);
    // what is sent next still goes to the installation's own number
    QVERIFY(r.link.sendCan("09A0000F", "32000000", "00000000"));
    QVERIFY(r.gw.waitForLine("T,05F5E101,6,09A0000F,32000000,00000000,\r\n") >= 0);
    // a lower-case field is a valid number and is adopted
    r.link.handleLine("T,5f5e102,5,\r\n");
    // The field has seven digits without a leading zero, so neither a full width nor upper case is
    // required: 5f5e102 is 100000002. handleLine() is called directly, which is why no wait is
    // needed.
    QCOMPARE(r.link.deviceNumber(), QString("100000002"));
    QCOMPARE(r.link.malformedLines(), malformed + 1);
}

// The text column is partly a set of marks for the test: wrap, empty and a single space tell it
// how to build the port text. Other non-empty values are used as they stand, and an empty one
// means the real port with the suffix.
void TestLink::portTextCheckedInFull_data()
{
    QTest::addColumn<QString>("suffix");   // appended to the gateway's port, or the whole text
    QTest::addColumn<QString>("text");
    // The sum has the real port in its low 32 bits, so a conversion that silently cut the number
    // down would connect to the gateway instead of refusing.
    QTest::newRow("2^32 more than the port") << "" << "wrap";
    QTest::newRow("trailing letters") << "abc" << "";
    QTest::newRow("leading space") << "" << " ";
    QTest::newRow("zero") << "" << "0";
    QTest::newRow("65536") << "" << "65536";
    QTest::newRow("empty") << "" << "empty";
}

void TestLink::portTextCheckedInFull()
{
    QFETCH(QString, suffix);
    QFETCH(QString, text);
    Rig r(NetworkMode::Direct);
    const QString port = QString::number(r.gw.port());
    QString typed = port + suffix;
    if (text == "wrap")
        typed = QString::number(qint64(r.gw.port()) + (qint64(1) << 32));
    else if (text == " ")
        typed = " " + port;
    else if (text == "empty")
        typed.clear();
    else if (!text.isEmpty())
        typed = text;
    // Replaces the valid port text set by the Rig; the text is judged when the button is pressed.
    r.link.transport().setPortText(typed);
    r.link.startStop();
    // refused at once, before any connect: the gateway never sees a client
    QCOMPARE(r.errors.count(), 1);
    // Checked without running the event loop, so the refusal must come from within startStop()
    // itself.
    QCOMPARE(r.link.state(), LinkState::Stopped);
    QVERIFY(!r.gw.waitForClient(200));
}

void TestLink::typeOneAnswered_data()
{
    QTest::addColumn<NetworkMode>("mode");
    QTest::addColumn<QString>("answer");
    QTest::newRow("direct") << NetworkMode::Direct << "T,05F5E101,2,1,\r\n";
    QTest::newRow("remote") << NetworkMode::Relay << "T,05F5E101,S2,1,\r\n";
}

// The request arrives with a lower-case number and is answered in upper case, under the number
// just adopted from that same line.
void TestLink::typeOneAnswered()
{
    QFETCH(NetworkMode, mode);
    QFETCH(QString, answer);
    Rig r(mode);
    QVERIFY(r.start());
    r.gw.sendLine("T,05f5e101,1,");
    QVERIFY(r.gw.waitForLine(answer) >= 0);
    // a type field followed directly by the line end is not a type
    r.gw.send("T,05F5E100,D\r\n");
    QTest::qWait(50);
    // Had the cut-off D been taken for a refused login, the link would have been dropped by now.
    QVERIFY(r.link.connected());
}

// A close by the other side counts as an error and is told once. It stops the polling and switches
// the lamp off, but must leave the link fit for another start.
void TestLink::remoteDisconnect()
{
    Rig r(NetworkMode::Direct);
    QSignalSpy lamp(&r.link.transport(), &LinkTransport::networkOpenChanged);
    QVERIFY(r.start());
    r.gw.dropClient();
    QVERIFY(QTest::qWaitFor([&] { return r.link.state() == LinkState::Stopped; }));
    QCOMPARE(r.errors.count(), 1);
    QCOMPARE(r.received.last(), QString("远程连接被断开！\r\n"));
    QCOMPARE(lamp.last().at(0).toBool(), false);
    QCOMPARE(r.link.session().pollIntervalMs(), 0);
    // and a fresh start works again
    QVERIFY(r.start());
    // The gateway counts connections over the whole test, so two means exactly one for each start.
    QCOMPARE(r.gw.connections(), 2);
}

// A retry after a loss is a new connection: what the windows show stays stale across it until
// a reply sets it again, and the retry logs in anew.
void TestLink::reconnectLeavesValuesStale()
{
    Rig r(NetworkMode::Direct);
    r.link.transport().setReconnect(true);
    // Short delays in milliseconds, so the retry happens well within the time QTRY allows.
    r.link.transport().setReconnectBackoff(50, 200);
    ValueModel& model = r.link.values();
    ValueEntry& e = model.entry(QStringLiteral("w"), QStringLiteral("a"));
    QVERIFY(r.start());
    r.gw.sendLine("T,05F5E100,D,1,");
    QTRY_VERIFY(r.link.loggedIn());
    model.set(e, ValueState::Value, QStringLiteral("5"));
    QVERIFY(model.fresh(e));

    r.gw.dropClient();
    QTRY_COMPARE(r.link.state(), LinkState::Stopped);
    QVERIFY(model.stale(e));
    QVERIFY(r.link.transport().reconnectPending());
    model.set(e, ValueState::Value, QStringLiteral("6"));   // a reply still in the queue
    // The late value is fresh again after the loss, so when the entry is stale further down, it is
    // the new connection that made it so and not the earlier drop.
    QVERIFY(model.fresh(e));

    // Both sides are checked: the link must be up, and the gateway must hold the second connection
    // before lines can be sent through it.
    QTRY_VERIFY(r.link.connected() && r.gw.connections() == 2 && r.gw.hasClient());
    QVERIFY(model.stale(e));
    QCOMPARE(r.link.transport().losses(), 1u);
    // The first start and the retry count as two connects against a single loss.
    QCOMPARE(r.link.transport().connects(), 2u);
    QVERIFY(!r.link.loggedInNow());   // the session starts over
    r.gw.sendLine("T,05F5E100,B,");
    QVERIFY(r.gw.waitForLine("T,05F5E100,C,06383730,39313330,30303030,\r\n") >= 0);
    r.gw.sendLine("T,05F5E100,D,1,");
    QTRY_VERIFY(r.link.loggedInNow());
    QCOMPARE(r.errors.count(), 1);   // the loss, once
}

// The number must lie between 100000000 and 999999999, and it is the value that counts, not the
// text's length. 0100000000 has ten characters but is 100000000, so it is accepted and rewritten
// without the zero; refused text stays as typed.
void TestLink::deviceNumberValidation_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("rewritten");
    QTest::newRow("8 digits") << "99999999" << false << "99999999";
    QTest::newRow("10 digits") << "1000000000" << false << "1000000000";
    QTest::newRow("leading zero") << "0100000000" << true << "100000000";
    QTest::newRow("highest") << "999999999" << true << "999999999";
    QTest::newRow("negative") << "-100000000" << false << "-100000000";
    QTest::newRow("not a number") << "10000000a" << false << "10000000a";
    // Twenty digits, more than a 64-bit integer can hold, so the conversion itself fails and must
    // lead to a refusal rather than a wrapped value.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << false << "99999999999999999999";
}

void TestLink::deviceNumberValidation()
{
    QFETCH(QString, number);
    QFETCH(bool, accepted);
    QFETCH(QString, rewritten);
    Rig r(NetworkMode::Direct);
    QSignalSpy rejected(&r.link, &Link::deviceNumberRejected);
    // Setting the number does not reject anything; the check and the signal come with the start
    // press below.
    r.link.setDeviceNumber(number);
    r.link.startStop();
    QCOMPARE(rejected.count(), accepted ? 0 : 1);
    QCOMPARE(r.link.deviceNumber(), rewritten);
    if (accepted)
        QVERIFY(QTest::qWaitFor([&] { return r.link.connected(); }));
    else
        QCOMPARE(r.link.state(), LinkState::Stopped);
    QCOMPARE(r.errors.count(), 0);   // a message box, not the error notice
}

void TestLink::connectFailure()
{
    // Listening on port 0 makes the system pick an unused port, and leaving the inner block closes
    // it again. The number then belongs to a port where nothing listens, so a connect is refused.
    quint16 freePort;
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        freePort = s.serverPort();
    }
    Rig r(NetworkMode::Direct);
    r.link.setLanguage(UiLanguage::English);
    r.link.transport().setPortText(QString::number(freePort));
    QSignalSpy started(&r.link, &Link::started);
    r.link.startStop();
    QVERIFY(QTest::qWaitFor([&] { return r.errors.count() == 1; }));
    QCOMPARE(r.link.state(), LinkState::Stopped);
    QCOMPARE(r.received, QStringList{"Failed to connect to the remote server, please check your network!\r\n"});
    // started() must stay silent for an attempt that never connected.
    QCOMPARE(started.count(), 0);

    // an unroutable port number fails the same way at once
    r.received.clear();
    r.link.transport().setPortText("70000");
    r.link.startStop();
    QCOMPARE(r.errors.count(), 2);
    QCOMPARE(r.link.state(), LinkState::Stopped);
}

void TestLink::connectTimesOut()
{
    // A listener that never accepts and whose queue is full: the kernel drops further SYNs, so
    // a connect to it hangs until the link's own deadline ends it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // The zeroed structure leaves the port at 0, so the system chooses one, and getsockname()
    // reads it back after the bind.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    QCOMPARE(::listen(fd, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const quint16 port = ntohs(addr.sin_port);
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    // These clients are never accepted and stay alive until the test ends, which keeps the
    // listener's queue full while the link tries to connect.
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    // The fillers connect from the event loop, so they need this time to take their places before
    // the link's own attempt.
    QTest::qWait(200);

    Rig r(NetworkMode::Direct);
    r.link.setLanguage(UiLanguage::English);
    r.link.transport().setPortText(QString::number(port));
    r.link.transport().setConnectTimeoutMs(400);
    QElapsedTimer t;
    t.start();
    r.link.startStop();
    // The press only begins the connection, so the link is neither connected nor stopped yet.
    QCOMPARE(r.link.state(), LinkState::Connecting);
    QVERIFY(!r.link.connected());
    QVERIFY(QTest::qWaitFor([&] { return r.link.state() == LinkState::Stopped; }, 5000));
    const qint64 took = t.elapsed();
    ::close(fd);
    if (r.received.isEmpty())
        QFAIL("no failure reported");
    QCOMPARE(r.received.last(), QString("Failed to connect to the remote server, please check your network!\r\n"));
    QCOMPARE(r.errors.count(), 1);
    // The deadline is 400 ms. The lower bound allows for a timer firing slightly early and rules
    // out an instant failure; the upper one shows that the link's deadline ended the attempt, not
    // the far longer one of the system.
    QVERIFY2(took >= 350 && took < 3000, qPrintable(QString::number(took)));
}

void TestLink::sendCanWhileStoppedRefused()
{
    Rig r(NetworkMode::Direct);
    r.link.sendCan("09A0000F", "32000000", "00000000");
    QCOMPARE(r.errors.count(), 1);
    QVERIFY(r.sent.isEmpty());
    // A refused command leaves no trace of a send: nothing in the log and nothing in the count.
    QCOMPARE(r.link.sentLines(), 0u);
}

void TestLink::receivedLinesCounted()
{
    Rig r(NetworkMode::Direct);
    // The bytes go straight into the transport without a connection. Three lines in one chunk also
    // show that splitting follows the line ends, not the size of the reads.
    r.link.transport().onNetworkData("T,05F5E100,X,\r\nT,05F5E100,Y,\r\nX,junk\r\n");
    QCOMPARE(r.link.rxCount(), 3u);   // a line whose first field is not "T" is still counted
}

// If the rest were kept, the next line would be read as T,05F5E100,DT,05F5E100,D,1, with the type
// DT, and the login would be lost.
void TestLink::partialLineNotCarriedOver()
{
    Rig r(NetworkMode::Direct);
    QVERIFY(r.start());
    r.gw.send("T,05F5E100,D");   // cut off by the disconnect
    // Lets the fragment reach the link before the stop; otherwise there would be nothing to carry
    // over.
    QTest::qWait(50);
    r.link.startStop();
    QVERIFY(r.start());
    r.gw.sendLine("T,05F5E100,D,1,");
    QVERIFY(QTest::qWaitFor([&] { return r.link.loggedIn(); }));
}

void TestLink::overlongLineDropped()
{
    Rig r(NetworkMode::Direct);
    QVERIFY(r.start());
    r.gw.send(QByteArray(20000, 'A') + "\r\n");
    r.gw.sendLine("T,05F5E100,D,1,");
    QVERIFY(QTest::qWaitFor([&] { return r.link.loggedIn(); }));
    QCOMPARE(r.link.overlongLinesDropped(), 1u);
    // The count includes the line end: 20000 letters and two bytes for CR and LF.
    QVERIFY(r.received.contains("dropped 20002 bytes without a line end\r\n"));
    // a line that goes on without an end is told once per MiB, then the rest at its end
    r.received.clear();
    // Five chunks of 262144 bytes and the line end make 1310722 bytes. The first 1048576 are told
    // when that mark is reached, and the remaining 262146 at the line end.
    const QByteArray chunk(256 * 1024, 'B');
    for (int i = 0; i < 5; ++i)
        r.gw.send(chunk);
    r.gw.send("\r\n");
    // Serves as an end mark: its text in the log shows that all the bytes before it have been
    // handled.
    r.gw.sendLine("T,05F5E100,D,0,");
    QVERIFY(QTest::qWaitFor([&] { return r.received.contains("Password error!"); }));
    // The endless line is reported twice but adds only one to the count, on top of the one from
    // the first part.
    QCOMPARE(r.link.overlongLinesDropped(), 2u);
    QCOMPARE(r.received.filter("dropped").join(u'|'),
             QString("dropped 1048576 bytes without a line end\r\n|dropped %1 bytes without a line end\r\n")
                 .arg(5 * 256 * 1024 + 2 - 1048576));
}

// The password box accepts text that is too long, so the length has to be checked again when the
// gateway asks. The session then sends no C line, raises an error and keeps the link up.
void TestLink::passwordTooLongAtB()
{
    Rig r(NetworkMode::Direct);
    r.link.session().setPassword("abcdefghijkl");
    QVERIFY(r.start());
    r.gw.sendLine("T,05F5E100,B,");
    QVERIFY(QTest::qWaitFor([&] { return r.errors.count() == 1; }));
    QVERIFY(r.received.contains("The password is too long"));
    QCOMPARE(r.gw.waitForLine([](const QString& l) { return l.contains(",C,"); }, 200), -1);
    QVERIFY(r.link.connected());
}

void TestLink::startStopClearsLoginInBothDirections_data()
{
    QTest::addColumn<NetworkMode>("mode");
    QTest::addColumn<QString>("pressWith");   // what the button press finds
    QTest::addColumn<bool>("runningAfter");
    // A stop press, and a start press after a remote drop (which leaves the flags as they
    // were): both clear the login flags and blacken both lamps, even when the start is refused.
    QTest::newRow("stop, direct") << NetworkMode::Direct << "running" << false;
    QTest::newRow("stop, remote") << NetworkMode::Relay << "running" << false;
    QTest::newRow("start after drop") << NetworkMode::Direct << "dropped" << true;
    QTest::newRow("start after drop, remote") << NetworkMode::Relay << "dropped" << true;
    QTest::newRow("refused start after drop") << NetworkMode::Relay << "dropped, bad number" << false;
}

void TestLink::startStopClearsLoginInBothDirections()
{
    QFETCH(NetworkMode, mode);
    QFETCH(QString, pressWith);
    QFETCH(bool, runningAfter);
    Rig r(mode);
    QVERIFY(r.start());
    // Without an S2, relay mode ends up logged in and still awaiting the relay, so both flags are
    // set for the press to clear.
    r.gw.sendLine("T,05F5E100,D,1,");   // logged in, relay not yet answered in remote mode
    QVERIFY(QTest::qWaitFor([&] { return r.link.loggedIn(); }));
    QCOMPARE(r.link.session().awaitingRelay(), mode == NetworkMode::Relay);

    if (pressWith.startsWith("dropped")) {
        r.gw.dropClient();
        QVERIFY(QTest::qWaitFor([&] { return r.link.state() == LinkState::Stopped; }));
        QVERIFY(r.link.loggedIn());                           // the drop leaves the flags
        QCOMPARE(r.link.session().awaitingRelay(), mode == NetworkMode::Relay);
        if (pressWith.endsWith("bad number"))
            r.link.setDeviceNumber("12345");
    }

    // The spies are made after any drop, so what they hold comes from the button press alone.
    QSignalSpy serialLamp(&r.link.transport(), &LinkTransport::serialOpenChanged);
    QSignalSpy networkLamp(&r.link.transport(), &LinkTransport::networkOpenChanged);
    QSignalSpy login(&r.link.session(), &GatewaySession::loggedInChanged);
    r.link.startStop();
    // Step one of the press, whatever the direction, before any connection is made.
    QVERIFY(!r.link.loggedIn());
    QVERIFY(!r.link.session().awaitingRelay());
    QCOMPARE(r.link.session().pollIntervalMs(), 0);
    // One change from logged in to logged out, even when the press goes on to open a new
    // connection.
    QCOMPARE(login.count(), 1);
    QCOMPARE(login.first().first().toBool(), false);
    // The first signal is the one to look at, since a start may switch a lamp on afterwards. It
    // must come even for a lamp that is already off, such as the serial one on a network link.
    QVERIFY(!serialLamp.isEmpty() && !serialLamp.first().first().toBool());
    QVERIFY(!networkLamp.isEmpty() && !networkLamp.first().first().toBool());

    if (runningAfter) {
        QVERIFY(QTest::qWaitFor([&] { return r.link.connected(); }));
        // In relay mode the new start raises the awaiting flag again, so having seen it cleared
        // above depends on checking before the event loop runs.
        QCOMPARE(r.link.session().awaitingRelay(), mode == NetworkMode::Relay);
        QVERIFY(!r.link.loggedIn());
    } else {
        QCOMPARE(r.link.state(), LinkState::Stopped);
    }
}

void TestLink::unknownNetworkModeSendsNothing()
{
    // No item selected in the network-mode box: the link connects, but no line leaves, none
    // is logged and no send is counted.
    Rig r(NetworkMode::Unset);
    QVERIFY(r.start());
    QVERIFY(!r.link.session().awaitingRelay());
    // Long enough for three polls at the waiting interval, had any been sent.
    QTest::qWait(3 * kFast.waitingMs);
    r.link.sendCan("09A0000F", "32000000", "00000000");
    r.gw.sendLine("T,05F5E100,B,");
    QTest::qWait(100);
    QVERIFY(r.gw.lines().isEmpty());
    QVERIFY(r.sent.isEmpty());
    QCOMPARE(r.link.sentLines(), 0u);
    QVERIFY(r.link.connected());
}

// Answers carry nothing that links them to a request, so the label simply follows each as it
// arrives: two waits, then the error, then the success.
void TestLink::savingTwiceShowsTheLastAnswer()
{
    Rig r(NetworkMode::Direct);
    QSignalSpy st(&r.link.session(), &GatewaySession::passwordChangeStatus);
    QVERIFY(r.start());
    r.link.session().savePassword("abc", "abc");
    r.link.session().savePassword("abd", "abd");
    QVERIFY(r.gw.waitForLine("T,05F5E100,E,03616263,30303030,30303030,\r\n") >= 0);
    QVERIFY(r.gw.waitForLine("T,05F5E100,E,03616264,30303030,30303030,\r\n") >= 0);
    // The first answer fails, the second succeeds: the label ends at "Done" and the link drops.
    r.gw.send("T,05F5E100,F,0,\r\nT,05F5E100,F,1,\r\n");
    QVERIFY(QTest::qWaitFor([&] { return st.count() == 4; }));
    QStringList shown;
    for (const QList<QVariant>& s : st)
        shown << s.first().toString();
    QCOMPARE(shown, (QStringList{"Wait", "Wait", "Error", "Done"}));
    QCOMPARE(r.link.state(), LinkState::Stopped);
    // Only the failed answer raises a notice; the drop caused by the second one does not.
    QCOMPARE(r.errors.count(), 1);
    QVERIFY(r.received.contains("Failed to change the password!"));
}

// Compares three separate records of what was sent, the counter, the tap and the send log, which
// must agree before and after a refused line.
void TestLink::peerThatStopsReading()
{
    // A peer that accepts the connection and never reads: once the unsent cap is full, a line
    // does not leave and is neither logged, recorded nor counted as sent; a command says so with
    // the notice (sendCan false); when the cap stays full the link is lost, with why.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // A failing QVERIFY returns from the function at once, so the guard is what closes the socket
    // on those paths.
    const auto closeListener = qScopeGuard([fd] { ::close(fd); });
    // A small receive buffer lets the peer's side fill up early, so that unsent data soon gathers
    // in the link.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    QCOMPARE(::listen(fd, 1), 0);   // never accepted, never read
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

    Rig r(NetworkMode::Direct);
    r.link.setLanguage(UiLanguage::English);
    // Intervals of 100 seconds keep the polls out of the test; one poll in between would upset the
    // counts.
    r.link.session().setPollIntervals({100000, 100000, 100000});
    r.link.transport().setPortText(QString::number(ntohs(addr.sin_port)));
    r.link.transport().setStallTimeoutMs(300);
    struct : LineTap {
        quint64 lines = 0;
        void received(const QString&) override {}
        void sent(const QString&) override { ++lines; }
    } tap;
    r.link.setTap(&tap);
    // The tap is declared after the Rig and so is destroyed before it. This guard runs earlier
    // still and takes the pointer out of the link, also when a check fails and returns early.
    const auto untap = qScopeGuard([&] { r.link.setTap(nullptr); });
    r.link.startStop();
    QVERIFY(QTest::qWaitFor([&] { return r.link.connected(); }, 3000));

    // About 4 kB for each line (22 characters in front, 4000 zeros and 3 at the end), so the cap
    // is reached after a moderate number of sends.
    const QString big = "T,05F5E100,6,09A0000F," + QString(4000, u'0') + ",\r\n";
    // Sends until a line is refused, without running the event loop in between. The limit on the
    // loop turns a cap that never takes effect into a failed check instead of an endless test.
    const auto fillToTheCap = [&] {
        for (int i = 0; i < 100000; ++i)
            if (!r.link.sendLine(big))
                return true;
        return false;
    };
    QVERIFY(fillToTheCap());
    const quint64 sent = r.link.sentLines();
    QCOMPARE(tap.lines, sent);
    QCOMPARE(quint64(r.sent.size()), sent);
    const int errors = r.errors.count();
    QVERIFY(!r.link.sendCan("09A0000F", "81000011", "01000000"));   // the main contactor: not sent
    // The refused lines of the fill raised no notice for this command to hide behind: the count
    // was taken after them, and sendCan() adds exactly one.
    QCOMPARE(r.errors.count(), errors + 1);
    QVERIFY(r.errors.last().first().toString().contains("the request was not sent"));   // the notice says why
    QCOMPARE(r.link.sentLines(), sent);
    QCOMPARE(tap.lines, sent);
    QCOMPARE(quint64(r.sent.size()), sent);
    QCOMPARE(r.received.filter("lines are not sent").size(), 1);   // said once, not per line

    // The kernel may still take a little; the cap kept full, the peer is given up.
    QVERIFY(QTest::qWaitFor([&] { fillToTheCap(); return r.link.state() == LinkState::Stopped; }, 5000));
    QCOMPARE(r.link.transport().losses(), 1u);
    // At least one more notice than the refused command's own, which the loss itself has raised.
    QVERIFY(r.errors.count() > errors + 1);
    QCOMPARE(r.received.last(), QString("Link lost: the installation stopped reading\r\n"));
    // The notice has the same words as the log line, only without the line end.
    QCOMPARE(r.errors.last().first().toString(), QString("Link lost: the installation stopped reading"));
}

// Runs the tests with a core application only: the event loop that sockets and timers need is
// there, but no display is required.
QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"

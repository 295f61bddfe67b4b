// The tool's own link object against the simulated installation, over loopback TCP in both
// network modes and over the simulator's pseudo-terminal as a serial port.
#include "link.h"
#include "router.h"
#include "simserver.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace bms;
using bms::sim::SimOptions;
using bms::sim::SimServer;

namespace {

// Drives a real Link against a SimServer in the same process and checks login, password change,
// frames, lost connections and garbled input. Rig ties the two ends together: its constructor
// starts the simulator, points the link at the port or pseudo-terminal that came out of it, and
// collects frames, password statuses and errors as the link reports them. A test then logs in with
// startAndLogIn, sends requests through the link and looks for the answers in the collected list
// with waitFrame. Each test function builds its own Rig, so no simulator state passes from one to
// the next.
struct Rig {
    std::unique_ptr<SimServer> sim = std::make_unique<SimServer>();
    ReplyRouter router;
    Link link{&router};
    QList<CanMessage> frames;
    QStringList statuses;
    QSignalSpy errors{&link, &Link::errorRaised};

    explicit Rig(SimOptions o, TransportKind kind = TransportKind::Network)
    {
        // Port 0 lets the system pick a free port, so the number exists only after start() and is
        // read back from sim->port() below.
        o.port = 0;
        QString error;
        started = sim->start(o, &error);
        if (!started)
            qWarning("sim: %s", qPrintable(error));
        link.transport().setTransportKind(kind);
        link.session().setNetworkMode(o.mode == SimOptions::Mode::Relay ? NetworkMode::Relay : NetworkMode::Direct);
        link.transport().setHost(QStringLiteral("127.0.0.1"));
        link.transport().setPortText(QString::number(sim->port()));
        link.transport().setSerialPortName(sim->ptyPath());
        link.transport().setBaud115200(true);
        link.session().setPassword(o.password);
        link.setDeviceNumber(QString::number(o.device));
        QObject::connect(&link, &Link::canReceived, [this](const CanMessage& m) { frames << m; });
        QObject::connect(&link.session(), &GatewaySession::passwordChangeStatus, [this](const QString& s) { statuses << s; });
    }
    // startStop() toggles, so this must be called with the link stopped; on a running link it
    // would stop it and then wait in vain for a login.
    bool startAndLogIn(int ms = 5000)
    {
        link.startStop();
        return QTest::qWaitFor([this] { return link.loggedIn(); }, ms);
    }
    // Searches the frames already collected as well as new ones. Take frames.size() before sending
    // and pass it as from, or an older frame with the same identifier is returned as the answer.
    // On timeout the result is a default message, which callers recognise by its empty canId.
    CanMessage waitFrame(const QString& id, qsizetype from = 0, int ms = 3000)
    {
        CanMessage found;
        (void)QTest::qWaitFor([&] {
            for (qsizetype i = from; i < frames.size(); ++i)
                if (frames[i].canId == id) {
                    found = frames[i];
                    return true;
                }
            return false;
        }, ms);
        return found;
    }
    bool started = false;
};

SimOptions withMode(SimOptions::Mode mode)
{
    SimOptions o;
    o.mode = mode;
    return o;
}

} // namespace

class TestE2eLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void network_data();
    void network();
    void passwordChangeThenLoginWithTheNewOne();
    void refusedPasswordDropsTheLink();
    void serialOverThePty();
    void remoteDropStopsTheLink();
    void garbledLinesDoNotBreakTheLink();
};

void TestE2eLink::network_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("relay") << int(SimOptions::Mode::Relay);
    QTest::newRow("direct") << int(SimOptions::Mode::Direct);
}

// Login, the poll slowing after it, live frames, the BIC count in both forms and the cell
// detail of every BIC.
void TestE2eLink::network()
{
    QFETCH(int, mode);
    SimOptions o = withMode(SimOptions::Mode(mode));
    o.bics = 5;
    o.device = 123456789;
    Rig r(o);
    QVERIFY(r.started);
    QVERIFY(r.startAndLogIn());
    QVERIFY(!r.link.session().awaitingRelay());
    QCOMPARE(r.link.deviceNumber(), QStringLiteral("123456789"));
    // The keep-alive slows down only some time after the login, hence a wait and not a plain
    // compare.
    QTRY_COMPARE_WITH_TIMEOUT(r.link.session().pollIntervalMs(), 3000, 2500);

    for (const char* id : {"09A10001", "09A10002", "09A10003", "09A10004", "09A10005", "09A10006"})
        QVERIFY2(!r.waitFrame(QString::fromLatin1(id)).canId.isEmpty(), id);

    qsizetype from = r.frames.size();
    r.link.sendCan("09A0000F", "06000001", "00000000");
    // The count is the first byte of the second word here, "05" for the five BICs; the other form,
    // below, carries it in the first byte of word1.
    QCOMPARE(r.waitFrame("09A1000F", from), (CanMessage{"09A1000F", "06000001", "05000000"}));
    from = r.frames.size();
    r.link.sendCan("09A00100", "FFFFFFFF", "FFFFFFFF");
    QCOMPARE(r.waitFrame("09A10101", from).word1.left(2), QStringLiteral("05"));

    for (int bic = 1; bic <= 5; ++bic) {
        // Two upper-case hex digits, since identifiers are compared as text: BIC 5 is asked with
        // 09A01005 and answers with 09A11105 to 09A11705.
        const QString nn = QStringLiteral("%1").arg(bic, 2, 16, QLatin1Char('0')).toUpper();
        from = r.frames.size();
        r.link.sendCan("09A010" + nn, "FFFFFFFF", "FFFFFFFF");
        for (int k = 1; k <= 7; ++k)
            QVERIFY(!r.waitFrame("09A11" + QString::number(k) + nn, from).canId.isEmpty());
    }
    QCOMPARE(r.errors.count(), 0);
    QVERIFY(r.link.connected());
}

void TestE2eLink::passwordChangeThenLoginWithTheNewOne()
{
    Rig r(withMode(SimOptions::Mode::Relay));
    QVERIFY(r.startAndLogIn());
    r.link.session().savePassword("Fresh42", "Fresh42");
    QTRY_VERIFY(r.statuses.contains("Done"));
    QTRY_COMPARE(r.link.state(), LinkState::Stopped);     // a completed change drops the link
    QCOMPARE(r.errors.count(), 0);

    r.link.startStop();                                   // the old password no longer opens it
    // Exactly one error: the count was still 0 after the change, so this one belongs to the
    // refused login.
    QTRY_COMPARE(r.errors.count(), 1);
    QTRY_COMPARE(r.link.state(), LinkState::Stopped);
    QVERIFY(!r.link.loggedIn());

    r.link.session().setPassword("Fresh42");
    // Works because the Rig, and with it the simulator that took the new password, is still the
    // same one.
    QVERIFY(r.startAndLogIn());
}

void TestE2eLink::refusedPasswordDropsTheLink()
{
    SimOptions o = withMode(SimOptions::Mode::Direct);
    o.refusePassword = true;
    Rig r(o);
    // Started directly and not through startAndLogIn, which would sit out its whole timeout
    // waiting for a login that is refused.
    r.link.startStop();
    QTRY_VERIFY(r.errors.count() >= 1);
    QTRY_COMPARE(r.link.state(), LinkState::Stopped);
    QVERIFY(!r.link.loggedIn());
    QTRY_COMPARE(r.sim->clientCount(), 0);
    QCOMPARE(r.sim->stats().logins, 0u);
}

void TestE2eLink::serialOverThePty()
{
    SimOptions o = withMode(SimOptions::Mode::Direct);
    o.pty = true;
    o.bics = 2;
    Rig r(o, TransportKind::Serial);
    QVERIFY(r.started);
    QVERIFY(!r.sim->ptyPath().isEmpty());
    QVERIFY(r.startAndLogIn());
    QVERIFY(!r.waitFrame("09A10004").canId.isEmpty());
    const qsizetype from = r.frames.size();
    r.link.sendCan("09A01002", "FFFFFFFF", "FFFFFFFF");
    const CanMessage f1 = r.waitFrame("09A11102", from);
    QCOMPARE(f1.word1.left(4), QStringLiteral("1008"));   // 16 cells, 8 sensors
    QCOMPARE(r.errors.count(), 0);

    // Stop and start again: a fresh login on the same line.
    r.link.startStop();
    // Compared without waiting: a stop asked for by the user takes effect within the call.
    QCOMPARE(r.link.state(), LinkState::Stopped);
    QVERIFY(r.startAndLogIn());
    QCOMPARE(r.sim->stats().logins, 2u);
}

void TestE2eLink::remoteDropStopsTheLink()
{
    SimOptions o = withMode(SimOptions::Mode::Relay);
    o.dropAfterSeconds = 2;
    Rig r(o);
    QVERIFY(r.startAndLogIn());
    QTRY_COMPARE_WITH_TIMEOUT(r.link.state(), LinkState::Stopped, 4000);
    QCOMPARE(r.errors.count(), 1);
    QVERIFY(r.startAndLogIn());                           // and it can come back
}

void TestE2eLink::garbledLinesDoNotBreakTheLink()
{
    SimOptions o = withMode(SimOptions::Mode::Relay);
    o.garbleRate = 0.3;
    o.floodRate = 2000;
    o.seed = 5;
    Rig r(o);
    QVERIFY(r.startAndLogIn());
    QTest::qWait(2000);
    QVERIFY(r.link.connected());
    QVERIFY(r.link.loggedIn());
    // Whatever reached the router is well formed: the link drops what it cannot parse, or
    // passes fields as they came; it never invents frames.
    int intact = 0;
    for (const CanMessage& m : r.frames)
        intact += (m.canId.startsWith("09A1000") && m.word1.size() == 8) ? 1 : 0;
    QVERIFY(intact > 500);
    const qsizetype from = r.frames.size();
    // Several requests because garbling may spoil some of the lines; one intact answer is enough.
    // The expected "04" is the simulator's default BIC count, as this test sets none.
    for (int i = 0; i < 5; ++i)
        r.link.sendCan("09A0000F", "06000001", "00000000");
    QTRY_VERIFY(r.frames.mid(from).contains(CanMessage{"09A1000F", "06000001", "04000000"}));
}

// No widgets are involved, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestE2eLink)
#include "tst_e2e_link.moc"

// The gateway session on its own, over a wire that only collects what it sends: the relay's
// handshake, the keep-alive poll and its intervals, the login and its refusal, the password
// change and its refusals.
#include "gatewaysession.h"
#include "messageline.h"
#include "settingsfile.h"

#include <QSignalSpy>
#include <QTest>

using namespace bms;

namespace {

constexpr PollIntervals kFast{20, 40, 80};

struct FakeWire {
    QStringList sent;
    bool running = true;
    bool viaGateway = true;
    GatewaySession session{{[this](const QString& line) {
                                sent << line;
                                return true;
                            },
                            [] { return QStringLiteral("100000000"); }, [this] { return running; },
                            [this] { return viaGateway; }}};
    QSignalSpy errors{&session, &GatewaySession::errorRaised};
    QSignalSpy ended{&session, &GatewaySession::endWanted};
    QStringList logged;

    FakeWire()
    {
        session.setPollIntervals(kFast);
        session.setPassword(QStringLiteral("870913"));
        session.setLanguage(UiLanguage::English);
        QObject::connect(&session, &GatewaySession::logLine, [this](const QString& t) { logged << t; });
    }
    void receive(const QString& line) { session.take(ParsedLine(line)); }
    // Waits until `n` more lines than now were sent; the last of them.
    QString awaitSent(int n = 1)
    {
        const qsizetype want = sent.size() + n;
        if (!QTest::qWaitFor([&] { return sent.size() >= want; }, 3000))
            return QStringLiteral("(nothing sent)");
        return sent.at(want - 1);
    }
};

} // namespace

class TestGatewaySession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logsInAndKeepsAlive_data()
    {
        QTest::addColumn<NetworkMode>("mode");
        QTest::newRow("direct") << NetworkMode::Direct;
        QTest::newRow("relay") << NetworkMode::Relay;
    }
    void logsInAndKeepsAlive()
    {
        QFETCH(NetworkMode, mode);
        FakeWire w;
        QSignalSpy accepted(&w.session, &GatewaySession::loginAccepted);
        QSignalSpy loggedIn(&w.session, &GatewaySession::loggedInChanged);
        w.session.setNetworkMode(mode);
        w.session.linkOpening(true);
        QCOMPARE(w.session.awaitingRelay(), mode == NetworkMode::Relay);
        QCOMPARE(w.session.pollIntervalMs(), 0);
        w.session.startPolling();
        QCOMPARE(w.session.pollIntervalMs(), kFast.firstMs);

        // Through the relay the poll asks for the relay until it answers S2.
        if (mode == NetworkMode::Relay) {
            QCOMPARE(w.awaitSent(), QStringLiteral("T,05F5E100,1,\r\n"));
            QCOMPARE(w.session.pollIntervalMs(), kFast.waitingMs);
            w.receive(QStringLiteral("T,05F5E100,S2,"));
            QVERIFY(!w.session.awaitingRelay());
        }
        QCOMPARE(w.awaitSent(), QStringLiteral("T,05F5E100,5,\r\n"));
        QCOMPARE(w.session.pollIntervalMs(), kFast.waitingMs);

        // The gateway asks for the password; its answer logs in.
        w.sent.clear();
        w.receive(QStringLiteral("T,05F5E100,B,"));
        QCOMPARE(w.sent.value(0), QStringLiteral("T,05F5E100,C,06383730,39313330,30303030,\r\n"));
        QVERIFY(!w.session.loggedIn());
        w.receive(QStringLiteral("T,05F5E100,D,1,"));
        QVERIFY(w.session.loggedIn());
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(loggedIn.count(), 1);
        w.receive(QStringLiteral("T,05F5E100,D,1,"));   // said again: accepted again, no new edge
        QCOMPARE(accepted.count(), 2);
        QCOMPARE(loggedIn.count(), 1);

        // Logged in, it keeps polling at the slower pace.
        QCOMPARE(w.awaitSent(), QStringLiteral("T,05F5E100,5,\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(w.session.pollIntervalMs(), kFast.loggedInMs, 3000);
        QCOMPARE(w.awaitSent(2), QStringLiteral("T,05F5E100,5,\r\n"));
        QCOMPARE(w.errors.count(), 0);
        QCOMPARE(w.ended.count(), 0);

        // A stop ends the polls and the login.
        w.session.reset();
        QVERIFY(!w.session.loggedIn());
        QCOMPARE(w.session.pollIntervalMs(), 0);
        QCOMPARE(loggedIn.count(), 2);
    }

    void refusedLoginEndsTheLink()
    {
        FakeWire w;
        QSignalSpy refused(&w.session, &GatewaySession::loginRefused);
        w.session.linkOpening(true);
        w.receive(QStringLiteral("T,05F5E100,D,0,"));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(w.errors.count(), 1);
        QCOMPARE(w.ended.count(), 1);
        QVERIFY(!w.session.loggedIn());
        QVERIFY(w.logged.contains(QStringLiteral("Password error!")));
    }

    void relayAnsweredAndOtherTypesLeft()
    {
        FakeWire w;
        w.receive(QStringLiteral("T,05f5e101,1,"));
        QCOMPARE(w.sent, QStringList{QStringLiteral("T,05F5E101,2,1,\r\n")});
        // A CAN line is not the session's.
        QVERIFY(!w.session.take(ParsedLine(QStringLiteral("T,05F5E100,7,09A1000F,00000000,00000000,"))));
        QCOMPARE(w.sent.size(), 1);
    }

    void passwordChange_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("viaGateway");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("sent");   // empty: refused with an error
        QTest::newRow("sent") << true << true << "abc" << "abc" << "T,05F5E100,E,03616263,30303030,30303030,\r\n";
        QTest::newRow("not repeated") << true << true << "abc" << "abd" << "";
        QTest::newRow("twelve bytes") << true << true << "abcdefghijkl" << "abcdefghijkl" << "";
        QTest::newRow("link down") << false << true << "abc" << "abc" << "";
        QTest::newRow("CAN adapter") << true << false << "abc" << "abc" << "";
    }
    void passwordChange()
    {
        QFETCH(bool, running);
        QFETCH(bool, viaGateway);
        QFETCH(QString, newPassword);
        QFETCH(QString, repeat);
        QFETCH(QString, sent);
        FakeWire w;
        w.running = running;
        w.viaGateway = viaGateway;
        QSignalSpy status(&w.session, &GatewaySession::passwordChangeStatus);
        w.session.savePassword(newPassword, repeat);
        if (sent.isEmpty()) {
            QVERIFY(w.sent.isEmpty());
            QCOMPARE(w.errors.count(), 1);
            QCOMPARE(status.count(), 0);
            return;
        }
        QCOMPARE(w.sent, QStringList{sent});
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Wait"));
        w.receive(QStringLiteral("T,05F5E100,F,0,"));
        QCOMPARE(status.at(1).at(0).toString(), QStringLiteral("Error"));
        QCOMPARE(w.ended.count(), 0);
        w.receive(QStringLiteral("T,05F5E100,F,1,"));
        QCOMPARE(status.at(2).at(0).toString(), QStringLiteral("Done"));
        QCOMPARE(w.ended.count(), 1);   // the gateway wants a new login
    }

    // The mode is the session's own value; the settings file and the main window's box number
    // it 0 (relay) and 1 (direct), and an index with no item is no mode.
    void networkModeAndItsIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<NetworkMode>("mode");
        QTest::addColumn<int>("backTo");
        QTest::addColumn<QString>("name");
        QTest::newRow("relay") << 0 << NetworkMode::Relay << 0 << "relay";
        QTest::newRow("direct") << 1 << NetworkMode::Direct << 1 << "direct";
        QTest::newRow("past the box") << 7 << NetworkMode::Unset << -1 << "unset";
        QTest::newRow("no selection") << -1 << NetworkMode::Unset << -1 << "unset";
    }
    void networkModeAndItsIndex()
    {
        QFETCH(int, index);
        QFETCH(NetworkMode, mode);
        QFETCH(int, backTo);
        QFETCH(QString, name);
        QCOMPARE(networkModeOfIndex(index), mode);
        QCOMPARE(networkModeIndex(mode), backTo);
        QCOMPARE(networkModeName(mode), name);
    }
};

QTEST_GUILESS_MAIN(TestGatewaySession)
#include "tst_gatewaysession.moc"

// The tool on a CAN bus with no gateway: the simulated installation and the link on a virtual
// bus. The BMS window's live values, its BIC count and a chosen BIC's cells, a parameter page and
// the whole parameter set, the register console, what a recording gets, and a bus that goes away
// and comes back. Each function starts its own simulator and link and ends them, so that one
// failure stays one failure.
#include "bmssimrig.h"
#include "consolewindow.h"
#include "parameterset.h"
#include "recording.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace bms;
using bms::test::BmsSimRig;
using bms::test::SimRig;

namespace {

struct TapLines : LineTap {
    QStringList in, out;
    void received(const QString& line) override { in << line; }
    void sent(const QString& line) override { out << line; }
};

} // namespace

class TestE2eCan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (QTest::currentTestFunction() == QLatin1String("busGoneIsALostLink"))
            return;   // that one brings its own simulator
        r = std::make_unique<BmsSimRig>();
        sim::SimOptions o;
        o.bics = 2;
        o.seed = 9;
        QVERIFY(r->startOnCanBus(o));
    }
    void cleanup() { r.reset(); }   // the simulator and the link leave the bus

    void loggedInWithoutAGateway()
    {
        QCOMPARE(r->link.state(), LinkState::Running);
        QVERIFY(r->link.loggedIn());
        QVERIFY(r->link.up());
        QCOMPARE(r->link.session().pollIntervalMs(), 0);   // no keep-alive on a bare bus
        QCOMPARE(r->server.clientCount(), 0);    // and no TCP client either
        QVERIFY(QTest::qWaitFor([&] { return r->link.rxCount() > 20; }, 3000));
    }

    void bmsWindowShowsThePack()
    {
        // the pack's state of charge as the live frames carry it
        const QString soc = r->waitValue(QStringLiteral("电量值标签"));
        QVERIFY2(soc.endsWith(u'%'), qPrintable(soc));
        const double shown = soc.chopped(1).toDouble();
        QVERIFY2(std::abs(shown - r->pack().soc()) < 0.5, qPrintable(soc));
        // The poll ticks find the link up, though it has no keep-alive: they keep what the
        // frames showed instead of putting "*" back every second.
        for (int tick = 0; tick < 3; ++tick) {
            r->window->bmsPollTick();
            QVERIFY2(r->text(QStringLiteral("电量值标签")).endsWith(u'%'), qPrintable(r->text(QStringLiteral("电量值标签"))));
        }
    }

    void bicCountAndCellsOfAChosenBic()
    {
        // The window asks over the bus: the BIC count, then the cells of the BIC picked with ">",
        // and a recording of the session holds those requests.
        QTemporaryDir dir;
        Recorder recorder;
        QVERIFY(recorder.start(dir.filePath(QStringLiteral("bus.rec"))));
        r->link.setTap(&recorder);
        const auto untap = qScopeGuard([&] { r->link.setTap(nullptr); });

        auto* reading = r->find<QCheckBox>(QStringLiteral("读取单体信息选择框"));
        QVERIFY(QTest::qWaitFor([&] { return reading->isEnabled(); }, 5000));
        QCOMPARE(r->text(QStringLiteral("系统安装BIC数量值标签")), QStringLiteral("2"));
        reading->click();
        QVERIFY(r->click(QStringLiteral("下一个BIC按钮")));
        QCOMPARE(r->text(QStringLiteral("计划读取BIC编号值标签")), QStringLiteral("2"));
        QVERIFY(QTest::qWaitFor([&] {
            return r->text(QStringLiteral("实时BIC编号值标签")) == QLatin1String("2")
                && r->text(QStringLiteral("单体电压值标签16")).endsWith(u'V');
        }, 5000));
        int compared = 0;
        for (int cell = 1; cell <= 16; ++cell) {
            const QString text = r->text(QStringLiteral("单体电压值标签%1").arg(cell));
            if (text == QLatin1String("*"))
                continue;   // masked by the BIC
            QVERIFY2(qAbs(text.chopped(1).toDouble() * 1000.0 - r->pack().cellMilliVolts(2, cell)) < 30.0, qPrintable(text));
            ++compared;
        }
        QVERIFY(compared >= 8);
        QCOMPARE(r->text(QStringLiteral("系统安装BIC数量值标签")), QStringLiteral("2"));   // not reset meanwhile

        r->link.setTap(nullptr);
        recorder.stop();
        QFile f(recorder.path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY2(text.contains(QStringLiteral(" TX CAN 09A0000F#0600000100000000\n")), qPrintable(text.left(2000)));   // the BIC count
        QVERIFY(text.contains(QStringLiteral(" TX CAN 09A01002#FFFFFFFFFFFFFFFF\n")));   // BIC 2's cells
        QVERIFY(text.contains(QStringLiteral(" RX CAN 09A10001#")));
    }

    void parameterPageRoundTrip()
    {
        auto* edit = r->find<QLineEdit>(QStringLiteral("充电终止电压设定编辑框"));
        QVERIFY(edit);
        edit->setText(QStringLiteral("3565"));
        QVERIFY(r->click(QStringLiteral("保存充电终止电压按钮")));
        QTRY_COMPARE_WITH_TIMEOUT(r->text(QStringLiteral("充电终止电压值标签")), QStringLiteral("Done"), 4000);
        QVERIFY(r->click(QStringLiteral("读充电终止电压按钮")) || r->click(QStringLiteral("读取充电终止电压按钮")));
        QCOMPARE(r->waitValue(QStringLiteral("充电终止电压值标签")), QStringLiteral("3565"));

        // every parameter row of every page, over the bus
        ParameterSetReader reader(*r->window);
        QSignalSpy finished(&reader, &ParameterSetReader::finished);
        reader.start();
        QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1; }, 30000));
        QCOMPARE(reader.unanswered(), 0);
    }

    void consoleComposesAndDecodes()
    {
        ConsoleWindow console(r->context);
        const auto child = [&](const char* name) { return console.findChild<QWidget*>(QString::fromLatin1(name)); };
        // read register group 1, address 0, four bytes, of the environment sensors
        qobject_cast<QLineEdit*>(child("sendIdEdit"))->setText(QStringLiteral("09A20014"));
        qobject_cast<QComboBox*>(child("writeCombo"))->setCurrentIndex(0);
        qobject_cast<QComboBox*>(child("lengthCombo"))->setCurrentIndex(2);
        qobject_cast<QComboBox*>(child("groupCombo"))->setCurrentIndex(1);
        qobject_cast<QLineEdit*>(child("addressEdit"))->setText(QStringLiteral("0"));
        qobject_cast<QLineEdit*>(child("valueEdit"))->setText(QStringLiteral("0"));
        qobject_cast<QLineEdit*>(child("receiveIdEdit"))->setText(QStringLiteral("09A20015"));
        qobject_cast<QPushButton*>(child("composeSendButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QLabel*>(child("decodeLine1Label"))->text().contains(QStringLiteral("0x00010003")), 3000);
        // both logs show the frames in the line form, marked as CAN
        console.flushLogs();
        QVERIFY(console.sendLog().text().contains(QStringLiteral("CAN T,05F5E100,6,09A20014,")));
        QTRY_VERIFY(console.receiveLog().text().contains(QStringLiteral("CAN T,05F5E100,7,")));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("word1");
        QTest::newRow("identifier beyond 29 bits") << "20000000" << "00000000";
        QTest::newRow("word of nine digits") << "09A20014" << "100000000";
        QTest::newRow("not hex") << "09A2001G" << "00000000";
    }
    void refusals()
    {
        QFETCH(QString, id);
        QFETCH(QString, word1);
        QSignalSpy errors(&r->link, &Link::errorRaised);
        QSignalSpy logged(&r->link, &Link::logReceivedLine);
        const quint64 sent = r->link.sentLines();
        QVERIFY(!r->link.sendCan(id, word1, QStringLiteral("00000000")));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(r->link.sentLines(), sent);
        QVERIFY(!bms::test::spiedTexts(logged).filter(QRegularExpression(QStringLiteral("^CAN: "))).isEmpty());
    }

    void recordingKeepsTheFrames()
    {
        // A recording of a bus session keeps each frame as it was: the request sent as TX, the
        // frames received as RX, in the candump notation after "CAN ".
        TapLines tap;
        r->link.setTap(&tap);
        const auto untap = qScopeGuard([&] { r->link.setTap(nullptr); });
        QVERIFY(r->link.sendCan(QStringLiteral("09A20014"), QStringLiteral("30000000"), QStringLiteral("00000000")));
        QVERIFY(QTest::qWaitFor([&] { return tap.in.size() > 5; }, 3000));
        r->link.setTap(nullptr);
        QVERIFY(tap.out.contains(QStringLiteral("CAN 09A20014#3000000000000000")));
        static const QRegularExpression frame(QStringLiteral("^CAN [0-9A-F]{8}#([0-9A-F]{2}){0,8}$"));
        for (const QString& line : tap.in)
            QVERIFY2(frame.match(line).hasMatch(), qPrintable(line));
    }

    void busGoneIsALostLink()
    {
        // The stand-alone simulator hosts a bus; when it goes, so does the link, with the notice.
        // With reconnect on, the link tries again and is back once the bus is.
        const QString bus = SimRig<BmsDebugWindow>::privateVirtualBus();
        QProcess sim;
        const auto startSim = [&] {
            sim.setProgram(QStringLiteral(BMSDESK_SIM_PATH));
            sim.setArguments({QStringLiteral("--can"), bus, QStringLiteral("--bics"), QStringLiteral("1")});
            sim.start();
            return sim.waitForStarted(5000)
                && QTest::qWaitFor([&] { return sim.readAllStandardOutput().contains("on the CAN bus") || sim.state() != QProcess::Running; }, 5000)
                && sim.state() == QProcess::Running;
        };
        const auto endSim = qScopeGuard([&] {
            sim.kill();
            sim.waitForFinished(5000);
        });
        QVERIFY(startSim());

        ReplyRouter router;
        Link link(&router);
        link.setLanguage(UiLanguage::English);
        link.transport().setTransportKind(TransportKind::Can);
        link.transport().setCanSettings({QStringLiteral("virtualcan"), bus.mid(bus.indexOf(u':') + 1), 0});
        link.transport().setReconnect(true);
        link.transport().setReconnectBackoff(100, 400);
        QSignalSpy lamp(&link.transport(), &LinkTransport::canOpenChanged);
        link.startStop();
        QVERIFY(QTest::qWaitFor([&] { return link.loggedIn() && link.rxCount() > 5; }, 5000));
        QCOMPARE(lamp.last().first().toBool(), true);

        QSignalSpy errors(&link, &Link::errorRaised);
        QSignalSpy logged(&link, &Link::logReceivedLine);
        sim.kill();
        QVERIFY(sim.waitForFinished(5000));
        QVERIFY(QTest::qWaitFor([&] { return link.state() == LinkState::Stopped; }, 5000));
        QVERIFY(!link.loggedIn());
        QVERIFY(!link.up());
        QVERIFY(errors.size() >= 1);
        QCOMPARE(lamp.last().first().toBool(), false);
        QCOMPARE(link.transport().losses(), quint64(1));
        QVERIFY(!bms::test::spiedTexts(logged).filter(QRegularExpression(QStringLiteral("^CAN adapter lost"))).isEmpty());
        QVERIFY(!link.sendCan(QStringLiteral("09A20014"), QStringLiteral("30000000"), QStringLiteral("00000000")));
        QVERIFY(link.transport().reconnectPending());

        // the bus back: the next try finds it
        QVERIFY(startSim());
        const quint64 rx = link.rxCount();
        QVERIFY(QTest::qWaitFor([&] { return link.loggedIn() && link.rxCount() > rx + 5; }, 8000));
        QVERIFY(link.transport().connects() >= 2);
        link.startStop();   // the user's Stop ends it
        QVERIFY(!link.transport().reconnectPending());
    }

private:
    std::unique_ptr<BmsSimRig> r;
};

QTEST_MAIN(TestE2eCan)
#include "tst_e2e_can.moc"

// The CAN adapter transport: the adapter text of the command line and the settings, messages
// as frames and back, and the ways an adapter fails to open, each with what to do about it.
#include "canbus.h"
#include "cantransport.h"
#include "link.h"
#include "router.h"
#include "systemsettings.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QSettings>
#include <QSignalSpy>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace bms;

namespace {

// An adapter of the test's own: it opens at once, keeps what is written and receives what the
// test hands it (error frames included, which the virtual bus does not carry).
class FakeCanDevice : public QCanBusDevice {
public:
    QList<QCanBusFrame> written;
    bool writeFrame(const QCanBusFrame& frame) override
    {
        written << frame;
        return true;
    }
    QString interpretErrorFrame(const QCanBusFrame&) override { return {}; }
    void receive(const QList<QCanBusFrame>& frames) { enqueueReceivedFrames(frames); }
    void vanish() { setError(QStringLiteral("No such device"), QCanBusDevice::ReadError); }

protected:
    bool open() override
    {
        setState(QCanBusDevice::ConnectedState);
        return true;
    }
    void close() override { setState(QCanBusDevice::UnconnectedState); }
};

// The in-process virtual bus: its plugin runs one server per process, on the port the first
// device asked for, so every test here shares that bus.
QString virtualBus()
{
    static const QString bus = bms::test::privateVirtualBusAddress();
    return bus;
}

} // namespace

class TestCanTransport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void spec_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plugin");     // "" = refused
        QTest::addColumn<QString>("interface");
        QTest::addColumn<int>("bitrate");        // 250000 = the default kept
        QTest::newRow("plugin and interface") << "socketcan:can0" << "socketcan" << "can0" << 250000;
        QTest::newRow("bitrate in k") << "peakcan:usb0@500k" << "peakcan" << "usb0" << 500000;
        QTest::newRow("bitrate in M") << "tinycan:channel0@1M" << "tinycan" << "channel0" << 1000000;
        QTest::newRow("bitrate in digits") << "peakcan:usb0@125000" << "peakcan" << "usb0" << 125000;
        QTest::newRow("virtual bus by address") << "virtualcan:tcp://127.0.0.1:35999/can1" << "virtualcan"
                                                << "tcp://127.0.0.1:35999/can1" << 250000;
        QTest::newRow("no interface") << "socketcan:" << "" << "" << 0;
        QTest::newRow("no plugin") << ":can0" << "" << "" << 0;
        QTest::newRow("no colon") << "can0" << "" << "" << 0;
        QTest::newRow("odd bitrate") << "peakcan:usb0@333k" << "" << "" << 0;
        QTest::newRow("bitrate not a number") << "peakcan:usb0@fast" << "" << "" << 0;
        QTest::newRow("space in interface") << "socketcan:can 0" << "" << "" << 0;
        QTest::newRow("upper-case plugin") << "SocketCAN:can0" << "" << "" << 0;
    }
    void spec()
    {
        QFETCH(QString, text);
        QFETCH(QString, plugin);
        CanSettings defaults;
        defaults.bitrate = 250000;
        QString error;
        const std::optional<CanSettings> s = parseCanSpec(text, defaults, &error);
        if (plugin.isEmpty()) {
            QVERIFY(!s);
            QVERIFY(!error.isEmpty());
            return;
        }
        QVERIFY2(s, qPrintable(error));
        QCOMPARE(s->plugin, plugin);
        QTEST(s->interface, "interface");
        QTEST(s->bitrate, "bitrate");
        // what canSpecText writes reads back the same
        QCOMPARE(parseCanSpec(canSpecText(*s), defaults), s);
    }

    void messagesAsFrames()
    {
        const std::optional<QCanBusFrame> f =
            frameFromMessage({QStringLiteral("09a20014"), QStringLiteral("30000001"), QStringLiteral("FFFFFFFE")});
        QVERIFY(f);
        QVERIFY(f->hasExtendedFrameFormat());
        QCOMPARE(f->frameId(), QCanBusFrame::FrameId(0x09A20014));
        QCOMPARE(f->payload(), QByteArray::fromHex("30000001FFFFFFFE"));
        QCOMPARE(messageFromFrame(*f),
                 (CanMessage{QStringLiteral("09A20014"), QStringLiteral("30000001"), QStringLiteral("FFFFFFFE")}));
        // a short frame is padded with zero bytes; a standard identifier is 8 digits too
        QCOMPARE(messageFromFrame(QCanBusFrame(0x123, QByteArray::fromHex("0102"))),
                 (CanMessage{QStringLiteral("00000123"), QStringLiteral("01020000"), QStringLiteral("00000000")}));
        QString why;
        QVERIFY(!frameFromMessage({QStringLiteral("20000000"), QStringLiteral("0"), QStringLiteral("0")}, &why));
        QVERIFY(why.contains(QStringLiteral("29 bits")));
        QVERIFY(frameFromMessage({QStringLiteral("1FFFFFFF"), QStringLiteral("0"), QStringLiteral("0")}));
        QVERIFY(!frameFromMessage({QStringLiteral("1"), QStringLiteral("123456789"), QStringLiteral("0")}));
        QVERIFY(!frameFromMessage({QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("")}));
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("told");
        QTest::newRow("plugin not installed") << "nosuchplugin" << "can0" << "is not installed (installed: ";
        QTest::newRow("no such interface") << "socketcan" << "bmsnocan7" << "there is no interface bmsnocan7";
    }
    void openFailures()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, interface);
        QFETCH(QString, told);
        if (plugin == QLatin1String("socketcan") && !canPlugins().contains(plugin))
            QSKIP("no socketcan plugin here");
        ReplyRouter router;
        Link link(&router);
        link.setLanguage(UiLanguage::English);
        link.setTransportKind(TransportKind::Can);
        link.setCanSettings({plugin, interface, 500000});
        QSignalSpy errors(&link, &Link::errorRaised);
        QSignalSpy logged(&link, &Link::logReceivedLine);
        link.startStop();
        QVERIFY(QTest::qWaitFor([&] { return link.state() == LinkState::Stopped; }, 3000));
        QVERIFY(!link.loggedIn());
        QCOMPARE(errors.size(), 1);
        const QStringList lines = bms::test::spiedTexts(logged);
        QVERIFY2(lines.join(u'|').contains(QStringLiteral("Failed to open the CAN adapter ")), qPrintable(lines.join(u'|')));
        QVERIFY2(lines.join(u'|').contains(told), qPrintable(lines.join(u'|')));
    }

    void socketcanHints()
    {
        // A missing interface asks for the adapter; one that is up needs nothing said.
        QVERIFY(CanTransport::openHint({QStringLiteral("socketcan"), QStringLiteral("bmsnocan7"), 250000})
                    .startsWith(QStringLiteral("there is no interface bmsnocan7: is the adapter plugged in")));
        if (QFile::exists(QStringLiteral("/sys/class/net/lo/flags")))   // lo is up: nothing to say
            QCOMPARE(CanTransport::openHint({QStringLiteral("socketcan"), QStringLiteral("lo"), 250000}), QString());
        QCOMPARE(CanTransport::openHint({QStringLiteral("virtualcan"), QStringLiteral("can0"), 0}), QString());
        // An interface that is down names the command that brings it up at the chosen bitrate.
        QTemporaryDir sys;
        QDir(sys.path()).mkpath(QStringLiteral("can0"));
        QDir(sys.path()).mkpath(QStringLiteral("can1"));
        const auto flags = [&](const char* iface, const char* value) {
            QFile f(sys.filePath(QString::fromLatin1(iface) + QStringLiteral("/flags")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(value);
        };
        flags("can0", "0x80\n");
        flags("can1", "0x40c1\n");
        QCOMPARE(CanTransport::openHint({QStringLiteral("socketcan"), QStringLiteral("can0"), 250000}, sys.path()),
                 QStringLiteral("can0 is down: bring it up with `sudo ip link set can0 up type can bitrate 250000`"));
        QCOMPARE(CanTransport::openHint({QStringLiteral("socketcan"), QStringLiteral("can1"), 250000}, sys.path()), QString());
    }

    void busTraffic()
    {
        // A peer on a private virtual bus: frames both ways, counted, logged in the line form.
        const QString bus = virtualBus();
        std::unique_ptr<QCanBusDevice> peer(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), bus));
        QVERIFY(peer && peer->connectDevice());
        QVERIFY(QTest::qWaitFor([&] { return peer->state() == QCanBusDevice::ConnectedState; }, 3000));

        ReplyRouter router;
        Link link(&router);
        link.setTransportKind(TransportKind::Can);
        link.setCanSettings({QStringLiteral("virtualcan"), bus, 0});
        QSignalSpy received(&link, &Link::canReceived);
        QSignalSpy sentLog(&link, &Link::logSentLine);
        QSignalSpy rxLog(&link, &Link::logReceivedLine);
        link.startStop();
        QVERIFY(QTest::qWaitFor([&] { return link.loggedIn(); }, 3000));
        link.sendLine(QStringLiteral("T,05F5E100,5,\r\n"));   // gateway lines have nowhere to go
        QVERIFY(link.sendCan(QStringLiteral("09A00010"), QStringLiteral("00000001"), QStringLiteral("00000002")));
        QVERIFY(QTest::qWaitFor([&] { return peer->framesAvailable() > 0; }, 3000));
        const QCanBusFrame out = peer->readFrame();
        QCOMPARE(out.frameId(), QCanBusFrame::FrameId(0x09A00010));
        QCOMPARE(out.payload(), QByteArray::fromHex("0000000100000002"));
        QTest::qWait(50);
        QCOMPARE(peer->framesAvailable(), 0);   // and nothing else left
        QCOMPARE(link.sentLines(), quint64(1));
        QCOMPARE(sentLog.size(), 1);
        QCOMPARE(sentLog.first().first().toString(), QStringLiteral("CAN T,05F5E100,6,09A00010,00000001,00000002,\r\n"));

        QCanBusFrame in(0x09A10001, QByteArray::fromHex("00C8271000640032"));
        in.setExtendedFrameFormat(true);
        QVERIFY(peer->writeFrame(in));
        QVERIFY(QTest::qWaitFor([&] { return received.size() == 1; }, 3000));
        QCOMPARE(received.first().first().value<CanMessage>(),
                 (CanMessage{QStringLiteral("09A10001"), QStringLiteral("00C82710"), QStringLiteral("00640032")}));
        QCOMPARE(link.rxCount(), quint64(1));
        QCOMPARE(rxLog.last().first().toString(), QStringLiteral("CAN T,05F5E100,7,09A10001,00C82710,00640032,\r\n"));

        // Stop closes the adapter; the user's Stop is no loss
        link.startStop();
        QCOMPARE(link.state(), LinkState::Stopped);
        QVERIFY(!link.loggedIn());
        QCOMPARE(link.losses(), quint64(0));
    }

    void errorFramesAndLosses()
    {
        // Error frames are counted, never routed; bus-off or a vanished adapter drop the link,
        // with the notice and why.
        for (const bool busOff : {true, false}) {
            ReplyRouter router;
            Link link(&router);
            link.setLanguage(UiLanguage::English);
            link.setTransportKind(TransportKind::Can);
            FakeCanDevice* device = nullptr;
            link.canTransport().setDeviceFactory([&](const CanSettings&, QString*) { return device = new FakeCanDevice; });
            QSignalSpy received(&link, &Link::canReceived);
            QSignalSpy errors(&link, &Link::errorRaised);
            QSignalSpy logged(&link, &Link::logReceivedLine);
            link.startStop();
            QVERIFY(link.loggedIn());
            QVERIFY(link.sendCan(QStringLiteral("09A00010"), QStringLiteral("1"), QStringLiteral("2")));
            QCOMPARE(device->written.size(), 1);
            QCanBusFrame warning(QCanBusFrame::ErrorFrame);
            warning.setError(QCanBusFrame::ControllerError);
            QCanBusFrame remote(QCanBusFrame::RemoteRequestFrame);
            device->receive({warning, remote, QCanBusFrame(0x09A10001, QByteArray(8, 0)), warning});
            QVERIFY(QTest::qWaitFor([&] { return link.canErrorFrames() == 2; }, 1000));
            QCOMPARE(received.size(), 1);   // only the data frame
            QCOMPARE(link.state(), LinkState::Running);
            QCOMPARE(errors.size(), 0);
            if (busOff) {
                QCanBusFrame off(QCanBusFrame::ErrorFrame);
                off.setError(QCanBusFrame::BusOffError);
                device->receive({off, QCanBusFrame(0x09A10002, QByteArray(8, 0))});
            } else {
                device->vanish();
            }
            QVERIFY(QTest::qWaitFor([&] { return link.state() == LinkState::Stopped; }, 1000));
            QCOMPARE(errors.size(), 1);
            QCOMPARE(received.size(), 1);   // nothing after bus-off
            QCOMPARE(link.losses(), quint64(1));
            QVERIFY(!link.loggedIn());
            const QString told = logged.last().first().toString();
            QVERIFY2(told.startsWith(busOff ? QStringLiteral("CAN adapter lost: the adapter went bus-off")
                                            : QStringLiteral("CAN adapter lost: No such device")),
                     qPrintable(told));
            QVERIFY(!link.sendCan(QStringLiteral("09A00010"), QStringLiteral("1"), QStringLiteral("2")));
        }
    }

    void settingsKeepTheAdapter()
    {
        QTemporaryDir dir;
        SystemSettings s = SystemSettings::load(dir.path());
        QCOMPARE(s.canTransport, false);
        s.canTransport = true;
        s.canPlugin = QStringLiteral("peakcan");
        s.canInterface = QStringLiteral("usb1");
        s.canBitrate = 250000;
        QVERIFY(s.save(dir.path()));
        const SystemSettings back = SystemSettings::load(dir.path());
        QCOMPARE(back.canTransport, true);
        QCOMPARE(back.canPlugin, QStringLiteral("peakcan"));
        QCOMPARE(back.canInterface, QStringLiteral("usb1"));
        QCOMPARE(back.canBitrate, 250000);
        // a bitrate no adapter is offered at falls back to the default
        QSettings ini(dir.filePath(SystemSettings::fileName()), QSettings::IniFormat);
        ini.setValue(QStringLiteral("can/bitrate"), 12345);
        ini.sync();
        QCOMPARE(SystemSettings::load(dir.path()).canBitrate, SystemSettings{}.canBitrate);
    }
};

QTEST_MAIN(TestCanTransport)
#include "tst_cantransport.moc"

// The CAN adapter transport: the adapter text of the command line and the settings, messages
// as frames and back, and the ways an adapter fails to open, each with what to do about it.
#include "canbus.h"
#include "canhint.h"
#include "cantransport.h"
#include "link.h"
#include "router.h"
#include "systemsettings.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace bms;

namespace {

// An adapter of the test's own: it opens at once (or refuses with `refusal`, as the plugin
// would), keeps what is written and receives what the test hands it (error frames included,
// which the virtual bus does not carry).
class FakeCanDevice : public QCanBusDevice {
public:
    // Frames the code under test handed to the adapter, oldest first. Its size tells whether a
    // send got as far as the device.
    QList<QCanBusFrame> written;
    QString refusal;
    bool writeFrame(const QCanBusFrame& frame) override
    {
        // Accepted on the spot: nothing is buffered, and no framesWritten signal follows.
        written << frame;
        return true;
    }
    QString interpretErrorFrame(const QCanBusFrame&) override { return {}; }
    // enqueueReceivedFrames is protected in QCanBusDevice, so this opens it to the tests. It
    // queues the list and signals framesReceived once per call, so one call with many frames is a
    // burst and many calls with one frame each are separate notifications.
    void receive(const QList<QCanBusFrame>& frames) { enqueueReceivedFrames(frames); }
    // Reports the error and leaves the state at ConnectedState, so the code under test has to
    // react to the error itself and gets no help from a state change.
    void vanish() { setError(QStringLiteral("No such device"), QCanBusDevice::ReadError); }

protected:
    // Called by connectDevice(), which has moved the state to ConnectingState by then and puts it
    // back to UnconnectedState when this returns false.
    bool open() override
    {
        if (!refusal.isEmpty()) {
            // The error is set before returning, so the reason can already be read when
            // connectDevice() reports failure.
            setError(refusal, QCanBusDevice::ConnectionError);
            return false;
        }
        // connectDevice() does not set this state on success; without this line the device would
        // stay in ConnectingState.
        setState(QCanBusDevice::ConnectedState);
        return true;
    }
    void close() override { setState(QCanBusDevice::UnconnectedState); }
};

// The in-process virtual bus: its plugin runs one server per process, on the port the first
// device asked for, so every test here shares that bus.
QString virtualBus()
{
    // Being static, the address is asked for at the first call and stays the same for the rest of
    // the process.
    static const QString bus = bms::test::privateVirtualBusAddress();
    return bus;
}

} // namespace

// The tests reach the adapter in three ways: through the real Qt plugins for failures, over the
// virtual bus for traffic between two devices, and through FakeCanDevice, put in by a device
// factory, where timing or errors must be exact. Each test that opens an adapter builds its own
// transport or Link, so no counter or spy carries over from one to the next.
class TestCanTransport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The refused rows leave plugin empty, and spec() returns before it reads their interface and
    // bitrate, so the 0 there is only a filler.
    void spec_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plugin");     // "" = refused
        QTest::addColumn<QString>("interface");
        QTest::addColumn<int>("bitrate");        // 250000 = the default kept
        QTest::newRow("plugin and interface") << "socketcan:can0" << "socketcan" << "can0" << 250000;
        // The suffix multiplies: 500k is 500 * 1000 = 500000, and 1M in the next row is 1000000.
        QTest::newRow("bitrate in k") << "peakcan:usb0@500k" << "peakcan" << "usb0" << 500000;
        QTest::newRow("bitrate in M") << "tinycan:channel0@1M" << "tinycan" << "channel0" << 1000000;
        QTest::newRow("bitrate in digits") << "peakcan:usb0@125000" << "peakcan" << "usb0" << 125000;
        // The interface itself holds colons and slashes, so only the first colon may separate the
        // plugin from it.
        QTest::newRow("virtual bus by address") << "virtualcan:tcp://127.0.0.1:35999/can1" << "virtualcan"
                                                << "tcp://127.0.0.1:35999/can1" << 250000;
        QTest::newRow("no interface") << "socketcan:" << "" << "" << 0;
        QTest::newRow("no plugin") << ":can0" << "" << "" << 0;
        QTest::newRow("no colon") << "can0" << "" << "" << 0;
        // The form is right and would give 333000, yet it is refused: the parser takes particular
        // bitrates, not just any number.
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
        // Set here and not left to the default of CanSettings, so the rows without a bitrate prove
        // that the value comes from the argument.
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
        // QTEST fetches the expected value from the named column itself, which is why interface
        // and bitrate have no QFETCH above.
        QTEST(s->interface, "interface");
        QTEST(s->bitrate, "bitrate");
        // what canSpecText writes reads back the same
        QCOMPARE(parseCanSpec(canSpecText(*s), defaults), s);
    }

    void messagesAsFrames()
    {
        // The words are hex text, and the payload is the bytes of word 1 followed by those of word
        // 2, high byte first: 30000001 becomes 30 00 00 01. The identifier is given in lower case
        // on purpose; it comes back in upper case below.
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
        // Hex 20000000 is 2 to the power of 29, the first value that needs 30 bits, so it lies one
        // past the largest extended identifier. The reason given must name the limit.
        QVERIFY(!frameFromMessage({QStringLiteral("20000000"), QStringLiteral("0"), QStringLiteral("0")}, &why));
        QVERIFY(why.contains(QStringLiteral("29 bits")));
        // The largest identifier is still accepted. The words here are a single digit, so short
        // words are valid input and need not be padded by the caller.
        QVERIFY(frameFromMessage({QStringLiteral("1FFFFFFF"), QStringLiteral("0"), QStringLiteral("0")}));
        // Nine hex digits do not fit a 32-bit word and are refused, not cut to eight.
        QVERIFY(!frameFromMessage({QStringLiteral("1"), QStringLiteral("123456789"), QStringLiteral("0")}));
        // An empty word is an error and does not count as zero.
        QVERIFY(!frameFromMessage({QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("")}));
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("told");
        // The expected text stops where the list of plugins begins, because that list differs
        // between machines.
        QTest::newRow("plugin not installed") << "nosuchplugin" << "can0" << "is not installed (installed: ";
        QTest::newRow("no such interface") << "socketcan" << "bmsnocan7" << "there is no interface bmsnocan7";
    }
    // No device factory is set here, so the failure comes from the real plugin lookup and, for
    // socketcan, from the real system.
    void openFailures()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, interface);
        QFETCH(QString, told);
        // Only the socketcan row depends on an installed plugin; the row with the unknown plugin
        // runs everywhere.
        if (plugin == QLatin1String("socketcan") && !canPlugins().contains(plugin))
            QSKIP("no socketcan plugin here");
        ReplyRouter router;
        Link link(&router);
        // The expected texts are English, so the language is fixed before anything can be
        // reported.
        link.setLanguage(UiLanguage::English);
        link.transport().setTransportKind(TransportKind::Can);
        link.transport().setCanSettings({plugin, interface, 500000});
        // The spies are attached before startStop() because a failure may be reported during that
        // call.
        QSignalSpy errors(&link, &Link::errorRaised);
        QSignalSpy logged(&link, &Link::logReceivedLine);
        link.startStop();
        // The wait allows for a plugin that fails only after the call has returned. The condition
        // is tested at once, so a link that has already stopped costs no time.
        QVERIFY(QTest::qWaitFor([&] { return link.state() == LinkState::Stopped; }, 3000));
        QVERIFY(!link.loggedIn());
        QCOMPARE(errors.size(), 1);
        const QStringList lines = bms::test::spiedTexts(logged);
        // The lines are joined so that the text is found in whichever line it was logged.
        QVERIFY2(lines.join(u'|').contains(QStringLiteral("Failed to open the CAN adapter ")), qPrintable(lines.join(u'|')));
        QVERIFY2(lines.join(u'|').contains(told), qPrintable(lines.join(u'|')));
    }

    // What to do about an adapter that would not open, from the interface's flags ("" = no such
    // interface) and what the plugin said; the simulator's copy must say the same.
    void adapterAdvice_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("advice");
        const QString noSockets = QStringLiteral("Address family not supported by protocol");
        const QString loadSockets = QStringLiteral("this kernel has no CAN sockets loaded: `sudo modprobe can_raw`");
        const QString noAdapter = QStringLiteral("there is no interface can0: is the adapter plugged in and its driver "
                                                 "loaded? `ip -details link show type can` lists the CAN interfaces");
        const QString makeVcan = QStringLiteral("there is no interface vcan0 (`ip link show type vcan` lists the virtual "
                                                "ones): make it with `sudo modprobe vcan`, `sudo ip link add dev vcan0 "
                                                "type vcan` and `sudo ip link set vcan0 up`");
        QTest::newRow("no adapter") << "socketcan" << "can0" << "" << "No such device" << noAdapter;
        // The flags are the hex text of Linux's flags file, where the lowest bit means up: 0x80
        // has it clear, 0x40c1 in the next row has it set. Some rows end in a newline and some do
        // not, and both must be read.
        QTest::newRow("adapter down") << "socketcan" << "can0" << "0x80\n" << ""
                                      << "can0 is down: bring it up with `sudo ip link set can0 up type can bitrate 250000`";
        // With the interface there and up, no advice is expected even though the plugin gave a
        // reason.
        QTest::newRow("adapter up") << "socketcan" << "can0" << "0x40c1\n" << "Device or resource busy" << "";
        QTest::newRow("no vcan interface") << "socketcan" << "vcan0" << "" << "No such device" << makeVcan;
        QTest::newRow("vcan down: no bitrate") << "socketcan" << "vcan0" << "0x80" << ""
                                               << "vcan0 is down: bring it up with `sudo ip link set vcan0 up`";
        // Two things are wrong at once: the advice about sockets comes first, then the one about
        // the interface, joined by a semicolon.
        QTest::newRow("no CAN sockets, no vcan") << "socketcan" << "vcan0" << "" << noSockets
                                                 << loadSockets + QStringLiteral("; ") + makeVcan;
        QTest::newRow("no CAN sockets, adapter up") << "socketcan" << "can0" << "0x1" << noSockets << loadSockets;
        QTest::newRow("PEAK") << "peakcan" << "usb0" << "" << "" << "the PEAK plugin needs the vendor's PCAN-Basic library installed";
        // Under socketcan an interface without flags would be called missing; for this plugin no
        // interface is looked for, so the advice is empty.
        QTest::newRow("virtual bus") << "virtualcan" << "can0" << "" << "Connection refused" << "";
    }
    void adapterAdvice()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, interface);
        QFETCH(QString, flags);
        QFETCH(QString, reason);
        // Takes the place of the system's directory of network interfaces, so the result does not
        // depend on the machine.
        QTemporaryDir sys;
        // For empty flags not even the directory is made, which is how a missing interface looks.
        if (!flags.isEmpty()) {
            QVERIFY(QDir(sys.path()).mkpath(interface));
            // The file lives only inside this block: its destructor closes it and writes out the
            // buffer before the hints below read it.
            QFile f(sys.filePath(interface + QStringLiteral("/flags")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(flags.toLatin1());
        }
        QTEST(canOpenHint(plugin, interface, 250000, reason, sys.path()), "advice");
        // The simulator has a function of its own for the advice. Running it on the same rows
        // makes a change to only one of the two fail here.
        QTEST(bms::sim::canOpenHint(plugin, interface, 250000, reason, sys.path()), "advice");
    }

    void refusedAdapterTellsWhy()
    {
        // The plugin refuses to open: the console line and the error notice's reason both say why
        // and what to do.
        ReplyRouter router;
        Link link(&router);
        link.setLanguage(UiLanguage::English);
        link.transport().setTransportKind(TransportKind::Can);
        link.transport().setCanSettings({QStringLiteral("socketcan"), QStringLiteral("vcan0"), 500000});
        QTemporaryDir sys;
        // An empty directory, so vcan0 is missing even on a machine that has one, and the advice
        // includes how to make it.
        link.transport().canTransport().setSysNet(sys.path());
        // The transport calls this in place of creating a device from a Qt plugin, so the test
        // also runs without socketcan installed. The refusal is set before the device is returned,
        // in time for the open that follows.
        link.transport().canTransport().setDeviceFactory([](const CanSettings&, QString*) {
            auto* device = new FakeCanDevice;
            device->refusal = QStringLiteral("Address family not supported by protocol");
            return device;
        });
        QSignalSpy errors(&link, &Link::errorRaised);
        QSignalSpy logged(&link, &Link::logReceivedLine);
        QSignalSpy failed(&link.transport().canTransport(), &CanTransport::openFailed);
        link.startStop();
        // Checked without waiting: the fake refuses inside startStop(), so the link must have
        // stopped by the time that call returns.
        QCOMPARE(link.state(), LinkState::Stopped);
        QCOMPARE(errors.size(), 1);
        // The full text is the adapter, the plugin's reason, then the advice in brackets. The
        // advice is computed from a shorter form of the reason than the device gives, so both
        // forms must lead to the same hint.
        const QString why = QStringLiteral("Failed to open the CAN adapter socketcan:vcan0: Address family not supported "
                                           "by protocol (")
                            + canOpenHint(QStringLiteral("socketcan"), QStringLiteral("vcan0"), 500000,
                                          QStringLiteral("Address family not supported"), sys.path())
                            + u')';
        QCOMPARE(bms::test::spiedTexts(errors), QStringList{why});
        QCOMPARE(bms::test::spiedTexts(logged), QStringList{why + QStringLiteral("\r\n")});
        // told once, with the plugin's reason: a batch job takes the last reason it heard
        QCOMPARE(failed.size(), 1);
        // The signal carries the reason without the opening words about the adapter, so it has to
        // match the end of the full text.
        QVERIFY2(why.endsWith(failed.first().first().toString()), qPrintable(failed.first().first().toString()));
    }

    void simulatorGivesTheSameAdvice()
    {
        // bmsdesk-sim on a vcan interface that is not there prints the advice the tool gives for
        // what the plugin told it.
        if (!canPlugins().contains(QStringLiteral("socketcan")))
            QSKIP("no socketcan plugin here");
        // The name starts with vcan to get the advice for virtual interfaces, and at 12 characters
        // it keeps within Linux's limit of 15.
        const QString iface = QStringLiteral("vcanbmsdesk9");
        QVERIFY(!QFile::exists(QStringLiteral("/sys/class/net/") + iface));
        QProcess sim;
        sim.start(QStringLiteral(BMSDESK_SIM_PATH), {QStringLiteral("--can"), QStringLiteral("socketcan:") + iface});
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), 2);
        // Lines without the program's prefix, such as warnings printed by libraries, are dropped,
        // which leaves the failure and the advice.
        const QStringList lines = QString::fromUtf8(sim.readAllStandardError()).split(u'\n').filter(QStringLiteral("bmsdesk-sim: "));
        QCOMPARE(lines.size(), 2);
        const QString failed = QStringLiteral("bmsdesk-sim: CAN bus socketcan:%1: ").arg(iface);
        QVERIFY2(lines[0].startsWith(failed), qPrintable(lines[0]));
        // The plugin's own words are cut out of the first line and given to the tool's function,
        // so the comparison holds whatever the plugin says on this machine.
        const QString advice = canOpenHint(QStringLiteral("socketcan"), iface, 0, lines[0].mid(failed.size()));
        QVERIFY(advice.contains(QStringLiteral("sudo ip link add dev %1 type vcan").arg(iface)));
        QCOMPARE(lines[1], QStringLiteral("bmsdesk-sim: ") + advice);
    }

    void busTraffic()
    {
        // A peer on a private virtual bus: frames both ways, counted, logged in the line form.
        const QString bus = virtualBus();
        // createDevice() returns null when the plugin is missing, hence the check before
        // connecting; the unique_ptr owns the device.
        std::unique_ptr<QCanBusDevice> peer(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), bus));
        QVERIFY(peer && peer->connectDevice());
        // The virtual bus connects over a socket, so connectDevice() can return true while the
        // connection is still being made.
        QVERIFY(QTest::qWaitFor([&] { return peer->state() == QCanBusDevice::ConnectedState; }, 3000));

        ReplyRouter router;
        Link link(&router);
        link.transport().setTransportKind(TransportKind::Can);
        link.transport().setCanSettings({QStringLiteral("virtualcan"), bus, 0});
        QSignalSpy received(&link, &Link::canReceived);
        QSignalSpy sentLog(&link, &Link::logSentLine);
        QSignalSpy rxLog(&link, &Link::logReceivedLine);
        link.startStop();
        QVERIFY(QTest::qWaitFor([&] { return link.loggedIn(); }, 3000));
        // Sent before the CAN message on purpose: had it reached the bus or the counter, the
        // checks on the first frame and on sentLines() below would fail.
        link.sendLine(QStringLiteral("T,05F5E100,5,\r\n"));   // gateway lines have nowhere to go
        QVERIFY(link.sendCan(QStringLiteral("09A00010"), QStringLiteral("00000001"), QStringLiteral("00000002")));
        QVERIFY(QTest::qWaitFor([&] { return peer->framesAvailable() > 0; }, 3000));
        const QCanBusFrame out = peer->readFrame();
        QCOMPARE(out.frameId(), QCanBusFrame::FrameId(0x09A00010));
        QCOMPARE(out.payload(), QByteArray::fromHex("0000000100000002"));
        // Gives a stray second frame time to arrive; without the pause the check for none left
        // could pass too early.
        QTest::qWait(50);
        QCOMPARE(peer->framesAvailable(), 0);   // and nothing else left
        QCOMPARE(link.sentLines(), quint64(1));
        QCOMPARE(sentLog.size(), 1);
        // The log line holds the identifier and both words as 8 hex digits. The third field is 6
        // here and 7 on the received line further down, which tells the directions apart.
        QCOMPARE(sentLog.first().first().toString(), QStringLiteral("CAN T,05F5E100,6,09A00010,00000001,00000002,\r\n"));

        QCanBusFrame in(0x09A10001, QByteArray::fromHex("00C8271000640032"));
        in.setExtendedFrameFormat(true);
        QVERIFY(peer->writeFrame(in));
        QVERIFY(QTest::qWaitFor([&] { return received.size() == 1; }, 3000));
        QCOMPARE(received.first().first().value<CanMessage>(),
                 (CanMessage{QStringLiteral("09A10001"), QStringLiteral("00C82710"), QStringLiteral("00640032")}));
        QCOMPARE(link.rxCount(), quint64(1));
        // The last entry is taken because other lines may have been logged since the start.
        QCOMPARE(rxLog.last().first().toString(), QStringLiteral("CAN T,05F5E100,7,09A10001,00C82710,00640032,\r\n"));

        // Stop closes the adapter; the user's Stop is no loss
        link.startStop();
        QCOMPARE(link.state(), LinkState::Stopped);
        QVERIFY(!link.loggedIn());
        // Only an adapter that goes away by itself counts as a loss; errorFramesAndLosses() checks
        // that the count then becomes 1.
        QCOMPARE(link.transport().losses(), quint64(0));
    }

    // A burst the adapter received at once reaches the link whole and in order, but in slices:
    // the event loop runs between them (a timer started with the burst fires before its end), and
    // what was still queued when the adapter closed is not handed on.
    void aBurstLeavesTheEventLoopRunning()
    {
        CanTransport transport;
        FakeCanDevice* device = nullptr;
        // The factory also keeps the pointer, so the test can feed the very device that the
        // transport opened.
        transport.setDeviceFactory([&](const CanSettings&, QString*) { return device = new FakeCanDevice; });
        transport.open();
        QVERIFY(transport.isOpen());
        QList<quint32> ids;
        connect(&transport, &CanTransport::frameReceived, this, [&](const QCanBusFrame& f) { ids << f.frameId(); });
        // Four full slices and three frames more, so the burst cannot end on a slice boundary and
        // the short last slice is covered too.
        const int burst = int(CanTransport::kFramesPerTurn) * 4 + 3;
        QList<QCanBusFrame> frames;
        for (int i = 0; i < burst; ++i)
            frames << QCanBusFrame(QCanBusFrame::FrameId(0x09A10000 + i), QByteArray(8, char(i)));
        // Stays at -1 if the timer never fires before the check, which tells that apart from a
        // timer that fired before the first frame (0).
        qsizetype atTimer = -1;
        // Started before the frames arrive and due at the next pass of the event loop. If the
        // whole burst were handed on in one go, atTimer would equal burst and the check below
        // would fail.
        QTimer::singleShot(0, this, [&] { atTimer = ids.size(); });
        device->receive(frames);
        QTRY_COMPARE_WITH_TIMEOUT(ids.size(), qsizetype(burst), 5000);
        QVERIFY2(atTimer >= 0 && atTimer < burst, qPrintable(QString::number(atTimer)));
        for (int i = 0; i < burst; ++i)
            QCOMPARE(ids.at(i), quint32(0x09A10000 + i));

        // the adapter closes as the first frame of the next burst is handed on
        ids.clear();
        // Slots run in the order they were connected, so the one above has already added the
        // identifier when this one looks: a size of 1 means the first frame. The transport is
        // closed from inside its own signal and must stop handing on frames right there.
        connect(&transport, &CanTransport::frameReceived, this, [&] {
            if (ids.size() == 1)
                transport.close();
        });
        device->receive(frames);
        QTRY_COMPARE_WITH_TIMEOUT(ids.size(), qsizetype(1), 5000);
        QVERIFY(!transport.isOpen());
        QCoreApplication::sendPostedEvents();   // a slice still queued would run now
        QCoreApplication::processEvents();
        // Still one: the rest of the burst was dropped with the adapter and did not come late.
        QCOMPARE(ids.size(), qsizetype(1));
    }

    // Frames told of one at a time faster than they are handed on (the event loop never gets to
    // a slice) do not pile up: past the bound they are handed on as they come, in order.
    void aBusFasterThanTheWindowsPilesNothingUp()
    {
        CanTransport transport;
        FakeCanDevice* device = nullptr;
        transport.setDeviceFactory([&](const CanSettings&, QString*) { return device = new FakeCanDevice; });
        transport.open();
        QVERIFY(transport.isOpen());
        QList<quint32> ids;
        connect(&transport, &CanTransport::frameReceived, this, [&](const QCanBusFrame& f) { ids << f.frameId(); });
        // Five times the bound, so most frames must be handed on during the loop below, not after
        // it.
        const int flood = int(CanTransport::kMaxBacklog) * 5;
        // One call and so one notification per frame, with no return to the event loop in between,
        // so a queued slice gets no chance to run.
        for (int i = 0; i < flood; ++i)
            device->receive({QCanBusFrame(QCanBusFrame::FrameId(i), QByteArray(8, 0))});
        // What is missing from ids is what is still queued. With a bound of B, 5 * B frames came
        // in, so at least 4 * B - 1 must be out already.
        QVERIFY2(flood - ids.size() <= CanTransport::kMaxBacklog + 1, qPrintable(QString::number(ids.size())));
        QTRY_COMPARE_WITH_TIMEOUT(ids.size(), qsizetype(flood), 5000);
        // Covers the frames handed on directly as well as those left for the event loop: the
        // change from one way to the other must not swap any.
        for (int i = 0; i < flood; ++i)
            QCOMPARE(ids.at(i), quint32(i));
    }

    void errorFramesAndLosses()
    {
        // Error frames are counted, never routed; bus-off or a vanished adapter drop the link,
        // with the notice and why.
        for (const bool busOff : {true, false}) {
            ReplyRouter router;
            Link link(&router);
            link.setLanguage(UiLanguage::English);
            link.transport().setTransportKind(TransportKind::Can);
            FakeCanDevice* device = nullptr;
            link.transport().canTransport().setDeviceFactory([&](const CanSettings&, QString*) { return device = new FakeCanDevice; });
            QSignalSpy received(&link, &Link::canReceived);
            QSignalSpy errors(&link, &Link::errorRaised);
            QSignalSpy logged(&link, &Link::logReceivedLine);
            link.startStop();
            QVERIFY(link.loggedIn());
            QVERIFY(link.sendCan(QStringLiteral("09A00010"), QStringLiteral("1"), QStringLiteral("2")));
            QCOMPARE(device->written.size(), 1);
            // A controller error is only counted; the link keeps running, unlike with the bus-off
            // error further down.
            QCanBusFrame warning(QCanBusFrame::ErrorFrame);
            warning.setError(QCanBusFrame::ControllerError);
            // A remote request carries no data. It must neither be routed nor counted as an error,
            // so the four frames below give two errors and one message.
            QCanBusFrame remote(QCanBusFrame::RemoteRequestFrame);
            // A warning comes last, so once two errors are counted the frames before it have been
            // dealt with and the checks need no further wait.
            device->receive({warning, remote, QCanBusFrame(0x09A10001, QByteArray(8, 0)), warning});
            QVERIFY(QTest::qWaitFor([&] { return link.transport().canErrorFrames() == 2; }, 1000));
            QCOMPARE(received.size(), 1);   // only the data frame
            QCOMPARE(link.state(), LinkState::Running);
            QCOMPARE(errors.size(), 0);
            if (busOff) {
                QCanBusFrame off(QCanBusFrame::ErrorFrame);
                off.setError(QCanBusFrame::BusOffError);
                // The data frame follows the bus-off in the same burst, to show that what is
                // queued behind it is dropped.
                device->receive({off, QCanBusFrame(0x09A10002, QByteArray(8, 0))});
            } else {
                device->vanish();
            }
            QVERIFY(QTest::qWaitFor([&] { return link.state() == LinkState::Stopped; }, 1000));
            QCOMPARE(errors.size(), 1);
            QCOMPARE(received.size(), 1);   // nothing after bus-off
            QCOMPARE(link.transport().losses(), quint64(1));
            QVERIFY(!link.loggedIn());
            const QString told = logged.last().first().toString();
            // Only the start is compared, which leaves room for text after the reason.
            QVERIFY2(told.startsWith(busOff ? QStringLiteral("CAN adapter lost: the adapter went bus-off")
                                            : QStringLiteral("CAN adapter lost: No such device")),
                     qPrintable(told));
            // value(0) gives an empty string if there was no notice, so the comparison fails
            // cleanly and does not index past the end. The log line differs from the notice only
            // by its line ending.
            QCOMPARE(bms::test::spiedTexts(errors).value(0) + QStringLiteral("\r\n"), told);   // the notice says it too
            // After the loss a send must return false and not pretend that the message left.
            QVERIFY(!link.sendCan(QStringLiteral("09A00010"), QStringLiteral("1"), QStringLiteral("2")));
        }
    }

    void settingsKeepTheAdapter()
    {
        QTemporaryDir dir;
        // The directory is empty, so this yields the defaults, and the CAN transport is off in
        // them.
        SystemSettings s = SystemSettings::load(dir.path());
        QCOMPARE(s.canTransport, false);
        s.canTransport = true;
        s.canPlugin = QStringLiteral("peakcan");
        s.canInterface = QStringLiteral("usb1");
        s.canBitrate = 250000;
        QVERIFY(s.save(dir.path()));
        // A second object read from the directory, so the values must have gone through the file.
        const SystemSettings back = SystemSettings::load(dir.path());
        QCOMPARE(back.canTransport, true);
        QCOMPARE(back.canPlugin, QStringLiteral("peakcan"));
        QCOMPARE(back.canInterface, QStringLiteral("usb1"));
        QCOMPARE(back.canBitrate, 250000);
        // a bitrate no adapter is offered at falls back to the default
        QSettings ini(dir.filePath(SystemSettings::fileName()), QSettings::IniFormat);
        // Written straight into the ini file, past SystemSettings, as a file edited by hand would
        // be.
        ini.setValue(QStringLiteral("can/bitrate"), 12345);
        ini.sync();
        // Compared with a default-constructed object and not with a number, so the test holds if
        // the default changes.
        QCOMPARE(SystemSettings::load(dir.path()).canBitrate, SystemSettings{}.canBitrate);
    }
};

// Supplies main() with an application object, which the timers, the queued slices and the waits
// need. The include after it brings in the meta-object code, as the Q_OBJECT class is defined in a
// source file.
QTEST_MAIN(TestCanTransport)
#include "tst_cantransport.moc"

// The main window against a loopback gateway: start-up from the settings file, factory mode,
// start/stop with device-number validation, connect failure and remote disconnect, saving
// after a successful start, the password-change group, the live language switch, the
// launcher, the shutdown order and the rendering of Chinese glyphs.
#include "errornotice.h"
#include "loopbackgateway.h"
#include "shellfixture.h"
#include "valuelabel.h"

#include <QTimer>
#include "canbus.h"
#include "systemsettings.h"
#include <QScopeGuard>
#include <QTemporaryDir>
#include "serialports.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QTabWidget>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace bms;
using bms::test::LoopbackGateway;
using bms::test::ShellFixture;

namespace {
// Points the connection group at the gateway (direct network: no relay step).
void aimAt(ShellFixture& f, quint16 port, const QString& device = QStringLiteral("100000000"))
{
    // The values go into the widgets, not into the link, so a start after this call also covers
    // the way from box to link. The calls follow f.create(), as the boxes must exist by then.
    f.child<QRadioButton>("networkRadio")->setChecked(true);
    // The index comes from networkModeIndex() so that the helper does not depend on the order of
    // the combo's items. For Direct it is 1, the value the saved-file checks below expect in field
    // 7.
    f.child<QComboBox>("networkModeCombo")->setCurrentIndex(networkModeIndex(NetworkMode::Direct));
    f.child<QLineEdit>("hostEdit")->setText(QStringLiteral("127.0.0.1"));
    f.child<QLineEdit>("portEdit")->setText(QString::number(port));
    f.child<QLineEdit>("passwordEdit")->setText(QStringLiteral("870913"));
    // The default device 100000000 is 05F5E100 in hexadecimal, which is why the gateway lines in
    // these tests begin with "T,05F5E100,". A test that passes another number cannot wait for
    // those lines.
    f.child<QLineEdit>("deviceNumberEdit")->setText(device);
}

// Runs the event loop until the link is connected and gives false after 5 s. Wrap the call in
// QVERIFY, or a timeout goes unnoticed and the checks after it fail for a misleading reason.
bool waitRunning(Link& link) { return QTest::qWaitFor([&] { return link.connected(); }, 5000); }

// The caption depends on both the link state and the language (Start/Stop, 开始/停止), so a test has
// to fix the language through the settings file or a radio button before comparing it.
QString startStopText(ShellFixture& f) { return f.child<QPushButton>("startStopButton")->text(); }
} // namespace

// Each test builds its own ShellFixture, writes the settings files it needs and then calls
// create(), because the window reads them as it starts. Starts run against a LoopbackGateway, a
// virtual CAN bus or a pty. Where a check depends on the periodic refresh, the test stops the
// status timer and calls statusRefreshTick() itself, so that the moment of the update is known.
// Log text is read after flushLogs(), and errors are counted with spies that are set up before the
// action that raises them.
class TstMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows fix the field order of bms_user.txt: host, port, password, device number, language
    // (0 is English), serial port index, network mode index, transport (1 is network). The file
    // has no header or version, so changing this order would misread the files users already have.
    void startupFromSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("file");   // empty: no file
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("english");
        QTest::addColumn<int>("serialIndex");
        QTest::addColumn<int>("modeIndex");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QString>("groupTitle");

        // These are the defaults without a file: an empty host, "0" in the other three boxes,
        // English, the first item of both lists and the serial transport.
        QTest::newRow("missing") << QByteArray() << "" << "0" << "0" << "0" << true << 0 << 0 << true
                                 << "Setup connection";
        // A file that ends early is accepted: the fields it lacks take the same defaults as a
        // missing file.
        QTest::newRow("host only") << QByteArray("gw.example") << "gw.example" << "0" << "0" << "0" << true << 0
                                   << 0 << true << "Setup connection";
        // A password stored without the "sbx1:" prefix is taken as clear text, so "abc123" shows
        // up unchanged in the box.
        QTest::newRow("legacy clear password, Chinese, network")
            << QByteArray("h,8000,abc123,123456789,1,0,1,1,") << "h" << "8000" << "abc123" << "123456789" << false
            << 0 << 1 << false << "连接设置";
        QTest::newRow("field 5 is 0") << QByteArray("h,1,p,2,0,0,0,0,") << "h" << "1" << "p" << "2" << true << 0
                                      << 0 << true << "Setup connection";
        // Field 5 is a test for zero, not for 1: the value 2 also gives Chinese.
        QTest::newRow("field 5 is 2") << QByteArray("h,1,p,2,2,0,0,0,") << "h" << "1" << "p" << "2" << false << 0
                                      << 0 << true << "连接设置";
        // 99 and 7 lie past the ends of their lists, so both combo boxes show no item, which Qt
        // reports as index -1. The remaining fields still load, here the network transport in
        // field 8.
        QTest::newRow("out-of-range indexes") << QByteArray("h,1,p,2,0,99,7,1,") << "h" << "1" << "p" << "2"
                                              << true << -1 << -1 << false << "Setup connection";
    }
    // Loads one file per row and checks the widgets, the context and the link against each other,
    // without starting anything.
    void startupFromSettingsFile()
    {
        QFETCH(QByteArray, file);
        ShellFixture f;
        // An empty byte array means that no file is written at all, so the "missing" row really
        // starts in a folder without bms_user.txt.
        if (!file.isEmpty())
            f.writeFile(QStringLiteral("bms_user.txt"), file);
        f.create();
        // QTEST compares with the column of that name in the current data row, so these names must
        // match the ones given to addColumn above.
        QTEST(f.child<QLineEdit>("hostEdit")->text(), "host");
        QTEST(f.child<QLineEdit>("portEdit")->text(), "port");
        QTEST(f.child<QLineEdit>("passwordEdit")->text(), "password");
        QTEST(f.child<QLineEdit>("deviceNumberEdit")->text(), "device");
        QTEST(f.child<QRadioButton>("englishRadio")->isChecked(), "english");
        QFETCH(bool, english);
        // Both radio buttons are checked, since a pair that is not exclusive could show neither or
        // both as chosen.
        QCOMPARE(f.child<QRadioButton>("chineseRadio")->isChecked(), !english);
        QCOMPARE(f.context.language(), english ? UiLanguage::English : UiLanguage::Chinese);
        QTEST(f.child<QComboBox>("serialPortCombo")->currentIndex(), "serialIndex");
        QTEST(f.child<QComboBox>("networkModeCombo")->currentIndex(), "modeIndex");
        QTEST(f.child<QRadioButton>("serialRadio")->isChecked(), "serial");
        QTEST(f.child<QGroupBox>("connectionGroup")->title(), "groupTitle");
        QCOMPARE(startStopText(f), english ? QStringLiteral("Start") : QStringLiteral("开始"));
        QVERIFY(f.window->windowTitle().startsWith(english ? QStringLiteral("Battery management system")
                                                           : QStringLiteral("电池管理系统调试软件")));
        // The support address closes the title in either language. It is read from the settings
        // here, so the test does not depend on its default.
        QVERIFY(f.window->windowTitle().endsWith(f.context.settings().supportWeb));
        // The link sees what the boxes hold.
        QCOMPARE(f.link.deviceNumber(), f.child<QLineEdit>("deviceNumberEdit")->text());
        // Device number and password reach the link while loading, before any Start.
        QCOMPARE(f.link.session().password(), f.child<QLineEdit>("passwordEdit")->text());
        // Loading alone never writes the file.
        if (file.isEmpty())
            QVERIFY(!QFileInfo::exists(settingsFilePath(f.dir.path())));
    }

    // The mode depends on content, not on the presence of FactoryMode.txt: an empty file leaves it
    // off, and a single space is enough to turn it on.
    void factoryMode_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("on");
        QTest::newRow("missing") << false << QByteArray() << false;
        QTest::newRow("empty") << true << QByteArray() << false;
        QTest::newRow("one space") << true << QByteArray(" ") << true;
    }
    void factoryMode()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, content);
        ShellFixture f;
        // "present" is a column of its own because an empty content alone could not tell the
        // missing file from the empty one.
        if (present)
            f.writeFile(QStringLiteral("FactoryMode.txt"), content);
        f.create();
        QTEST(f.context.factoryMode(), "on");
    }

    void aboutTextFromSettings()
    {
        ShellFixture f;
        SystemSettings s;
        s.makerName = QStringLiteral("Maker X");
        s.phone = QStringLiteral("+1 555");
        s.email = QStringLiteral("a@b.c");
        s.supportWeb = QStringLiteral("web.example");
        // The settings are replaced before create() because the window builds the about text and
        // its title from them as it starts.
        f.context.setSettings(s);
        f.create();
        QCOMPARE(f.child<QPlainTextEdit>("aboutText")->toPlainText(),
                 QStringLiteral("KALVEN 系列产品  Maker X\nweb.example\nTel/Wechat:+1 555\nEmail:a@b.c"));
        QVERIFY(f.window->windowTitle().endsWith(QStringLiteral("web.example")));
        // The window starts at this fixed position.
        QCOMPARE(f.window->pos(), QPoint(100, 100));
    }

    // The rows show that the check works on the number: 100000000 to 999999999 passes, and one
    // digit fewer or more is refused.
    void deviceNumberValidation_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("shown");
        QTest::newRow("8 digits") << "99999999" << false << "99999999";
        QTest::newRow("10 digits") << "1000000000" << false << "1000000000";
        // Ten characters, but the value is 100000000 and so in range. The box is then rewritten
        // without the zero, which is why "shown" differs from "device" in this row.
        QTest::newRow("leading zero") << "0100000000" << true << "100000000";
        // One letter at the end refuses the whole entry. The leading digits are not used, and the
        // text stays in the box for the user to correct.
        QTest::newRow("not a number") << "12345678x" << false << "12345678x";
        QTest::newRow("highest") << "999999999" << true << "999999999";
    }
    void deviceNumberValidation()
    {
        QFETCH(QString, device);
        QFETCH(bool, accepted);
        ShellFixture f;
        f.writeFile(QStringLiteral("bms_user.txt"), "h,1,p,2,0,0,0,1,");   // English
        f.create();
        // With the timer stopped, no periodic refresh runs between the click and the checks.
        f.window->statusTimer()->stop();
        LoopbackGateway gw;
        aimAt(f, gw.port(), device);
        // The spy separates the two kinds of failure: a refused number gives a message to the
        // user, but does not raise the error notice as a failed connection does.
        QSignalSpy errors(&f.context, &AppContext::errorRaised);
        f.child<QPushButton>("startStopButton")->click();
        if (accepted) {
            // An accepted number is taken all the way to a running link, so the row fails if the
            // normalized number is shown but not used for the start.
            QVERIFY(waitRunning(f.link));
            QVERIFY(f.messages.isEmpty());
            QCOMPARE(startStopText(f), QStringLiteral("Stop"));
        } else {
            QCOMPARE(f.messages, QStringList{QStringLiteral("Please enter the correct BMC number!")});
            // A connection would arrive through the event loop, so the test lets it run for 100 ms
            // before claiming that the gateway saw none.
            QTest::qWait(100);
            QCOMPARE(gw.connections(), 0);
            // A refusal leaves the link stopped, and the boxes stay enabled so that the number can
            // be corrected at once.
            QCOMPARE(f.link.state(), LinkState::Stopped);
            QCOMPARE(errors.count(), 0);
            QCOMPARE(startStopText(f), QStringLiteral("Start"));
            QVERIFY(f.child<QLineEdit>("deviceNumberEdit")->isEnabled());
        }
        // Checked in both branches: the accepted number may be normalized, the refused one must be
        // left as typed.
        QTEST(f.child<QLineEdit>("deviceNumberEdit")->text(), "shown");
    }

    // The same refusal with field 5 set to 1. Nothing has to listen on port 1, as the number "1"
    // is turned down before any connection is tried.
    void rejectedDeviceNumberMessageInChinese()
    {
        ShellFixture f;
        f.writeFile(QStringLiteral("bms_user.txt"), "h,1,p,2,1,0,0,1,");
        f.create();
        aimAt(f, 1, QStringLiteral("1"));
        f.window->onStartStop();
        QCOMPARE(f.messages, QStringList{QStringLiteral("请输入正确的BMC编号！")});
    }

    // Follows one start from the click to the saved file: the controls lock, the boxes are written
    // to bms_user.txt and the password is stored in protected form. Stop then undoes the locking.
    void successfulStartSavesAndLocksControls()
    {
        ShellFixture f;
        // The file begins with the clear password "legacy" and other values, so what is read back
        // later can only come from the boxes set by aimAt().
        f.writeFile(QStringLiteral("bms_user.txt"), "h,1,legacy,2,1,0,0,1,");   // Chinese
        f.create();
        LoopbackGateway gw;
        aimAt(f, gw.port());
        f.child<QPushButton>("startStopButton")->click();
        QVERIFY(waitRunning(f.link));
        QCOMPARE(startStopText(f), QStringLiteral("停止"));
        QCOMPARE(f.child<Lamp>("networkLamp")->color(), colors::green);
        for (const char* name : {"hostEdit", "portEdit", "passwordEdit", "deviceNumberEdit", "serialRadio",
                                 "networkRadio", "serialPortCombo", "networkModeCombo"})
            QVERIFY2(!f.window->findChild<QWidget*>(QString::fromLatin1(name))->isEnabled(), name);

        // The file is read after the link is up, because a start that fails must not change it;
        // connectFailureLogsAndRaisesError() checks that side.
        const QString saved = f.readSettingsFile();
        QVERIFY2(saved.startsWith(QStringLiteral("127.0.0.1,%1,sbx1:").arg(gw.port())), qPrintable(saved));
        // The tail reads: device 100000000, Chinese (1), serial item 0, network mode 1 for Direct,
        // transport 1 for network.
        QVERIFY2(saved.endsWith(QStringLiteral(",100000000,1,0,1,1,")), qPrintable(saved));
        // The prefix alone would not prove that the password is hidden, so the clear text is
        // searched for in the whole file.
        QVERIFY(!saved.contains(QStringLiteral("870913")));
        // Loading with the same secret store gives the password back, so the protected form is
        // reversible and not a hash.
        QCOMPARE(loadSettings(settingsFilePath(f.dir.path()), *f.secrets).settings.password,
                 QStringLiteral("870913"));

        // The poll reaches the gateway; Stop unlocks everything.
        QVERIFY(gw.waitForLine(QStringLiteral("T,05F5E100,5,\r\n")) >= 0);
        // The same button stops a running link. The caption goes back to 开始, the lamp to black and
        // the boxes open again.
        f.child<QPushButton>("startStopButton")->click();
        QCOMPARE(f.link.state(), LinkState::Stopped);
        QCOMPARE(startStopText(f), QStringLiteral("开始"));
        QCOMPARE(f.child<Lamp>("networkLamp")->color(), colors::black);
        QVERIFY(f.child<QLineEdit>("hostEdit")->isEnabled());
    }

    // Two parts with a fixture each: a start that succeeds on the virtual bus, and one with a
    // plugin that does not exist.
    void canAdapterChosenAndKept()
    {
        // The CAN adapter rows: Start opens the adapter (no gateway, so logged in at once),
        // locks the rows, keeps the choice in bmsdesk.ini and leaves the connection file's two
        // transports as they were; the next start of the tool comes back to it.
        const QString bus = bms::test::privateVirtualBusAddress();
        {
            ShellFixture f;
            f.writeFile(QStringLiteral("bms_user.txt"), "h,1,legacy,2,1,0,0,1,");
            f.create();
            QVERIFY(f.child<QRadioButton>("networkRadio")->isChecked());   // the file's choice
            // Serial is chosen just before the CAN row so that the connection file has a definite
            // transport to keep: the last one that is not CAN. The file itself said network, so
            // the later check can tell the two apart.
            f.child<QRadioButton>("serialRadio")->setChecked(true);          // the user's next one
            const bool wasSerial = true;
            // Selecting an adapter also checks the CAN radio button, as the next line shows.
            f.window->selectCanAdapter({QStringLiteral("virtualcan"), bus, 250000});
            QVERIFY(f.child<QRadioButton>("canRadio")->isChecked());
            QVERIFY(!f.child<QComboBox>("canBitrateCombo")->isEnabled());   // the virtual bus has none
            f.child<QPushButton>("startStopButton")->click();
            // Waits for loggedIn() rather than connected(), because on CAN the login is complete
            // without an answer from a gateway.
            QVERIFY(QTest::qWaitFor([&] { return f.link.loggedIn(); }, 3000));
            QCOMPARE(f.link.transport().transportKind(), TransportKind::Can);
            QCOMPARE(f.child<Lamp>("canLamp")->color(), colors::green);
            QCOMPARE(f.child<Lamp>("networkLamp")->color(), colors::black);
            for (const char* name : {"canRadio", "canPluginCombo", "canInterfaceCombo", "canRefreshButton", "networkRadio"})
                QVERIFY2(!f.window->findChild<QWidget*>(QString::fromLatin1(name))->isEnabled(), name);
            // The settings are loaded from the folder again instead of being asked from the
            // context, so this proves that the choice reached the disk.
            const SystemSettings kept = SystemSettings::load(f.dir.path());
            QVERIFY(kept.canTransport);
            QCOMPARE(kept.canPlugin, QStringLiteral("virtualcan"));
            QCOMPARE(kept.canInterface, bus);
            // The transport field of the connection file has just two values and cannot say "CAN".
            // It holds serial here, which leaves bmsdesk.ini as the place where the CAN choice is
            // kept.
            QVERIFY(loadSettings(settingsFilePath(f.dir.path()), *f.secrets).settings.serialTransport == wasSerial);
            f.child<QPushButton>("startStopButton")->click();
            QCOMPARE(f.child<Lamp>("canLamp")->color(), colors::black);

            // the next tool on the same folder
            MainWindow again(f.context, f.catalog, *f.secrets);
            // The connection file says serial at this point, yet the new window comes up on CAN:
            // the choice in bmsdesk.ini goes before the transport field.
            QVERIFY(again.findChild<QRadioButton*>(QStringLiteral("canRadio"))->isChecked());
            QCOMPARE(again.canControls().interface, bus);
            QCOMPARE(again.canControls().plugin, QStringLiteral("virtualcan"));
        }
        {
            // A plugin that is not there: Start fails with the notice and the console says why.
            ShellFixture f;
            f.create();
            f.window->selectCanAdapter({QStringLiteral("nosuchplugin"), QStringLiteral("can0"), 500000});
            // The bitrate box is enabled here and disabled for virtualcan above, so its state
            // follows the selected plugin.
            QVERIFY(f.child<QComboBox>("canBitrateCombo")->isEnabled());
            // Both spies must exist before the click. The failure is reported while the click is
            // still being handled, and the state is checked right after it without a wait.
            QSignalSpy logged(&f.link, &Link::logReceivedLine);
            QSignalSpy errors(&f.context, &AppContext::errorRaised);
            f.child<QPushButton>("startStopButton")->click();
            QCOMPARE(f.link.state(), LinkState::Stopped);
            QVERIFY(errors.size() >= 1);
            // A failed start must not leave the rows locked, or the user could not pick another
            // adapter.
            QVERIFY(f.child<QRadioButton>("canRadio")->isEnabled());
            const QStringList lines = bms::test::spiedTexts(logged);
            QVERIFY2(lines.join(u'|').contains(QStringLiteral("\"nosuchplugin\" is not installed")), qPrintable(lines.join(u'|')));
            QVERIFY(!SystemSettings::load(f.dir.path()).canTransport);   // kept only after a start
        }
    }

    // Each row holds an index without a matching item in at least one list. The file text must
    // survive a start, even though the combo box itself can report nothing but -1.
    void unmatchedIndexesAreWrittenBack_data()
    {
        // Fields 6 and 7 of the file, and the network mode the link is given.
        QTest::addColumn<QString>("serialField");
        QTest::addColumn<QString>("modeField");
        QTest::addColumn<NetworkMode>("linkMode");
        // Mode 7 names no network mode, so the link gets Unset instead of the nearest valid one,
        // and the start still goes ahead.
        QTest::newRow("past the lists") << "99" << "7" << NetworkMode::Unset;
        // The -3 matters here: written back as -1 it would show that the box's index was saved
        // instead of the file's.
        QTest::newRow("negative") << "-3" << "-1" << NetworkMode::Unset;
        // The two fields are kept independently: a serial index of 40 does not keep mode 1 from
        // being used as Direct.
        QTest::newRow("serial past the list, direct network") << "40" << "1" << NetworkMode::Direct;
    }
    void unmatchedIndexesAreWrittenBack()
    {
        // The combo boxes show no item for such an index; a start must not turn it into -1.
        QFETCH(QString, serialField);
        QFETCH(QString, modeField);
        LoopbackGateway gw;
        ShellFixture f;
        // The file carries the gateway's port, a valid device number and the network transport, so
        // the start works without touching a box. aimAt() would set the mode combo and defeat the
        // test.
        f.writeFile(QStringLiteral("bms_user.txt"), QStringLiteral("127.0.0.1,%1,p,100000000,0,%2,%3,1,")
                                                        .arg(gw.port()).arg(serialField, modeField).toUtf8());
        f.create();
        f.window->onStartStop();
        QVERIFY(waitRunning(f.link));
        QTEST(f.link.session().networkMode(), "linkMode");
        const QString saved = f.readSettingsFile();
        // Fields 6 and 7 must come back exactly as they were read. For the first row the file ends
        // in ",100000000,0,99,7,1,".
        QVERIFY2(saved.endsWith(QStringLiteral(",100000000,0,%1,%2,1,").arg(serialField, modeField)), qPrintable(saved));
        // A choice made in the box replaces the file's index.
        f.window->onStartStop();
        // The link is stopped first, because the mode combo is locked while it runs. The start
        // after the choice then saves mode 1, while the untouched serial index keeps the file's
        // value.
        f.child<QComboBox>("networkModeCombo")->setCurrentIndex(networkModeIndex(NetworkMode::Direct));
        f.window->onStartStop();
        QVERIFY(waitRunning(f.link));
        QVERIFY2(f.readSettingsFile().endsWith(QStringLiteral(",0,%1,1,1,").arg(serialField)),
                 qPrintable(f.readSettingsFile()));
        f.window->onStartStop();
    }

    void savedSerialItemMissingOpensNothing()
    {
        // Item 40 names no port of this system: the start fails as for an absent port instead of
        // opening some other port.
        ShellFixture f;
        // The transport is serial (last field 0). Device number 2 would be refused on the network,
        // yet this start gets as far as opening the port, so that number does not stop a serial
        // start.
        f.writeFile(QStringLiteral("bms_user.txt"), "h,1,p,2,0,40,0,0,");
        f.create();
        f.window->statusTimer()->stop();
        // An unmatched item gives an empty port name, and the start has to treat it as a port that
        // is absent.
        QCOMPARE(f.window->selectedSerialPort(), QString());
        // The console is opened before the start so that it is there to receive the failure line.
        auto* console = qobject_cast<ConsoleWindow*>(f.window->openWindow(WindowKind::Console));
        QSignalSpy errors(&f.context, &AppContext::errorRaised);
        f.window->onStartStop();
        QCOMPARE(f.link.state(), LinkState::Stopped);
        QCOMPARE(errors.count(), 1);
        // The console collects lines and shows them in batches. Without the flush the text read
        // next could still lack the failure.
        console->flushLogs();
        QVERIFY(console->receiveLog().text().contains(
            QStringLiteral("Failed to open serial port, please check if it is occupied or exists!\r\n")));
        // A failed start does not save, so the file is compared whole, including the 40.
        QCOMPARE(f.readSettingsFile(), QStringLiteral("h,1,p,2,0,40,0,0,"));
    }

    void connectFailureLogsAndRaisesError()
    {
        // Port 1: below the ephemeral range, so no other test's server (they listen on port 0) can
        // take it between here and the connect, as a port freed by a probe could be.
        const quint16 closedPort = 1;
        ShellFixture f;
        f.writeFile(QStringLiteral("bms_user.txt"), "h,1,p,2,0,0,0,1,");
        f.create();
        // The refresh is what brings up the notice. With the timer stopped, the error can be seen
        // first as pending and then as shown.
        f.window->statusTimer()->stop();
        auto* console = qobject_cast<ConsoleWindow*>(f.window->openWindow(WindowKind::Console));
        QVERIFY(console);
        aimAt(f, closedPort);
        f.window->onStartStop();
        // The connection attempt is asynchronous, so unlike the serial failure this one needs a
        // wait before the state is checked.
        QVERIFY(QTest::qWaitFor([&] { return f.link.state() == LinkState::Stopped; }, 6000));
        QCOMPARE(f.readSettingsFile(), QStringLiteral("h,1,p,2,0,0,0,1,"));   // not saved
        // The error is recorded at once but not displayed yet; the next refresh turns it into the
        // ERR lamp and the notice window.
        QVERIFY(f.window->errorNotice().logic().pending());
        f.window->statusRefreshTick();
        QCOMPARE(f.child<QLabel>("errorLamp")->text(), QStringLiteral("ERR"));
        // window() is tested first because it is a pointer that may be null when no notice has
        // been opened.
        QVERIFY(f.window->errorNotice().window() && f.window->errorNotice().window()->isVisible());
        console->flushLogs();
        QVERIFY2(console->receiveLog().text().contains(
                     QStringLiteral(": Failed to connect to the remote server, please check your network!\r\n")),
                 qPrintable(console->receiveLog().text()));
        QCOMPARE(startStopText(f), QStringLiteral("Start"));
        // After the failure the button must be usable again, as it is the way to retry.
        QVERIFY(f.child<QPushButton>("startStopButton")->isEnabled());
    }

    void remoteDisconnect()
    {
        ShellFixture f;
        f.writeFile(QStringLiteral("bms_user.txt"), "h,1,p,2,0,0,0,1,");
        f.create();
        f.window->statusTimer()->stop();
        LoopbackGateway gw;
        aimAt(f, gw.port());
        f.window->onStartStop();
        QVERIFY(waitRunning(f.link));
        // The client side can be connected before the gateway has accepted the socket. Without
        // this wait dropClient() could find no client to drop.
        QVERIFY(gw.waitForClient());
        // Set up after the connection is made, so the count of 1 below belongs to the loss alone.
        QSignalSpy errors(&f.context, &AppContext::errorRaised);
        gw.dropClient();
        QVERIFY(QTest::qWaitFor([&] { return f.link.state() == LinkState::Stopped; }, 3000));
        // One loss raises one error, even though the socket closing, the state and the controls
        // all change with it.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(startStopText(f), QStringLiteral("Start"));
        QCOMPARE(f.child<Lamp>("networkLamp")->color(), colors::black);
        QVERIFY(f.child<QLineEdit>("hostEdit")->isEnabled());
        // The console was closed: only the notice tells the user.
        f.window->statusRefreshTick();
        QCOMPARE(f.child<QLabel>("errorLamp")->text(), QStringLiteral("ERR"));
    }

    void loginResetsTheReconnectBackoff()
    {
        // "Reconnect when lost": drops before any login make the wait grow; a login means the
        // link is good again, so the loss after it is retried after the first step, not the
        // longest wait reached before.
        ShellFixture f;
        f.writeFile(QStringLiteral("bms_user.txt"), "h,1,p,2,0,0,0,1,");
        f.create();
        LoopbackGateway gw;
        aimAt(f, gw.port());
        // Checking the box reaches the transport at once, as the next line shows; no start is
        // needed for it.
        f.child<QCheckBox>("reconnectBox")->setChecked(true);
        QVERIFY(f.link.transport().reconnect());
        // The first wait is 50 ms and the longest 800 ms, doubling in between. Short values keep
        // the test quick while leaving a wide gap between the first and the last step.
        f.link.transport().setReconnectBackoff(50, 800);
        f.window->onStartStop();
        // The wait is allowed to grow only because the gateway never answers with a login during
        // these rounds.
        for (int drop = 0; drop < 4; ++drop) {   // retried after 50, 100, 200, 400 ms
            // The connection count makes sure that this is the new connection and not the old one
            // seen too early. hasClient() makes sure that there is a socket to drop.
            QVERIFY(QTest::qWaitFor([&] { return gw.connections() == drop + 1 && gw.hasClient() && f.link.connected(); }, 3000));
            gw.dropClient();
            QVERIFY(QTest::qWaitFor([&] { return f.link.transport().reconnectPending(); }, 3000));
        }
        QVERIFY(QTest::qWaitFor([&] { return gw.connections() == 5 && gw.hasClient() && f.link.connected(); }, 3000));
        // The four waits used were 50, 100, 200 and 400 ms, so the next is 800 ms, the limit.
        QCOMPARE(f.link.transport().nextReconnectMs(), 800);   // the next wait had grown
        // This line from the gateway is the login answer that resets the wait. Being connected was
        // not enough, as the four rounds above show.
        gw.sendLine(QStringLiteral("T,05F5E100,D,1,"));
        QVERIFY(QTest::qWaitFor([&] { return f.link.loggedIn(); }, 3000));
        QElapsedTimer gap;
        gw.dropClient();
        QVERIFY(QTest::qWaitFor([&] { return f.link.transport().reconnectPending(); }, 3000));
        // The clock starts when the retry is seen to be pending, so the time taken to notice the
        // drop is not counted.
        gap.start();
        QVERIFY(QTest::qWaitFor([&] { return gw.connections() == 6; }, 3000));
        // The limit of 400 ms lies between the expected 50 ms and the 800 ms of a wait that was
        // not reset, with room for a slow machine on one side and a clear failure on the other.
        QVERIFY2(gap.elapsed() < 400, qPrintable(QString::number(gap.elapsed())));   // the first step, 50 ms
        // Stop must also cancel a waiting retry, or the link would come back after the user ended
        // it.
        f.window->onStartStop();   // Stop ends the retries
        QVERIFY(!f.link.transport().reconnectPending());
    }

    // Plays the whole exchange: the new password goes out in an E line, the gateway confirms with
    // F,1 and the link stops by itself.
    void passwordChangeGroup()
    {
        ShellFixture f;
        f.writeFile(QStringLiteral("bms_user.txt"), "h,1,p,2,0,0,0,1,");
        f.create();
        LoopbackGateway gw;
        aimAt(f, gw.port());
        f.window->onStartStop();
        QVERIFY(waitRunning(f.link));
        f.child<QLineEdit>("newPasswordEdit")->setText(QStringLiteral("Ab1"));
        f.child<QLineEdit>("repeatPasswordEdit")->setText(QStringLiteral("Ab1"));
        f.child<QPushButton>("savePasswordButton")->click();
        // The label shows "Wait" right after the click, before the gateway has answered; "Done"
        // needs the reply.
        QCOMPARE(f.child<QLabel>("passwordStatusLabel")->text(), QStringLiteral("Wait"));
        // Matches just the start of the line, so the test does not fix how the password is written
        // after it.
        QVERIFY(gw.waitForLine([](const QString& l) { return l.startsWith(QStringLiteral("T,05F5E100,E,")); }) >= 0);
        gw.sendLine(QStringLiteral("T,05F5E100,F,1,"));
        QVERIFY(QTest::qWaitFor([&] { return f.link.state() == LinkState::Stopped; }, 3000));
        QCOMPARE(f.child<QLabel>("passwordStatusLabel")->text(), QStringLiteral("Done"));
        QCOMPARE(startStopText(f), QStringLiteral("Start"));
        // The access password box keeps the old password after the change; the new one is not
        // copied into it.
        QCOMPARE(f.child<QLineEdit>("passwordEdit")->text(), QStringLiteral("870913"));
    }

    // Each row names a widget by its object name and gives both captions. The last two rows have
    // the same text twice, to show that the switch leaves these captions alone.
    void languageSwitchBothWays_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("port id") << "portIdButton" << "串口号" << "Port ID";
        QTest::newRow("device label") << "deviceLabel" << "设备编号" << "Dev.ID";
        QTest::newRow("serial radio") << "serialRadio" << "串口/485/CAN" << "COM/485/CAN";
        QTest::newRow("network radio") << "networkRadio" << "网络/IP" << "Network/IP";
        QTest::newRow("clear rx") << "clearRxButton" << "清零" << "Zero";
        QTest::newRow("clear tx") << "clearTxButton" << "清零" << "Zero";
        QTest::newRow("host label") << "hostLabel" << "网络地址" << "Network address";
        QTest::newRow("port label") << "portLabel" << "端口" << "Port";
        QTest::newRow("password label") << "passwordLabel" << "密码" << "Password";
        QTest::newRow("new password") << "newPasswordLabel" << "输入新密码" << "New password";
        QTest::newRow("repeat") << "repeatPasswordLabel" << "重复输入" << "Repeat input";
        QTest::newRow("save") << "savePasswordButton" << "保存" << "Save";
        QTest::newRow("console launcher, not translated") << "launcher_console" << "Data Debug" << "Data Debug";
        QTest::newRow("baud, not translated") << "baud115200Radio" << "115200" << "115200";
    }
    void languageSwitchBothWays()
    {
        QFETCH(QString, object);
        ShellFixture f;
        f.create();   // no file: English
        auto* w = f.window->findChild<QWidget*>(object);
        QVERIFY(w);
        // Reads the caption through the base class of push and radio buttons, or else as a label.
        // A row naming another kind of widget would make the second cast null, so extend this
        // function before adding one.
        const auto text = [w] {
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                return b->text();
            return qobject_cast<QLabel*>(w)->text();
        };
        QTEST(text(), "english");
        f.child<QRadioButton>("chineseRadio")->click();
        QTEST(text(), "chinese");
        QCOMPARE(f.context.language(), UiLanguage::Chinese);
        // Going back to English catches captions that are translated in one direction only.
        f.child<QRadioButton>("englishRadio")->click();
        QTEST(text(), "english");
    }

    void demoBannerFollowsLanguage()
    {
        ShellFixture f;
        f.create();
        auto* banner = f.child<QLabel>("demoBanner");
        // isHidden() reads the banner's own state. isVisible() would also depend on whether the
        // main window is shown.
        QVERIFY(banner->isHidden());
        f.window->setDemo(QStringLiteral("DEMO en"), QStringLiteral("演示 zh"));
        QVERIFY(!banner->isHidden());
        QCOMPARE(banner->text(), QStringLiteral("DEMO en"));
        QVERIFY(f.window->windowTitle().endsWith(QStringLiteral(" [DEMO]")));
        // The switch builds the title anew, so the " [DEMO]" ending has to be added again each
        // time, and the banner has to keep both of its texts.
        f.window->onChineseClicked();
        QCOMPARE(banner->text(), QStringLiteral("演示 zh"));
        QVERIFY(f.window->windowTitle().endsWith(QStringLiteral(" [DEMO]")));
        f.window->onEnglishClicked();
        QCOMPARE(banner->text(), QStringLiteral("DEMO en"));
    }

    void languageSwitchTabsGroupsAndHint()
    {
        ShellFixture f;
        f.create();
        auto* tabs = f.child<QTabWidget>("mainTabs");
        const QStringList en{QStringLiteral("ModuleDebug"), QStringLiteral("CommPassword"), QStringLiteral("AboutSoftware")};
        const QStringList zh{QStringLiteral("模块调试"), QStringLiteral("通信密码"), QStringLiteral("关于本软件")};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(tabs->tabText(i), en[i]);
        // Taken from the settings so that the two title checks below hold for whatever address is
        // configured.
        const QString web = f.context.settings().supportWeb;
        QCOMPARE(f.window->windowTitle(),
                 QStringLiteral("Battery management system debugging software - For KALVEN series parts - "
                                "technical support: ") + web);
        QCOMPARE(f.child<QGroupBox>("passwordChangeGroup")->title(), QStringLiteral("Change Access Password"));
        // The hint is compared in full, including the "\r\n" between its two paragraphs, so a
        // change of wording has to be made here as well.
        QCOMPARE(f.child<QLabel>("passwordHintLabel")->text(),
                 QStringLiteral("The password length cannot exceed 11 digits, Supports only numbers (0-9) and "
                                "case-sensitive letters (A-Z, a-z). Special characters and spaces are not allowed. "
                                "If forgotten, restore the default password as described in the manual. Note: This "
                                "is not the Wi-Fi hotspot password.\r\nThe password for this system is not a high "
                                "security password and only serves to prevent accidental operations"));
        f.window->onChineseClicked();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(tabs->tabText(i), zh[i]);
        QCOMPARE(f.window->windowTitle(), QStringLiteral("电池管理系统调试软件 - 适用于 KALVEN 系列部件 - 技术支持：") + web);
        QCOMPARE(f.child<QGroupBox>("passwordChangeGroup")->title(), QStringLiteral("修改访问密码"));
        QCOMPARE(f.child<QGroupBox>("connectionGroup")->title(), QStringLiteral("连接设置"));
        QCOMPARE(f.child<QLabel>("passwordHintLabel")->text(),
                 QStringLiteral("访问密码长度小于11位，仅支持阿拉伯数字、26个区分大小写的英文字母、不支持符号、空格等。"
                                "如果忘记了访问密码，请参照说明书，进行恢复默认密码的操作。注意这里不是WIFI热点的密码。"
                                "\r\n本系统的密码不是高安全性的密码，仅起到防止误操作的作用"));
        QCOMPARE(f.child<QGroupBox>("languageGroup")->title(), QStringLiteral("语言 language"));
    }

    // The start/stop caption depends on language and link state together. The switch must change
    // the words without stopping the link or resetting the button to Start.
    void languageSwitchWhileConnected()
    {
        ShellFixture f;
        f.writeFile(QStringLiteral("bms_user.txt"), "h,1,p,2,1,0,0,1,");
        f.create();
        LoopbackGateway gw;
        aimAt(f, gw.port());
        f.window->onStartStop();
        QVERIFY(waitRunning(f.link));
        // The console is opened before the switch, so its captions must change in a window that is
        // already open, not just in one created later.
        auto* console = qobject_cast<ConsoleWindow*>(f.window->openWindow(WindowKind::Console));
        QCOMPARE(console->findChild<QGroupBox*>(QStringLiteral("rawGroup"))->title(), QStringLiteral("CAN数据发送"));
        QCOMPARE(startStopText(f), QStringLiteral("停止"));

        f.child<QRadioButton>("englishRadio")->click();
        QCOMPARE(startStopText(f), QStringLiteral("Stop"));
        QVERIFY(f.link.connected());
        QCOMPARE(console->findChild<QGroupBox*>(QStringLiteral("rawGroup"))->title(), QStringLiteral("CAN data send"));
        QCOMPARE(console->findChild<QLabel*>(QStringLiteral("rawWord1Label"))->text(), QStringLiteral("byte 1~4"));
        QCOMPARE(console->findChild<QLabel*>(QStringLiteral("rawWord2Label"))->text(), QStringLiteral("byte 5~8"));
        QCOMPARE(console->findChild<QPushButton*>(QStringLiteral("rawSendButton"))->text(), QStringLiteral("Send"));
        // The switch to English also writes a line to the console log, which has to be flushed
        // before it can be read.
        console->flushLogs();
        QVERIFY(console->receiveLog().text().contains(QStringLiteral(": English translation is for reference only\r\n")));
        // The next sendCan still sees the link as up.
        QSignalSpy errors(&f.context, &AppContext::errorRaised);
        // Proves with a real frame that the link survived the switch: the ID and the two data
        // words must arrive at the gateway as a type 6 line, with no error raised.
        f.link.sendCan(QStringLiteral("09A0000F"), QStringLiteral("00000000"), QStringLiteral("00000000"));
        QVERIFY(gw.waitForLine(QStringLiteral("T,05F5E100,6,09A0000F,00000000,00000000,\r\n")) >= 0);
        QCOMPARE(errors.count(), 0);

        f.child<QRadioButton>("chineseRadio")->click();
        QCOMPARE(startStopText(f), QStringLiteral("停止"));
        QCOMPARE(console->findChild<QPushButton*>(QStringLiteral("rawSendButton"))->text(), QStringLiteral("发送"));
        // Stopping after two switches shows that the button's action, like its caption, still
        // follows the link state.
        f.child<QPushButton>("startStopButton")->click();
        QCOMPARE(startStopText(f), QStringLiteral("开始"));
    }

    void receiveCountShownOncePerRefresh()
    {
        ShellFixture f;
        f.create();
        // With the timer off, the label changes on the manual ticks and on Zero, so a repaint per
        // received line would be noticed.
        f.window->statusTimer()->stop();
        auto* label = f.child<QLabel>("rxCountLabel");
        QByteArray flood;
        for (int i = 0; i < 5000; ++i)
            flood += "T,05F5E100,7,09A1000F,00000000,00000000,\r\n";
        // The lines go straight into the transport, without a start. All 5000 are counted by the
        // time the call returns, while the label still reads 0.
        f.link.transport().onNetworkData(flood);
        QCOMPARE(f.link.rxCount(), quint64(5000));
        QCOMPARE(label->text(), QStringLiteral("0"));
        f.window->statusRefreshTick();
        QCOMPARE(label->text(), QString::number(f.link.rxCount()));
        QVERIFY(f.link.rxCount() > 0);
        // Zero updates the label at once, without waiting for the next refresh.
        f.child<QPushButton>("clearRxButton")->click();
        QCOMPARE(label->text(), QStringLiteral("0"));
        // Zero counts from here on; the link's own count (the health panel's rate) goes on
        f.link.transport().onNetworkData("T,05F5E100,7,09A1000F,00000000,00000000,\r\n");
        f.window->statusRefreshTick();
        // The label shows the difference from the last Zero: 5001 counted minus 5000 gives 1.
        QCOMPARE(label->text(), QStringLiteral("1"));
        QCOMPARE(f.link.rxCount(), quint64(5001));
        QCOMPARE(f.context.shownRx(), quint64(1));   // what the console and the report number by
    }

    void launcherHasOnlyRegisteredWindows()
    {
        ShellFixture f;
        f.create();
        QList<QPushButton*> launchers;
        for (QPushButton* b : f.window->findChildren<QPushButton*>())
            if (b->objectName().startsWith(QStringLiteral("launcher_")))
                launchers << b;
        // This fixture's catalog holds just the console, so there is one button. The launcher is
        // built from the catalog and not from a fixed list.
        QCOMPARE(launchers.size(), 1);
        QCOMPARE(launchers.first()->objectName(), QStringLiteral("launcher_console"));
        launchers.first()->click();
        // moduleWindow() finds a window that is already open, while openWindow() creates one when
        // needed.
        ModuleWindow* first = f.window->moduleWindow(WindowKind::Console);
        QVERIFY(first && first->isVisible());
        launchers.first()->click();
        QCOMPARE(f.window->moduleWindow(WindowKind::Console), first);   // one instance
        first->close();
        // Opened by its short name after the close. The pointer is not compared with the first
        // one: the closed window gets deleted, and a new one may receive the same address.
        ModuleWindow* second = f.window->openWindow(QStringLiteral("console"));
        QVERIFY(second && second->isVisible());
        QCOMPARE(f.window->moduleWindow(WindowKind::Console), second);
        // An unknown name gives null and opens nothing, so callers have to check the result.
        QCOMPARE(f.window->openWindow(QStringLiteral("nosuch")), nullptr);
    }

    void closingMainWindowClosesConsoleAndNotice()
    {
        ShellFixture f;
        f.create();
        // The main window is shown first so that close() acts on a visible window, as it does for
        // the user.
        f.window->show();
        f.window->statusTimer()->stop();
        LoopbackGateway gw;
        aimAt(f, gw.port());
        f.child<QPushButton>("startStopButton")->click();
        QVERIFY(waitRunning(f.link));
        // QPointer becomes null when its object is deleted. A plain pointer would dangle after the
        // close and the checks below would read freed memory.
        QPointer<ModuleWindow> console = f.window->openWindow(WindowKind::Console);
        // The error is raised by hand and the tick turns it into a visible notice, so that there
        // is a second window for the close to take along.
        f.context.raiseError();
        f.window->statusRefreshTick();
        QPointer<ErrorNoticeWindow> notice = f.window->errorNotice().window();
        QVERIFY(notice && notice->isVisible());
        f.window->close();
        QVERIFY(!console->isVisible());
        QVERIFY(!notice->isVisible());
        // Closing only schedules the deletion. Without a return to the main event loop it has to
        // be delivered here, or the console would still exist in the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!console);
        // The router must forget the window as well, or replies would be sent on to a deleted
        // object.
        QVERIFY(!f.router.isOpen(WindowKind::Console));
        // Closing the main window leaves the link as it was.
        QCOMPARE(f.link.state(), LinkState::Running);
        QVERIFY(gw.waitForLine(QStringLiteral("T,05F5E100,5,\r\n")) >= 0);
    }

    void portRefreshKeepsTheChosenPortByName()
    {
        // The list is captured by reference, so the test plugs and unplugs adapters by editing it
        // and then refreshing.
        QList<SerialPortEntry> ports{{"ttyUSB0", "/dev/ttyUSB0", {}, {}, true},
                                     {"ttyUSB1", "/dev/ttyUSB1", {}, {}, true}};
        setSerialPortSource([&ports] { return ports; });
        // The port source is global and its lambda refers to the local list. The guard resets it
        // even when a failed check leaves the test early, and it runs before the list is
        // destroyed.
        const auto restore = qScopeGuard([] { setSerialPortSource({}); });
        ShellFixture f;
        f.create();
        auto* box = f.child<QComboBox>("serialPortCombo");
        // Item 0 is the empty one, so ttyUSB0 is item 1 and ttyUSB1 is item 2.
        box->setCurrentIndex(2);
        QCOMPARE(f.window->selectedSerialPort(), QStringLiteral("ttyUSB1"));
        // An adapter that sorts earlier is plugged in: the choice stays on ttyUSB1.
        ports.prepend({"ttyACM0", "/dev/ttyACM0", {}, {}, true});
        f.window->refreshSerialPorts();
        QCOMPARE(box->currentText(), QStringLiteral("ttyUSB1"));
        // With ttyACM0 in front, ttyUSB1 has moved from 2 to 3. Keeping the index instead of the
        // name would have selected ttyUSB0.
        QCOMPARE(box->currentIndex(), 3);
        QCOMPARE(f.window->selectedSerialPort(), QStringLiteral("ttyUSB1"));
        // The index to be saved moves along with the name, or the next start of the tool would
        // pick the wrong port.
        QCOMPARE(f.window->currentSettings().serialPortIndex, 3);
        // The chosen adapter goes away: its name stays, no other device is taken instead.
        ports.removeLast();
        // ttyUSB1 was the last entry and is now gone from the list, yet selectedSerialPort() still
        // names it.
        f.window->refreshSerialPorts();
        QCOMPARE(f.window->selectedSerialPort(), QStringLiteral("ttyUSB1"));
        // The empty item ("the first port") stays the empty item.
        box->setCurrentIndex(0);
        ports.prepend({"ttyACM1", "/dev/ttyACM1", {}, {}, true});
        f.window->refreshSerialPorts();
        // For the empty item the position is what counts: the new adapter in front must not turn
        // it into a named choice.
        QCOMPARE(box->currentIndex(), 0);
    }

    void unreadableStoredPasswordIsTold()
    {
        ShellFixture f;
        {
            // A password stored with a key this user no longer has.
            QTemporaryDir other;
            SecretStoreOptions o;
            // With the keychain off, this store takes its key from the other folder, so the
            // fixture's own store cannot open what it protects.
            o.useKeychain = false;
            o.keyFileDir = other.path();
            SecretStore foreign(o);
            f.writeFile(QStringLiteral("bms_user.txt"),
                        ("h,1," + foreign.protect(QStringLiteral("870913")) + ",100000000,0,0,0,1,").toUtf8());
        }
        // The error is raised while the window loads the file, so the spy has to exist before
        // create().
        QSignalSpy errors(&f.context, &AppContext::errorRaised);
        f.create();
        auto* password = f.child<QLineEdit>("passwordEdit");
        QVERIFY(password->text().isEmpty());
        QVERIFY2(password->placeholderText().contains(QStringLiteral("could not be opened")),
                 qPrintable(password->placeholderText()));
        QCOMPARE(errors.count(), 1);
        f.child<QRadioButton>("chineseRadio")->click();
        // The hint is translated too, so a language switch must not lose it or leave it in
        // English.
        QVERIFY(password->placeholderText().contains(QStringLiteral("无法")));

        // Start with the box still empty: the console log says why, once.
        QStringList logged;
        connect(&f.link, &Link::logReceivedLine, this, [&](const QString& t) { logged << t; });
        LoopbackGateway gw;
        aimAt(f, gw.port());
        // aimAt() has filled in a password, which must go again so that the start happens with an
        // empty box.
        password->clear();
        f.child<QPushButton>("startStopButton")->click();
        QVERIFY(waitRunning(f.link));
        QCOMPARE(logged.filter(QStringLiteral("无法")).size(), 1);
        f.child<QPushButton>("startStopButton")->click();
        f.child<QPushButton>("startStopButton")->click();
        QVERIFY(waitRunning(f.link));
        // A second start with the box still empty adds no further line, so the count over both
        // starts stays at 1.
        QCOMPARE(logged.filter(QStringLiteral("无法")).size(), 1);
        // Typing the password and starting stores it anew: the hint goes.
        f.child<QPushButton>("startStopButton")->click();
        password->setText(QStringLiteral("870913"));
        f.child<QPushButton>("startStopButton")->click();
        QVERIFY(waitRunning(f.link));
        QVERIFY(password->placeholderText().isEmpty());
    }

    void serialPortByTypedPath()
    {
        // A pty stands in for a serial adapter: its path is typed into the port box.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        // Both calls are needed before the slave side can be opened; until then the start would
        // fail as for a missing port.
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        // ptsname() returns a static buffer that a later call overwrites, so the name is copied
        // into a QString at once.
        const QString slave = QString::fromLocal8Bit(::ptsname(master));
        ShellFixture f;
        f.writeFile(QStringLiteral("bms_user.txt"), "h,1,p,100000000,0,0,0,0,");
        f.create();
        f.window->statusTimer()->stop();
        auto* combo = f.child<QComboBox>("serialPortCombo");
        QCOMPARE(combo->itemText(0), QString());
        // The path is in no item of the list. The combo is editable, and typed text is used as the
        // port as it stands.
        combo->setEditText(slave);
        QCOMPARE(f.window->selectedSerialPort(), slave);
        f.child<QPushButton>("startStopButton")->click();
        QVERIFY(waitRunning(f.link));
        QCOMPARE(f.child<Lamp>("serialLamp")->color(), colors::green);
        QCOMPARE(startStopText(f), QStringLiteral("Stop"));
        const QByteArray line = "T,05F5E100,7,09A1000F,00000000,00000000,\r\n";
        // Bytes written to the master arrive at the slave as if an adapter had received them, so
        // this goes through the real serial reading path.
        QCOMPARE(::write(master, line.constData(), size_t(line.size())), ssize_t(line.size()));
        QVERIFY(QTest::qWaitFor([&] { return f.link.rxCount() == 1; }, 3000));
        f.window->statusRefreshTick();
        QCOMPARE(f.child<QLabel>("rxCountLabel")->text(), QStringLiteral("1"));
        // Saved with the serial transport; the typed path itself has no field in the file.
        QVERIFY2(f.readSettingsFile().endsWith(QStringLiteral(",100000000,0,0,0,0,")), qPrintable(f.readSettingsFile()));
        // The link is stopped before the master is closed. The other way round, the open port
        // would see a hang-up and the test would end in a connection loss.
        f.window->onStartStop();
        ::close(master);
    }

    void serialOpenFailure()
    {
        ShellFixture f;
        f.writeFile(QStringLiteral("bms_user.txt"), "h,1,p,2,0,0,0,0,");
        f.create();
        f.window->statusTimer()->stop();
        auto* console = qobject_cast<ConsoleWindow*>(f.window->openWindow(WindowKind::Console));
        // The path lies inside the fixture's temporary folder, so it cannot name a device of the
        // machine that runs the test.
        f.child<QComboBox>("serialPortCombo")->setEditText(f.dir.filePath(QStringLiteral("no-such-tty")));
        QSignalSpy errors(&f.context, &AppContext::errorRaised);
        f.window->onStartStop();
        // Opening a serial port fails within the call, so the state can be checked without
        // waiting.
        QCOMPARE(f.link.state(), LinkState::Stopped);
        QCOMPARE(errors.count(), 1);
        console->flushLogs();
        QVERIFY(console->receiveLog().text().contains(
            QStringLiteral("Failed to open serial port, please check if it is occupied or exists!\r\n")));
        QCOMPARE(startStopText(f), QStringLiteral("Start"));
        // The port box must be enabled again after the failure so that another port can be chosen.
        QVERIFY(f.child<QComboBox>("serialPortCombo")->isEnabled());
    }

    void portDialogInTheLanguage_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("close");
        QTest::newRow("English") << QByteArray("h,1,p,2,0,0,0,0,") << "Port ID" << "Close";
        QTest::newRow("Chinese") << QByteArray("h,1,p,2,1,0,0,0,") << "串口号" << "关闭";
    }
    void portDialogInTheLanguage()
    {
        QFETCH(QByteArray, file);
        ShellFixture f;
        f.writeFile(QStringLiteral("bms_user.txt"), file);
        f.create();
        f.child<QPushButton>("portIdButton")->click();
        auto* dialog = f.window->findChild<QDialog*>(QStringLiteral("portDialog"));
        // The click returns while the dialog is still open, so it does not block the caller. A
        // dialog run with exec() would hang the test here.
        QVERIFY(dialog && dialog->isVisible());
        QTEST(dialog->windowTitle(), "title");
        // The caption of this standard button is checked on its own, as it would otherwise follow
        // Qt's translations and not the program's language.
        QTEST(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->text(), "close");
        // A second click must reuse the open dialog; children are counted because findChild()
        // would hide a duplicate.
        f.child<QPushButton>("portIdButton")->click();   // one dialog
        QCOMPARE(f.window->findChildren<QDialog*>(QStringLiteral("portDialog")).size(), 1);
    }

    void chineseGlyphsRender()
    {
        // The set-up installs fonts-noto-cjk; the interface needs a family with CJK glyphs.
        QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")),
                 "fonts-noto-cjk is not installed");
        // Qt lists families that declare support for the writing system. That does not promise
        // each glyph, so the characters are tested one by one below.
        const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        QVERIFY(!families.isEmpty());
        const QString text = QStringLiteral("电池管理系统调试软件连接设置");
        bool rendered = false;
        for (const QString& family : families) {
            const QRawFont raw = QRawFont::fromFont(QFont(family), QFontDatabase::SimplifiedChinese);
            if (!raw.isValid())
                continue;
            // One family must have all the characters. Glyphs spread over several families would
            // not count here.
            bool all = true;
            for (QChar c : text)
                all = all && raw.supportsCharacter(c);
            if (all) {
                rendered = true;
                break;
            }
        }
        // On failure the message lists the families found, which tells a machine without such
        // fonts from one whose fonts lack some glyphs.
        QVERIFY2(rendered, qPrintable(families.join(u',')));
        // And the default interface font falls back to such a family for these characters.
        QFontMetrics fm(QApplication::font());
        for (QChar c : text)
            QVERIFY(fm.inFont(c));
    }
};

// Creates a QApplication, which the widgets need. The moc file is included after the class because
// a class with Q_OBJECT defined in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"

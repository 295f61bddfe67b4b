// The main window's panels on their own, each with a link, an application context and the
// running session: the link-health line and its reconnect choice, the session tools (a failing
// recording told once, the replay's buttons and position), and the connection panel's Start
// while a recording is replayed.
#include "appcontext.h"
#include "connectionpanel.h"
#include "filesizelimit.h"
#include "link.h"
#include "linkhealthpanel.h"
#include "loopbackgateway.h"
#include "router.h"
#include "runningsession.h"
#include "secretstore.h"
#include "sessiontoolspanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace bms;
using bms::test::LoopbackGateway;

namespace {

// What every panel test needs; message boxes are suppressed and their texts kept.
struct PanelRig {
    // Members are destroyed in reverse order: the session goes before the link it was built on,
    // and the link before the router whose address it took. A member that uses another must stay
    // below it.
    QTemporaryDir dir;
    ReplyRouter router;
    Link link{&router};
    AppContext context{link, router};
    RunningSession session{link};
    // Texts in the order they were shown; the title passed with each one is dropped.
    QStringList messages;
    QStringList console;

    PanelRig()
    {
        // Settings go to the temporary directory, so a test neither reads nor changes those of the
        // user running it.
        context.setSettingsDir(dir.path());
        // A modal box would hold the test until someone closed it; the texts still arrive through
        // messageShown.
        context.setModalBoxesSuppressed(true);
        QObject::connect(&context, &AppContext::messageShown,
                         [this](const QString&, const QString& text) { messages << text; });
        QObject::connect(&link, &Link::logReceivedLine, [this](const QString& text) { console << text; });
    }
    // Writes the text under that name, replacing an earlier file of the same name. The file is
    // closed by its destructor on return, so the bytes are on disk when the caller hands the path
    // to startReplay.
    QString recording(const char* name, const QByteArray& text) const
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }
};

// Two lines a quarter of an hour apart: at speed 1 the replay stays on its first line.
const QByteArray kLongRecording = "2026-12-22T10:44:29.000000Z RX T,05F5E100,7,09A10001,430C0000,00000000,\n"
                                  "2026-12-22T10:59:29.000000Z RX T,05F5E100,7,09A10001,430D0000,00000000,\n";

// Searches the whole widget tree below w by object name and type, and gives null when either does
// not match. A widget renamed in a panel must therefore be renamed in these tests too.
template <typename T> T* child(QWidget& w, const char* name)
{
    return w.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

class TstPanels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void healthReconnectChoiceKeptInSettings()
    {
        PanelRig r;
        SystemSettings s = r.context.settings();
        s.reconnect = true;
        r.context.setSettings(s);
        LinkHealthPanel panel(r.context, r.session);
        auto* box = child<QCheckBox>(panel, "reconnectBox");
        QVERIFY(box->isChecked());   // as the settings say, and the link follows
        QVERIFY(r.link.transport().reconnect());
        box->setChecked(false);
        QVERIFY(!r.link.transport().reconnect());
        QVERIFY(!r.context.settings().reconnect);
        QVERIFY(!SystemSettings::load(r.dir.path()).reconnect);   // kept for the next start
    }

    void healthLineCountsAndPendingReconnect_data()
    {
        QTest::addColumn<UiLanguage>("language");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("pending");
        QTest::newRow("English") << UiLanguage::English << QStringLiteral("connects 1  losses 1")
                                 << QStringLiteral("  (reconnect pending)");
        QTest::newRow("Chinese") << UiLanguage::Chinese << QStringLiteral("连接 1  断开 1") << QStringLiteral("  （等待重连）");
    }
    void healthLineCountsAndPendingReconnect()
    {
        QFETCH(UiLanguage, language);
        PanelRig r;
        r.link.transport().setReconnectBackoff(30000, 30000);   // the retry stays pending while the test looks
        LinkHealthPanel panel(r.context, r.session);
        panel.applyLanguage(language);
        child<QCheckBox>(panel, "reconnectBox")->setChecked(true);
        LoopbackGateway gw;
        r.link.transport().setTransportKind(TransportKind::Network);
        r.link.session().setNetworkMode(NetworkMode::Direct);
        r.link.transport().setHost(QStringLiteral("127.0.0.1"));
        r.link.transport().setPortText(QString::number(gw.port()));
        r.link.startStop();
        QVERIFY(gw.waitForClient());
        QTRY_VERIFY(r.link.connected());
        gw.dropClient();
        QTRY_VERIFY(r.session.reconnectPending());
        panel.refreshTick();
        const QString text = child<QLabel>(panel, "linkHealthLabel")->text();
        QFETCH(QString, counts);
        QFETCH(QString, pending);
        QVERIFY2(text.contains(counts), qPrintable(text));
        QVERIFY2(text.endsWith(pending), qPrintable(text));
        r.session.setReconnect(false);
        panel.refreshTick();
        QVERIFY(!child<QLabel>(panel, "linkHealthLabel")->text().endsWith(pending));
    }

    void failingRecordingToldOnce()
    {
        PanelRig r;
        SessionToolsPanel panel(r.context, r.session);
        panel.applyLanguage(UiLanguage::English);
        QSignalSpy errors(&r.context, &AppContext::errorRaised);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("full.rec"));
        test::FileSizeLimit limit(16);   // the disk is full after 16 bytes
        QVERIFY(limit.set());
        QVERIFY(r.session.startRecording(path));
        QCOMPARE(child<QPushButton>(panel, "recordButton")->text(), QStringLiteral("Stop recording"));
        r.link.replayLine(QStringLiteral("T,05F5E100,7,09A10001,00000001,00000002,"));
        QTRY_VERIFY(!r.session.recording());
        QCOMPARE(errors.size(), 1);
        QCOMPARE(r.messages.size(), 1);
        QVERIFY(r.messages.first().contains(path));
        QCOMPARE(r.console.count(r.messages.first()), 1);   // one console line, not one per layer
        QCOMPARE(child<QPushButton>(panel, "recordButton")->text(), QStringLiteral("Record"));
    }

    // Checks the button texts and visibility through start, pause, a language change while paused,
    // resume and stop.
    void replayButtonsFollowTheReplay()
    {
        PanelRig r;
        SessionToolsPanel panel(r.context, r.session);
        panel.applyLanguage(UiLanguage::English);
        // isVisible() is true only when the parents are shown as well, so without this the later
        // checks for visible buttons would fail.
        panel.show();
        auto* replay = child<QPushButton>(panel, "replayButton");
        auto* pause = child<QPushButton>(panel, "replayPauseButton");
        auto* position = child<QLabel>(panel, "replayPositionLabel");
        QVERIFY(!pause->isVisible());
        QVERIFY(!position->isVisible());
        QString error;
        QVERIFY2(r.session.startReplay(r.recording("r.rec", kLongRecording), 1.0, &error), qPrintable(error));
        QTRY_COMPARE(r.session.replayer().position(), 1);
        QCOMPARE(replay->text(), QStringLiteral("Stop replay"));
        QVERIFY(pause->isVisible());
        QCOMPARE(pause->text(), QStringLiteral("Pause"));
        // The stamps run from 10:44:29 to 10:59:29, which is 15 minutes or 900.0 s. The first of
        // the two lines has been played, at offset 0.0.
        QCOMPARE(position->text(), QStringLiteral("0.0 / 900.0 s, 1 / 2"));
        pause->click();
        QVERIFY(r.session.replayer().paused());
        QCOMPARE(pause->text(), QStringLiteral("Play"));
        // The new language must keep the paused state: the button still offers to go on, in
        // Chinese, and does not fall back to its pause text.
        panel.applyLanguage(UiLanguage::Chinese);
        QCOMPARE(pause->text(), QStringLiteral("继续"));
        QCOMPARE(replay->text(), QStringLiteral("停止回放"));
        pause->click();
        QVERIFY(!r.session.replayer().paused());
        replay->click();   // stops it
        QVERIFY(!r.link.replaying());
        QCOMPARE(replay->text(), QStringLiteral("回放…"));
        QVERIFY(!pause->isVisible());
        QVERIFY(position->isVisible());   // the position it reached stays shown
    }

    void startWaitsWhileReplaying()
    {
        PanelRig r;
        SecretStoreOptions o;
        o.useKeychain = false;
        o.keyFileDir = r.dir.filePath(QStringLiteral("keys"));
        SecretStore secrets(o);
        ConnectionPanel panel(r.context, secrets);
        panel.loadFromFile();
        SessionToolsPanel tools(r.context, r.session);
        auto* start = child<QPushButton>(panel, "startStopButton");
        auto* replay = child<QPushButton>(tools, "replayButton");
        QVERIFY(start->isEnabled());
        QVERIFY(r.session.startReplay(r.recording("r.rec", kLongRecording), 1.0));
        QVERIFY(!start->isEnabled());
        r.session.stopReplay();
        QVERIFY(start->isEnabled());
        // and no replay while the link runs
        LoopbackGateway gw;
        child<QRadioButton>(panel, "networkRadio")->setChecked(true);
        child<QComboBox>(panel, "networkModeCombo")->setCurrentIndex(networkModeIndex(NetworkMode::Direct));
        child<QLineEdit>(panel, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>(panel, "portEdit")->setText(QString::number(gw.port()));
        child<QLineEdit>(panel, "deviceNumberEdit")->setText(QStringLiteral("100000000"));
        panel.onStartStop();
        QTRY_VERIFY(r.link.connected());
        QVERIFY(!replay->isEnabled());
        panel.onStartStop();
        QVERIFY(replay->isEnabled());
    }
};

// The panels are widgets and need the full QApplication that this macro creates.
QTEST_MAIN(TstPanels)
#include "tst_panels.moc"

// The windows and the team's history server, against the simulated installation and a PostgreSQL
// server of the test's own: the history syncs by itself once it is open and after each session
// (no --sync-history), so a session and its events are on the server once it ends; a server that
// is down is said once through the error notice, the local history goes on without it, and the
// next start catches up.
#include "allwindows.h"
#include "commandline.h"
#include "desktophistory.h"
#include "historyfile.h"
#include "pgserver.h"
#include "shellfixture.h"
#include "simserver.h"
#include "systemsettings.h"
#include "teamserverdialog.h"

#include <QLineEdit>
#include <QPushButton>

#include <QSignalSpy>
#include <QTest>

using namespace bms;

namespace {

// The windows of one run on one history file, with the server named as --history-server names
// it and its password where the settings keep it; with no address, the server the settings name,
// followed as the program follows it.
struct Run : bms::test::ShellFixture {
    sim::SimServer sim;
    std::unique_ptr<DesktopHistory> history;
    QString historyPath;
    QStringList errors;   // every error notice, in order

    // `ini`: bmsdesk.ini as the settings folder holds it before the run
    Run(const QString& path, const QString& serverUrl, const QByteArray& ini = {})
        : historyPath(path)
    {
        if (!ini.isEmpty())
            writeFile(SystemSettings::fileName(), ini);
        QObject::connect(&context, &AppContext::errorRaised, [this](const QString& reason) { errors << reason; });
        registerAllWindows(catalog);
        create();
        history = std::make_unique<DesktopHistory>(historyPath, context, window->session(), true);
        if (serverUrl.isEmpty()) {
            context.setSettings(SystemSettings::load(dir.path()));
            history->followSettings(CommandLine(), dir.path(), *secrets);
        } else {
            CommandLine line;
            line.historyServer = serverUrl;
            SystemSettings system;
            system.historyServerPassword = QString::fromLatin1(PgServer::kPassword);
            QString why;
            if (const std::optional<HistoryServer> server = DesktopHistory::serverFor(line, system, dir.path(), *secrets, &why))
                history->setServer(*server);
            else
                errors << QStringLiteral("no server: ") + why;
        }
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        o.seed = 3;
        if (sim.start(o))
            pointAt(sim.port(), o.password);
    }
    ~Run() { history.reset(); }

    // One session: logged in, then stopped as the Stop button stops it.
    bool visit()
    {
        if (!sim.port())
            return false;
        window->onStartStop();
        if (!QTest::qWaitFor([&] { return link.loggedIn(); }, 10000))
            return false;
        window->onStartStop();
        return QTest::qWaitFor([&] { return link.state() == LinkState::Stopped; }, 10000);
    }
    bool syncing() const { return history->syncer() && history->syncer()->running(); }
};

// What the local file holds, read beside the open store once what is queued is in it.
QString local(Run& run, const QString& sql)
{
    if (!run.history->store() || !run.history->store()->commit())
        return QStringLiteral("the history was not committed");
    HistoryFile f(run.historyPath, QStringLiteral("desktop-sync-reader"));
    return f.rows(sql).value(0);
}

} // namespace

class TestDesktopSync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        if (!m_server.running())
            QVERIFY2(m_server.resume(), qPrintable(m_server.error()));
        QVERIFY2(m_server.admin({QStringLiteral("SET client_min_messages = warning"), QStringLiteral("DROP SCHEMA public CASCADE"),
                                 QStringLiteral("CREATE SCHEMA public AUTHORIZATION tech")}),
                 qPrintable(m_server.error()));
    }

    void aSessionReachesTheServerWhenItEnds();
    void aServerThatIsDownIsSaidOnceAndTheNextStartCatchesUp();
    void aServerSavedInTheDialogIsTakenWithoutARestart();
    void aPasswordWrittenInTheClearIsNeverWrittenSoAgain();

private:
    QString file(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    // The server's count of the local session's events, or its error.
    QString serverEventsOf(const QString& sessionUid)
    {
        return m_server.value(QStringLiteral("SELECT count(*) FROM events WHERE session_id = '%1'").arg(sessionUid));
    }
    QString serverEndOf(const QString& sessionUid)
    {
        return m_server.value(QStringLiteral("SELECT count(*) FROM sessions s WHERE s.id = '%1' AND (s.end_us IS NOT NULL OR EXISTS"
                                             " (SELECT 1 FROM facts f WHERE f.row_id = s.id AND f.kind = 'end'))")
                                  .arg(sessionUid));
    }

    PgServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDesktopSync::aSessionReachesTheServerWhenItEnds()
{
    Run run(file("h.sqlite"), m_server.url());
    // the sync at open made the server's tables
    QTRY_VERIFY_WITH_TIMEOUT(m_server.value(QStringLiteral("SELECT count(*) FROM bmsdesk_schema")) == u"1", 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!run.syncing(), 30000);
    QVERIFY(run.visit());
    const QString uid = local(run, QStringLiteral("SELECT uid FROM sessions WHERE end_us IS NOT NULL"));
    QVERIFY2(uid.size() >= 32 && !uid.startsWith(QLatin1String("error")), qPrintable(uid));
    const QString events = local(run, QStringLiteral("SELECT count(*) FROM events e JOIN sessions s ON e.session_id = s.id"
                                                     " WHERE s.uid = '%1'").arg(uid));
    QVERIFY2(events.toInt() > 0, qPrintable(events));
    // sent after the session's end, with all its events and the end itself
    QTRY_COMPARE_WITH_TIMEOUT(serverEventsOf(uid), events, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(serverEndOf(uid), QStringLiteral("1"), 30000);
    QCOMPARE(m_server.value(QStringLiteral("SELECT transport FROM sessions WHERE id = '%1'").arg(uid)), QStringLiteral("network"));
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join(u'\n')));
}

void TestDesktopSync::aServerThatIsDownIsSaidOnceAndTheNextStartCatchesUp()
{
    QVERIFY2(m_server.stop(), qPrintable(m_server.error()));
    const QString path = file("h.sqlite");
    QString uid;
    QString events;
    {
        Run run(path, m_server.url());
        // the sync at open fails and is said
        QTRY_COMPARE_WITH_TIMEOUT(int(run.errors.count()), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!run.syncing(), 30000);
        const QString said = run.errors.first();
        QVERIFY2(said.contains(QLatin1String("127.0.0.1")) && said.contains(QLatin1String("cannot be reached")), qPrintable(said));
        QVERIFY(!said.contains(QLatin1String(PgServer::kPassword)));
        // two sessions, each followed by a sync that fails again: not said again
        for (int i = 0; i < 2; ++i) {
            QSignalSpy finished(run.history->syncer(), &HistorySyncer::finished);
            QVERIFY(run.visit());
            QVERIFY(finished.wait(30000));
            QVERIFY(!finished.last().first().value<SyncResult>().ok);
        }
        QCOMPARE(int(run.errors.count()), 1);
        // the local history went on
        QVERIFY(run.history->store()->active());
        QCOMPARE(local(run, QStringLiteral("SELECT count(*) FROM sessions WHERE end_us IS NOT NULL")), QStringLiteral("2"));
        uid = local(run, QStringLiteral("SELECT uid FROM sessions ORDER BY id DESC LIMIT 1"));
        events = local(run, QStringLiteral("SELECT count(*) FROM events"));
        QVERIFY2(events.toInt() > 0, qPrintable(events));
    }
    // the server is back: the next start sends what it missed, with no session of its own
    QVERIFY2(m_server.resume(), qPrintable(m_server.error()));
    Run run(path, m_server.url());
    QTRY_COMPARE_WITH_TIMEOUT(m_server.value(QStringLiteral("SELECT count(*) FROM events")), events, 30000);
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM sessions")), QStringLiteral("2"));
    QCOMPARE(serverEndOf(uid), QStringLiteral("1"));
    QTRY_VERIFY_WITH_TIMEOUT(!run.syncing(), 30000);
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join(u'\n')));
}

// The Team server dialog's OK: the running history syncs with the server it names from then on
// (its failure said once, its password kept out of the history), and no more once it is cleared.
void TestDesktopSync::aServerSavedInTheDialogIsTakenWithoutARestart()
{
    Run run(file("h.sqlite"), QString());
    QVERIFY(!run.history->server());
    QVERIFY(run.context.followsHistoryServer());
    TeamServerDialog dialog(run.context, *run.secrets);
    const auto save = [&dialog](const QString& url, const QString& password) {
        dialog.show();
        auto* address = dialog.findChild<QLineEdit*>(QStringLiteral("服务器地址设定编辑框"));
        address->setText(url);
        dialog.findChild<QLineEdit*>(QStringLiteral("密码设定编辑框"))->setText(password);
        dialog.findChild<QPushButton*>(QStringLiteral("确定按钮"))->click();
        return !dialog.isVisible();
    };
    // a wrong password first: said once, through the error notice
    QVERIFY(save(m_server.url(), QStringLiteral("not-the-password")));
    QVERIFY(run.history->server());
    QTRY_COMPARE_WITH_TIMEOUT(int(run.errors.count()), 1, 30000);
    QVERIFY2(run.errors.first().contains(QLatin1String("refused the login")), qPrintable(run.errors.first()));
    QTRY_VERIFY_WITH_TIMEOUT(!run.syncing(), 30000);
    // the right one: the server gets its tables and the file's rows, with no restart
    QVERIFY(save(m_server.url(), QString::fromLatin1(PgServer::kPassword)));
    QCOMPARE(run.history->server()->password, QString::fromLatin1(PgServer::kPassword));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.value(QStringLiteral("SELECT count(*) FROM bmsdesk_schema")), QStringLiteral("1"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!run.syncing(), 30000);
    QVERIFY(run.visit());
    const QString uid = local(run, QStringLiteral("SELECT uid FROM sessions WHERE end_us IS NOT NULL"));
    QTRY_COMPARE_WITH_TIMEOUT(serverEndOf(uid), QStringLiteral("1"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!run.syncing(), 30000);
    QCOMPARE(int(run.errors.count()), 1);
    // cleared: the next session stays on this laptop
    QVERIFY(save(QString(), QString()));
    QVERIFY(!run.history->server());
    QVERIFY(run.visit());
    QVERIFY(run.history->store()->commit());
    QCOMPARE(local(run, QStringLiteral("SELECT count(*) FROM sessions WHERE end_us IS NOT NULL")), QStringLiteral("2"));
    QVERIFY(!run.syncing());
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM sessions")), QStringLiteral("1"));
    QCOMPARE(int(run.errors.count()), 1);
}

// A password written in the clear by hand is protected in the file when the run reads it, and
// the run's settings hold the protected form: a later save of the settings (the reconnect box,
// the Team server dialog) never writes it in the clear again.
void TestDesktopSync::aPasswordWrittenInTheClearIsNeverWrittenSoAgain()
{
    const QByteArray ini = "[history]\nserver=" + m_server.url().toUtf8() + "\nserverPassword=" + PgServer::kPassword + "\n";
    Run run(file("h.sqlite"), QString(), ini);
    QVERIFY(run.history->server());
    QCOMPARE(run.history->server()->password, QString::fromLatin1(PgServer::kPassword));
    const QString iniPath = run.dir.filePath(SystemSettings::fileName());
    const auto onDisk = [&iniPath] {
        QFile f(iniPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
    };
    QVERIFY2(!onDisk().contains(PgServer::kPassword), onDisk().constData());
    QVERIFY(SecretStore::isProtected(run.context.settings().historyServerPassword));
    QVERIFY(run.context.settings().save(run.dir.path()));
    QVERIFY2(!onDisk().contains(PgServer::kPassword), onDisk().constData());
    QTRY_COMPARE_WITH_TIMEOUT(m_server.value(QStringLiteral("SELECT count(*) FROM bmsdesk_schema")), QStringLiteral("1"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!run.syncing(), 30000);
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join(u'\n')));
}

QTEST_MAIN(TestDesktopSync)
#include "tst_desktopsync.moc"

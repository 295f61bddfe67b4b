// The Team server dialog: an address the command line refuses is refused with its reason; the
// password reaches bmsdesk.ini only in the secret store's protected form and is never shown
// back; Test connection against a PostgreSQL server of the test's own (connected, login refused,
// tables of a newer version), a port where nothing listens and a server that never answers, on
// a thread of its own while the window goes on; the History window opens it.
#include "appcontext.h"
#include "commandline.h"
#include "desktophistory.h"
#include "historywindow.h"
#include "link.h"
#include "pgserver.h"
#include "router.h"
#include "secretstore.h"
#include "systemsettings.h"
#include "teamserverdialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace bms;

namespace {

constexpr char kTyped[] = "Team-Pw-93!x";

struct Rig {
    QTemporaryDir dir;
    ReplyRouter router;
    Link link{&router};
    AppContext context{link, router};
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<TeamServerDialog> dialog;
    QStringList errors;

    explicit Rig(UiLanguage language = UiLanguage::English)
    {
        SecretStoreOptions o;
        o.useKeychain = false;
        o.keyFileDir = dir.filePath(QStringLiteral("keys"));
        secrets = std::make_unique<SecretStore>(o);
        context.setSettingsDir(dir.path());
        context.setLanguage(language);
        context.setSettings(SystemSettings::load(dir.path()));   // writes the file with the defaults
        context.setFollowsHistoryServer(true);
        QObject::connect(&context, &AppContext::errorRaised, [this](const QString& reason) { errors << reason; });
        dialog = std::make_unique<TeamServerDialog>(context, *secrets);
        dialog->show();
    }
    template <class T> T* find(const char* name) const { return dialog->findChild<T*>(QString::fromUtf8(name)); }
    QLineEdit* url() const { return find<QLineEdit>("服务器地址设定编辑框"); }
    QLineEdit* password() const { return find<QLineEdit>("密码设定编辑框"); }
    QString passwordState() const { return find<QLabel>("密码值标签")->text(); }
    QString result() const { return find<QLabel>("测试连接值标签")->text(); }
    void type(QLineEdit* edit, const QString& text)
    {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // OK as the technician presses it; whether the dialog closed.
    bool ok()
    {
        find<QPushButton>("确定按钮")->click();
        return !dialog->isVisible() && dialog->result() == QDialog::Accepted;
    }
    void reopen()
    {
        dialog->hide();
        dialog->show();
    }
    QString iniPath() const { return dir.filePath(SystemSettings::fileName()); }
    QByteArray iniBytes() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString ini(const char* key) const { return QSettings(iniPath(), QSettings::IniFormat).value(QLatin1String(key)).toString(); }
    // Test connection pressed; what it said (empty when it said nothing within the bound).
    QVariantList test(int boundMs = 30000)
    {
        QSignalSpy tested(dialog.get(), &TeamServerDialog::tested);
        find<QPushButton>("测试连接按钮")->click();
        if (tested.isEmpty() && !tested.wait(boundMs))
            return {};
        return tested.first();
    }
};

} // namespace

class TestTeamServerDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
    }
    void init()
    {
        QVERIFY2(m_server.admin({QStringLiteral("SET client_min_messages = warning"), QStringLiteral("DROP SCHEMA public CASCADE"),
                                 QStringLiteral("CREATE SCHEMA public AUTHORIZATION tech")}),
                 qPrintable(m_server.error()));
    }

    void refusesWhatTheCommandLineRefuses_data();
    void refusesWhatTheCommandLineRefuses();
    void keepsThePasswordOnlyProtected();
    void testsTheConnection_data();
    void testsTheConnection();
    void givesUpOnASilentServerWhileTheWindowGoesOn();
    void theHistoryWindowOpensIt();

private:
    PgServer m_server;
};

void TestTeamServerDialog::refusesWhatTheCommandLineRefuses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("reason");
    const QString inStore = QStringLiteral("the server's password goes in the secret store, not in its address");
    QTest::newRow("password in the address") << "postgresql://tech:Pw-in-url@127.0.0.1:5432/bmsdesk" << false << inStore;
    QTest::newRow("password as an option") << "postgresql://tech@127.0.0.1:5432/bmsdesk?password=Pw-in-url" << false << inStore;
    QTest::newRow("password in the address, Chinese") << "postgresql://tech:Pw-in-url@127.0.0.1/bmsdesk" << true
                                                       << QStringLiteral("服务器密码应保存在密码库中，不能写在地址里");
    QTest::newRow("no database") << "postgresql://tech@127.0.0.1:5432/" << false
                                 << QStringLiteral("the address names no database (postgresql://USER@HOST:PORT/DATABASE)");
    QTest::newRow("not PostgreSQL") << "mysql://tech@127.0.0.1/bmsdesk" << false
                                    << QStringLiteral("a history server is named postgresql://USER@HOST:PORT/DATABASE");
}

// An address --history-server refuses is refused here for the same reason, in the session
// language; nothing is written and no connection is tried.
void TestTeamServerDialog::refusesWhatTheCommandLineRefuses()
{
    QFETCH(QString, url);
    QFETCH(bool, chinese);
    QFETCH(QString, reason);
    Rig r(chinese ? UiLanguage::Chinese : UiLanguage::English);
    const QByteArray before = r.iniBytes();
    r.type(r.url(), url);
    QVERIFY(!r.ok());
    QVERIFY(r.dialog->isVisible());
    QCOMPARE(r.result(), reason);
    QVERIFY(!r.result().contains(QLatin1String("Pw-in-url")));
    QCOMPARE(r.iniBytes(), before);
    QVERIFY(r.context.settings().historyServer.isEmpty());
    if (!chinese) {   // the command line's own words
        CommandLine line;
        line.historyServer = url;
        QString problem;
        QVERIFY(!DesktopHistory::serverFor(line, r.context.settings(), r.dir.path(), *r.secrets, &problem));
        QCOMPARE(problem, QStringLiteral("--history-server: ") + reason);
    }
    // Test connection says the same at once, with no try started
    const QVariantList said = r.test(0);
    QCOMPARE(said.value(0).toBool(), false);
    QCOMPARE(said.value(1).toString(), reason);
    QVERIFY(!r.dialog->testing());
}

// The password is in bmsdesk.ini only as the secret store protects it, and reads back as the
// running program reads it; it is never put back into the box: the dialog says it is stored,
// a new one replaces it, Clear password removes it; one written in the clear by hand is stored
// protected by the next OK.
void TestTeamServerDialog::keepsThePasswordOnlyProtected()
{
    Rig r;
    QSignalSpy changed(&r.context, &AppContext::historyServerChanged);
    QCOMPARE(r.passwordState(), QStringLiteral("none stored"));
    r.type(r.url(), m_server.url());
    r.type(r.password(), QString::fromLatin1(kTyped));
    QCOMPARE(r.passwordState(), QStringLiteral("replaced on OK"));
    QVERIFY(r.ok());
    QCOMPARE(changed.count(), 1);
    QVERIFY2(!r.iniBytes().contains(kTyped), r.iniBytes().constData());
    const QString sealed = r.ini("history/serverPassword");
    QVERIFY2(SecretStore::isProtected(sealed), qPrintable(sealed));
    QCOMPARE(r.secrets->unprotect(sealed).value_or(QString()), QString::fromLatin1(kTyped));
    QCOMPARE(r.ini("history/server"), m_server.url());
    QCOMPARE(r.context.settings().historyServerPassword, sealed);   // the run's own copy too
    // as the program reads it at its next start
    QString problem;
    const std::optional<HistoryServer> next = DesktopHistory::serverFor(CommandLine(), SystemSettings::load(r.dir.path()), r.dir.path(),
                                                                        *r.secrets, &problem);
    QVERIFY2(next, qPrintable(problem));
    QCOMPARE(next->password, QString::fromLatin1(kTyped));
    QCOMPARE(next->port, m_server.port());

    // opened again: stored, not shown; in either language
    r.reopen();
    QCOMPARE(r.password()->text(), QString());
    QCOMPARE(r.passwordState(), QStringLiteral("stored"));
    r.context.setLanguage(UiLanguage::Chinese);
    QCOMPARE(r.passwordState(), QStringLiteral("已保存"));
    r.context.setLanguage(UiLanguage::English);
    // OK with nothing typed keeps it
    QVERIFY(r.ok());
    QCOMPARE(r.ini("history/serverPassword"), sealed);

    // replaced
    r.reopen();
    r.type(r.password(), QStringLiteral("Second-Pw-7"));
    QVERIFY(r.ok());
    QVERIFY(!r.iniBytes().contains("Second-Pw-7"));
    QCOMPARE(r.secrets->unprotect(r.ini("history/serverPassword")).value_or(QString()), QStringLiteral("Second-Pw-7"));

    // cleared
    r.reopen();
    r.find<QPushButton>("清除密码按钮")->click();
    QCOMPARE(r.passwordState(), QStringLiteral("cleared on OK"));
    QVERIFY(r.ok());
    QCOMPARE(r.ini("history/serverPassword"), QString());
    r.reopen();
    QCOMPARE(r.passwordState(), QStringLiteral("none stored"));
    QVERIFY(!r.find<QPushButton>("清除密码按钮")->isEnabled());

    // one written in the clear by hand, as the settings were read
    SystemSettings s = r.context.settings();
    s.historyServerPassword = QStringLiteral("Hand-Written-5");
    r.context.setSettings(s);
    r.reopen();
    QCOMPARE(r.passwordState(), QStringLiteral("stored"));
    QVERIFY(r.ok());
    QVERIFY(!r.iniBytes().contains("Hand-Written-5"));
    QCOMPARE(r.secrets->unprotect(r.ini("history/serverPassword")).value_or(QString()), QStringLiteral("Hand-Written-5"));
    QCOMPARE(changed.count(), 5);
    QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join(u'\n')));
}

void TestTeamServerDialog::testsTheConnection_data()
{
    QTest::addColumn<QString>("setup");      // statements run on the server first
    QTest::addColumn<QString>("password");   // typed; "stored": saved by an OK before, nothing typed
    QTest::addColumn<bool>("nothingListens");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("said");
    const QString pw = QString::fromLatin1(PgServer::kPassword);
    QTest::newRow("no tables yet") << QString() << pw << false << true << "it has no tables of this tool yet";
    QTest::newRow("tables of this version")
        << QStringLiteral("CREATE TABLE bmsdesk_schema(version INTEGER NOT NULL, server_id UUID NOT NULL);"
                          "ALTER TABLE bmsdesk_schema OWNER TO tech;"
                          "INSERT INTO bmsdesk_schema VALUES (%1, gen_random_uuid())").arg(kServerSchemaVersion)
        << QStringLiteral("stored") << false << true << QStringLiteral("its tables are of version %1").arg(kServerSchemaVersion);
    QTest::newRow("login refused") << QString() << "not-the-password" << false << false << "refused the login";
    QTest::newRow("no password") << QString() << QString() << false << false << "refused the login";
    QTest::newRow("tables of a newer version")
        << QStringLiteral("CREATE TABLE bmsdesk_schema(version INTEGER NOT NULL, server_id UUID NOT NULL);"
                          "ALTER TABLE bmsdesk_schema OWNER TO tech;"
                          "INSERT INTO bmsdesk_schema VALUES (99, gen_random_uuid())")
        << pw << false << false << "has tables of a newer version (99)";
    QTest::newRow("nothing listens") << QString() << pw << true << false << "cannot be reached";
}

// Test connection tries the address and password of the boxes as a sync connects, says what it
// found in the dialog, and changes nothing on the server.
void TestTeamServerDialog::testsTheConnection()
{
    QFETCH(QString, setup);
    QFETCH(QString, password);
    QFETCH(bool, nothingListens);
    QFETCH(bool, connected);
    QFETCH(QString, said);
    if (!setup.isEmpty())
        QVERIFY2(m_server.admin(setup.split(u';')), qPrintable(m_server.error()));
    QString url = m_server.url();
    if (nothingListens) {
        QTcpServer probe;   // a port that was free a moment ago
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("postgresql://tech@127.0.0.1:%1/bmsdesk").arg(probe.serverPort());
    }
    Rig r;
    r.type(r.url(), url);
    if (password == u"stored") {
        r.type(r.password(), QString::fromLatin1(PgServer::kPassword));
        QVERIFY(r.ok());
        r.reopen();
        QCOMPARE(r.password()->text(), QString());
    } else {
        r.type(r.password(), password);
    }
    const QString schemaBefore = m_server.value(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"));
    const QVariantList result = r.test();
    QVERIFY2(!result.isEmpty(), "no answer within the bound");
    QCOMPARE(result.value(0).toBool(), connected);
    const QString text = result.value(1).toString();
    QVERIFY2(text.contains(said), qPrintable(text));
    QCOMPARE(r.result(), text);
    QVERIFY(!text.contains(QLatin1String(PgServer::kPassword)));
    QVERIFY(r.find<QPushButton>("测试连接按钮")->isEnabled());
    if (!nothingListens)   // a try makes no table
        QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")), schemaBefore);
    // said again in the other language
    r.context.setLanguage(UiLanguage::Chinese);
    QVERIFY(r.result() != text);
    QVERIFY2(r.result().contains(QStringLiteral("已连接")) == connected, qPrintable(r.result()));
}

// A server that takes the connection and never answers is given up on after the address's
// connect_timeout; the try runs on a thread of its own, so the window's timers go on meanwhile.
void TestTeamServerDialog::givesUpOnASilentServerWhileTheWindowGoesOn()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            held << s;
    });
    Rig r;
    r.type(r.url(), QStringLiteral("postgresql://tech@127.0.0.1:%1/bmsdesk?connect_timeout=2").arg(silent.serverPort()));
    r.type(r.password(), QString::fromLatin1(PgServer::kPassword));
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
    tick.start(50);
    QSignalSpy tested(r.dialog.get(), &TeamServerDialog::tested);
    QElapsedTimer clock;
    clock.start();
    r.find<QPushButton>("测试连接按钮")->click();
    // the press came back at once, with the try still running
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(r.dialog->testing());
    QVERIFY(!r.find<QPushButton>("测试连接按钮")->isEnabled());
    QVERIFY2(r.result().startsWith(QLatin1String("Trying ")), qPrintable(r.result()));
    QVERIFY(tested.wait(20000));
    QVERIFY(clock.elapsed() >= 1900);
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QCOMPARE(tested.first().value(0).toBool(), false);
    QVERIFY2(tested.first().value(1).toString().contains(QLatin1String("did not answer in time")), qPrintable(tested.first().value(1).toString()));
    QVERIFY(!held.isEmpty());   // it did reach the server
    qDeleteAll(held);
}

// "Team server…" in the History window opens the dialog; a run with no secret store says why not.
void TestTeamServerDialog::theHistoryWindowOpensIt()
{
    Rig r;
    r.dialog.reset();
    HistoryWindow window(r.context);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* button = window.findChild<QPushButton*>(QStringLiteral("团队服务器按钮"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Team server…"));
    const qsizetype errorsBefore = r.errors.size();
    button->click();
    QCOMPARE(r.errors.size(), errorsBefore + 1);   // no secret store in this run
    QVERIFY(!window.teamServerDialog());
    r.context.setSecrets(r.secrets.get());
    button->click();
    QVERIFY(window.teamServerDialog());
    QVERIFY(window.teamServerDialog()->isVisible());
    QCOMPARE(window.teamServerDialog()->windowTitle(), QStringLiteral("Team server"));
    window.applyLanguage(UiLanguage::Chinese);
    QCOMPARE(button->text(), QStringLiteral("团队服务器…"));
    r.context.setLanguage(UiLanguage::Chinese);
    QCOMPARE(window.teamServerDialog()->windowTitle(), QStringLiteral("团队服务器"));
}

QTEST_MAIN(TestTeamServerDialog)
#include "tst_teamserverdialog.moc"

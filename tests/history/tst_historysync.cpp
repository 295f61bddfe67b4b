// Two laptops' histories against one real PostgreSQL server of the test's own: what each sends
// and fetches, a sync killed halfway, a server that stops, refuses the login or is of a newer
// schema.
#include "historyfile.h"
#include "historyschema.h"
#include "historystore.h"
#include "historysync.h"
#include "isolatedenvironment.h"
#include "pgserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>

using namespace bms;

namespace {

HistoryOptions options(const QString& path)
{
    HistoryOptions o;
    o.path = path;
    o.retentionDays = 100000;
    o.flushMs = 20;
    o.busyTimeoutMs = 1000;
    o.secrets = {QStringLiteral("Site-Pw-9931")};
    return o;
}

SyncOptions syncOptions(const QString& path, const QString& url, const QString& password, bool all = false)
{
    SyncOptions o;
    o.historyPath = path;
    QString error;
    o.server = HistoryServer::parse(url, &error).value_or(HistoryServer{});
    o.server.password = password;
    o.server.connectTimeoutS = 5;
    o.all = all;
    return o;
}

// One visit of a technician: a session at an installation with an event, a folded fault, a
// change answered and read back, a snapshot.
void visit(HistoryStore& store, const QString& technician, const QString& device, const QString& bmc,
           const QString& firmware = QStringLiteral("V2.13"))
{
    store.beginSession({QStringLiteral("network"), QStringLiteral("10.0.0.5:8000"), technician, QStringLiteral("0.1"), false});
    store.setInstallation(device);
    store.setIdentity(bmc, firmware, 4);
    store.addEvent(EventKind::LinkUp, technician + QStringLiteral(" up, password Site-Pw-9931"));
    const qint64 t = HistoryStore::nowMicros();
    for (int i = 0; i < 5; ++i)
        store.addEvent(EventKind::Fault, i % 2 ? QStringLiteral("BMS BIC cleared") : QStringLiteral("BMS BIC set"), QStringLiteral("BIC"),
                       t + i * 1000);
    store.addParameterSave({QStringLiteral("bmsWindow"), technician, QStringLiteral("Charge stop"), QStringLiteral("3600"),
                            QStringLiteral("3650"), {}, 1200});
    store.answerParameter(QStringLiteral("bmsWindow"), technician, QStringLiteral("Done"));
    store.readParameter(QStringLiteral("bmsWindow"), technician, true);
    store.addSnapshot(QStringLiteral("parameter read"), {{QStringLiteral("a"), QStringLiteral("A"), technician},
                                                         {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("2")}});
}

// A laptop's history with one visit in a session that has ended, on its file.
void oneVisit(const QString& path, const QString& technician, const QString& device, const QString& bmc,
              const QString& firmware = QStringLiteral("V2.13"))
{
    HistoryStore store;
    store.open(options(path));
    visit(store, technician, device, bmc, firmware);
    store.endSession();
    store.sync();
}

// `count` error events more in the history's first session, as fast as SQL makes them.
bool addErrorEvents(const QString& path, int count)
{
    HistoryFile f(path, QStringLiteral("fill"));
    return f.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                                 " INSERT INTO events(origin, session_id, time_us, kind, detail, last_us)"
                                 " SELECT (SELECT value FROM history_meta WHERE key = 'laptop'), 1, 1700000000000000 + i, 'error',"
                                 " 'notice ' || i, 1700000000000000 + i FROM n")
                      .arg(count));
}

// What a history holds, by global id, as two laptops must agree on it.
QStringList contents(const QString& path, const QString& where = QString())
{
    HistoryFile f(path, QStringLiteral("contents"));
    QStringList out;
    out << f.rows(QStringLiteral("SELECT s.uid, s.operator, s.laptop, i.uid, i.bmc, i.firmware, i.bics, s.end_us IS NULL FROM sessions s"
                                 " LEFT JOIN installations i ON i.id = s.installation_id %1 ORDER BY s.uid")
                      .arg(where));
    out << f.rows(QStringLiteral("SELECT e.uid, s.uid, e.kind, e.detail, e.count, e.last_us - e.time_us, e.last_detail FROM events e"
                                 " LEFT JOIN sessions s ON s.id = e.session_id %1 ORDER BY e.uid")
                      .arg(where));
    out << f.rows(QStringLiteral("SELECT p.uid, s.uid, p.object, p.before, p.sent, p.answer, p.verified, p.before_read, p.before_age_ms"
                                 " FROM parameter_changes p LEFT JOIN sessions s ON s.id = p.session_id %1 ORDER BY p.uid")
                      .arg(where));
    out << f.rows(QStringLiteral("SELECT n.uid, s.uid, n.kind, r.position, r.object, r.value FROM snapshots n"
                                 " LEFT JOIN sessions s ON s.id = n.session_id JOIN snapshot_rows r ON r.snapshot_id = n.id %1"
                                 " ORDER BY n.uid, r.position")
                      .arg(where));
    return out;
}

int countOf(const QString& path, const QString& sql)
{
    HistoryFile f(path, QStringLiteral("count"));
    return f.value(sql).toInt();
}

// This test program run again as a sync of its own (see main): it prints a line after each
// chunk, so that the test can kill it in the middle.
struct SyncProcess {
    QProcess process;
    SyncProcess(const QString& path, const QString& url, int chunkRows)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--sync"), path, url, QString::fromLatin1(PgServer::kPassword), QString::number(chunkRows)});
    }
    ~SyncProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Waits for a chunk line of `table`, at most `ms`.
    bool reached(const QByteArray& table, int ms = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            while (process.canReadLine())
                if (process.readLine().startsWith(QByteArray(table + ' ')))
                    return true;
            if (process.state() == QProcess::NotRunning || !process.waitForReadyRead(int(ms - t.elapsed())))
                return false;
        }
        return false;
    }
};

} // namespace

class TestHistorySync : public QObject {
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
        // every test begins with an empty server
        QVERIFY2(m_server.admin({QStringLiteral("SET client_min_messages = warning"), QStringLiteral("DROP SCHEMA public CASCADE"), QStringLiteral("CREATE SCHEMA public AUTHORIZATION tech")}),
                 qPrintable(m_server.error()));
    }

    void addressesOfTheServer_data();
    void addressesOfTheServer();
    void twoLaptopsSeeEachOthersRowsExactlyOnce();
    void laterFactsReachTheOtherLaptop();
    void onlyTheInstallationsThisHistoryKnowsUnlessAll();
    void aSyncKilledHalfwayThenRepeated_data();
    void aSyncKilledHalfwayThenRepeated();
    void twoLaptopsAtOnce();
    void theServerStoppedDuringASession();
    void aWrongPasswordIsSaidOnce();
    void aServerOfANewerSchemaIsLeftAlone();
    void aServerOfAnEarlierSchemaIsBroughtForward_data();
    void aServerOfAnEarlierSchemaIsBroughtForward();
    void theCommandLineSync();

private:
    QString file(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    SyncResult sync(const QString& path, bool all = false)
    {
        return syncHistory(syncOptions(path, m_server.url(), QString::fromLatin1(PgServer::kPassword), all));
    }
    PgServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistorySync::addressesOfTheServer_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");   // empty: refused
    QTest::newRow("host, port, database") << "postgresql://tech@db.example:6543/team" << "tech@db.example:6543/team";
    QTest::newRow("default port") << "postgresql://tech@db.example/team" << "tech@db.example:5432/team";
    QTest::newRow("TLS options") << "postgresql://tech@db.example/team?sslmode=verify-full&sslrootcert=/etc/ca.pem"
                                 << "tech@db.example:5432/team";
    QTest::newRow("a socket folder") << "postgresql://tech@/team?host=/run/postgresql" << "tech@/run/postgresql:5432/team";
    QTest::newRow("a password in the address") << "postgresql://tech:hunter2@db.example/team" << "";
    QTest::newRow("a password option") << "postgresql://tech@db.example/team?password=hunter2" << "";
    QTest::newRow("an option libpq would read as two") << "postgresql://tech@db.example/team?sslmode=require%20host=evil" << "";
    QTest::newRow("no database") << "postgresql://tech@db.example:5432" << "";
    QTest::newRow("another scheme") << "mysql://tech@db.example/team" << "";
}

void TestHistorySync::addressesOfTheServer()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QString error;
    const std::optional<HistoryServer> server = HistoryServer::parse(url, &error);
    QCOMPARE(server.has_value(), !shown.isEmpty());
    if (server) {
        QCOMPARE(server->display(), shown);
    } else {
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains(QLatin1String("hunter2")), qPrintable(error));
    }
}

void TestHistorySync::twoLaptopsSeeEachOthersRowsExactlyOnce()
{
    const QString a = file("a.sqlite");
    const QString b = file("b.sqlite");
    // the second laptop read the firmware first; the first laptop read a newer one later
    for (const auto& [path, who, firmware] : {std::tuple{b, QStringLiteral("Wang"), QStringLiteral("20240612")},
                                              std::tuple{a, QStringLiteral("Li"), QStringLiteral("20250101")}})
        oneVisit(path, who, QStringLiteral("100000001"), QStringLiteral("BMC-7"), firmware);
    const QString readInA = HistoryFile(a, QStringLiteral("read")).value(QStringLiteral("SELECT firmware_us FROM installations"));
    QVERIFY(readInA.toLongLong() > HistoryFile(b, QStringLiteral("read")).value(QStringLiteral("SELECT firmware_us FROM installations")).toLongLong());
    const QStringList aBefore = contents(a);
    QStringList bBefore = contents(b);
    // each sends, then the first fetches what the second sent after it
    for (const QString& path : {a, b, a}) {
        const SyncResult r = sync(path);
        QVERIFY2(r.ok, qPrintable(r.error));
    }
    // both keep the firmware read last, and when it was read: the first its own, the second
    // the first's, which it fetched
    for (const QString& path : {a, b})
        QCOMPARE(HistoryFile(path, QStringLiteral("read")).rows(QStringLiteral("SELECT firmware, firmware_us FROM installations")),
                 QStringList{QStringLiteral("20250101|") + readInA});
    bBefore.replaceInStrings(QStringLiteral("|20240612|"), QStringLiteral("|20250101|"));
    QStringList both = aBefore + bBefore;
    both.sort();
    QStringList inA = contents(a);
    QStringList inB = contents(b);
    inA.sort();
    inB.sort();
    QCOMPARE(inA, both);
    QCOMPARE(inB, both);
    // one installation on both laptops and on the server, two sessions in it
    QCOMPARE(countOf(a, QStringLiteral("SELECT count(*) FROM installations")), 1);
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM installations")), QStringLiteral("1"));
    QCOMPARE(countOf(b, QStringLiteral("SELECT count(DISTINCT installation_id) FROM sessions")), 1);
    QCOMPARE(m_server.rows(QStringLiteral("SELECT technician, count(*) FROM sessions GROUP BY technician ORDER BY 1")),
             (QStringList{QStringLiteral("Li|1"), QStringLiteral("Wang|1")}));
    // the secret in a text was never written, so never sent
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM events WHERE detail LIKE '%Site-Pw%'")), QStringLiteral("0"));
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM events WHERE detail LIKE '%***%'")), QStringLiteral("2"));

    // a sync repeated sends and fetches nothing
    const SyncResult again = sync(b);
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(again.sent, 0);
    QCOMPARE(again.fetched, 0);
    inB = contents(b);
    inB.sort();
    QCOMPARE(inB, both);
}

void TestHistorySync::laterFactsReachTheOtherLaptop()
{
    const QString a = file("a.sqlite");
    const QString b = file("b.sqlite");
    HistoryStore store;
    store.open(options(a));
    visit(store, QStringLiteral("Li"), QStringLiteral("100000001"), QStringLiteral("BMC-7"));
    store.addParameterSave({QStringLiteral("bmsWindow"), QStringLiteral("late"), QStringLiteral("Late"), {}, QStringLiteral("1"), {}});
    store.sync();
    {
        HistoryStore other;   // the second laptop knows the site
        other.open(options(b));
        visit(other, QStringLiteral("Wang"), QStringLiteral("100000001"), QStringLiteral("BMC-7"));
        other.endSession();
        other.sync();
    }
    QVERIFY(sync(a).ok);
    QVERIFY(sync(b).ok);
    QCOMPARE(countOf(b, QStringLiteral("SELECT count(*) FROM sessions WHERE operator = 'Li' AND end_us IS NULL")), 1);
    // after the rows were sent: the fold grows, the late change is answered, the BMS gives
    // another BIC count, the session ends
    const qint64 t = HistoryStore::nowMicros();
    for (int i = 0; i < 4; ++i)
        store.addEvent(EventKind::Fault, i % 2 ? QStringLiteral("BMS BIC cleared") : QStringLiteral("BMS BIC set"), QStringLiteral("BIC"),
                       t + i * 1000);
    store.answerParameter(QStringLiteral("bmsWindow"), QStringLiteral("late"), QStringLiteral("Error"));
    store.setIdentity(QString(), QString(), 6);
    store.endSession();
    store.sync();
    QVERIFY(sync(a).ok);
    const SyncResult r = sync(b);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(contents(b, QStringLiteral("WHERE s.operator = 'Li'")), contents(a, QStringLiteral("WHERE s.operator = 'Li'")));
    QCOMPARE(countOf(b, QStringLiteral("SELECT count FROM events e JOIN sessions s ON s.id = e.session_id"
                                       " WHERE s.operator = 'Li' AND e.kind = 'fault'")),
             9);
    QCOMPARE(countOf(b, QStringLiteral("SELECT count(*) FROM parameter_changes WHERE object = 'late' AND answer = 'Error'")), 1);
    QCOMPARE(HistoryFile(b, QStringLiteral("bics")).rows(QStringLiteral("SELECT bmc, firmware, bics FROM installations")),
             QStringList{QStringLiteral("BMC-7|V2.13|6")});
    // the server only had rows added: the event is there once, its later counts as facts
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM events WHERE kind = 'fault'")), QStringLiteral("2"));
}

void TestHistorySync::onlyTheInstallationsThisHistoryKnowsUnlessAll()
{
    const QString a = file("a.sqlite");
    const QString b = file("b.sqlite");
    {
        HistoryStore store;
        store.open(options(a));
        visit(store, QStringLiteral("Li"), QStringLiteral("100000001"), QStringLiteral("BMC-7"));
        // a second unit with the same default device number, told apart by its BMC number
        visit(store, QStringLiteral("Li"), QStringLiteral("100000001"), QStringLiteral("BMC-8"));
        visit(store, QStringLiteral("Li"), QStringLiteral("200000002"), QStringLiteral("BMC-9"));
        store.endSession();
        store.sync();
    }
    oneVisit(b, QStringLiteral("Wang"), QStringLiteral("100000001"), QStringLiteral("BMC-7"));
    QVERIFY(sync(a).ok);
    QVERIFY(sync(b).ok);
    // the second laptop knows one of the three units: it gets that one's visit only
    QCOMPARE(countOf(b, QStringLiteral("SELECT count(*) FROM sessions")), 2);
    QCOMPARE(countOf(b, QStringLiteral("SELECT count(*) FROM installations")), 1);
    // it meets the second unit: the next sync brings what the server held of it before
    oneVisit(b, QStringLiteral("Wang"), QStringLiteral("100000001"), QStringLiteral("BMC-8"));
    QVERIFY(sync(b).ok);
    QCOMPARE(countOf(b, QStringLiteral("SELECT count(*) FROM sessions s JOIN installations i ON i.id = s.installation_id"
                                       " WHERE i.bmc = 'BMC-8'")),
             2);
    QCOMPARE(countOf(b, QStringLiteral("SELECT count(*) FROM sessions")), 4);
    // all: every installation's
    const SyncResult all = sync(b, true);
    QVERIFY2(all.ok, qPrintable(all.error));
    QStringList inA = contents(a);
    QStringList inB = contents(b);
    QStringList both = inA;
    for (const QString& row : contents(b, QStringLiteral("WHERE s.operator = 'Wang'")))
        both << row;
    std::sort(both.begin(), both.end());
    std::sort(inB.begin(), inB.end());
    // b has every row of a and its own, each once
    QStringList unique = both;
    unique.removeDuplicates();
    QCOMPARE(inB, unique);
    QCOMPARE(countOf(b, QStringLiteral("SELECT count(*) FROM installations")), 3);
}

void TestHistorySync::aSyncKilledHalfwayThenRepeated_data()
{
    QTest::addColumn<bool>("whileFetching");
    QTest::newRow("while sending") << false;
    QTest::newRow("while fetching") << true;
}

void TestHistorySync::aSyncKilledHalfwayThenRepeated()
{
    QFETCH(bool, whileFetching);
    const QString a = file("a.sqlite");
    const QString b = file("b.sqlite");
    const int events = 60000;
    for (const QString& path : {a, b})
        oneVisit(path, path == a ? QStringLiteral("Li") : QStringLiteral("Wang"), QStringLiteral("100000001"), QStringLiteral("BMC-7"));
    QVERIFY(addErrorEvents(a, events));
    const int inA = countOf(a, QStringLiteral("SELECT count(*) FROM events"));
    if (whileFetching)
        QVERIFY(sync(a).ok);
    const QString killed = whileFetching ? b : a;
    {
        SyncProcess child(killed, m_server.url(), 2000);
        QVERIFY(child.reached(whileFetching ? "fetched events" : "events"));
        ::kill(pid_t(child.process.processId()), SIGKILL);
        QVERIFY(child.process.waitForFinished(10000));
        QCOMPARE(child.process.exitStatus(), QProcess::CrashExit);
    }
    // cut short: part of it is there
    const int partly = whileFetching ? countOf(b, QStringLiteral("SELECT count(*) FROM events e JOIN sessions s ON s.id = e.session_id"
                                                                 " WHERE s.operator = 'Li'"))
                                     : m_server.value(QStringLiteral("SELECT count(*) FROM events")).toInt();
    QVERIFY2(partly > 0 && partly < inA, qPrintable(QString::number(partly)));
    const SyncResult r = sync(killed);
    QVERIFY2(r.ok, qPrintable(r.error));
    if (!whileFetching)
        QVERIFY(sync(b).ok);
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM events WHERE origin = (SELECT origin FROM sessions WHERE technician = 'Li')")),
             QString::number(inA));
    QCOMPARE(countOf(b, QStringLiteral("SELECT count(*) FROM events e JOIN sessions s ON s.id = e.session_id WHERE s.operator = 'Li'")),
             inA);
    QCOMPARE(countOf(b, QStringLiteral("SELECT count(DISTINCT detail) FROM events WHERE kind = 'error'")), events);
}

void TestHistorySync::twoLaptopsAtOnce()
{
    const QString a = file("a.sqlite");
    const QString b = file("b.sqlite");
    for (const QString& path : {a, b}) {
        oneVisit(path, path == a ? QStringLiteral("Li") : QStringLiteral("Wang"), QStringLiteral("100000001"), QStringLiteral("BMC-7"));
        QVERIFY(addErrorEvents(path, 20000));
    }
    // both send (and make the server's tables) at the same time, each then fetches once more
    SyncProcess first(a, m_server.url(), 1000);
    SyncProcess second(b, m_server.url(), 1000);
    QVERIFY(first.process.waitForFinished(120000));
    QVERIFY(second.process.waitForFinished(120000));
    QCOMPARE(first.process.exitCode(), 0);
    QCOMPARE(second.process.exitCode(), 0);
    QVERIFY(sync(a).ok);
    QVERIFY(sync(b).ok);
    QStringList inA = contents(a);
    QStringList inB = contents(b);
    inA.sort();
    inB.sort();
    QCOMPARE(inA.size(), inB.size());
    QCOMPARE(inA, inB);
    QCOMPARE(countOf(a, QStringLiteral("SELECT count(*) FROM events WHERE kind = 'error'")), 40000);
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM events")), QString::number(2 * (20000 + 2)));
}

void TestHistorySync::theServerStoppedDuringASession()
{
    const QString a = file("a.sqlite");
    HistoryStore store;
    QSignalSpy storeProblems(&store, &HistoryStore::problem);
    store.open(options(a));
    visit(store, QStringLiteral("Li"), QStringLiteral("100000001"), QStringLiteral("BMC-7"));
    store.sync();
    HistorySyncer syncer;
    QSignalSpy finished(&syncer, &HistorySyncer::finished);
    QSignalSpy problems(&syncer, &HistorySyncer::problem);
    const SyncOptions o = syncOptions(a, m_server.url(), QString::fromLatin1(PgServer::kPassword));
    syncer.start(o);
    QVERIFY(finished.wait(30000));
    QVERIFY(finished.last().first().value<SyncResult>().ok);

    QVERIFY2(m_server.stop(), qPrintable(m_server.error()));
    store.addEvent(EventKind::LinkLost, QStringLiteral("while the server is down"));
    store.sync();
    for (int i = 0; i < 2; ++i) {
        syncer.start(o);
        QVERIFY(finished.wait(30000));
        QVERIFY(!finished.last().first().value<SyncResult>().ok);
    }
    // said once, with the server's address and no password; the local history went on
    QCOMPARE(problems.count(), 1);
    const QString said = problems.first().first().toString();
    QVERIFY2(said.contains(QLatin1String("127.0.0.1")) && said.contains(QLatin1String("cannot be reached")), qPrintable(said));
    QVERIFY(!said.contains(QLatin1String(PgServer::kPassword)));
    QVERIFY(store.active());
    QCOMPARE(storeProblems.count(), 0);
    QCOMPARE(countOf(a, QStringLiteral("SELECT count(*) FROM events WHERE detail = 'while the server is down'")), 1);

    // back: the next sync catches up
    QVERIFY2(m_server.resume(), qPrintable(m_server.error()));
    syncer.start(o);
    QVERIFY(finished.wait(30000));
    QVERIFY(finished.last().first().value<SyncResult>().ok);
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM events WHERE detail = 'while the server is down'")), QStringLiteral("1"));
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM events")), QString::number(countOf(a, QStringLiteral("SELECT count(*) FROM events"))));
}

void TestHistorySync::aWrongPasswordIsSaidOnce()
{
    const QString a = file("a.sqlite");
    {
        HistoryStore store;
        store.open(options(a));
        visit(store, QStringLiteral("Li"), QStringLiteral("100000001"), QStringLiteral("BMC-7"));
        store.sync();
    }
    HistorySyncer syncer;
    QSignalSpy finished(&syncer, &HistorySyncer::finished);
    QSignalSpy problems(&syncer, &HistorySyncer::problem);
    const QString wrong = QStringLiteral("Not-The-Pw-77");
    for (int i = 0; i < 2; ++i) {
        syncer.start(syncOptions(a, m_server.url(), wrong));
        QVERIFY(finished.wait(30000));
    }
    QCOMPARE(problems.count(), 1);
    const QString said = problems.first().first().toString();
    QVERIFY2(said.contains(QLatin1String("refused the login")), qPrintable(said));
    QVERIFY(!said.contains(wrong));
    QCOMPARE(m_server.value(QStringLiteral("SELECT to_regclass('bmsdesk_schema') IS NULL")), QStringLiteral("true"));
}

void TestHistorySync::aServerOfANewerSchemaIsLeftAlone()
{
    const QString a = file("a.sqlite");
    {
        HistoryStore store;
        store.open(options(a));
        visit(store, QStringLiteral("Li"), QStringLiteral("100000001"), QStringLiteral("BMC-7"));
        store.sync();
    }
    QVERIFY(sync(a).ok);
    {
        HistoryStore store;
        store.open(options(a));
        store.addEvent(EventKind::LinkUp, QStringLiteral("after the server moved on"));
        store.sync();
    }
    QVERIFY(m_server.admin({QStringLiteral("UPDATE bmsdesk_schema SET version = %1").arg(kServerSchemaVersion + 1),
                            QStringLiteral("ALTER TABLE events ADD COLUMN future TEXT")}));
    const QStringList before = m_server.rows(QStringLiteral("SELECT table_name, column_name FROM information_schema.columns"
                                                            " WHERE table_schema = 'public' ORDER BY 1, 2"));
    const QString events = m_server.value(QStringLiteral("SELECT count(*) FROM events"));
    const SyncResult r = sync(a);
    QVERIFY(!r.ok);
    QVERIFY(r.refused);
    QVERIFY2(r.error.contains(QStringLiteral("newer version (%1)").arg(kServerSchemaVersion + 1)), qPrintable(r.error));
    QCOMPARE(m_server.rows(QStringLiteral("SELECT table_name, column_name FROM information_schema.columns"
                                          " WHERE table_schema = 'public' ORDER BY 1, 2")),
             before);
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM events")), events);
}

// A server an earlier tool made (version 1: no BIC counts; version 2: no firmware read times)
// gets the columns, keeps its rows, and takes and gives the counts and read times from then on.
void TestHistorySync::aServerOfAnEarlierSchemaIsBroughtForward_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("back");   // what makes the server's tables those of that version
    QTest::newRow("version 1") << 1 << QStringList{QStringLiteral("ALTER TABLE installations DROP COLUMN firmware_us"),
                                                   QStringLiteral("ALTER TABLE installations DROP COLUMN bics")};
    QTest::newRow("version 2") << 2 << QStringList{QStringLiteral("ALTER TABLE installations DROP COLUMN firmware_us")};
}

void TestHistorySync::aServerOfAnEarlierSchemaIsBroughtForward()
{
    QFETCH(int, version);
    QFETCH(QStringList, back);
    const QString a = file("a.sqlite");
    const QString b = file("b.sqlite");
    oneVisit(a, QStringLiteral("Li"), QStringLiteral("100000001"), QStringLiteral("BMC-7"));
    QVERIFY(sync(a).ok);
    // and two rows of a laptop whose firmware was kept before facts were written: one read, one not
    QVERIFY(m_server.admin(back + QStringList{
        QStringLiteral("UPDATE bmsdesk_schema SET version = %1").arg(version),
        QStringLiteral("INSERT INTO installations(id, origin, device, bmc, firmware, first_us, last_us) VALUES"
                       " ('00000000-0000-4000-8000-000000000003', '00000000-0000-4000-8000-0000000000ff', '300000003', '', 'V1',"
                       " 1700000000000000, 1700000600000000), ('00000000-0000-4000-8000-000000000004',"
                       " '00000000-0000-4000-8000-0000000000ff', '400000004', '', '', 1700000000000000, 1700000600000000)")}));
    const QString events = m_server.value(QStringLiteral("SELECT count(*) FROM events"));
    {
        HistoryStore store;
        store.open(options(b));
        visit(store, QStringLiteral("Wang"), QStringLiteral("200000002"), QStringLiteral("BMC-9"));
        store.setIdentity(QString(), QString(), 12);
        store.endSession();
        store.sync();
    }
    const SyncResult r = sync(b);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(m_server.value(QStringLiteral("SELECT version FROM bmsdesk_schema")), QString::number(kServerSchemaVersion));
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM events WHERE origin <> (SELECT origin FROM sessions WHERE technician = 'Wang')")),
             events);
    // the rows sent before the steps: no count before version 2; the firmware read when its fact
    // says, else at the latest when the installation was last met; the new row has its own
    const QString readInA = HistoryFile(a, QStringLiteral("read")).value(QStringLiteral("SELECT firmware_us FROM installations"));
    const QString readInB = HistoryFile(b, QStringLiteral("read")).value(QStringLiteral("SELECT firmware_us FROM installations"));
    QVERIFY(!readInA.isEmpty() && readInA != QLatin1String("NULL"));
    const QStringList expected{QStringLiteral("100000001|%1|%2").arg(version < 2 ? QStringLiteral("NULL") : QStringLiteral("4"), readInA),
                               QStringLiteral("200000002|12|") + readInB, QStringLiteral("300000003|NULL|1700000600000000"),
                               QStringLiteral("400000004|NULL|NULL")};
    QCOMPARE(m_server.rows(QStringLiteral("SELECT device, bics, firmware_us FROM installations ORDER BY device")), expected);
    QVERIFY(sync(a, true).ok);
    QCOMPARE(HistoryFile(a, QStringLiteral("bics")).rows(QStringLiteral("SELECT device, bics, firmware_us FROM installations ORDER BY device")),
             QStringList(expected).replaceInStrings(QStringLiteral("100000001|NULL|"), QStringLiteral("100000001|4|")));
}

// bmsdesk --sync-history as a person runs it: the server and its password from bmsdesk.ini (the
// password protected there once read), each way it ends with its exit code.
void TestHistorySync::theCommandLineSync()
{
    const QString a = file("a.sqlite");
    oneVisit(a, QStringLiteral("Li"), QStringLiteral("100000001"), QStringLiteral("BMC-7"));
    const QString settings = file("settings");
    QVERIFY(QDir().mkpath(settings));
    const auto run = [&](const QStringList& args, QString* said = nullptr) {
        QProcess p;
        p.setProcessEnvironment(bms::test::isolatedEnvironment(file("home")));
        p.start(QStringLiteral(BMSDESK_PATH), QStringList{QStringLiteral("--settings-dir"), settings, QStringLiteral("--history"), a} + args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(5000);
            return -1;
        }
        if (said)
            *said = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    };
    QString said;
    QCOMPARE(run({QStringLiteral("--sync-history")}, &said), 2);
    QVERIFY2(said.contains(QLatin1String("no history server is named")), qPrintable(said));
    {
        QFile ini(QDir(settings).filePath(QStringLiteral("bmsdesk.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("\n[history]\nserver=%1\nserverPassword=%2\n").arg(m_server.url(), QLatin1String(PgServer::kPassword)).toUtf8());
    }
    QCOMPARE(run({QStringLiteral("--sync-history")}, &said), 0);
    QVERIFY2(said.contains(QLatin1String("synced with tech@127.0.0.1")), qPrintable(said));
    QCOMPARE(m_server.value(QStringLiteral("SELECT count(*) FROM sessions")), QStringLiteral("1"));
    // the password is kept protected from now on, and still opens the server
    QFile ini(QDir(settings).filePath(QStringLiteral("bmsdesk.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY2(!text.contains(PgServer::kPassword) && text.contains("serverPassword=sbx1:"), text.constData());
    ini.close();
    QCOMPARE(run({QStringLiteral("--sync-history"), QStringLiteral("all")}, &said), 0);
    QCOMPARE(run({QStringLiteral("--sync-history"), QStringLiteral("--history-server"),
                  QStringLiteral("postgresql://tech:%1@127.0.0.1/bmsdesk").arg(QLatin1String(PgServer::kPassword))},
                 &said),
             2);
    QVERIFY(!said.contains(QLatin1String(PgServer::kPassword)));
    QVERIFY(m_server.stop());
    QCOMPARE(run({QStringLiteral("--sync-history")}, &said), 1);
    QVERIFY2(said.contains(QLatin1String("cannot be reached")), qPrintable(said));
}

namespace {

// --sync FILE URL PASSWORD CHUNK: one sync, a line "<table> <sent> <fetched>" after each chunk.
int syncMain(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    SyncOptions o = syncOptions(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    o.chunkRows = QString::fromLocal8Bit(argv[5]).toInt();
    o.progress = [](const QString& table, qint64 sent, qint64 fetched) {
        std::printf("%s %lld %lld\n", qPrintable(table), qlonglong(sent), qlonglong(fetched));
        std::fflush(stdout);
    };
    const SyncResult r = syncHistory(o);
    std::fprintf(stderr, "%s\n", qPrintable(r.error));
    return r.ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 6 && QByteArray(argv[1]) == "--sync")
        return syncMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestHistorySync test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_historysync.moc"

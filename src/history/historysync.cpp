/*
 * Copies a local SQLite history to a shared PostgreSQL server and brings back what other laptops
 * have put there. One pass opens the server, brings its tables to the known version, opens the
 * file, sends the tables in order and then fetches them in the same order; a failure ends the pass
 * and leaves its text in the result. How far a file got is kept in the file as marks under the
 * server's own id, so that id has to be read before a mark is used. Rows carry global ids and
 * inserts ignore conflicts, so a chunk may go over twice without harm. The syncer at the end runs
 * such passes on a thread, one at a time, and keeps only the latest request made meanwhile.
 */
#include "historysync.h"

#include "historyschema.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <limits>
#include <string_view>

namespace bms {

namespace {

// The advisory lock every laptop's chunk takes on the server: chunks commit one after another.
constexpr qint64 kSendLock = 0x626d736465736b;   // "bmsdesk"
// Rows a statement adds (the server takes at most 65,535 bound values a statement).
constexpr int kRowsAStatement = 400;
constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();

// The libpq options an address may carry; a password is not one of them.
const QStringList kServerOptions = {QStringLiteral("sslmode"),        QStringLiteral("sslrootcert"),
                                    QStringLiteral("sslcert"),        QStringLiteral("sslkey"),
                                    QStringLiteral("sslcrl"),         QStringLiteral("sslcompression"),
                                    QStringLiteral("sslsni"),         QStringLiteral("ssl_min_protocol_version"),
                                    QStringLiteral("requiressl"),     QStringLiteral("gssencmode"),
                                    QStringLiteral("connect_timeout"), QStringLiteral("application_name"),
                                    QStringLiteral("target_session_attrs"), QStringLiteral("host"),
                                    QStringLiteral("hostaddr"),       QStringLiteral("keepalives_idle")};

// The server's tables, by version (1: an empty database). Nothing but indices and keys: the
// server only ever has rows added, each laptop's under their global ids.
QStringList serverSchemaStep(int version)
{
    // Each case holds just the statements that lead up from the version before it: a server at 1
    // runs case 2 and then case 3, each in its own transaction of serverSchema. A server past a
    // step does not run it again, so a change to an old step would reach only databases made
    // afterwards.
    switch (version) {
    case 1:
        // The global id as primary key is what lets a row sent twice be dropped, and seq is what
        // fetch pages by. Gaps in seq do not matter, since fetch only compares with above and up
        // to. No table refers to another by a foreign key, so the server takes a row whatever has
        // become of the one it names.
        return {
            QStringLiteral("CREATE TABLE installations(seq BIGSERIAL UNIQUE, id UUID PRIMARY KEY, origin UUID NOT NULL,"
                           " device TEXT NOT NULL, bmc TEXT NOT NULL, firmware TEXT NOT NULL, first_us BIGINT NOT NULL,"
                           " last_us BIGINT NOT NULL)"),
            QStringLiteral("CREATE TABLE sessions(seq BIGSERIAL UNIQUE, id UUID PRIMARY KEY, origin UUID NOT NULL, laptop TEXT NOT NULL,"
                           " installation_id UUID, start_us BIGINT NOT NULL, end_us BIGINT, transport TEXT NOT NULL,"
                           " target TEXT NOT NULL, technician TEXT NOT NULL, tool_version TEXT NOT NULL, replay BOOLEAN NOT NULL)"),
            QStringLiteral("CREATE TABLE events(seq BIGSERIAL UNIQUE, id UUID PRIMARY KEY, origin UUID NOT NULL, session_id UUID,"
                           " time_us BIGINT NOT NULL, kind TEXT NOT NULL, detail TEXT NOT NULL, count BIGINT NOT NULL,"
                           " last_us BIGINT, last_detail TEXT)"),
            QStringLiteral("CREATE TABLE parameter_changes(seq BIGSERIAL UNIQUE, id UUID PRIMARY KEY, origin UUID NOT NULL,"
                           " session_id UUID, time_us BIGINT NOT NULL, \"window\" TEXT NOT NULL, object TEXT NOT NULL,"
                           " caption TEXT NOT NULL, before TEXT, sent TEXT NOT NULL, answer TEXT NOT NULL, verified BOOLEAN,"
                           " before_read BOOLEAN NOT NULL, before_age_ms BIGINT, write_id TEXT)"),
            QStringLiteral("CREATE TABLE snapshots(seq BIGSERIAL UNIQUE, id UUID PRIMARY KEY, origin UUID NOT NULL, session_id UUID,"
                           " time_us BIGINT NOT NULL, source TEXT NOT NULL, row_count INTEGER NOT NULL, kind TEXT NOT NULL,"
                           " write_id TEXT)"),
            QStringLiteral("CREATE TABLE snapshot_rows(seq BIGSERIAL UNIQUE, snapshot_id UUID NOT NULL, position INTEGER NOT NULL,"
                           " object TEXT NOT NULL, caption TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(snapshot_id, position))"),
            QStringLiteral("CREATE TABLE facts(seq BIGSERIAL UNIQUE, id UUID PRIMARY KEY, origin UUID NOT NULL, time_us BIGINT NOT NULL,"
                           " kind TEXT NOT NULL, row_id UUID NOT NULL, number BIGINT, number2 BIGINT, text TEXT)"),
            QStringLiteral("CREATE INDEX sessions_by_installation ON sessions(installation_id)"),
            QStringLiteral("CREATE INDEX events_by_session ON events(session_id)"),
            QStringLiteral("CREATE INDEX changes_by_session ON parameter_changes(session_id)"),
            QStringLiteral("CREATE INDEX snapshots_by_session ON snapshots(session_id)"),
            QStringLiteral("CREATE INDEX facts_by_row ON facts(row_id, kind)"),
        };
    case 2:
        // an installation's BIC count (NULL: never read)
        return {QStringLiteral("ALTER TABLE installations ADD COLUMN bics INTEGER")};
    case 3:
        // When the installation's firmware was read (NULL: never read): a laptop that fetches the
        // row knows it, and a firmware fact read earlier does not replace it there. A row sent
        // before keeps its firmware, read at the newest fact that names that firmware, else at
        // the latest when the installation was last met.
        return {QStringLiteral("ALTER TABLE installations ADD COLUMN firmware_us BIGINT"),
                QStringLiteral("UPDATE installations i SET firmware_us = COALESCE((SELECT MAX(f.time_us) FROM facts f WHERE f.row_id = i.id"
                               " AND f.kind = 'firmware' AND f.text = i.firmware), CASE WHEN i.firmware <> '' THEN i.last_us END)")};
    // A version without a case gives no statements, yet serverSchema would still raise the stored
    // number. Raising kServerSchemaVersion therefore goes together with a new case here.
    default:
        return {};
    }
}

// One table as it goes to the server and comes back: the file's rows above a mark, of this
// file's origin, and the server's rows above a sequence number, of other origins.
struct Table {
    // Used as the table's name on the server and in the mark names sent:NAME and fetched:NAME, so
    // another name here would also start again from mark 0.
    const char* name;
    // events, parameter_changes and snapshots share the alias e because scopeOf narrows all three
    // with one clause on e.session_id.
    const char* alias;   // of the server's table in `serverRows`
    // <local id>, then the server's columns; binds: the origin, the mark, the origin, the limit
    const char* localRows;
    // send counts the names here to learn how many values a row takes, so they must match the
    // columns of localRows after the first, in number and order: installations has 9 here and 10
    // there. seq is left out because the server fills it.
    const char* serverColumns;
    // the server's columns as fetched, after `seq`; binds after: the scope's
    const char* serverRows;
    // how a fetched row goes into the file (the server's columns in order)
    const char* localInsert;
    // the columns (of the server's) that are booleans
    std::initializer_list<int> booleans;
};

// How the server's rows are narrowed to the installations a file knows: the binds are two
// array texts of their ids.
constexpr char kSessionInScope[] = "(s.installation_id = ANY(CAST(? AS UUID[])) OR EXISTS (SELECT 1 FROM facts f"
                                   " WHERE f.row_id = s.id AND f.kind = 'site' AND f.text = ANY(CAST(? AS TEXT[]))))";

// The order matters: a row comes after the one it hangs on. On the way into the file a parent is
// looked up by its uid; an event whose session is not there yet would be stored without one, a
// snapshot row without its snapshot would not be added, and a fact would find no row to change.
// Hence installations, sessions, what hangs on sessions, snapshot rows after snapshots, and facts
// last.
const Table kTables[] = {
    {"installations", "i",
     "SELECT id, uid, CASE WHEN origin = '' THEN ? ELSE origin END, device, bmc, firmware, first_us, last_us, bics, firmware_us"
     " FROM installations WHERE id > ? AND origin IN ('', ?) ORDER BY id LIMIT ?",
     "id, origin, device, bmc, firmware, first_us, last_us, bics, firmware_us",
     "SELECT i.seq, i.id, i.origin, i.device, i.bmc, i.firmware, i.first_us, i.last_us, i.bics, i.firmware_us FROM installations i"
     " WHERE %1",
     "INSERT INTO installations(uid, origin, device, bmc, firmware, first_us, last_us, bics, firmware_us)"
     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
     {}},
    {"sessions", "s",
     "SELECT s.id, s.uid, CASE WHEN s.origin = '' THEN ? ELSE s.origin END, s.laptop, i.uid, s.start_us, s.end_us, s.transport,"
     " s.target, s.operator, s.tool_version, s.replay FROM sessions s LEFT JOIN installations i ON i.id = s.installation_id"
     " WHERE s.id > ? AND s.origin IN ('', ?) ORDER BY s.id LIMIT ?",
     "id, origin, laptop, installation_id, start_us, end_us, transport, target, technician, tool_version, replay",
     "SELECT s.seq, s.id, s.origin, s.laptop, s.installation_id, s.start_us, s.end_us, s.transport, s.target, s.technician,"
     " s.tool_version, s.replay FROM sessions s WHERE %1",
     "INSERT INTO sessions(uid, origin, laptop, installation_id, start_us, end_us, transport, target, operator, tool_version, replay)"
     " VALUES (?, ?, ?, (SELECT id FROM installations WHERE uid = ?), ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
     {10}},
    {"events", "e",
     "SELECT e.id, e.uid, CASE WHEN e.origin = '' THEN ? ELSE e.origin END, s.uid, e.time_us, e.kind, e.detail, e.count, e.last_us,"
     " e.last_detail FROM events e LEFT JOIN sessions s ON s.id = e.session_id WHERE e.id > ? AND e.origin IN ('', ?)"
     " ORDER BY e.id LIMIT ?",
     "id, origin, session_id, time_us, kind, detail, count, last_us, last_detail",
     "SELECT e.seq, e.id, e.origin, e.session_id, e.time_us, e.kind, e.detail, e.count, e.last_us, e.last_detail FROM events e"
     " WHERE %1",
     "INSERT INTO events(uid, origin, session_id, time_us, kind, detail, count, last_us, last_detail)"
     " VALUES (?, ?, (SELECT id FROM sessions WHERE uid = ?), ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
     {}},
    {"parameter_changes", "e",
     "SELECT p.id, p.uid, CASE WHEN p.origin = '' THEN ? ELSE p.origin END, s.uid, p.time_us, p.window, p.object, p.caption,"
     " p.before, p.sent, p.answer, p.verified, p.before_read, p.before_age_ms, p.write_id FROM parameter_changes p"
     " LEFT JOIN sessions s ON s.id = p.session_id WHERE p.id > ? AND p.origin IN ('', ?) ORDER BY p.id LIMIT ?",
     "id, origin, session_id, time_us, \"window\", object, caption, before, sent, answer, verified, before_read, before_age_ms, write_id",
     "SELECT e.seq, e.id, e.origin, e.session_id, e.time_us, e.\"window\", e.object, e.caption, e.before, e.sent, e.answer,"
     " e.verified, e.before_read, e.before_age_ms, e.write_id FROM parameter_changes e WHERE %1",
     "INSERT INTO parameter_changes(uid, origin, session_id, time_us, window, object, caption, before, sent, answer, verified,"
     " before_read, before_age_ms, write_id) VALUES (?, ?, (SELECT id FROM sessions WHERE uid = ?), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
     " ON CONFLICT DO NOTHING",
     {10, 11}},
    {"snapshots", "e",
     "SELECT n.id, n.uid, CASE WHEN n.origin = '' THEN ? ELSE n.origin END, s.uid, n.time_us, n.source, n.row_count, n.kind,"
     " n.write_id FROM snapshots n LEFT JOIN sessions s ON s.id = n.session_id WHERE n.id > ? AND n.origin IN ('', ?)"
     " ORDER BY n.id LIMIT ?",
     "id, origin, session_id, time_us, source, row_count, kind, write_id",
     "SELECT e.seq, e.id, e.origin, e.session_id, e.time_us, e.source, e.row_count, e.kind, e.write_id FROM snapshots e WHERE %1",
     "INSERT INTO snapshots(uid, origin, session_id, time_us, source, row_count, kind, write_id)"
     " VALUES (?, ?, (SELECT id FROM sessions WHERE uid = ?), ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
     {}},
    {"snapshot_rows", "r",
     // the origin bound first is not a column here: a row is its snapshot's
     "SELECT r.id, n.uid, r.position, r.object, r.caption, r.value FROM snapshot_rows r JOIN snapshots n ON n.id = r.snapshot_id"
     " WHERE ? <> '' AND r.id > ? AND n.origin IN ('', ?) ORDER BY r.id LIMIT ?",
     "snapshot_id, position, object, caption, value",
     "SELECT r.seq, r.snapshot_id, r.position, r.object, r.caption, r.value FROM snapshot_rows r WHERE %1",
     "INSERT INTO snapshot_rows(snapshot_id, position, object, caption, value) SELECT id, ?, ?, ?, ? FROM snapshots WHERE uid = ?"
     " ON CONFLICT DO NOTHING",
     {}},
    {"facts", "f",
     "SELECT id, uid, CASE WHEN origin = '' THEN ? ELSE origin END, time_us, kind, row_uid, number, number2, text FROM facts"
     " WHERE id > ? AND origin IN ('', ?) ORDER BY id LIMIT ?",
     "id, origin, time_us, kind, row_id, number, number2, text",
     "SELECT f.seq, f.id, f.origin, f.time_us, f.kind, f.row_id, f.number, f.number2, f.text FROM facts f WHERE %1",
     nullptr,   // applied to the rows they name
     {}},
};

// Both texts keep their %1, %2 for the caller's arg, so the two languages need the same
// placeholders.
QString say(UiLanguage language, const char* english, const char* chinese)
{
    return tr2(language, QString::fromUtf8(english), QString::fromUtf8(chinese));
}

// How a server failed, from what the driver said.
ServerProbe::Outcome failureOf(const QSqlError& e)
{
    const QString text = e.text();
    if (text.contains(QLatin1String("password authentication failed")) || text.contains(QLatin1String("no password supplied"))
        || text.contains(QLatin1String("authentication failed")))
        return ServerProbe::Outcome::LoginRefused;
    // 57014 is PostgreSQL's state for a cancelled statement, which is how the statement_timeout
    // set in openServer ends one. The texts cover a connection attempt that ran out of time.
    if (e.nativeErrorCode() == u"57014" || text.contains(QLatin1String("timeout expired")) || text.contains(QLatin1String("timed out")))
        return ServerProbe::Outcome::TimedOut;
    // Whatever is neither a login nor a time-out ends up here, a broken link and a rejected SQL
    // statement alike.
    return ServerProbe::Outcome::Unreachable;
}

// What follows the server's address in a message of a failure.
QString failureText(ServerProbe::Outcome failure, const QString& detail, UiLanguage language)
{
    switch (failure) {
    case ServerProbe::Outcome::LoginRefused:
        return say(language, "refused the login (%1)", "拒绝登录（%1）").arg(detail);
    case ServerProbe::Outcome::TimedOut:
        return say(language, "did not answer in time (%1)", "未及时应答（%1）").arg(detail);
    // No place for the detail in this text: openServer finds the driver missing before any driver
    // could have said something.
    case ServerProbe::Outcome::NoDriver:
        return say(language, "cannot be used: this installation of the tool has no PostgreSQL driver (QPSQL)",
                   "无法使用：本工具的安装缺少 PostgreSQL 驱动（QPSQL）");
    // Connected and NewerSchema would fall in here as well; ServerProbe::text deals with both
    // before it asks for a failure's text.
    default:
        return say(language, "cannot be reached (%1)", "无法连接（%1）").arg(detail);
    }
}

// One pass, or one probe, over one server. It has to be made, used and destroyed on the same
// thread, because Qt ties a database connection to the thread that created it. Methods that return
// rows or a mark cannot return a failure too, so after them m_result.error is what tells whether
// they worked.
class Sync {
public:
    Sync(const SyncOptions& options, const std::atomic<bool>* cancel) : m_o(options), m_cancel(cancel) {}
    ~Sync();
    SyncResult run();
    ServerProbe probe();

private:
    bool openServer();
    bool openLocal();
    bool serverSchema();
    bool send(const Table& table);
    bool fetchAll();
    bool fetch(const Table& table, const QString& scope, const QVariantList& scopeBinds, qint64 above, qint64 upTo, bool moveMark);
    bool applyFact(const QVariantList& row);
    bool serverExec(QSqlQuery& q, const QString& sql, const QVariantList& binds = {});
    bool localExec(const QString& sql, const QVariantList& binds = {}, int* changed = nullptr);
    QList<QVariantList> localRows(const QString& sql, const QVariantList& binds);
    qint64 mark(const QString& name);
    QStringList sites();
    bool setMark(const QString& name, qint64 value);
    // A null flag means the pass cannot be cancelled, as for a probe. The flag is looked at
    // between chunks and between tables, so a statement under way runs to its end first.
    bool cancelled() const { return m_cancel && m_cancel->load(); }
    bool serverFailed(const QSqlError& e);
    bool localFailed(const QSqlError& e);

    SyncOptions m_o;
    const std::atomic<bool>* m_cancel;
    QString m_server;   // connection names
    QString m_local;
    QString m_me;       // this file's origin
    // Filled by serverSchema. mark, setMark and sites all look up under it, so none of them can be
    // used before.
    QString m_serverId; // the server's own id: how far this file got is kept per server
    SyncResult m_result;
    // Kept beside m_result.error because a probe reports an outcome and the driver's words, not
    // the message of a sync.
    ServerProbe::Outcome m_failure = ServerProbe::Outcome::Unreachable;   // how the server failed, last
    QString m_detail;   // the driver's words for it
};

// Closing also ends the read-only transaction that fetchAll leaves open when it returns early: the
// server rolls back what a closed connection had not committed.
Sync::~Sync()
{
    for (const QString& name : {m_server, m_local}) {
        // The name is still empty when the pass ended before that connection was made; the local
        // one, for instance, is not made when the server could not be reached.
        if (name.isEmpty())
            continue;
        {
            // The inner block makes the handle go away before removeDatabase, which otherwise
            // finds the connection still in use. The false asks for the handle alone, without
            // opening a connection that is not open.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

// Records the failure in both forms, outcome and words for probe and a full sentence for run, and
// returns false so that a caller can return the call itself. A later failure replaces an earlier
// one.
bool Sync::serverFailed(const QSqlError& e)
{
    m_detail = e.text().trimmed();
    m_failure = failureOf(e);
    m_result.error = say(m_o.language, "History server %1 %2; the local history goes on and the next sync catches up",
                         "历史服务器 %1 %2；本地历史记录照常进行，下次同步时补上")
                         .arg(m_o.server.display(), failureText(m_failure, m_detail, m_o.language));
    return false;
}

ServerProbe Sync::probe()
{
    ServerProbe p;
    p.server = m_o.server.display();
    // Reads what the last failed call left in m_failure and m_detail, so it is used only right
    // after one.
    const auto failed = [&] {
        p.outcome = m_failure;
        p.detail = m_detail;
        return p;
    };
    if (!openServer())
        return failed();
    // read only: a try changes nothing on the server (the first sync makes its tables)
    QSqlQuery q(QSqlDatabase::database(m_server, false));
    // to_regclass gives NULL rather than an error for a table that does not exist, so an empty
    // database is an ordinary answer here and not a failure.
    if (!serverExec(q, QStringLiteral("SELECT to_regclass('bmsdesk_schema') IS NOT NULL")) || !q.next())
        return failed();
    if (q.value(0).toBool()) {
        // MAX yields a row even from an empty table; its NULL reads as 0, which text() words as a
        // server without tables.
        if (!serverExec(q, QStringLiteral("SELECT MAX(version) FROM bmsdesk_schema")) || !q.next())
            return failed();
        p.version = q.value(0).toInt();
    }
    // An older version counts as connected, since the next sync brings it forward. A newer one is
    // set apart because serverSchema refuses it.
    p.outcome = p.version > kServerSchemaVersion ? ServerProbe::Outcome::NewerSchema : ServerProbe::Outcome::Connected;
    return p;
}

// Leaves m_failure and m_detail alone, as those describe the server. Returns false for the same
// use as serverFailed.
bool Sync::localFailed(const QSqlError& e)
{
    m_result.error = say(m_o.language, "History %1 could not be read for the sync: %2", "同步时无法读取历史记录 %1：%2")
                         .arg(m_o.historyPath, e.text());
    return false;
}

// Runs on the caller's query so that the caller can read rows or counts from it afterwards. The
// binds go in by position and must follow the order of the question marks.
bool Sync::serverExec(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    if (binds.isEmpty()) {   // not every statement can be prepared (SET, BEGIN)
        if (!q.exec(sql))
            return serverFailed(q.lastError());
        return true;
    }
    if (!q.prepare(sql))
        return serverFailed(q.lastError());
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return serverFailed(q.lastError());
    return true;
}

// Makes a query of its own for each call, so it is for statements whose rows nobody reads.
// `changed` gets the number of rows affected and is left untouched on failure.
bool Sync::localExec(const QString& sql, const QVariantList& binds, int* changed)
{
    QSqlQuery q(QSqlDatabase::database(m_local, false));
    if (!q.prepare(sql))
        return localFailed(q.lastError());
    for (const QVariant& v : binds) {
        // a text that is empty is an empty text, as the store binds it (not NULL)
        const bool nullText = v.typeId() == QMetaType::QString && v.toString().isNull();
        // A database NULL arrives as a null variant and stays NULL. A variant that holds a null
        // QString is not itself null in Qt 6, hence the separate test that turns it into an empty
        // text. Booleans from the server become 0 or 1, as the file keeps them.
        if (v.isNull())
            q.addBindValue(QVariant());
        else
            q.addBindValue(v.typeId() == QMetaType::Bool ? QVariant(int(v.toBool())) : nullText ? QVariant(QStringLiteral("")) : v);
    }
    if (!q.exec())
        return localFailed(q.lastError());
    if (changed)
        *changed = q.numRowsAffected();
    return true;
}

// An empty list means either no rows or a failure; only m_result.error tells the two apart.
QList<QVariantList> Sync::localRows(const QString& sql, const QVariantList& binds)
{
    QList<QVariantList> rows;
    QSqlQuery q(QSqlDatabase::database(m_local, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        localFailed(q.lastError());
        return rows;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        localFailed(q.lastError());
        return rows;
    }
    rows = rowsOf(q);
    // Reading can fail after exec has succeeded, and the list is then merely shorter. The rows
    // read up to there are still returned, so the recorded error and not the row count shows
    // whether the result is complete.
    if (q.lastError().isValid())
        localFailed(q.lastError());
    return rows;
}

bool Sync::openServer()
{
    // The object's address keeps the names of passes that run at the same time in this process
    // apart.
    m_server = QStringLiteral("history-server-%1").arg(quintptr(this));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_server);
    // Without the plugin Qt hands out an invalid handle. The failure is set by hand here, because
    // there is no driver error for serverFailed to sort.
    if (!db.isValid()) {
        m_failure = ServerProbe::Outcome::NoDriver;
        m_result.error = say(m_o.language, "History server %1: this installation of the tool has no PostgreSQL driver (QPSQL)",
                             "历史服务器 %1：本工具的安装缺少 PostgreSQL 驱动（QPSQL）")
                             .arg(m_o.server.display());
        return false;
    }
    const HistoryServer& s = m_o.server;
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setDatabaseName(s.database);
    db.setUserName(s.user);
    db.setPassword(s.password);
    // A server that does not answer is given up on: at the connection, and on a link that went
    // silent (the keep-alives) rather than waiting for the system's TCP time-out.
    QStringList options{QStringLiteral("connect_timeout=%1").arg(s.connectTimeoutS), QStringLiteral("keepalives=1"),
                        QStringLiteral("keepalives_idle=10"), QStringLiteral("keepalives_interval=5"),
                        QStringLiteral("keepalives_count=3"), QStringLiteral("application_name=bmsdesk")};
    // The address's own options come after the defaults, and libpq keeps the last value of a
    // repeated keyword: keepalives_idle=60 in the address replaces the 10 above. connect_timeout
    // is not among them, since parse takes it out into its own field.
    options += s.options;
    db.setConnectOptions(options.join(u';'));
    if (!db.open())
        return serverFailed(db.lastError());
    // Both settings last as long as this connection. The first makes the server end a statement
    // that takes too long, which failureOf then reports as a time-out; the second keeps notices,
    // such as the one for a table that already exists, from being sent.
    QSqlQuery q(db);
    return serverExec(q, QStringLiteral("SET statement_timeout = %1").arg(s.statementTimeoutMs))
        && serverExec(q, QStringLiteral("SET client_min_messages = warning"));
}

bool Sync::openLocal()
{
    m_local = QStringLiteral("history-sync-%1").arg(quintptr(this));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_local);
    db.setDatabaseName(m_o.historyPath);
    // The store's own thread or another program may be writing to the file; a statement here waits
    // up to five seconds for its lock before it fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        return localFailed(db.lastError());
    const QList<QVariantList> version = localRows(QStringLiteral("PRAGMA user_version"), {});
    if (version.isEmpty())
        return false;
    // An exact match is needed, older versions being turned away like newer ones: the statements
    // in kTables name the columns of this version, and bringing a file forward is left to the
    // store.
    if (version.first().value(0).toInt() != kHistorySchemaVersion) {
        m_result.error = say(m_o.language, "History %1 is of version %2, not %3: the tool opens it first, then syncs it",
                             "历史记录 %1 的版本为 %2，而非 %3：须先由本工具打开，再同步")
                             .arg(m_o.historyPath)
                             .arg(version.first().value(0).toInt())
                             .arg(kHistorySchemaVersion);
        return false;
    }
    // SQLite starts each connection with foreign keys off, so this has to be said again here.
    if (!localExec(QStringLiteral("PRAGMA foreign_keys = ON")))
        return false;
    // The id this file's rows get as they leave. In the file they may have an empty origin, which
    // localRows replaces by this id, and fetch uses the same id to leave them out.
    const QList<QVariantList> me = localRows(QStringLiteral("SELECT value FROM history_meta WHERE key = 'laptop'"), {});
    if (me.isEmpty())
        return false;
    m_me = me.first().value(0).toString();
    return true;
}

// Made when the database has none; brought forward one step a transaction; a newer one is left
// as it is. Two laptops that meet an empty server make the tables once (the lock).
bool Sync::serverSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_server, false);
    QSqlQuery q(db);
    // Each turn reads the version afresh and takes at most one step. With 3 as the known version
    // an empty database takes steps 1, 2 and 3 in the first three turns; the fourth finds nothing
    // left to do and has read the server id that the first one stored.
    for (int step = 0;; ++step) {
        if (!serverExec(q, QStringLiteral("SELECT to_regclass('bmsdesk_schema') IS NOT NULL")) || !q.next())
            return q.lastError().isValid() ? serverFailed(q.lastError()) : false;
        int version = 0;
        if (q.value(0).toBool()) {
            if (!serverExec(q, QStringLiteral("SELECT version, server_id FROM bmsdesk_schema")) || !q.next())
                return q.lastError().isValid() ? serverFailed(q.lastError()) : false;
            version = q.value(0).toInt();
            m_serverId = q.value(1).toString();
        }
        // Tested before a transaction is begun, so nothing is written to tables of a layout this
        // code does not know.
        if (version > kServerSchemaVersion) {
            m_result.refused = true;
            m_result.error = say(m_o.language,
                                 "History server %1 has tables of a newer version (%2) than this tool knows (%3); it is left as it is",
                                 "历史服务器 %1 的表版本（%2）比本工具所知的版本（%3）新，保持原样")
                                 .arg(m_o.server.display())
                                 .arg(version)
                                 .arg(kServerSchemaVersion);
            return false;
        }
        if (version == kServerSchemaVersion)
            return true;
        // Ends the loop when the version does not move: with 3 as the known version the turn with
        // step 4 gives up.
        if (step > kServerSchemaVersion)
            return false;
        if (!db.transaction())
            return serverFailed(db.lastError());
        // The lock lasts until the transaction ends, so a second laptop waits here and then reads
        // the version the first one left. It comes before CREATE TABLE because IF NOT EXISTS alone
        // does not keep two simultaneous creations from colliding. send takes the same lock, so no
        // rows are added while the tables change.
        bool ok = serverExec(q, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSendLock))
                  && serverExec(q, QStringLiteral("CREATE TABLE IF NOT EXISTS bmsdesk_schema(version INTEGER NOT NULL, server_id UUID NOT NULL)"))
                  && serverExec(q, QStringLiteral("SELECT version FROM bmsdesk_schema"));
        int now = 0;
        // No row means the table has just been made. It gets version 0 and a new server id; the
        // steps change only the version, so the marks that files keep under the id stay valid.
        if (ok && q.next())
            now = q.value(0).toInt();
        else if (ok)
            ok = serverExec(q, QStringLiteral("INSERT INTO bmsdesk_schema(version, server_id) VALUES (0, ?)"), {newHistoryUid()});
        // `version` was read before the lock, `now` under it. If both laptops read 1 and the other
        // one got here first, now is 2: the step is skipped, the transaction commits without it
        // and the next turn goes on from 2.
        if (ok && now == version) {
            for (const QString& statement : serverSchemaStep(version + 1))
                if (!(ok = serverExec(q, statement)))
                    break;
            // In the same transaction as the step's statements, which PostgreSQL can roll back
            // even when they create tables: tables and number change together or not at all.
            ok = ok && serverExec(q, QStringLiteral("UPDATE bmsdesk_schema SET version = %1").arg(version + 1));
        }
        if (!ok) {
            db.rollback();
            return false;
        }
        if (!db.commit())
            return serverFailed(db.lastError());
    }
}

// How far this file got with this server under `name`; 0, the very beginning, when nothing is
// stored. A read that fails gives 0 as well and leaves m_result.error set.
qint64 Sync::mark(const QString& name)
{
    const QList<QVariantList> rows = localRows(QStringLiteral("SELECT mark FROM sync_marks WHERE server = ? AND name = ?"), {m_serverId, name});
    return rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
}

// Stores the value as given, even a lower one; not going back is up to the callers. In send it
// commits by itself, in fetch it belongs to the chunk's transaction.
bool Sync::setMark(const QString& name, qint64 value)
{
    return localExec(QStringLiteral("INSERT INTO sync_marks(server, name, mark) VALUES (?, ?, ?)"
                                    " ON CONFLICT(server, name) DO UPDATE SET mark = excluded.mark"),
                     {m_serverId, name, value});
}

// The installations whose older rows this file has already caught up on, kept as marks named
// site:UID whose value is not used. Cutting off the five characters of the prefix gives the uid,
// or * when everything was fetched.
QStringList Sync::sites()
{
    QStringList out;
    for (const QVariantList& r : localRows(QStringLiteral("SELECT name FROM sync_marks WHERE server = ? AND name LIKE 'site:%'"), {m_serverId}))
        out << r.value(0).toString().mid(5);
    return out;
}

// The file's rows above the table's mark, a chunk at a time; the mark moves once the server has
// the chunk.
bool Sync::send(const Table& table)
{
    QSqlDatabase db = QSqlDatabase::database(m_server, false);
    const QString markName = QStringLiteral("sent:") + QLatin1String(table.name);
    qint64 above = mark(markName);
    // An unreadable mark comes back as 0; without this test the whole table would be sent again.
    if (!m_result.error.isEmpty())
        return false;
    // No name in the list contains a comma, so the number of parts is the number of columns:
    // snapshot_rows has 5, and one row becomes (?,?,?,?,?).
    const int columns = int(QString::fromLatin1(table.serverColumns).split(u',').size());
    const QString one = u'(' + QStringList(columns, QStringLiteral("?")).join(u',') + u')';
    while (!cancelled()) {
        // The origin is bound twice: first as the value sent for rows whose origin is empty, then
        // to pick the rows of this file. Rows fetched from other laptops carry another origin and
        // so are not sent back.
        const QList<QVariantList> rows = localRows(QString::fromLatin1(table.localRows), {m_me, above, m_me, m_o.chunkRows});
        if (!m_result.error.isEmpty())
            return false;
        if (rows.isEmpty())
            return true;
        QSqlQuery q(db);
        if (!db.transaction())
            return serverFailed(db.lastError());
        // A sequence number is drawn at the insert but becomes visible at the commit. With two
        // laptops inserting at once, 101 could appear before 100; a fetch in between would move
        // its mark to 101 and miss 100 for good. Holding the lock until the commit makes the
        // numbers appear in order.
        bool ok = serverExec(q, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSendLock));
        qint64 added = 0;
        // A chunk of 1000 rows goes as statements of 400, 400 and 200 within one transaction. The
        // widest table, parameter_changes, has 14 columns, so a full statement binds 5600 values.
        for (qsizetype first = 0; ok && first < rows.size(); first += kRowsAStatement) {
            const qsizetype n = std::min<qsizetype>(kRowsAStatement, rows.size() - first);
            QStringList values(n, one);
            QVariantList binds;
            binds.reserve(n * columns);
            for (qsizetype r = first; r < first + n; ++r) {
                const QVariantList& row = rows[r];
                // Starts at 1 because value 0 is the file's own row id, which serves only as the
                // mark.
                for (int c = 1; c <= columns; ++c) {
                    QVariant v = row.value(c);
                    // The file keeps booleans as integers, which PostgreSQL does not take for a
                    // BOOLEAN column. The positions count the server's columns from 0, hence c -
                    // 1: replay of sessions is column 10 there and value 11 of the row. A NULL
                    // stays NULL, such as `verified` of a change not yet settled.
                    if (std::find(table.booleans.begin(), table.booleans.end(), c - 1) != table.booleans.end() && !v.isNull())
                        v = QVariant(v.toInt() != 0);
                    binds << v;
                }
            }
            ok = serverExec(q, QStringLiteral("INSERT INTO %1(%2) VALUES %3 ON CONFLICT DO NOTHING")
                                   .arg(QLatin1String(table.name), QLatin1String(table.serverColumns), values.join(u',')),
                            binds);
            // Rows the server already had are left out of this count, since a conflict adds
            // nothing.
            added += ok ? q.numRowsAffected() : 0;
        }
        if (!ok) {
            db.rollback();
            return false;
        }
        if (!db.commit())
            return serverFailed(db.lastError());
        // Only after the commit. A mark stored first would skip the chunk for good if the commit
        // then failed; one that lags behind merely has the chunk sent again, and the conflicts on
        // its ids drop it.
        above = rows.last().value(0).toLongLong();
        if (!setMark(markName, above))
            return false;
        m_result.sent += added;
        if (m_o.progress)
            m_o.progress(QLatin1String(table.name), m_result.sent, m_result.fetched);
    }
    // Reached by a cancel. True says that nothing failed, and run asks cancelled() itself.
    return true;
}

// Applies a fact of another laptop to the row it names, when the file has that row: a later
// state never goes back to an earlier one (an installation's firmware and BIC count: one read
// earlier than the file's never replaces it).
bool Sync::applyFact(const QVariantList& f)
{
    // seq, id, origin, time_us, kind, row_id, number, number2, text
    const QString kind = f.value(4).toString();
    // The uid of the row the fact is about. Facts are fetched for all installations, so one may
    // name a row this file lacks; the update then matches nothing, which is no error.
    const QString row = f.value(5).toString();
    int changed = 0;
    bool ok = true;
    // The WHERE clauses keep the order of states. An end, an answer and a verification fill only a
    // place still open; a fold needs a higher count, so 5 arriving after 8 changes nothing;
    // firmware and BIC count need a later time than the stored one. A site does replace the
    // earlier one, provided the file has the installation it names. An unknown kind changes
    // nothing and still returns true, so it does not hold up the facts behind it.
    if (kind == QLatin1String(fact::kEnd))
        ok = localExec(QStringLiteral("UPDATE sessions SET end_us = ? WHERE uid = ? AND end_us IS NULL"), {f.value(6), row}, &changed);
    else if (kind == QLatin1String(fact::kSite))
        ok = localExec(QStringLiteral("UPDATE sessions SET installation_id = (SELECT id FROM installations WHERE uid = ?) WHERE uid = ?"
                                      " AND EXISTS (SELECT 1 FROM installations WHERE uid = ?)"),
                       {f.value(8), row, f.value(8)}, &changed);
    else if (kind == QLatin1String(fact::kFold))
        ok = localExec(QStringLiteral("UPDATE events SET count = ?, last_us = ?, last_detail = ? WHERE uid = ? AND count < ?"),
                       {f.value(6), f.value(7), f.value(8), row, f.value(6)}, &changed);
    else if (kind == QLatin1String(fact::kAnswer))
        ok = localExec(QStringLiteral("UPDATE parameter_changes SET answer = ? WHERE uid = ? AND answer = 'unanswered'"),
                       {f.value(8), row}, &changed);
    else if (kind == QLatin1String(fact::kVerified))
        ok = localExec(QStringLiteral("UPDATE parameter_changes SET verified = ? WHERE uid = ? AND verified IS NULL"),
                       {f.value(6), row}, &changed);
    else if (kind == QLatin1String(fact::kFirmware))
        ok = localExec(QStringLiteral("UPDATE installations SET firmware = ?, firmware_us = ? WHERE uid = ?"
                                      " AND (firmware_us IS NULL OR firmware_us < ?)"),
                       {f.value(8), f.value(3), row, f.value(3)}, &changed);
    else if (kind == QLatin1String(fact::kBics))
        ok = localExec(QStringLiteral("UPDATE installations SET bics = ?, bics_us = ? WHERE uid = ? AND (bics_us IS NULL OR bics_us < ?)"),
                       {f.value(6), f.value(3), row, f.value(3)}, &changed);
    // Counts one for a fact that changed a row and none for a fact that found nothing to do.
    m_result.fetched += changed > 0 ? 1 : 0;
    return ok;
}

// The server's rows of `table` with a sequence number in (above, upTo], of other laptops and in
// `scope`, a chunk at a time, each chunk (and the mark, when `moveMark`) one transaction of the file.
bool Sync::fetch(const Table& table, const QString& scope, const QVariantList& scopeBinds, qint64 above, qint64 upTo, bool moveMark)
{
    QSqlDatabase db = QSqlDatabase::database(m_server, false);
    QSqlDatabase local = QSqlDatabase::database(m_local, false);
    const QString markName = QStringLiteral("fetched:") + QLatin1String(table.name);
    const QString a = QLatin1String(table.alias);
    QString where = QStringLiteral("%1.seq > ? AND %1.seq <= ?").arg(a);
    // snapshot_rows has no origin of its own, so its snapshot's is tested. Both forms take this
    // file's id as the third bind, which lets one list of binds serve all tables.
    if (std::string_view(table.name) != "snapshot_rows")
        where += QStringLiteral(" AND %1.origin <> CAST(? AS UUID)").arg(a);
    else
        where += QStringLiteral(" AND %1.snapshot_id IN (SELECT n.id FROM snapshots n WHERE n.origin <> CAST(? AS UUID))").arg(a);
    if (!scope.isEmpty())
        where += QStringLiteral(" AND ") + scope;
    // Sorting by seq is what makes the last row of a chunk the lower bound of the next: with a
    // limit of 2 and rows 5, 9 and 12, the first query gives 5 and 9, the second asks above 9.
    const QString sql = QString::fromLatin1(table.serverRows).arg(where) + QStringLiteral(" ORDER BY %1.seq LIMIT ?").arg(a);
    while (!cancelled()) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The binds follow the question marks as the text was put together: the range, this file's
        // id, the scope, the limit.
        if (!serverExec(q, sql, QVariantList{above, upTo, m_me} + scopeBinds + QVariantList{m_o.chunkRows}))
            return false;
        QList<QVariantList> rows;
        const int columns = q.record().count();
        while (q.next()) {
            QVariantList row;
            for (int c = 0; c < columns; ++c)
                row << q.value(c);
            rows << row;
        }
        if (q.lastError().isValid())
            return serverFailed(q.lastError());
        if (rows.isEmpty())
            break;
        // Takes the file's write lock at once instead of in the middle of the chunk. The chunk has
        // been read into memory by now, so the file is not locked while the server is slow to
        // answer.
        if (!localExec(QStringLiteral("BEGIN IMMEDIATE")))
            return false;
        bool ok = true;
        for (const QVariantList& row : rows) {
            // Facts are the one table without an insert: they are not stored in the file as rows,
            // only applied to the rows they name.
            if (!table.localInsert) {
                ok = applyFact(row);
            } else {
                // Drops seq, which the file does not store; the remaining values line up with the
                // question marks of localInsert.
                QVariantList binds = row.mid(1);
                if (std::string_view(table.name) == "snapshot_rows")   // snapshot id last: it is the SELECT's
                    binds = QVariantList{row[2], row[3], row[4], row[5], row[1]};
                int added = 0;
                ok = localExec(QString::fromLatin1(table.localInsert), binds, &added);
                // Qt reports -1 when a driver cannot tell the number of rows, hence the floor at
                // 0.
                m_result.fetched += std::max(added, 0);
                // An installation the file already has is not updated by its fetched row, so
                // another laptop's visit moves its last_us forward through the session. With seq
                // as value 0, row[5] is the session's start and row[4] the installation's uid; max
                // keeps a later time that is already there.
                if (ok && added > 0 && std::string_view(table.name) == "sessions")
                    ok = localExec(QStringLiteral("UPDATE installations SET last_us = max(last_us, ?) WHERE uid = ?"), {row[5], row[4]});
            }
            if (!ok)
                break;
        }
        above = rows.last().value(0).toLongLong();
        // In one transaction with the rows, so the file has both or neither, and an interrupted
        // chunk is fetched again. A catch-up does not move the mark because it reads below it: a
        // chunk ending at 120 would take a mark of 500 back to 120.
        ok = ok && (!moveMark || setMark(markName, above));
        for (const QString& statement : historyTextIndexing())
            ok = ok && localExec(statement);
        // SQLite may keep the transaction open when a COMMIT fails, for instance on a busy file,
        // so the ROLLBACK is needed after that case too.
        if (!ok || !localExec(QStringLiteral("COMMIT"))) {
            localExec(QStringLiteral("ROLLBACK"));
            return false;
        }
        if (m_o.progress)
            m_o.progress(QStringLiteral("fetched ") + QLatin1String(table.name), m_result.sent, m_result.fetched);
        // A chunk that is not full was the last one, which saves a query. When the rows end
        // exactly with a full chunk, the next query comes back empty and ends the loop above.
        if (rows.size() < m_o.chunkRows)
            break;
    }
    return true;
}

// PostgreSQL's text form of an array: ids a and b give {a,b}, and an empty list gives {}, which
// ANY never matches. Nothing is quoted, so this is for ids only.
QString arrayText(const QStringList& ids)
{
    return u'{' + ids.join(u',') + u'}';
}

// One consistent view of the server: the installations this file has come to know since the
// last sync first get what the server held of them up to the marks, then every table its rows
// above its mark.
bool Sync::fetchAll()
{
    QSqlDatabase db = QSqlDatabase::database(m_server, false);
    QSqlQuery q(db);
    // All queries up to the COMMIT see the server as it was at one moment. Otherwise a laptop
    // sending in between could have its event fetched after the sessions had been gone through
    // without that event's session, and the event would be stored with no session.
    if (!serverExec(q, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")))
        return false;
    // the newest sequence number of each table now: what this sync fetches up to
    QHash<QString, qint64> newest;
    // An empty table gives 0 through COALESCE, and fetch then finds nothing in its range.
    for (const Table& t : kTables) {
        if (!serverExec(q, QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM %1").arg(QLatin1String(t.name))) || !q.next())
            return q.lastError().isValid() ? serverFailed(q.lastError()) : false;
        newest.insert(QLatin1String(t.name), q.value(0).toLongLong());
    }
    const QStringList done = sites();
    const bool allDone = done.contains(QStringLiteral("*"));
    QStringList known;
    // The scope casts these ids to UUID, and one that is not a UUID would make the whole query
    // fail; such an installation is left out.
    for (const QVariantList& r : localRows(QStringLiteral("SELECT uid FROM installations ORDER BY id"), {}))
        if (!QUuid::fromString(r.value(0).toString()).isNull())
            known << r.value(0).toString();
    if (!m_result.error.isEmpty())
        return false;
    // Widening lasts: once site:* is stored, later syncs fetch everything even when the option is
    // off.
    const bool all = m_o.all || allDone;
    // A scope over the sessions (alias s) and the tables that hang on them.
    const auto scopeOf = [](const char* table, bool everything) -> QString {
        // Facts are not narrowed at all; applyFact passes over those whose row is not in the file.
        if (everything || std::string_view(table) == "facts")
            return QString();
        if (std::string_view(table) == "installations")
            return QStringLiteral("i.id = ANY(CAST(? AS UUID[]))");
        if (std::string_view(table) == "sessions")
            return QString::fromLatin1(kSessionInScope);
        if (std::string_view(table) == "snapshot_rows")
            return QStringLiteral("r.snapshot_id IN (SELECT e.id FROM snapshots e WHERE e.session_id IN (SELECT s.id FROM sessions s WHERE %1))")
                .arg(QLatin1String(kSessionInScope));
        return QStringLiteral("e.session_id IN (SELECT s.id FROM sessions s WHERE %1)").arg(QLatin1String(kSessionInScope));
    };
    // Mirrors scopeOf and has to change with it: no scope takes no binds, installations take one
    // array, and the others two, because kSessionInScope compares the same ids once as UUIDs and
    // once as the text of site facts.
    const auto bindsOf = [](const char* table, const QStringList& ids, bool everything) -> QVariantList {
        if (everything || std::string_view(table) == "facts")
            return {};
        if (std::string_view(table) == "installations")
            return {arrayText(ids)};
        return {arrayText(ids), arrayText(ids)};
    };
    // what the server held up to the marks, of the installations new to this file
    QStringList fresh;
    for (const QString& id : known)
        if (!done.contains(id))
            fresh << id;
    // The first sync that asks for everything also rereads, without a scope, what earlier narrowed
    // syncs passed over.
    const bool catchUpAll = m_o.all && !allDone;
    // A mark covers the rows that were out of scope as well. If the events mark stands at 500 when
    // this file meets a new installation, that installation's events up to 500 were passed over;
    // they are fetched here from 0 to 500, and the loop below takes those above 500.
    if (catchUpAll || !fresh.isEmpty()) {
        for (const Table& t : kTables) {
            const qint64 upTo = mark(QStringLiteral("fetched:") + QLatin1String(t.name));
            // A mark of 0 means that nothing was passed over, so the loop below gets all of it.
            if (upTo > 0 && !fetch(t, scopeOf(t.name, catchUpAll), bindsOf(t.name, fresh, catchUpAll), 0, upTo, false))
                return false;
            // Leaves before the site marks are written, so the next sync does the catch-up again
            // from the start; rows already in the file are then ignored as conflicts.
            if (cancelled())
                return true;
        }
    }
    for (const Table& t : kTables) {
        const qint64 above = mark(QStringLiteral("fetched:") + QLatin1String(t.name));
        if (!m_result.error.isEmpty())
            return false;
        if (!fetch(t, scopeOf(t.name, all), bindsOf(t.name, known, all), above, newest.value(QLatin1String(t.name)), true))
            return false;
        // A cancelled fetch returns true with only some of its chunks done. Without this stop the
        // mark would jump to the newest number and the remaining rows would not be fetched later.
        if (cancelled())
            return true;
        // every row up to the newest was looked at, the ones out of scope too
        if (!setMark(QStringLiteral("fetched:") + QLatin1String(t.name), std::max(above, newest.value(QLatin1String(t.name)))))
            return false;
    }
    if (!localExec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    bool ok = true;
    // Written last, once the catch-up and the regular fetch are through, so that one broken off
    // earlier is repeated. A single * stands for all installations; the 0 is only there to fill
    // the column.
    for (const QString& id : all ? QStringList{QStringLiteral("*")} : fresh)
        ok = ok && localExec(QStringLiteral("INSERT INTO sync_marks(server, name, mark) VALUES (?, ?, 0) ON CONFLICT DO NOTHING"),
                             {m_serverId, QString(QStringLiteral("site:") + id)});
    if (!ok || !localExec(QStringLiteral("COMMIT"))) {
        localExec(QStringLiteral("ROLLBACK"));
        return false;
    }
    // Only lets go of the read-only view. Everything fetched is in the file by now, so the outcome
    // does not change what is returned.
    serverExec(q, QStringLiteral("COMMIT"));
    return true;
}

SyncResult Sync::run()
{
    // The order is needed: serverSchema works on the connection openServer made and reads the
    // server id, openLocal reads this file's origin, and sending and fetching use both.
    if (!openServer() || !serverSchema() || !openLocal())
        return m_result;
    // Sending comes first, so this laptop's rows reach the server even when the fetch fails
    // afterwards.
    for (const Table& t : kTables) {
        if (!send(t))
            return m_result;
        if (cancelled())
            return m_result;
    }
    if (!fetchAll())
        return m_result;
    // A pass cancelled during the fetch is not ok but gets no error text for that, and
    // HistorySyncer::done reports only results that have one.
    m_result.ok = !cancelled();
    return m_result;
}

} // namespace

QString ServerProbe::text(UiLanguage language) const
{
    switch (outcome) {
    case Outcome::Connected:
        if (version == 0)
            return say(language, "Connected to %1: it has no tables of this tool yet; the first sync makes them",
                       "已连接 %1：尚无本工具的表，首次同步时创建")
                .arg(server);
        return say(language, "Connected to %1: its tables are of version %2 (this tool: %3)", "已连接 %1：表版本为 %2（本工具：%3）")
            .arg(server)
            .arg(version)
            .arg(kServerSchemaVersion);
    case Outcome::NewerSchema:
        return say(language, "%1 has tables of a newer version (%2) than this tool knows (%3): it will not be synced; update the tool",
                   "%1 的表版本（%2）比本工具所知的版本（%3）新：不会同步，请更新本工具")
            .arg(server)
            .arg(version)
            .arg(kServerSchemaVersion);
    default:
        // The same words as in serverFailed, without its remark about the next sync, which would
        // not fit a mere try.
        return say(language, "History server %1 %2", "历史服务器 %1 %2").arg(server, failureText(outcome, detail, language));
    }
}

// Blocks the caller until the server has answered or a time-out has ended the attempt, as there is
// no flag to cancel it by. No history path is set because probe does not open the file.
ServerProbe probeHistoryServer(const HistoryServer& server)
{
    SyncOptions options;
    options.server = server;
    Sync sync(options, nullptr);
    return sync.probe();
}

// `error` must not be null: it gets the reason on a refusal and is cleared on success.
std::optional<HistoryServer> HistoryServer::parse(const QString& url, QString* error, UiLanguage language)
{
    // Strict mode makes a malformed address invalid instead of having Qt repair it into something
    // the user did not type.
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    const auto refuse = [error](const QString& why) -> std::optional<HistoryServer> {
        *error = why;
        return std::nullopt;
    };
    const QString inSecretStore = say(language, "the server's password goes in the secret store, not in its address",
                                      "服务器密码应保存在密码库中，不能写在地址里");
    if (!u.isValid() || (u.scheme() != u"postgresql" && u.scheme() != u"postgres"))
        return refuse(say(language, "a history server is named postgresql://USER@HOST:PORT/DATABASE",
                          "历史服务器的地址格式为 postgresql://用户@主机:端口/数据库"));
    if (!u.password().isEmpty())
        return refuse(inSecretStore);
    HistoryServer s;
    s.user = u.userName();
    s.host = u.host();
    // 5432 is PostgreSQL's standard port.
    s.port = u.port(5432);
    // The path begins with the slash that separates it from the host: /history gives history,
    // while /a/b keeps a slash and is refused.
    s.database = u.path().mid(1);
    if (s.database.isEmpty() || s.database.contains(u'/'))
        return refuse(say(language, "the address names no database (postgresql://USER@HOST:PORT/DATABASE)",
                          "地址中没有数据库（postgresql://用户@主机:端口/数据库）"));
    const QUrlQuery query(u);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == u"password")
            return refuse(inSecretStore);
        if (!kServerOptions.contains(key))
            return refuse(say(language, "%1 is not a server option this tool passes on (%2)", "%1 不是本工具传递的服务器选项（%2）")
                              .arg(key, kServerOptions.join(QStringLiteral(", "))));
        // A semicolon would split the option list that openServer joins with semicolons, and
        // spaces and quotes separate or enclose values in a libpq connection text.
        if (value.contains(u';') || value.contains(u' ') || value.contains(u'\''))
            return refuse(say(language, "the value of %1 holds a character libpq would read otherwise", "%1 的值含有 libpq 会另作解释的字符")
                              .arg(key));
        // Text that is not a number reads as 0 and so becomes 1, like 0 itself; libpq would take 0
        // as waiting without a limit.
        if (key == u"connect_timeout")
            s.connectTimeoutS = std::max(1, value.toInt());
        else
            s.options << key + u'=' + value;
    }
    // An address without a host is fine when the options name one, as for a local socket
    // directory, which cannot stand in the host's place in a URL.
    if (s.host.isEmpty() && !query.hasQueryItem(QStringLiteral("host")))
        return refuse(say(language, "the address names no host (postgresql://USER@HOST:PORT/DATABASE)",
                          "地址中没有主机（postgresql://用户@主机:端口/数据库）"));
    error->clear();
    return s;
}

QString HistoryServer::display() const
{
    QString host = this->host;
    for (const QString& o : options)
        if (host.isEmpty() && o.startsWith(QLatin1String("host=")))
            host = o.mid(5);
    return QStringLiteral("%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

// Blocks until the pass is over. The Sync lives and dies in this call, so its connections are
// closed on the thread that opened them.
SyncResult syncHistory(const SyncOptions& options, const std::atomic<bool>* cancel)
{
    Sync sync(options, cancel);
    return sync.run();
}

// ---- the syncer -----------------------------------------------------------------------------

HistorySyncer::HistorySyncer(QObject* parent) : QObject(parent) {}

HistorySyncer::~HistorySyncer()
{
    m_again.reset();
    if (!m_thread)
        return;
    // Set whenever there is a thread, since start makes both.
    m_cancel->store(true);
    // between two chunks it stops at once; inside a statement, at most until the server's
    // time-out: then the thread is left to end with the process
    if (!m_thread->wait(QDeadlineTimer(5000))) {
        // The thread can outlive this object because its function holds its own copy of the
        // options and shares the flag and the result. The connection to done goes away with this
        // object, so nothing is called on it later.
        m_thread->setParent(nullptr);
        QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        return;
    }
    delete m_thread;
}

void HistorySyncer::start(const SyncOptions& options)
{
    // Only the latest request is kept: three calls during one pass lead to one more pass, with the
    // options of the third.
    if (m_running) {
        m_again = options;
        return;
    }
    m_running = true;
    // Shared with the thread, which may still look at it after this object is gone.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<SyncResult>();
    // m_running is false, so the earlier thread has already reported that it finished. On the
    // first start the pointer is null and nothing is deleted.
    delete m_thread;
    m_thread = QThread::create([options, cancel = m_cancel, result] { *result = syncHistory(options, cancel.get()); });
    m_thread->setObjectName(QStringLiteral("history sync"));
    // With this object as the context, done runs on this object's thread and not on the worker.
    // The worker has written the result by then, as finished comes after its function returned.
    connect(m_thread, &QThread::finished, this, [this, result] { done(*result); });
    m_thread->start(QThread::LowPriority);
}

// Drops the waiting request and lets the next failure be told again. A pass under way is not
// stopped.
void HistorySyncer::forget()
{
    m_again.reset();
    m_told = false;
}

void HistorySyncer::done(const SyncResult& result)
{
    // Cleared before the signals, so that a slot which calls start gets its pass at once; the kept
    // request below then waits behind it.
    m_running = false;
    if (result.ok) {
        // A row of failures is told once: after three failed passes `problem` has come once, and
        // only a good pass or forget lets it come again. `finished` comes after each pass.
        m_told = false;
    } else if (!m_told && !result.error.isEmpty()) {
        m_told = true;
        Q_EMIT problem(result.error);
    }
    Q_EMIT finished(result);
    if (m_again) {
        // Copied and cleared before the start, as otherwise the same request would be started
        // again after every pass.
        const SyncOptions next = *m_again;
        m_again.reset();
        start(next);
    }
}

} // namespace bms

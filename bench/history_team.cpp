// The history of a service team: the History window's queries on a large history (every filter
// it offers, as it asks them when a filter changes), and syncs with a PostgreSQL server of the
// bench's own (all events to an empty server; a few new rows to a full one; a second laptop
// fetching everything).
#include "benchoptions.h"
#include "historyquery.h"
#include "historyschema.h"
#include "historystore.h"
#include "historysync.h"
#include "pgserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace bms;
using namespace bms::historyquery;

namespace {

// Generates SQLite histories and prints wall-clock timings as Markdown tables. Each file starts
// with HistoryStore, which creates the schema and the laptop's key in history_meta; only then can
// raw SQL add rows in bulk, since those inserts read that key back. main runs the window's queries
// on one large file through filters, then the syncs on two further files through sync, and stops
// at the first part that returns non-zero. Failures travel as text in a QString that the helpers
// write only when something goes wrong, so callers can test it for being empty.
const char* const kTechnicians[] = {"Li", "Wang", "Zhang", "Liu", "Chen", "Yang", "Zhao", "Huang", "Zhou", "Wu"};
const char* const kLaptops[] = {"field-01", "field-02", "field-03", "field-04", "field-05"};

// On failure the error text starts with the first 80 characters of the statement, because the fill
// statements are far too long to print whole. On success *error stays untouched.
bool exec(QSqlDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    *error = sql.left(80) + QStringLiteral("…: ") + q.lastError().text();
    return false;
}

// A history file of `events` events over `sessions` sessions of ten technicians on five laptops at
// fifty installations, a year long (one event in a hundred folded), with parameter changes and
// snapshots; made by the store (its schema), filled in bulk, then opened by the store again.
bool makeHistory(const QString& path, qint64 events, int sessions, QString* error)
{
    {
        // The block destroys this store before the fill opens the same file over a connection of
        // its own.
        HistoryStore store;
        HistoryOptions o;
        o.path = path;
        // 100,000 days is about 273 years, far beyond the one year of generated rows, so a limit
        // on age cannot thin them out when the store opens the file again below.
        o.retentionDays = 100000;
        store.open(o);
        store.sync();
        if (!store.active()) {
            *error = QStringLiteral("the history did not open");
            return false;
        }
    }
    const QString name = QStringLiteral("bench-fill");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        // Times are in microseconds: a year is 31,536,000,000,000 of them, which needs the 64-bit
        // LL factor. Divided over 2,000,000 events, that puts one event every 15.768 s; over 4,000
        // sessions, one session every 7,884 s, each an hour long.
        const qint64 year = 365LL * 86400 * 1000000;
        const qint64 start = HistoryStore::nowMicros() - year;
        QStringList technicians, laptops;
        // Each name becomes a quoted SQL literal; joining them with "), (" below makes one VALUES
        // row per name. The temporary tables number those rows from 1, which is why the lookups
        // use 1 + i % 5 and 1 + (i / 7) % 10.
        for (const char* t : kTechnicians)
            technicians << QStringLiteral("'%1'").arg(QLatin1String(t));
        for (const char* l : kLaptops)
            laptops << QStringLiteral("'%1'").arg(QLatin1String(l));
        // This is pasted into the statements as SQL text, not as a value, so each inserted row
        // takes the key the store wrote for this laptop.
        const QString me = QStringLiteral("(SELECT value FROM history_meta WHERE key = 'laptop')");
        const QStringList fill = {
            QStringLiteral("PRAGMA journal_mode = WAL"),
            QStringLiteral("PRAGMA synchronous = OFF"),
            QStringLiteral("BEGIN"),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)"
                           " INSERT INTO installations(origin, device, bmc, firmware, first_us, last_us)"
                           " SELECT %1, printf('1000%05d', i), printf('BMC-%d', i), 'V2.13', %2, %2 + %3 FROM n")
                .arg(me)
                .arg(start)
                .arg(year),
            QStringLiteral("CREATE TEMP TABLE who(k INTEGER PRIMARY KEY, name TEXT)"),
            QStringLiteral("INSERT INTO who(name) VALUES (%1)").arg(technicians.join(QStringLiteral("), ("))),
            QStringLiteral("CREATE TEMP TABLE machine(k INTEGER PRIMARY KEY, name TEXT)"),
            QStringLiteral("INSERT INTO machine(name) VALUES (%1)").arg(laptops.join(QStringLiteral("), ("))),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                           " INSERT INTO sessions(origin, laptop, installation_id, start_us, end_us, transport, target, operator, tool_version)"
                           " SELECT %2, (SELECT name FROM machine WHERE k = 1 + i % 5), 1 + i % 50, %3 + i * (%4 / %1),"
                           " %3 + i * (%4 / %1) + 3600000000, CASE WHEN i % 20 = 0 THEN 'demo' ELSE 'network' END, '10.0.0.5:8000',"
                           " (SELECT name FROM who WHERE k = 1 + (i / 7) % 10), '0.1' FROM n")
                .arg(sessions)
                .arg(me)
                .arg(start)
                .arg(year),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                           " INSERT INTO events(origin, session_id, time_us, kind, detail, count, last_us, last_detail)"
                           " SELECT %2, 1 + (i * %3) / %1, %4 + i * (%5 / %1),"
                           " CASE i % 6 WHEN 0 THEN 'fault' WHEN 1 THEN 'warning' WHEN 2 THEN 'link up' WHEN 3 THEN 'link lost'"
                           " WHEN 4 THEN 'error' ELSE 'reconnect' END,"
                           " CASE i % 6 WHEN 0 THEN 'BMS Cell-V set' WHEN 1 THEN 'BMS Cell-T set' WHEN 4 THEN 'notice ' || (i % 5000)"
                           " ELSE '10.0.0.5:8000' END, CASE WHEN i % 100 = 0 THEN 40 ELSE 1 END, %4 + i * (%5 / %1) + 1000000,"
                           " CASE WHEN i % 100 = 0 THEN 'BMS Cell-V cleared' END FROM n")
                .arg(events)
                .arg(me)
                .arg(sessions - 1)
                .arg(start)
                .arg(year),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                           " INSERT INTO parameter_changes(origin, session_id, time_us, window, object, caption, before, sent, answer,"
                           " verified, before_read) SELECT %1, 1 + (i * %2) / 20000, %3 + i * (%4 / 20000), 'BmsDebugWindow',"
                           " 'v' || (i % 54), 'Row ' || (i % 54), '3600', '3650', 'Done', 1, 1 FROM n")
                .arg(me)
                .arg(sessions - 1)
                .arg(start)
                .arg(year),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
                           " INSERT INTO snapshots(origin, session_id, time_us, source, row_count)"
                           " SELECT %1, 1 + (i * %2) / 200, %3 + i * (%4 / 200), 'parameter read', 54 FROM n")
                .arg(me)
                .arg(sessions - 1)
                .arg(start)
                .arg(year),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 53)"
                           " INSERT INTO snapshot_rows(snapshot_id, position, object, caption, value)"
                           " SELECT s.id, n.i, 'v' || n.i, 'Row ' || n.i, '3650' FROM snapshots s, n"),
            QStringLiteral("COMMIT"),
            QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"),
        };
        // After the first failure, or when the file did not open, the remaining statements are
        // skipped and the first error text is kept.
        for (const QString& s : fill)
            if (ok && !(ok = exec(db, s, error)))
                break;
        // exec has not run if opening failed, so the text comes from the connection instead.
        if (!ok && error->isEmpty())
            *error = db.lastError().text();
        db.close();
    }
    // Qt wants no QSqlDatabase or query of a connection alive when it is removed, hence the inner
    // block that ends db's life first.
    QSqlDatabase::removeDatabase(name);
    if (ok) {   // opened once more, as the next run of the tool opens it
        HistoryStore store;
        HistoryOptions o;
        o.path = path;
        o.retentionDays = 100000;
        store.open(o);
        store.sync();
    }
    return ok;
}

// The time one statement takes, from its prepare to its last row read; the best of three.
double timeMs(QSqlDatabase& db, const Statement& s, QString* error)
{
    // A start value above any real time, so the first run always replaces it.
    double best = 1e12;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        // A new query object for each run makes the prepare part of every measurement.
        QSqlQuery q(db);
        // Forward only keeps Qt from caching the rows already read, which would add its own cost
        // to large results.
        q.setForwardOnly(true);
        if (!q.prepare(s.sql)) {
            *error = q.lastError().text();
            return -1;
        }
        // Values are bound by position, so their order in binds must match the placeholders in the
        // SQL.
        for (const QVariant& v : s.binds)
            q.addBindValue(v);
        if (!q.exec()) {
            *error = q.lastError().text();
            return -1;
        }
        // SQLite computes rows as they are stepped through; stopping after exec would leave most
        // of a scan or page unmeasured.
        while (q.next()) {
        }
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// Makes the large file, then times each filter's queries over one read-only connection. The -1
// that timeMs returns on failure goes into the sums, so the error text is checked before a row is
// printed.
int filters(const bench::BenchArgs& args, const QString& dir, qint64 events)
{
    const QString path = dir + QStringLiteral("/filters.sqlite");
    QString error;
    QElapsedTimer made;
    made.start();
    if (!makeHistory(path, events, 4000, &error))
        return args.fail(QStringLiteral("the history could not be made: ") + error);
    std::printf("history of %lld events, 4,000 sessions, 10 technicians, 5 laptops, 50 installations made in %.1f s\n",
                qlonglong(events), made.elapsed() / 1000.0);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-read"));
    db.setDatabaseName(path);
    // Connect options take effect only when set before open().
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open())
        return args.fail(db.lastError().text());
    // The initialisers below fill f by position: the scope (installation, hide demo, technician,
    // laptop), then kind, text and the two ends of the time range. Zero or empty leaves that part
    // unfiltered.
    struct Filter {
        const char* name;
        EventFilter f;
    };
    const qint64 now = HistoryStore::nowMicros();
    const qint64 day = 86400LL * 1000000;
    // The fill decides how selective each filter is. Installation 7 needs i % 50 = 6 and Zhao
    // needs (i / 7) % 10 = 6, which first meet at i = 256 and then every 350, giving 11 of 4,000
    // sessions. "notice 1234" needs i % 6 = 4 and i % 5000 = 1234, so every 15,000th event: 134 of
    // 2,000,000. The single day holds about 5,480 events. Changing the fill's moduli changes what
    // these rows measure.
    std::vector<Filter> all = {
        {"none", {}},
        {"installation", {{7, false, {}, {}}, {}, {}, 0, {}}},
        {"technician", {{0, false, QStringLiteral("Zhao"), {}}, {}, {}, 0, {}}},
        {"laptop", {{0, false, {}, QStringLiteral("field-03")}, {}, {}, 0, {}}},
        {"installation + technician", {{7, false, QStringLiteral("Zhao"), {}}, {}, {}, 0, {}}},
        {"kind (fault)", {{}, QStringLiteral("fault"), {}, 0, {}}},
        {"text (notice 1234)", {{}, {}, QStringLiteral("notice 1234"), 0, {}}},
        {"a day, a month ago", {{}, {}, {}, now - 31 * day, now - 30 * day}},
        {"hide demo", {{0, true, {}, {}}, {}, {}, 0, {}}},
    };
    std::printf("\n| filter | events page ms | events count ms | sessions page + count ms | changes page + count ms | all, as the window asks ms |\n"
                "|---|---|---|---|---|---|\n");
    double worst = 0;
    for (const Filter& f : all) {
        const double page = timeMs(db, eventPage(f.f, std::nullopt, 1000), &error);
        const double count = timeMs(db, eventCount(f.f), &error);
        // Sessions and changes take only the scope, so the kind, text and day filters run the same
        // statements here as "none" does.
        const double sessions = timeMs(db, sessionPage(f.f.scope, 0, 1000), &error) + timeMs(db, sessionCount(f.f.scope), &error);
        const double changes = timeMs(db, changePage(f.f.scope, QString(), 0, 1000), &error) + timeMs(db, changeCount(f.f.scope, QString()), &error)
                               + timeMs(db, changedObjects(f.f.scope), &error) + timeMs(db, snapshots(f.f.scope, 200), &error);
        if (!error.isEmpty())
            return args.fail(QStringLiteral("%1: %2").arg(QLatin1String(f.name), error));
        const double total = page + count + sessions + changes;
        worst = std::max(worst, total);
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f |\n", f.name, page, count, sessions, changes, total);
    }
    // The qualified name is needed because the new variable stamp already hides the function
    // within its own initialiser.
    const double stamp = timeMs(db, historyquery::stamp(), &error);
    const double lists = timeMs(db, installations(false), &error) + timeMs(db, people(false), &error) + timeMs(db, people(true), &error);
    std::printf("\nonce a second while shown (the stamp): %.1f ms; installations, technicians and laptops: %.1f ms; worst filter: %.1f ms\n",
                stamp, lists, worst);
    db.close();
    return 0;
}

// Events of one session, as a laptop's own rows, added in bulk.
bool addEvents(const QString& path, qint64 count, qint64 firstTime, QString* error)
{
    // The rows attach to the session with the highest id, so the file must already hold one. Their
    // times run from firstTime + 1 to firstTime + count, one microsecond apart.
    const QString name = QStringLiteral("bench-add");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // The insert runs only if the file opened.
        ok = db.open()
             && exec(db,
                     QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                                    " INSERT INTO events(origin, session_id, time_us, kind, detail, last_us)"
                                    " SELECT (SELECT value FROM history_meta WHERE key = 'laptop'), (SELECT MAX(id) FROM sessions),"
                                    " %2 + i, 'error', 'notice ' || i, %2 + i FROM n")
                         .arg(count)
                         .arg(firstTime),
                     error);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The four timed syncs build on each other through the one server: it starts empty, holds the
// first laptop's events after the first run and the new ones after the second, and only then has
// everything for the second laptop to fetch. Their order cannot change without changing what the
// printed rows mean.
int sync(const bench::BenchArgs& args, qint64 events, int newRows)
{
    PgServer server;
    if (!server.start())
        return args.fail(QStringLiteral("the PostgreSQL server did not start: ") + server.error());
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.sqlite"));
    const QString b = dir.filePath(QStringLiteral("b.sqlite"));
    // Both laptops record a session at the same installation, 100000001, under different
    // technicians. The session has to exist before addEvents runs on the file.
    for (const QString& path : {a, b}) {
        HistoryStore store;
        HistoryOptions o;
        o.path = path;
        store.open(o);
        store.beginSession({QStringLiteral("network"), QStringLiteral("10.0.0.5:8000"), path == a ? QStringLiteral("Li") : QStringLiteral("Wang"),
                            QStringLiteral("0.1"), false});
        store.setInstallation(QStringLiteral("100000001"));
        store.setIdentity(QStringLiteral("BMC-7"), QStringLiteral("V2.13"));
        store.endSession();
        store.sync();
    }
    QString error;
    if (!addEvents(a, events, 1700000000000000, &error))
        return args.fail(error);
    SyncOptions o;
    o.historyPath = a;
    o.server = *HistoryServer::parse(server.url(), &error);
    o.server.password = QString::fromLatin1(PgServer::kPassword);
    // Returns seconds and overwrites *r, so each result has to be checked and printed before the
    // next run.
    const auto timed = [&](const SyncOptions& options, SyncResult* r) {
        QElapsedTimer t;
        t.start();
        *r = syncHistory(options);
        return t.elapsed() / 1000.0;
    };
    SyncResult r;
    const double first = timed(o, &r);
    if (!r.ok)
        return args.fail(r.error);
    std::printf("\n| sync | rows | s | rows/s |\n|---|---|---|---|\n");
    std::printf("| %lld events (and their session) to an empty server | %lld sent | %.1f | %.0f |\n", qlonglong(events), qlonglong(r.sent),
                first, r.sent / first);
    // These times start 100,000,000 s after the first batch, which spans only one second per
    // million events, so the two batches do not overlap.
    if (!addEvents(a, newRows, 1800000000000000, &error))
        return args.fail(error);
    const double more = timed(o, &r);
    if (!r.ok)
        return args.fail(r.error);
    std::printf("| %d new events to a server of %lld | %lld sent | %.2f | %.0f |\n", newRows, qlonglong(events), qlonglong(r.sent), more,
                r.sent / more);
    const double nothing = timed(o, &r);
    std::printf("| nothing new | %lld sent | %.2f | |\n", qlonglong(r.sent), nothing);
    // Only the file changes; server and password stay, so the second laptop meets what the first
    // one sent.
    o.historyPath = b;
    const double fetched = timed(o, &r);
    if (!r.ok)
        return args.fail(r.error);
    std::printf("| a second laptop of the same installation fetches them | %lld fetched | %.1f | %.0f |\n", qlonglong(r.fetched), fetched,
                r.fetched / fetched);
    return 0;
}

} // namespace

// Arguments are read before any file or server is made, and early() is asked both after parsing
// and after the numbers are read, so that a run can end there with its exit code.
int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv,
                          "The team history: the History window's queries on a large history, and syncs with a PostgreSQL server "
                          "of its own (/usr/lib/postgresql/15/bin; run as nobody when started as root).",
                          {{"events", "N", "Events of the history the window's filters run on (default 2000000)."},
                           {"sync-events", "N", "Events sent to an empty server (default 1000000)."},
                           {"new-rows", "N", "New events sent to the full server then (default 1000)."},
                           {"filters-only", nullptr, "Only the window's filters."},
                           {"sync-only", nullptr, "Only the syncs."}});
    if (args.early() >= 0)
        return args.early();
    const int events = args.number("events", 2000000);
    const int syncEvents = args.number("sync-events", 1000000);
    const int newRows = args.number("new-rows", 1000);
    if (args.early() >= 0)
        return args.early();
    // Qt loads its SQL drivers as plugins, which needs the application object to exist before the
    // first database is opened.
    QCoreApplication app(argc, argv);
    // The directory is deleted with its contents when main returns, so the large history does not
    // stay on disk.
    QTemporaryDir dir;
    if (!args.has("sync-only"))
        if (const int rc = filters(args, dir.path(), events))
            return rc;
    if (!args.has("filters-only"))
        if (const int rc = sync(args, syncEvents, newRows))
            return rc;
    return 0;
}

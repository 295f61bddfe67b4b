/*
 * Writes and reads the history database on a separate thread, so that recording an event does not
 * wait for the disk. A record call cleans its texts and notes the time on the caller's thread,
 * then queues a function; flush posts the gathered functions as one batch, and the worker runs
 * them in that order in one transaction. The ids of the current session, installation and latest
 * saves live in the worker, while the options, the pending list and the timer belong to the
 * store's thread. The first failed batch is rolled back and turns the history off until it is
 * closed and opened again.
 */
#include "historystore.h"

#include "historyschema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace bms {

namespace {

// Past this many transactions waiting for the thread, new ones are dropped (and counted): a disk
// that stalls must not grow the tool's memory without bound.
constexpr int kMaxInFlight = 64;

// SQLite's primary result codes that say the file itself is damaged.
bool corruptCode(const QSqlError& e)
{
    // The low byte of an extended SQLite code is its primary code: 267 is 256 + 11 and so counts
    // as 11.
    const int code = e.nativeErrorCode().toInt() & 0xff;
    return code == 11 || code == 26;   // SQLITE_CORRUPT, SQLITE_NOTADB
}

} // namespace

// Lives on the store's thread and owns the connection.
class HistoryWorker : public QObject {
public:
    explicit HistoryWorker(HistoryStore& store) : m_store(store) {}

    void open(const HistoryOptions& options);
    void close();
    void run(std::vector<HistoryStore::Work>& batch);
    bool ok() const { return m_ok; }

    // One statement; false (and the first error kept) when it fails.
    bool exec(const QString& sql, const QVariantList& binds = {}, QSqlQuery* out = nullptr);
    // The row id noted by the last successful exec. Read it right after the INSERT it is wanted
    // for, since the next exec overwrites it.
    qint64 lastId() const { return m_lastId; }
    HistoryStore::Rows select(const QString& sql, const QVariantList& binds);

    // Row ids of the running session and the known installation; 0 means none, and is written to
    // the file as NULL.
    qint64 session = 0;
    qint64 installation = 0;
    // The event row that repeats of one key are added to, and the time of the latest of them.
    struct Fold {
        qint64 row;
        qint64 lastUs;
    };
    QHash<QString, Fold> folds;
    QHash<QString, qint64> lastChange;     // window/object -> its last save
    qint64 coalesceUs = 0;

private:
    // Corrupt lets open move the file aside and try once more; Failed leaves the file where it is
    // and gives up.
    enum class Prepared { Ok, Corrupt, Failed };
    bool connect();
    Prepared prepare(const HistoryOptions& options, QString* error);
    void disconnect();
    QString moveAside();

    HistoryStore& m_store;
    QString m_name;
    QString m_path;
    bool m_ok = false;
    QSqlError m_error;
    // Set by the first error and cleared only by prepare and run, so the later errors that follow
    // from it do not replace the cause in m_error.
    bool m_errorKept = false;
    qint64 m_lastId = 0;
};

bool HistoryWorker::connect()
{
    // Qt allows a connection to be used only on the thread that made it, which is why this runs in
    // the worker and not in the store's constructor.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(m_path);
    // Wait up to 300 ms for a lock held by another program before a statement fails as busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=300"));
    return db.open();
}

void HistoryWorker::disconnect()
{
    {
        // The inner block destroys this handle before removeDatabase, which needs every handle and
        // query of the connection to be gone. The connection may already be removed when close
        // follows a failed run, hence the test for a valid one.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool HistoryWorker::exec(const QString& sql, const QVariantList& binds, QSqlQuery* out)
{
    QSqlQuery local(QSqlDatabase::database(m_name, false));
    // A caller that wants the rows passes its own query; otherwise a local one is used and ends
    // with the call.
    QSqlQuery& q = out ? *out : local;
    if (!q.prepare(sql)) {
        if (!m_errorKept) {
            m_error = q.lastError();
            m_errorKept = true;
        }
        return false;
    }
    for (const QVariant& v : binds) {
        // A text that is empty is an empty text, not NULL (the driver binds a null QString as NULL).
        const bool nullText = v.typeId() == QMetaType::QString && v.toString().isNull();
        q.addBindValue(nullText ? QVariant(QStringLiteral("")) : v);
    }
    if (!q.exec()) {
        if (!m_errorKept) {
            m_error = q.lastError();
            m_errorKept = true;
        }
        return false;
    }
    // After a statement that inserts nothing, SQLite still gives the id of an earlier insert, so
    // the value has a meaning only after an INSERT.
    m_lastId = q.lastInsertId().toLongLong();
    return true;
}

// An empty result means either no rows or a failed statement; prepare tells them apart by
// m_errorKept.
HistoryStore::Rows HistoryWorker::select(const QString& sql, const QVariantList& binds)
{
    HistoryStore::Rows rows;
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    // Must be set before the query is executed. The rows are copied out once from first to last,
    // so Qt need not cache them.
    q.setForwardOnly(true);
    if (!exec(sql, binds, &q))
        return rows;
    const int columns = q.record().count();
    while (q.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(q.value(c));
        rows.append(row);
    }
    return rows;
}

// Connects, checks, migrates and prunes the file. Except for Ok it leaves the connection
// registered, and the caller must call disconnect before it tries again. On Ok the text in `error`
// is not touched.
HistoryWorker::Prepared HistoryWorker::prepare(const HistoryOptions& options, QString* error)
{
    m_errorKept = false;
    const auto failed = [&] {
        *error = m_error.text();
        return corruptCode(m_error) ? Prepared::Corrupt : Prepared::Failed;
    };
    if (!connect()) {
        *error = QSqlDatabase::database(m_name, false).lastError().text();
        return Prepared::Failed;
    }
    // SQLite does not read the file when it is opened, so a file that is no database shows up only
    // at this first statement, as an error. A damaged database may instead answer with rows other
    // than the single "ok".
    const HistoryStore::Rows check = select(QStringLiteral("PRAGMA quick_check"), {});
    if (m_errorKept)
        return failed();
    if (check.isEmpty() || check.first().value(0).toString() != u"ok") {
        *error = check.isEmpty() ? QStringLiteral("the check found nothing") : check.first().value(0).toString();
        return Prepared::Corrupt;
    }
    // Both settings have to come before BEGIN: SQLite cannot switch to WAL or change the
    // synchronous level inside a transaction.
    exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    if (options.maxPageCount > 0)
        exec(QStringLiteral("PRAGMA max_page_count = %1").arg(options.maxPageCount));
    // The settings above are not tested one by one; a failure of any of them is still kept in
    // m_errorKept and seen here. IMMEDIATE takes the write lock now, so another writer is noticed
    // before the migration starts.
    if (m_errorKept || !exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failed();
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (QString reason; !migrateHistory(db, &reason)) {
        exec(QStringLiteral("ROLLBACK"));
        *error = reason;
        return Prepared::Failed;
    }
    // The product must be 64 bits wide: 365 days are 31,536,000,000,000 microseconds, far beyond
    // an int. The cutoff is compared with the last edge of a folded row, so a row that began long
    // ago but repeated lately stays.
    const qint64 cutoff = HistoryStore::nowMicros() - qint64(options.retentionDays) * 86400 * 1000000;
    exec(QStringLiteral("DELETE FROM events WHERE last_us < ?"), {cutoff});
    if (m_errorKept || !exec(QStringLiteral("COMMIT"))) {
        // The result is taken before the ROLLBACK, so that it rests on the error that stopped the
        // work.
        const Prepared p = failed();
        exec(QStringLiteral("ROLLBACK"));
        return p;
    }
    return Prepared::Ok;
}

// Returns the new path, or an empty text when the rename fails. The connection must be closed
// first.
QString HistoryWorker::moveAside()
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".corrupt-") + stamp;
    // A name already taken gets -1, then -2 and so on, so an earlier damaged file is kept even
    // when two are moved within one second.
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".corrupt-") + stamp + u'-' + QString::number(n);
    if (!QFile::rename(m_path, aside))
        return QString();
    // The WAL and shared memory files are found by the database's name. They follow the damaged
    // file, so that the new database at the old path does not meet a log that is not its own.
    for (const char* tail : {"-wal", "-shm"}) {
        if (QFileInfo::exists(m_path + QLatin1String(tail)))
            QFile::rename(m_path + QLatin1String(tail), aside + QLatin1String(tail));
    }
    return aside;
}

void HistoryWorker::open(const HistoryOptions& options)
{
    m_path = options.path;
    // The worker's address makes the connection name unique among the stores alive in the process,
    // as Qt keeps connections in one list by name.
    m_name = QStringLiteral("history-%1").arg(quintptr(this));
    coalesceUs = qint64(options.coalesceSeconds) * 1000000;
    const QFileInfo file(m_path);
    // Leaves m_ok false, so later batches do nothing and queries answer with no rows.
    const auto refuse = [&](const QString& why) {
        m_store.fail(QStringLiteral("History %1: %2; the tool goes on without a history").arg(m_path, why));
    };
    if (!QDir().mkpath(file.absolutePath()))
        return refuse(QStringLiteral("its folder cannot be made"));
    if (file.exists() && (!file.isFile() || !file.isWritable()))
        return refuse(QStringLiteral("the file is read-only or not a regular file"));
    if (!file.exists() && !QFileInfo(file.absolutePath()).isWritable())
        return refuse(QStringLiteral("the folder is read-only"));

    QString error;
    Prepared p = prepare(options, &error);
    if (p == Prepared::Corrupt) {
        disconnect();
        const QString aside = moveAside();
        if (aside.isEmpty())
            return refuse(QStringLiteral("the file is damaged (%1) and cannot be moved aside").arg(error));
        // One more try, now with no file at the path, so SQLite creates it. A second failure of
        // any kind ends in the refusal below.
        p = prepare(options, &error);
        if (p == Prepared::Ok)
            m_store.tell(QStringLiteral("History %1 was damaged (%2): kept as %3, a new history is started")
                             .arg(m_path, error, QFileInfo(aside).fileName()));
    }
    // A successful second prepare left `error` alone, so the message above still tells the damage
    // found by the first.
    if (p != Prepared::Ok) {
        disconnect();
        return refuse(error);
    }
    m_ok = true;
}

void HistoryWorker::close()
{
    // A session still running when the store closes gets its end time here; it is skipped after a
    // failure, when there is no connection to write with.
    if (m_ok && session) {
        exec(QStringLiteral("UPDATE sessions SET end_us = ? WHERE id = ?"), {HistoryStore::nowMicros(), session});
        session = 0;
    }
    m_ok = false;
    disconnect();
}

void HistoryWorker::run(std::vector<HistoryStore::Work>& batch)
{
    if (!m_ok)
        return;
    m_errorKept = false;
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    for (HistoryStore::Work& work : batch) {
        // A failed BEGIN or a failed statement ends the loop, so no further work runs. Work
        // functions need not check exec themselves: an id they noted after a failure is not used
        // again, because the whole batch is rolled back and m_ok goes false.
        if (m_errorKept)
            break;
        work(*this);
    }
    if (!m_errorKept)
        exec(QStringLiteral("COMMIT"));
    if (m_errorKept) {
        // Copied before the rollback and the disconnect, so the message names the first cause.
        const QSqlError e = m_error;
        QSqlQuery(QSqlDatabase::database(m_name, false)).exec(QStringLiteral("ROLLBACK"));
        m_ok = false;
        disconnect();
        m_store.fail(QStringLiteral("History %1: %2; the tool goes on without a history").arg(m_path, e.text()));
    }
}

// ---- the store ------------------------------------------------------------------------------

HistoryStore::HistoryStore(QObject* parent) : QObject(parent), m_flushTimer(new QTimer(this))
{
    m_flushTimer->setSingleShot(true);
    QObject::connect(m_flushTimer, &QTimer::timeout, this, &HistoryStore::flush);
}

HistoryStore::~HistoryStore()
{
    // Waits for the thread to end, so no posted work can reach the store after it is gone.
    close();
}

qint64 HistoryStore::nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString HistoryStore::defaultPath(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("bmsdesk/history.sqlite"));
}

void HistoryStore::open(const HistoryOptions& options)
{
    // The thread outlives a failure, so opening again after one needs close first.
    if (m_thread)
        return;
    m_options = options;
    m_failed = false;
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("history"));
    m_worker = new HistoryWorker(*this);
    m_worker->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
    // Set before the worker has opened the file. Records made meanwhile are posted behind the open
    // call and run after it, or are passed over if it fails.
    m_open = true;
    QMetaObject::invokeMethod(m_worker, [this, options] {
        m_worker->open(options);
        if (m_worker->ok())
            QMetaObject::invokeMethod(this, [this] { Q_EMIT opened(m_options.path); }, Qt::QueuedConnection);
    });
}

void HistoryStore::close()
{
    if (!m_thread)
        return;
    flush();
    QThread* gui = thread();
    // Blocks until all batches posted earlier have run and the file is closed. The worker hands
    // itself over from inside its own thread because Qt lets an object be moved only from the
    // thread it lives on; after that it can be deleted here.
    QMetaObject::invokeMethod(
        m_worker,
        [this, gui] {
            m_worker->close();
            m_worker->moveToThread(gui);
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    m_worker = nullptr;
    delete m_thread;
    m_thread = nullptr;
    m_open = false;
}

void HistoryStore::sync()
{
    if (!m_thread)
        return;
    flush();
    // An empty call at the end of the worker's event queue returns only when everything before it
    // has run.
    QMetaObject::invokeMethod(m_worker, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this);   // what the thread told meanwhile
}

void HistoryStore::fail(const QString& message)
{
    // Only the call that turns the flag from false to true reports, so one message goes out
    // however many failures follow.
    bool expected = false;
    if (m_failed.compare_exchange_strong(expected, true))
        tell(message);
}

void HistoryStore::tell(const QString& message)
{
    // Queued, so the signal is emitted on the store's thread although this is called from the
    // worker's.
    QMetaObject::invokeMethod(this, [this, message] { Q_EMIT problem(message); }, Qt::QueuedConnection);
}

// Reads the secrets from m_options without a lock, so it must run on the store's thread, before a
// text is captured for the worker. Secrets shorter than four characters are not replaced.
QString HistoryStore::clean(const QString& text) const
{
    QString out = text;
    for (const QString& secret : m_options.secrets) {
        if (secret.size() >= 4)
            out.replace(secret, QStringLiteral("***"));
    }
    return out;
}

void HistoryStore::queue(Work work)
{
    if (!active())
        return;
    m_pending.push_back(std::move(work));
    // The timer is not restarted by later records, so a steady stream cannot put off the write:
    // with 250 ms, records at 0, 100 and 200 ms all go over at 250 ms.
    if (!m_flushTimer->isActive())
        m_flushTimer->start(m_options.flushMs);
}

void HistoryStore::flush()
{
    m_flushTimer->stop();
    if (m_pending.empty() || !m_worker)
        return;
    // The whole batch is dropped and each record in it counted. m_inFlight rises here and falls on
    // the worker's thread once a batch has run, so it is the number of batches not finished.
    if (m_inFlight.load() >= kMaxInFlight || m_failed.load()) {
        m_dropped += m_pending.size();
        m_pending.clear();
        return;
    }
    ++m_inFlight;
    QMetaObject::invokeMethod(m_worker, [this, batch = std::move(m_pending)]() mutable {
        m_worker->run(batch);
        --m_inFlight;
    });
    // A moved-from vector has no promised content, so it is set to empty before new records are
    // added.
    m_pending = {};
}

// ---- records --------------------------------------------------------------------------------

void HistoryStore::beginSession(const HistorySession& s)
{
    const qint64 t = nowMicros();
    queue([t, s = HistorySession{clean(s.transport), clean(s.target), clean(s.operatorName), s.toolVersion, s.replay}](HistoryWorker& w) {
        // A session that was never ended is closed at the start time of the new one.
        if (w.session)
            w.exec(QStringLiteral("UPDATE sessions SET end_us = ? WHERE id = ?"), {t, w.session});
        w.exec(QStringLiteral("INSERT INTO sessions(installation_id, start_us, transport, target, operator, tool_version, replay)"
                              " VALUES (?, ?, ?, ?, ?, ?, ?)"),
               {w.installation ? QVariant(w.installation) : QVariant(), t, s.transport, s.target, s.operatorName,
                s.toolVersion, int(s.replay)});
        // Events and saves queued after this one belong to the new session. Clearing the folds
        // makes its first edge of a bit a new row instead of a count in the old session's row.
        w.session = w.lastId();
        w.folds.clear();
    });
}

void HistoryStore::endSession()
{
    const qint64 t = nowMicros();
    queue([t](HistoryWorker& w) {
        if (!w.session)
            return;
        w.exec(QStringLiteral("UPDATE sessions SET end_us = ? WHERE id = ?"), {t, w.session});
        w.session = 0;
    });
}

void HistoryStore::setInstallation(const QString& deviceNumber)
{
    const qint64 t = nowMicros();
    queue([t, device = clean(deviceNumber)](HistoryWorker& w) {
        // A known device keeps its id and first_us and only gets a new last_us.
        w.exec(QStringLiteral("INSERT INTO installations(device, first_us, last_us) VALUES (?, ?, ?)"
                              " ON CONFLICT(device) DO UPDATE SET last_us = excluded.last_us"),
               {device, t, t});
        // The id is looked up because an upsert that only updates does not give a new insert id.
        const Rows id = w.select(QStringLiteral("SELECT id FROM installations WHERE device = ?"), {device});
        w.installation = id.isEmpty() ? 0 : id.first().value(0).toLongLong();
        // A session usually starts before the device number is known, so its row is linked here.
        if (w.session && w.installation)
            w.exec(QStringLiteral("UPDATE sessions SET installation_id = ? WHERE id = ?"), {w.installation, w.session});
    });
}

void HistoryStore::setIdentity(const QString& bmc, const QString& firmware)
{
    queue([bmc = clean(bmc), firmware = clean(firmware)](HistoryWorker& w) {
        // Each text is bound twice, for the test and for the value. exec turns a null text into
        // '', so the test for empty also holds for a null QString.
        if (w.installation)
            w.exec(QStringLiteral("UPDATE installations SET bmc = CASE WHEN ? = '' THEN bmc ELSE ? END,"
                                  " firmware = CASE WHEN ? = '' THEN firmware ELSE ? END WHERE id = ?"),
                   {bmc, bmc, firmware, firmware, w.installation});
    });
}

void HistoryStore::addSecret(const QString& secret)
{
    if (!secret.isEmpty() && !m_options.secrets.contains(secret))
        m_options.secrets.append(secret);
}

// A zero timeUs means now. The time is taken at the call and not when the batch runs, so the flush
// delay does not shift it.
void HistoryStore::addEvent(const QString& kind, const QString& detail, const QString& coalesceKey, qint64 timeUs)
{
    const qint64 t = timeUs ? timeUs : nowMicros();
    queue([t, kind, detail = clean(detail), key = coalesceKey.isEmpty() ? QString() : kind + u'/' + coalesceKey](HistoryWorker& w) {
        const QVariant session = w.session ? QVariant(w.session) : QVariant();
        if (!key.isEmpty()) {
            auto fold = w.folds.find(key);
            // The window runs from the latest edge, not the first. With 10 seconds, edges at 0, 8
            // and 17 s make one row with count 3, and one at 28 s starts a new row, being 11 s
            // later.
            if (fold != w.folds.end() && t - fold->lastUs <= w.coalesceUs) {
                w.exec(QStringLiteral("UPDATE events SET count = count + 1, last_us = ?, last_detail = ? WHERE id = ?"),
                       {t, detail, fold->row});
                fold->lastUs = t;
                return;
            }
        }
        w.exec(QStringLiteral("INSERT INTO events(session_id, time_us, kind, detail, last_us) VALUES (?, ?, ?, ?, ?)"),
               {session, t, kind, detail, t});
        if (!key.isEmpty()) {
            // Forgetting the folds loses no event: the next edge of a forgotten key just starts a
            // new row.
            if (w.folds.size() > 4096)   // texts that never repeat must not pile up here
                w.folds.clear();
            w.folds.insert(key, {w.lastId(), t});
        }
    });
}

void HistoryStore::addParameterSave(const HistoryParameterSave& s)
{
    const qint64 t = nowMicros();
    HistoryParameterSave c{s.window, s.object, clean(s.caption), clean(s.before), clean(s.sent), s.answer};
    // A password row's values are never kept, whatever they are.
    if (s.object.contains(QStringLiteral("密码")) || s.caption.contains(QStringLiteral("password"), Qt::CaseInsensitive)) {
        // An empty value stays empty, so that it is still written as NULL, meaning none was read.
        c.before = c.before.isEmpty() ? c.before : QStringLiteral("***");
        c.sent = QStringLiteral("***");
    }
    queue([t, c](HistoryWorker& w) {
        w.exec(QStringLiteral("INSERT INTO parameter_changes(session_id, time_us, window, object, caption, before, sent, answer)"
                              " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               {w.session ? QVariant(w.session) : QVariant(), t, c.window, c.object, c.caption,
                c.before.isEmpty() ? QVariant() : QVariant(c.before), c.sent,
                c.answer.isEmpty() ? QStringLiteral("unanswered") : c.answer});
        // A later save of the same row replaces the id, so answers and reads go to the latest
        // save. Window and object are used as given, since answerParameter and readParameter build
        // the same key from them.
        w.lastChange.insert(c.window + u'/' + c.object, w.lastId());
    });
}

void HistoryStore::answerParameter(const QString& window, const QString& object, const QString& answer)
{
    queue([key = QString(window + u'/' + object), answer](HistoryWorker& w) {
        // No save of this row since the store opened means nothing to answer. The condition on
        // 'unanswered' lets only the first answer count and leaves a refused save as it is.
        const auto change = w.lastChange.constFind(key);
        if (change != w.lastChange.cend())
            w.exec(QStringLiteral("UPDATE parameter_changes SET answer = ? WHERE id = ? AND answer = 'unanswered'"),
                   {answer, *change});
    });
}

void HistoryStore::readParameter(const QString& window, const QString& object, const QString& value)
{
    // Cleaned like the sent value, so the two texts stay comparable. The comparison is by text:
    // sent "3.65" and read "3.65" gives 1, read "3.650" gives 0. Only the first read after 'Done'
    // counts, as verified is then no longer NULL.
    queue([key = QString(window + u'/' + object), value = clean(value)](HistoryWorker& w) {
        const auto change = w.lastChange.constFind(key);
        if (change != w.lastChange.cend())
            w.exec(QStringLiteral("UPDATE parameter_changes SET verified = (sent = ?) WHERE id = ? AND answer = 'Done'"
                                  " AND verified IS NULL"),
                   {value, *change});
    });
}

void HistoryStore::addSnapshot(const QString& source, const QList<HistorySnapshotRow>& rows)
{
    const qint64 t = nowMicros();
    QList<HistorySnapshotRow> cleaned;
    cleaned.reserve(rows.size());
    for (const HistorySnapshotRow& r : rows)
        cleaned.append({r.object, clean(r.caption), clean(r.value)});
    queue([t, source = clean(source), cleaned](HistoryWorker& w) {
        w.exec(QStringLiteral("INSERT INTO snapshots(session_id, time_us, source, row_count) VALUES (?, ?, ?, ?)"),
               {w.session ? QVariant(w.session) : QVariant(), t, source, int(cleaned.size())});
        // Kept in a local because each row inserted below changes lastId.
        const qint64 id = w.lastId();
        for (const HistorySnapshotRow& r : cleaned)
            w.exec(QStringLiteral("INSERT INTO snapshot_rows(snapshot_id, object, caption, value) VALUES (?, ?, ?, ?)"),
                   {id, r.object, r.caption, r.value});
    });
}

void HistoryStore::query(const QString& sql, const QVariantList& binds, QObject* receiver,
                         std::function<void(const Rows&)> done)
{
    if (!active()) {
        // Called directly, before query returns, so the caller must be ready for its answer at
        // that point.
        done({});
        return;
    }
    flush();   // a read sees what was written before it
    // The receiver may be deleted while the read waits; the guard is tested only when the answer
    // is delivered on the store's thread.
    QPointer<QObject> guard(receiver);
    QMetaObject::invokeMethod(m_worker, [this, sql, binds, guard, done = std::move(done)] {
        // The batch flushed just before may have failed and closed the connection; the answer is
        // then empty, but `done` is still called.
        Rows rows = m_worker->ok() ? m_worker->select(sql, binds) : Rows{};
        QMetaObject::invokeMethod(
            this,
            [guard, done, rows = std::move(rows)] {
                if (guard)
                    done(rows);
            },
            Qt::QueuedConnection);
    });
}

} // namespace bms

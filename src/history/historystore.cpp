#include "historystore.h"

#include "historyschema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtEndian>
#include <chrono>
#include <deque>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace bms {

namespace {

// Past this many transactions waiting for the thread, new ones are dropped (and counted): a disk
// that stalls must not grow the tool's memory without bound.
constexpr int kMaxInFlight = 64;
// Old rows go in transactions of this many rows (some milliseconds each) with a pause between
// them, so that a second instance writes in between instead of waiting for the whole retention.
constexpr int kPruneRows = 1000;
constexpr int kPruneGapMs = 10;
// How long closing waits for a file another program holds locked.
constexpr int kCloseWaitMs = 3000;
// A failed batch is tried again after this wait, doubled up to the last.
constexpr int kRetryFirstMs = 100;
constexpr int kRetryLastMs = 2000;
// Below this much free space an I/O error is a full disk.
constexpr qint64 kFullBelowBytes = 1024 * 1024;

int primaryCode(const QSqlError& e) { return e.nativeErrorCode().toInt() & 0xff; }

// SQLite's primary result codes that say the file itself is damaged.
bool corruptCode(const QSqlError& e)
{
    const int code = primaryCode(e);
    return code == 11 || code == 26;   // SQLITE_CORRUPT, SQLITE_NOTADB
}

// Another connection holds the lock (SQLITE_BUSY, SQLITE_LOCKED).
bool busyCode(const QSqlError& e)
{
    const int code = primaryCode(e);
    return code == 5 || code == 6;
}

enum class FileKind { New, Sqlite, Foreign, Other };

// What the file is by its first bytes: an empty or missing file is a new history. An SQLite file
// of more than its first page (where a database's tables begin) but no version is another
// program's: a history has its version from the transaction that made its first table on.
FileKind fileKind(const QString& path)
{
    QFile f(path);
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0 || !f.open(QIODevice::ReadOnly))
        return FileKind::New;
    const QByteArray header = f.read(64);
    if (!header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return FileKind::Other;
    if (header.size() < 64)
        return FileKind::Sqlite;
    const quint16 pageSize = qFromBigEndian<quint16>(header.constData() + 16);   // 1: 65,536
    const qint64 firstPage = pageSize == 1 ? 65536 : pageSize;
    const quint32 version = qFromBigEndian<quint32>(header.constData() + 60);
    return version == 0 && f.size() > firstPage ? FileKind::Foreign : FileKind::Sqlite;
}

// Every store that has a file open keeps `<file>-open-<pid>-<n>` beside it, locked (flock) while
// it lives; it removes the marker when it closes the file. A marker whose lock can be taken is
// left by a run that ended without closing the file (a crash, a kill, a power cut): then the
// file is checked. The kernel drops the lock of a process that dies, so a second instance that
// still runs is never taken for one that ended.
class OpenMarker {
public:
    ~OpenMarker() { remove(); }

    // The markers of runs that ended without closing `path`.
    static QStringList stale(const QString& path)
    {
        const QFileInfo file(path);
        QStringList found;
        const QStringList names = QDir(file.absolutePath()).entryList({file.fileName() + QStringLiteral("-open-*")}, QDir::Files);
        for (const QString& name : names) {
            const QString marker = QDir(file.absolutePath()).filePath(name);
            const int fd = ::open(QFile::encodeName(marker).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                found << marker;
            ::close(fd);
        }
        return found;
    }

    // Made under a name nobody looks for and renamed once locked, so that no other store ever
    // sees it unlocked.
    void create(const QString& path)
    {
        static std::atomic<int> serial{0};
        const QFileInfo file(path);
        const QString tail = QStringLiteral("%1-%2").arg(::getpid()).arg(++serial);
        const QString building = QDir(file.absolutePath()).filePath(QStringLiteral(".%1-new-%2").arg(file.fileName(), tail));
        m_name = path + QStringLiteral("-open-") + tail;
        m_fd = ::open(QFile::encodeName(building).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || !QFile::rename(building, m_name)) {
            QFile::remove(building);
            remove();
        }
    }

    // Left behind as a crash leaves it: the next run checks the file.
    void abandon()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    void remove()
    {
        if (m_fd >= 0) {
            QFile::remove(m_name);
            ::close(m_fd);
        }
        m_fd = -1;
    }

private:
    QString m_name;
    int m_fd = -1;
};

} // namespace

// Lives on the store's thread and owns the connection. Batches wait in `m_backlog`, oldest
// first, until they are in the file: one that fails is rolled back with the worker's own state
// and tried again, so a lock held for seconds costs a delay, not the records.
class HistoryWorker : public QObject {
public:
    explicit HistoryWorker(HistoryStore& store) : m_store(store) {}

    void open(const HistoryOptions& options);
    // Writes what waits (a locked file is waited for until `deadline`), ends the session and
    // closes; what could not be written is said in the text returned.
    QString close(QDeadlineTimer deadline);
    void submit(std::vector<HistoryStore::Work> batch);
    // Tries what waits until it is in the file or `deadline` passes; true when nothing waits.
    bool drain(QDeadlineTimer deadline);
    bool ok() const { return m_state == State::Open; }

    // One statement; false (and the first error kept) when it fails.
    bool exec(const QString& sql, const QVariantList& binds = {}, QSqlQuery* out = nullptr);
    // The row id noted by the last successful exec. Read it right after the INSERT it is wanted
    // for, since the next exec overwrites it.
    qint64 lastId() const { return m_lastId; }
    HistoryStore::Rows select(const QString& sql, const QVariantList& binds);

    // What the records written so far leave behind, undone with a rolled-back batch.
    struct Fold {
        qint64 row;
        qint64 lastUs;
        QString uid;
        qint64 count = 1;
        QString lastDetail{};
    };
    struct Change {
        qint64 row;
        QString uid;
    };
    struct Cursor {
        qint64 session = 0;
        QString sessionUid;
        qint64 sessionInstallation = 0;   // the installation the session's row names
        qint64 installation = 0;
        QString installationUid;
        QString device;
        QString bmc;
        QString firmware;
        int bics = -1;             // -1: not known
        QString pendingBmc;        // given before the installation was known
        QString pendingFirmware;
        int pendingBics = -1;
        QHash<QString, Fold> folds;
        QHash<QString, Change> lastChange;   // window/object -> its last save
        QSet<QString> foldsToTell;           // folds grown in this batch: their fact is written at its end
    };
    Cursor at;
    qint64 coalesceUs = 0;
    QString laptop;   // the file's own id: the origin of every row written here

    // A later fact of row `rowUid` as a row of its own; `replaces`: it supersedes the row's
    // earlier fact of that kind (a fold that grew), which goes.
    void fact(const char* kind, const QString& rowUid, qint64 timeUs, const QVariant& number, const QVariant& number2 = {},
              const QVariant& text = {}, bool replaces = false);
    void endSession(qint64 timeUs);
    // The BMC number, firmware and BIC count of the installation at hand (empty, -1: as it was).
    void identify(qint64 timeUs, const QString& bmc, const QString& firmware, int bics);
    // Points the session's row at the current installation (a fact when it moves).
    void siteSession();
    void tellFolds();
    // A statement's changed rows (-1 when it failed).
    int change(const QString& sql, const QVariantList& binds);

private:
    enum class State { Opening, Open, Off };
    enum class Prepared { Ok, Corrupt, Refused, Retry };
    using Batch = std::vector<HistoryStore::Work>;
    bool connect();
    int journalVersion() const;
    Prepared prepare(QString* error);
    Prepared failed(QString* error);
    void disconnect();
    QString moveAside();
    void tryOpen();
    // Writes the waiting batches in order; false at the first that failed (kept for a retry).
    bool writeBacklog();
    bool write(Batch& batch);
    void retryLater();
    void retry();
    void giveUp(const QSqlError& error);
    void refuse(const QString& why);
    void discardBacklog();
    QString reason(const QSqlError& error) const;
    // Deletes one transaction's worth of old events: how many, or -1 when it failed.
    int pruneOnce();
    void pruneMore();
    void fillGlobalIds();

    HistoryStore& m_store;
    HistoryOptions m_options;
    QString m_name;
    QString m_path;
    State m_state = State::Opening;
    std::deque<Batch> m_backlog;
    QTimer* m_retry = nullptr;
    QTimer* m_prune = nullptr;
    qint64 m_pruneCutoff = 0;
    bool m_pruneMore = false;
    int m_retryMs = kRetryFirstMs;
    QElapsedTimer m_failingSince;   // valid while the file keeps refusing
    QSqlError m_lastFailure;
    QString m_openFailure;
    bool m_checked = false;
    bool m_movedAside = false;
    QStringList m_staleMarkers;
    OpenMarker m_marker;
    QSqlError m_error;
    // Set by the first error and cleared only by prepare and run, so the later errors that follow
    // from it do not replace the cause in m_error.
    bool m_errorKept = false;
    qint64 m_lastId = 0;
};

bool HistoryWorker::connect()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_options.busyTimeoutMs));
    return db.open();
}

// The version a file's journal holds when a run ended without closing it (-1: no journal, or it
// could not be read). Read without the right to write: a connection that may write moves the
// journal into the file when it closes, and a file of a newer version is left as it was.
int HistoryWorker::journalVersion() const
{
    if (QFileInfo(m_path + QStringLiteral("-wal")).size() == 0)
        return -1;
    const QString name = m_name + QStringLiteral("-probe");
    int version = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(m_options.busyTimeoutMs));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
                version = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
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

HistoryStore::Rows HistoryWorker::select(const QString& sql, const QVariantList& binds)
{
    HistoryStore::Rows rows;
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.setForwardOnly(true);
    if (!exec(sql, binds, &q))
        return rows;
    rows = rowsOf(q);
    return rows;
}

HistoryWorker::Prepared HistoryWorker::failed(QString* error)
{
    const QSqlError e = m_error;
    if (QSqlDatabase::database(m_name, false).isOpen())
        QSqlQuery(QSqlDatabase::database(m_name, false)).exec(QStringLiteral("ROLLBACK"));
    m_lastFailure = e;
    *error = reason(e);
    return corruptCode(e) ? Prepared::Corrupt : Prepared::Retry;
}

// Nothing is written before the version is known: a file this program will not take is left
// as it was, byte for byte.
HistoryWorker::Prepared HistoryWorker::prepare(QString* error)
{
    m_errorKept = false;
    switch (fileKind(m_path)) {
    case FileKind::Other:
        if (m_options.givenByName) {
            *error = m_store.say(QStringLiteral("the file is not a history (not an SQLite file); it is left as it is"),
                                 QStringLiteral("该文件不是历史记录（不是 SQLite 文件），保持原样"));
            return Prepared::Refused;
        }
        *error = m_store.say(QStringLiteral("not an SQLite file"), QStringLiteral("不是 SQLite 文件"));
        return Prepared::Corrupt;
    case FileKind::Foreign:
        if (m_options.givenByName) {
            *error = m_store.say(QStringLiteral("the file is not a history (an SQLite file of another program); it is left as it is"),
                                 QStringLiteral("该文件不是历史记录（是其他程序的 SQLite 文件），保持原样"));
            return Prepared::Refused;
        }
        break;
    case FileKind::New:
    case FileKind::Sqlite:
        break;
    }
    const auto newer = [this, error](int version) {
        *error = m_store.say(QStringLiteral("the file is of a newer version (%1) than this program knows (%2); it is left as it is"),
                             QStringLiteral("该文件的版本（%1）比本程序所知的版本（%2）新，保持原样"))
                     .arg(version)
                     .arg(kHistorySchemaVersion);
        return Prepared::Refused;
    };
    if (const int pending = journalVersion(); pending > kHistorySchemaVersion)
        return newer(pending);
    if (!connect()) {
        m_error = QSqlDatabase::database(m_name, false).lastError();
        m_errorKept = true;
        return failed(error);
    }
    if (!m_checked && !m_staleMarkers.isEmpty()) {
        const HistoryStore::Rows check = select(QStringLiteral("PRAGMA quick_check"), {});
        if (m_errorKept)
            return failed(error);
        if (check.isEmpty() || check.first().value(0).toString() != u"ok") {
            *error = check.isEmpty() ? QStringLiteral("the check found nothing") : check.first().value(0).toString();
            return Prepared::Corrupt;
        }
        m_checked = true;
    }
    const HistoryStore::Rows version = select(QStringLiteral("PRAGMA user_version"), {});
    if (m_errorKept || version.isEmpty())
        return failed(error);
    const int from = version.first().value(0).toInt();
    if (from > kHistorySchemaVersion)
        return newer(from);
    exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    if (m_options.maxPageCount > 0)
        exec(QStringLiteral("PRAGMA max_page_count = %1").arg(m_options.maxPageCount));
    if (m_errorKept)
        return failed(error);
    // One transaction per step; another instance may have taken a step meanwhile.
    for (int v = from + 1; v <= kHistorySchemaVersion; ++v) {
        if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
            return failed(error);
        const HistoryStore::Rows now = select(QStringLiteral("PRAGMA user_version"), {});
        if (!now.isEmpty() && now.first().value(0).toInt() < v) {
            for (const QString& statement : historySchemaStep(v)) {
                if (!exec(statement))
                    break;
            }
            if (v == 4 && !m_errorKept)
                fillGlobalIds();
            exec(QStringLiteral("PRAGMA user_version = %1").arg(v));
        }
        if (m_errorKept || !exec(QStringLiteral("COMMIT")))
            return failed(error);
    }
    const HistoryStore::Rows me = select(QStringLiteral("SELECT value FROM history_meta WHERE key = 'laptop'"), {});
    if (m_errorKept || me.isEmpty())
        return failed(error);
    laptop = me.first().value(0).toString();
    // outside a transaction (it is none inside one), after the steps (which make tables anew)
    exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    // What the planner knows of the tables' indices (a sample of each, some milliseconds): on a
    // large history it picks the index that serves a filter (a technician's few sessions, or the
    // time's order), not a guess.
    exec(QStringLiteral("PRAGMA analysis_limit = 1000"));
    exec(QStringLiteral("ANALYZE"));
    // The first transaction of old events now, the rest once the file is open.
    m_pruneCutoff = HistoryStore::nowMicros() - qint64(m_options.retentionDays) * 86400 * 1000000;
    const int pruned = pruneOnce();
    if (pruned < 0)
        return failed(error);
    m_pruneMore = pruned == kPruneRows;
    return Prepared::Ok;
}

// The rows a file had before it had global ids: installations get theirs from their device and
// BMC numbers (as every laptop makes them), sessions this machine's name.
void HistoryWorker::fillGlobalIds()
{
    const HistoryStore::Rows units = select(QStringLiteral("SELECT id, device, bmc FROM installations"), {});
    for (const QVariantList& u : units)
        exec(QStringLiteral("UPDATE installations SET uid = ? WHERE id = ?"),
             {installationUid(u.value(1).toString(), u.value(2).toString()), u.value(0)});
    exec(QStringLiteral("UPDATE sessions SET laptop = ?"), {laptopName()});
}

// Old rows, children before the rows they name: events (by their last edge), parameter changes,
// snapshots with their rows, facts, then the sessions that were over by then and name nothing
// left; at most kPruneRows rows, each table's part a short transaction of its own.
int HistoryWorker::pruneOnce()
{
    int deleted = 0;
    // the old events' texts leave the text index with them, in one transaction
    {
        const HistoryStore::Rows old = select(QStringLiteral("SELECT id FROM events WHERE last_us < ? LIMIT %1").arg(kPruneRows), {m_pruneCutoff});
        if (m_errorKept)
            return -1;
        if (!old.isEmpty()) {
            QStringList ids;
            for (const QVariantList& r : old)
                ids << QString::number(r.value(0).toLongLong());
            if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
                return -1;
            QSqlQuery q(QSqlDatabase::database(m_name, false));
            if (!exec(historyTextUnindexing(ids.join(u','))) || !exec(QStringLiteral("DELETE FROM events WHERE id IN (%1)").arg(ids.join(u',')), {}, &q)
                || !exec(QStringLiteral("COMMIT"))) {
                QSqlQuery(QSqlDatabase::database(m_name, false)).exec(QStringLiteral("ROLLBACK"));
                return -1;
            }
            deleted = q.numRowsAffected();
            if (deleted >= kPruneRows)
                return deleted;
        }
    }
    const QString steps[] = {
        QStringLiteral("DELETE FROM parameter_changes WHERE id IN (SELECT id FROM parameter_changes WHERE time_us < ? LIMIT %1)"),
        QStringLiteral("DELETE FROM snapshot_rows WHERE id IN (SELECT r.id FROM snapshot_rows r JOIN snapshots sn ON sn.id = r.snapshot_id"
                       " WHERE sn.time_us < ? LIMIT %1)"),
        QStringLiteral("DELETE FROM snapshots WHERE id IN (SELECT sn.id FROM snapshots sn WHERE sn.time_us < ? AND NOT EXISTS"
                       " (SELECT 1 FROM snapshot_rows r WHERE r.snapshot_id = sn.id) LIMIT %1)"),
        QStringLiteral("DELETE FROM facts WHERE id IN (SELECT id FROM facts WHERE time_us < ? LIMIT %1)"),
        QStringLiteral("DELETE FROM sessions WHERE id IN (SELECT s.id FROM sessions s WHERE COALESCE(s.end_us, s.start_us) < ?"
                       " AND NOT EXISTS (SELECT 1 FROM events e WHERE e.session_id = s.id)"
                       " AND NOT EXISTS (SELECT 1 FROM parameter_changes p WHERE p.session_id = s.id)"
                       " AND NOT EXISTS (SELECT 1 FROM snapshots sn WHERE sn.session_id = s.id) LIMIT %1)"),
    };
    for (const QString& step : steps) {
        if (deleted >= kPruneRows)
            break;
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!exec(step.arg(kPruneRows - deleted), {m_pruneCutoff}, &q))
            return -1;
        deleted += q.numRowsAffected();
    }
    return deleted;
}

void HistoryWorker::pruneMore()
{
    if (m_state != State::Open)
        return;
    m_errorKept = false;
    const int pruned = pruneOnce();
    if (pruned < 0)
        m_prune->start(1000);   // a lock or a full disk: later (the batches say what stays wrong)
    else if (pruned == kPruneRows)
        m_prune->start(kPruneGapMs);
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

QString HistoryWorker::reason(const QSqlError& error) const
{
    const int code = primaryCode(error);
    if (code == 13 || code == 10) {   // SQLITE_FULL, SQLITE_IOERR
        const QStorageInfo disk(QFileInfo(m_path).absolutePath());
        if (disk.isValid() && disk.bytesAvailable() < kFullBelowBytes)
            return m_store.say(QStringLiteral("the disk is full (%1 kB free on %2); free some space (%3)"),
                               QStringLiteral("磁盘已满（%2 上只剩 %1 kB）；请腾出空间（%3）"))
                .arg(disk.bytesAvailable() / 1024)
                .arg(disk.rootPath(), error.text());
        if (code == 13)
            return m_store.say(QStringLiteral("the file is full: it reached its size limit (%1)"),
                               QStringLiteral("文件已满：达到大小上限（%1）"))
                .arg(error.text());
    }
    if (busyCode(error))
        return m_store.say(QStringLiteral("the file stayed locked by another program (%1)"),
                           QStringLiteral("文件一直被另一个程序锁定（%1）"))
            .arg(error.text());
    return error.text();
}

void HistoryWorker::refuse(const QString& why)
{
    m_state = State::Off;
    disconnect();
    discardBacklog();
    m_store.fail(m_store.say(QStringLiteral("History %1: %2; the tool goes on without a history"),
                             QStringLiteral("历史记录 %1：%2；工具继续运行，不再记录历史"))
                     .arg(m_path, why));
}

void HistoryWorker::open(const HistoryOptions& options)
{
    m_options = options;
    m_path = options.path;
    m_name = QStringLiteral("history-%1").arg(quintptr(this));
    coalesceUs = qint64(options.coalesceSeconds) * 1000000;
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    QObject::connect(m_retry, &QTimer::timeout, this, &HistoryWorker::retry);
    m_prune = new QTimer(this);
    m_prune->setSingleShot(true);
    QObject::connect(m_prune, &QTimer::timeout, this, &HistoryWorker::pruneMore);
    const QFileInfo file(m_path);
    if (!QDir().mkpath(file.absolutePath()))
        return refuse(m_store.say(QStringLiteral("its folder cannot be made"), QStringLiteral("无法创建其文件夹")));
    if (file.exists() && (!file.isFile() || !file.isWritable()))
        return refuse(m_store.say(QStringLiteral("the file is read-only or not a regular file"),
                                  QStringLiteral("文件只读或不是普通文件")));
    if (!file.exists() && !QFileInfo(file.absolutePath()).isWritable())
        return refuse(m_store.say(QStringLiteral("the folder is read-only"), QStringLiteral("文件夹只读")));
    m_staleMarkers = OpenMarker::stale(m_path);
    tryOpen();
}

void HistoryWorker::tryOpen()
{
    QString error;
    Prepared p = prepare(&error);
    if (p == Prepared::Corrupt && !m_movedAside) {
        disconnect();
        const QString aside = moveAside();
        if (aside.isEmpty())
            return refuse(m_store.say(QStringLiteral("the file is damaged (%1) and cannot be moved aside"),
                                      QStringLiteral("文件已损坏（%1），且无法移到一旁"))
                              .arg(error));
        m_movedAside = true;
        m_checked = true;   // a new file
        p = prepare(&error);
        if (p == Prepared::Ok)
            m_store.tell(m_store.say(QStringLiteral("History %1 was damaged (%2): kept as %3, a new history is started"),
                                     QStringLiteral("历史记录 %1 已损坏（%2）：保留为 %3，新的历史记录已开始"))
                             .arg(m_path, error, QFileInfo(aside).fileName()));
    }
    if (p == Prepared::Retry && (!m_failingSince.isValid() || m_failingSince.elapsed() < m_options.retryForMs)) {
        disconnect();
        m_openFailure = error;
        return retryLater();
    }
    if (p != Prepared::Ok)
        return refuse(error);
    for (const QString& marker : std::as_const(m_staleMarkers))
        QFile::remove(marker);
    m_staleMarkers.clear();
    m_marker.create(m_path);
    m_state = State::Open;
    if (m_pruneMore)
        m_prune->start(kPruneGapMs);
    m_failingSince.invalidate();
    m_retryMs = kRetryFirstMs;
    QMetaObject::invokeMethod(&m_store, [store = &m_store] { Q_EMIT store->opened(store->path()); }, Qt::QueuedConnection);
    writeBacklog();
}

void HistoryWorker::retryLater()
{
    if (!m_failingSince.isValid())
        m_failingSince.start();
    m_retry->start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, kRetryLastMs);
}

void HistoryWorker::retry()
{
    if (m_state == State::Opening)
        tryOpen();
    else if (m_state == State::Open)
        writeBacklog();
}

void HistoryWorker::submit(Batch batch)
{
    m_backlog.push_back(std::move(batch));
    if (m_state == State::Off)
        discardBacklog();
    else if (m_state == State::Open && !m_retry->isActive())
        writeBacklog();
}

void HistoryWorker::discardBacklog()
{
    m_store.m_inFlight -= int(m_backlog.size());
    m_backlog.clear();
}

bool HistoryWorker::writeBacklog()
{
    while (!m_backlog.empty()) {
        if (!write(m_backlog.front())) {
            // A damaged file does not mend by waiting.
            if (corruptCode(m_lastFailure) || (m_failingSince.isValid() && m_failingSince.elapsed() >= m_options.retryForMs)) {
                giveUp(m_lastFailure);
            } else {
                retryLater();
            }
            return false;
        }
        m_backlog.pop_front();
        m_failingSince.invalidate();
        m_retryMs = kRetryFirstMs;
        if (--m_store.m_inFlight == 0)
            QMetaObject::invokeMethod(&m_store, [store = &m_store] { store->tellDropped(); }, Qt::QueuedConnection);
    }
    return true;
}

// One transaction. What the records do to the worker's own state (the session, the folds, the
// last save of each row) is undone with a rollback, so that the batch can run again.
bool HistoryWorker::write(Batch& batch)
{
    const Cursor saved = at;
    m_errorKept = false;
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    for (HistoryStore::Work& work : batch) {
        if (m_errorKept)
            break;
        work(*this);
    }
    if (!m_errorKept)
        tellFolds();
    for (const QString& statement : historyTextIndexing())
        if (!m_errorKept)
            exec(statement);
    if (!m_errorKept)
        exec(QStringLiteral("COMMIT"));
    if (!m_errorKept)
        return true;
    m_lastFailure = m_error;
    QSqlQuery(QSqlDatabase::database(m_name, false)).exec(QStringLiteral("ROLLBACK"));
    at = saved;
    if (!m_failingSince.isValid())
        m_failingSince.start();
    return false;
}

void HistoryWorker::giveUp(const QSqlError& error)
{
    m_retry->stop();
    if (corruptCode(error))
        m_marker.abandon();
    refuse(reason(error));
}

bool HistoryWorker::drain(QDeadlineTimer deadline)
{
    while (m_state != State::Off) {
        if (m_state == State::Opening)
            tryOpen();
        else if (writeBacklog())
            return true;
        if (m_state == State::Off || deadline.hasExpired())
            break;
        m_retry->stop();
        QThread::msleep(std::min<qint64>(50, deadline.remainingTime()));   // the caller waits for this, bounded
    }
    return m_state == State::Open && m_backlog.empty();
}

QString HistoryWorker::close(QDeadlineTimer deadline)
{
    m_retry->stop();
    m_prune->stop();   // what is left goes next time
    if (m_state != State::Off && at.session) {
        m_backlog.push_back({[t = HistoryStore::nowMicros()](HistoryWorker& w) { w.endSession(t); }});
        ++m_store.m_inFlight;
    }
    QString told;
    if (m_state != State::Off && !drain(deadline)) {
        int records = 0;
        for (const Batch& b : m_backlog)
            records += int(b.size());
        if (records > 0)
            told = m_store.say(QStringLiteral("History %1: %2 records were not written at the end: %3"),
                               QStringLiteral("历史记录 %1：结束时有 %2 条记录未能写入：%3"))
                       .arg(m_path)
                       .arg(records)
                       .arg(m_state == State::Opening ? m_openFailure : reason(m_lastFailure));
    }
    discardBacklog();
    m_state = State::Off;
    disconnect();
    m_marker.remove();   // the run ended cleanly: no check next time
    return told;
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

std::optional<bool> HistoryStore::holdsProcedureSignature(const QString& path, const QString& signature, QString* error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {   // asking would make a file where none was
        if (error)
            *error = info.exists() ? QStringLiteral("%1: not a regular file").arg(path) : QStringLiteral("%1: no history there").arg(path);
        return std::nullopt;
    }
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("bmsdesk-signature-%1").arg(++serial);
    std::optional<bool> held;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=3000"));
        QString why;
        if (db.open()) {
            QSqlQuery q(db);
            if (q.prepare(QStringLiteral("SELECT detail FROM events WHERE kind = ? AND instr(detail, ?) > 0"))) {
                q.addBindValue(eventKindId(EventKind::ProcedureRun));
                q.addBindValue(signature);
                if (q.exec()) {
                    held = false;
                    while (!*held && q.next())
                        held = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object().value(QStringLiteral("signature"))
                                   .toObject().value(QStringLiteral("value")).toString() == signature;
                }
            }
            why = q.lastError().text();
        } else {
            why = db.lastError().text();
        }
        if (!held && error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return held;
}

QString HistoryStore::defaultPath(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("bmsdesk/history.sqlite"));
}

void HistoryStore::open(const HistoryOptions& options)
{
    if (m_thread)
        return;
    m_options = options;
    m_failed = false;
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("history"));
    m_worker = new HistoryWorker(*this);
    m_worker->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
    m_open = true;
    m_language = options.language;
    QMetaObject::invokeMethod(m_worker, [this, options] { m_worker->open(options); });
}

void HistoryStore::close()
{
    if (!m_thread)
        return;
    flush();
    QThread* gui = thread();
    QString told;
    const QDeadlineTimer deadline(std::min(m_options.retryForMs, kCloseWaitMs));
    QMetaObject::invokeMethod(
        m_worker,
        [this, gui, deadline, &told] {
            told = m_worker->close(deadline);
            m_worker->moveToThread(gui);
        },
        Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this);   // what the thread told before
    tellDropped();
    if (!told.isEmpty() && !m_failed.load())
        Q_EMIT problem(told);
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

bool HistoryStore::commit(int timeoutMs)
{
    if (!active())
        return false;
    flush();
    const QDeadlineTimer deadline(timeoutMs);
    auto done = std::make_shared<QSemaphore>();
    auto written = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(m_worker, [this, deadline, done, written] {
        written->store(m_worker->drain(deadline));
        done->release();
    });
    // The thread may be inside a statement that waits for a lock: never longer than the bound.
    const bool answered = done->tryAcquire(1, int(std::max<qint64>(deadline.remainingTime(), 0)) + 100);
    QCoreApplication::sendPostedEvents(this);
    return answered && written->load();
}

QString HistoryStore::fileProblem(const QString& path, UiLanguage language)
{
    switch (fileKind(path)) {
    case FileKind::Other:
        return tr2(language, QStringLiteral("%1 is not a history (not an SQLite file); it is left as it is"),
                   QStringLiteral("%1 不是历史记录（不是 SQLite 文件），保持原样"))
            .arg(path);
    case FileKind::Foreign:
        return tr2(language, QStringLiteral("%1 is not a history (an SQLite file of another program); it is left as it is"),
                   QStringLiteral("%1 不是历史记录（是其他程序的 SQLite 文件），保持原样"))
            .arg(path);
    case FileKind::New:
    case FileKind::Sqlite:
        break;
    }
    return QString();
}

void HistoryStore::tellDropped()
{
    if (m_dropped == m_droppedTold || m_failed.load() || m_inFlight.load() > 0)
        return;
    const quint64 count = m_dropped - m_droppedTold;
    m_droppedTold = m_dropped;
    Q_EMIT problem(say(QStringLiteral("History %1: %2 records were not kept: the disk fell behind"),
                       QStringLiteral("历史记录 %1：磁盘写入跟不上，有 %2 条记录未保存"))
                       .arg(m_options.path)
                       .arg(count));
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
    if (m_inFlight.load() >= kMaxInFlight || m_failed.load()) {
        m_dropped += m_pending.size();
        m_pending.clear();
        return;
    }
    ++m_inFlight;
    QMetaObject::invokeMethod(m_worker, [this, batch = std::move(m_pending)]() mutable { m_worker->submit(std::move(batch)); });
    m_pending = {};
}

// ---- records --------------------------------------------------------------------------------

int HistoryWorker::change(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    if (!exec(sql, binds, &q))
        return -1;
    return q.numRowsAffected();
}

void HistoryWorker::fact(const char* kind, const QString& rowUid, qint64 timeUs, const QVariant& number, const QVariant& number2,
                         const QVariant& text, bool replaces)
{
    const QString k = QString::fromLatin1(kind);
    if (replaces)
        exec(QStringLiteral("DELETE FROM facts WHERE row_uid = ? AND kind = ?"), {rowUid, k});
    exec(QStringLiteral("INSERT INTO facts(uid, origin, time_us, kind, row_uid, number, number2, text) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
         {newHistoryUid(), laptop, timeUs, k, rowUid, number, number2, text});
}

void HistoryWorker::endSession(qint64 timeUs)
{
    if (!at.session)
        return;
    exec(QStringLiteral("UPDATE sessions SET end_us = ? WHERE id = ?"), {timeUs, at.session});
    fact(fact::kEnd, at.sessionUid, timeUs, timeUs);
    at.session = 0;
    at.sessionUid.clear();
}

void HistoryWorker::siteSession()
{
    if (!at.session || !at.installation || at.sessionInstallation == at.installation)
        return;
    exec(QStringLiteral("UPDATE sessions SET installation_id = ? WHERE id = ?"), {at.installation, at.session});
    fact(fact::kSite, at.sessionUid, HistoryStore::nowMicros(), {}, {}, at.installationUid, true);
    at.sessionInstallation = at.installation;
}

void HistoryWorker::tellFolds()
{
    for (const QString& key : std::as_const(at.foldsToTell)) {
        const auto f = at.folds.constFind(key);
        if (f != at.folds.cend())
            fact(fact::kFold, f->uid, f->lastUs, f->count, f->lastUs, f->lastDetail, true);
    }
    at.foldsToTell.clear();
}

void HistoryStore::beginSession(const HistorySession& s)
{
    const qint64 t = nowMicros();
    queue([t, s = HistorySession{clean(s.transport), clean(s.target), clean(s.operatorName), s.toolVersion, s.replay}](HistoryWorker& w) {
        w.endSession(t);
        const QString uid = newHistoryUid();
        w.exec(QStringLiteral("INSERT INTO sessions(uid, origin, laptop, installation_id, start_us, transport, target, operator, tool_version,"
                              " replay) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {uid, w.laptop, laptopName(), w.at.installation ? QVariant(w.at.installation) : QVariant(), t, s.transport, s.target,
                s.operatorName, s.toolVersion, int(s.replay)});
        w.at.session = w.lastId();
        w.at.sessionUid = uid;
        w.at.sessionInstallation = w.at.installation;
        w.at.folds.clear();
        w.at.foldsToTell.clear();
    });
}

void HistoryStore::endSession()
{
    const qint64 t = nowMicros();
    queue([t](HistoryWorker& w) { w.endSession(t); });
}

void HistoryStore::setInstallation(const QString& deviceNumber)
{
    const qint64 t = nowMicros();
    queue([t, device = clean(deviceNumber)](HistoryWorker& w) {
        if (device != w.at.device || !w.at.installation) {
            // The unit of this number met last; its BMC number, once read, may say it is another.
            const Rows found = w.select(QStringLiteral("SELECT id, uid, bmc, firmware, bics FROM installations WHERE device = ?"
                                                       " ORDER BY last_us DESC, id DESC LIMIT 1"),
                                        {device});
            if (found.isEmpty()) {
                const QString uid = installationUid(device, QString());
                w.exec(QStringLiteral("INSERT INTO installations(uid, origin, device, first_us, last_us) VALUES (?, ?, ?, ?, ?)"),
                       {uid, w.laptop, device, t, t});
                w.at.installation = w.lastId();
                w.at.installationUid = uid;
                w.at.bmc.clear();
                w.at.firmware.clear();
                w.at.bics = -1;
            } else {
                w.at.installation = found.first().value(0).toLongLong();
                w.at.installationUid = found.first().value(1).toString();
                w.at.bmc = found.first().value(2).toString();
                w.at.firmware = found.first().value(3).toString();
                w.at.bics = found.first().value(4).isNull() ? -1 : found.first().value(4).toInt();
            }
            w.at.device = device;
        }
        w.exec(QStringLiteral("UPDATE installations SET last_us = ? WHERE id = ?"), {t, w.at.installation});
        w.siteSession();
        if (!w.at.pendingBmc.isEmpty() || !w.at.pendingFirmware.isEmpty() || w.at.pendingBics >= 0) {
            w.identify(t, w.at.pendingBmc, w.at.pendingFirmware, w.at.pendingBics);
            w.at.pendingBmc.clear();
            w.at.pendingFirmware.clear();
            w.at.pendingBics = -1;
        }
    });
}

void HistoryStore::setIdentity(const QString& bmc, const QString& firmware, int bicCount)
{
    const qint64 t = nowMicros();
    queue([t, bmc = clean(bmc), firmware = clean(firmware), bics = bicCount < 0 ? -1 : bicCount](HistoryWorker& w) {
        w.identify(t, bmc, firmware, bics);
    });
}

void HistoryWorker::identify(qint64 t, const QString& bmc, const QString& firmware, int bics)
{
    if (!at.installation) {   // read before the device number: kept for it
        at.pendingBmc = bmc.isEmpty() ? at.pendingBmc : bmc;
        at.pendingFirmware = firmware.isEmpty() ? at.pendingFirmware : firmware;
        at.pendingBics = bics < 0 ? at.pendingBics : bics;
        return;
    }
    if (!bmc.isEmpty() && bmc != at.bmc) {
        // Two units may share the default device number: their BMC numbers keep them apart.
        const qint64 was = at.installation;
        const bool placeholder = at.bmc.isEmpty();
        const QString uid = installationUid(at.device, bmc);
        const HistoryStore::Rows found = select(QStringLiteral("SELECT id, firmware, bics FROM installations WHERE uid = ?"), {uid});
        if (found.isEmpty()) {
            exec(QStringLiteral("INSERT INTO installations(uid, origin, device, bmc, first_us, last_us) VALUES (?, ?, ?, ?, ?, ?)"),
                 {uid, laptop, at.device, bmc, t, t});
            at.installation = lastId();
            at.firmware.clear();
            at.bics = -1;
        } else {
            at.installation = found.first().value(0).toLongLong();
            at.firmware = found.first().value(1).toString();
            at.bics = found.first().value(2).isNull() ? -1 : found.first().value(2).toInt();
            exec(QStringLiteral("UPDATE installations SET last_us = ? WHERE id = ?"), {t, at.installation});
        }
        at.installationUid = uid;
        at.bmc = bmc;
        siteSession();
        // the row made before the BMC number was known goes when nothing else names it
        if (placeholder)
            exec(QStringLiteral("DELETE FROM installations WHERE id = ? AND NOT EXISTS (SELECT 1 FROM sessions WHERE installation_id = ?)"),
                 {was, was});
    }
    if (!firmware.isEmpty() && firmware != at.firmware) {
        exec(QStringLiteral("UPDATE installations SET firmware = ?, firmware_us = ? WHERE id = ?"), {firmware, t, at.installation});
        fact(fact::kFirmware, at.installationUid, t, {}, {}, firmware, true);
        at.firmware = firmware;
    }
    if (bics >= 0 && bics != at.bics) {
        exec(QStringLiteral("UPDATE installations SET bics = ?, bics_us = ? WHERE id = ?"), {bics, t, at.installation});
        fact(fact::kBics, at.installationUid, t, bics, {}, {}, true);
        at.bics = bics;
    }
}

void HistoryStore::addSecret(const QString& secret)
{
    if (!secret.isEmpty() && !m_options.secrets.contains(secret))
        m_options.secrets.append(secret);
}

void HistoryStore::addEvent(EventKind eventKind, const QString& detail, const QString& foldKey, qint64 timeUs)
{
    const qint64 t = timeUs ? timeUs : nowMicros();
    const QString kind = eventKindId(eventKind);
    QString key;
    if (eventKindInfo(eventKind).folds)
        key = kind + u'/' + (foldKey.isEmpty() ? detail : foldKey);
    queue([t, kind, detail = clean(detail), key](HistoryWorker& w) {
        const QVariant session = w.at.session ? QVariant(w.at.session) : QVariant();
        if (!key.isEmpty()) {
            auto fold = w.at.folds.find(key);
            if (fold != w.at.folds.end() && t - fold->lastUs <= w.coalesceUs) {
                w.exec(QStringLiteral("UPDATE events SET count = count + 1, last_us = ?, last_detail = ? WHERE id = ?"),
                       {t, detail, fold->row});
                fold->lastUs = t;
                fold->lastDetail = detail;
                ++fold->count;
                w.at.foldsToTell.insert(key);
                return;
            }
        }
        const QString uid = newHistoryUid();
        w.exec(QStringLiteral("INSERT INTO events(uid, origin, session_id, time_us, kind, detail, last_us) VALUES (?, ?, ?, ?, ?, ?, ?)"),
               {uid, w.laptop, session, t, kind, detail, t});
        if (!key.isEmpty()) {
            if (w.at.folds.size() > 4096) {   // texts that never repeat must not pile up here
                w.tellFolds();
                w.at.folds.clear();
            }
            w.at.folds.insert(key, {.row = w.lastId(), .lastUs = t, .uid = uid});
        }
    });
}

QString snapshotKindId(SnapshotKind kind)
{
    return kind == SnapshotKind::BeforeWrite ? QStringLiteral("before write") : QStringLiteral("read");
}

QString HistoryStore::newWriteId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void HistoryStore::addParameterSave(const HistoryParameterSave& s)
{
    const qint64 t = nowMicros();
    HistoryParameterSave c{s.window, s.object, clean(s.caption), clean(s.before), clean(s.sent), s.answer, s.beforeAgeMs};
    const bool read = !s.before.isEmpty();
    // A password row's values are never kept, whatever they are.
    if (s.object.contains(QStringLiteral("密码")) || s.caption.contains(QStringLiteral("password"), Qt::CaseInsensitive)) {
        c.before = c.before.isEmpty() ? c.before : QStringLiteral("***");
        c.sent = QStringLiteral("***");
    }
    queue([t, c, read, write = m_writeId](HistoryWorker& w) {
        const QString uid = newHistoryUid();
        w.exec(QStringLiteral("INSERT INTO parameter_changes(uid, origin, session_id, time_us, window, object, caption, before, sent, answer,"
                              " before_read, before_age_ms, write_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {uid, w.laptop, w.at.session ? QVariant(w.at.session) : QVariant(), t, c.window, c.object, c.caption,
                read ? QVariant(c.before) : QVariant(), c.sent, c.answer.isEmpty() ? QStringLiteral("unanswered") : c.answer,
                int(read), read && c.beforeAgeMs >= 0 ? QVariant(c.beforeAgeMs) : QVariant(),
                write.isEmpty() ? QVariant() : QVariant(write)});
        w.at.lastChange.insert(c.window + u'/' + c.object, {w.lastId(), uid});
    });
}

void HistoryStore::answerParameter(const QString& window, const QString& object, const QString& answer)
{
    const qint64 t = nowMicros();
    queue([t, key = QString(window + u'/' + object), answer](HistoryWorker& w) {
        const auto change = w.at.lastChange.constFind(key);
        if (change != w.at.lastChange.cend()
            && w.change(QStringLiteral("UPDATE parameter_changes SET answer = ? WHERE id = ? AND answer = 'unanswered'"),
                        {answer, change->row})
                   > 0)
            w.fact(fact::kAnswer, change->uid, t, {}, {}, answer);
    });
}

void HistoryStore::readParameter(const QString& window, const QString& object, bool held)
{
    const qint64 t = nowMicros();
    queue([t, key = QString(window + u'/' + object), held](HistoryWorker& w) {
        const auto change = w.at.lastChange.constFind(key);
        if (change == w.at.lastChange.cend())
            return;
        const Rows open = w.select(QStringLiteral("SELECT 1 FROM parameter_changes WHERE id = ? AND answer = 'Done' AND verified IS NULL"),
                                   {change->row});
        if (open.isEmpty())
            return;
        const int verified = held ? 1 : 0;
        w.exec(QStringLiteral("UPDATE parameter_changes SET verified = ? WHERE id = ?"), {verified, change->row});
        w.fact(fact::kVerified, change->uid, t, verified);
    });
}

void HistoryStore::addSnapshot(const QString& source, const QList<HistorySnapshotRow>& rows, SnapshotKind kind,
                               const QString& writeId)
{
    const qint64 t = nowMicros();
    QList<HistorySnapshotRow> cleaned;
    cleaned.reserve(rows.size());
    for (const HistorySnapshotRow& r : rows)
        cleaned.append({r.object, clean(r.caption), clean(r.value)});
    queue([t, source = clean(source), cleaned, kind = snapshotKindId(kind), writeId](HistoryWorker& w) {
        w.exec(QStringLiteral("INSERT INTO snapshots(uid, origin, session_id, time_us, source, row_count, kind, write_id)"
                              " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               {newHistoryUid(), w.laptop, w.at.session ? QVariant(w.at.session) : QVariant(), t, source, int(cleaned.size()), kind,
                writeId.isEmpty() ? QVariant() : QVariant(writeId)});
        const qint64 id = w.lastId();
        for (int i = 0; i < cleaned.size(); ++i)
            w.exec(QStringLiteral("INSERT INTO snapshot_rows(snapshot_id, position, object, caption, value) VALUES (?, ?, ?, ?, ?)"),
                   {id, i, cleaned[i].object, cleaned[i].caption, cleaned[i].value});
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

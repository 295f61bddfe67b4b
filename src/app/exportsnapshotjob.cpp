/*
 * Reads one snapshot out of the SQLite history and writes it as a parameter-set file. start() has
 * snapshotSet check the file, open a connection of its own and build the JSON object, head first
 * and rows after, and then gives that to writeParameterSetFile. A failure to read ends with
 * kBadArguments, a failure to write with abort's default code.
 */
#include "exportsnapshotjob.h"

#include "historystore.h"
#include "parameterset.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace bms {

ExportSnapshotJob::ExportSnapshotJob(QString history, QString id, QString path)
    : BatchJob(QStringLiteral("--export-snapshot")), m_history(std::move(history)), m_id(std::move(id)), m_path(std::move(path))
{
}

std::optional<QJsonObject> ExportSnapshotJob::snapshotSet(const QString& history, const QString& id, QString* error)
{
    if (history.isEmpty()) {
        *error = QStringLiteral("no history is kept (--no-history)");
        return std::nullopt;
    }
    // A directory or a missing path ends here with a plain message instead of a database error.
    if (!QFileInfo(history).isFile()) {
        *error = QStringLiteral("%1: no history there").arg(history);
        return std::nullopt;
    }
    if (const QString problem = HistoryStore::fileProblem(history); !problem.isEmpty()) {
        *error = problem;
        return std::nullopt;
    }
    // Qt keeps connections by name for the whole process, and adding a name again replaces the
    // earlier connection, so each call takes a new number.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("export-snapshot-%1").arg(++serial);
    std::optional<QJsonObject> set;
    {
        // The handle and both queries live in this inner block because removeDatabase below needs
        // them gone; `set` is declared outside it to outlast them.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(history);
        // A lock held by a writer is waited for up to 3000 ms before the query fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=3000"));
        QSqlQuery q(db);
        // The LEFT JOINs keep a snapshot whose session or installation row is missing; its device
        // and firmware are then empty strings.
        if (!db.open()) {
            *error = QStringLiteral("%1: %2").arg(history, db.lastError().text());
        } else if (!q.prepare(QStringLiteral("SELECT sn.time_us, sn.source, i.device, i.firmware FROM snapshots sn"
                                             " LEFT JOIN sessions s ON s.id = sn.session_id"
                                             " LEFT JOIN installations i ON i.id = s.installation_id WHERE sn.id = ?"))
                   || (q.addBindValue(id), !q.exec())) {
            *error = QStringLiteral("%1: %2").arg(history, q.lastError().text());
        } else if (!q.next()) {
            *error = QStringLiteral("%1 has no snapshot %2").arg(history, id);
        } else {
            // Stored in microseconds, while QDateTime takes milliseconds: 1500000 becomes 1500,
            // written as 1970-01-01T00:00:01.500Z.
            const qint64 timeUs = q.value(0).toLongLong();
            QJsonObject head{
                {"generated", QDateTime::fromMSecsSinceEpoch(timeUs / 1000, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))},
                {"device", q.value(2).toString()},
                {"firmware", q.value(3).toString()},
                {"source", QStringLiteral("snapshot %1 of %2: %3").arg(id, QFileInfo(history).fileName(), q.value(1).toString())}};
            QSqlQuery rows(db);
            rows.setForwardOnly(true);
            if (!rows.prepare(QStringLiteral("SELECT object, caption, value FROM snapshot_rows WHERE snapshot_id = ? ORDER BY rowid"))
                || (rows.addBindValue(id), !rows.exec())) {
                *error = QStringLiteral("%1: %2").arg(history, rows.lastError().text());
            } else {
                // A snapshot without rows still gives a set, with an empty list.
                QJsonArray list;
                while (rows.next())
                    list.append(QJsonObject{{"object", rows.value(0).toString()}, {"caption", rows.value(1).toString()},
                                            {"value", rows.value(2).toString()}});
                head["rows"] = list;
                set = head;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return set;
}

void ExportSnapshotJob::start()
{
    QString error;
    const std::optional<QJsonObject> set = snapshotSet(m_history, m_id, &error);
    if (!set)
        return abort(error, kBadArguments);
    if (const QString problem = writeParameterSetFile(*set, m_path); !problem.isEmpty())
        return abort(problem);
    finish(QStringLiteral("snapshot %1: %2 rows written to %3").arg(m_id).arg(set->value(QStringLiteral("rows")).toArray().size()).arg(m_path));
}

} // namespace bms

#include "historyschema.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QUuid>

namespace bms {

QStringList historySchemaStep(int version)
{
    switch (version) {
    case 1:
        return {
            QStringLiteral("CREATE TABLE installations(id INTEGER PRIMARY KEY, device TEXT NOT NULL UNIQUE,"
                           " first_us INTEGER NOT NULL, last_us INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE sessions(id INTEGER PRIMARY KEY, installation_id INTEGER REFERENCES installations(id),"
                           " start_us INTEGER NOT NULL, end_us INTEGER, transport TEXT NOT NULL, target TEXT NOT NULL,"
                           " operator TEXT NOT NULL DEFAULT '', tool_version TEXT NOT NULL, replay INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE TABLE events(id INTEGER PRIMARY KEY, session_id INTEGER REFERENCES sessions(id),"
                           " time_us INTEGER NOT NULL, kind TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '')"),
        };
    case 2:
        // The BMS identity; repeated edges of one bit folded into one row (how many, the last
        // one's time and text); parameter changes and snapshots.
        return {
            QStringLiteral("ALTER TABLE installations ADD COLUMN bmc TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE installations ADD COLUMN firmware TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE events ADD COLUMN count INTEGER NOT NULL DEFAULT 1"),
            QStringLiteral("ALTER TABLE events ADD COLUMN last_us INTEGER"),
            QStringLiteral("ALTER TABLE events ADD COLUMN last_detail TEXT"),
            QStringLiteral("UPDATE events SET last_us = time_us"),
            QStringLiteral("CREATE INDEX events_by_time ON events(last_us)"),
            QStringLiteral("CREATE TABLE parameter_changes(id INTEGER PRIMARY KEY, session_id INTEGER REFERENCES sessions(id),"
                           " time_us INTEGER NOT NULL, window TEXT NOT NULL, object TEXT NOT NULL, caption TEXT NOT NULL,"
                           " before TEXT, sent TEXT NOT NULL, answer TEXT NOT NULL DEFAULT 'unanswered', verified INTEGER)"),
            QStringLiteral("CREATE INDEX changes_by_object ON parameter_changes(object, time_us)"),
            QStringLiteral("CREATE TABLE snapshots(id INTEGER PRIMARY KEY, session_id INTEGER REFERENCES sessions(id),"
                           " time_us INTEGER NOT NULL, source TEXT NOT NULL, row_count INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE snapshot_rows(snapshot_id INTEGER NOT NULL REFERENCES snapshots(id),"
                           " object TEXT NOT NULL, caption TEXT NOT NULL, value TEXT NOT NULL)"),
        };
    case 3:
        // The value a change replaced: whether the row had given one (a change of a row never
        // read has no before) and its age then; the write of many rows a change belongs to. A
        // snapshot's kind ("read", or "before write": the rows a write was about to change,
        // read just before it) and the write it was taken for.
        return {
            QStringLiteral("ALTER TABLE parameter_changes ADD COLUMN before_read INTEGER NOT NULL DEFAULT 0"),
            QStringLiteral("ALTER TABLE parameter_changes ADD COLUMN before_age_ms INTEGER"),
            QStringLiteral("ALTER TABLE parameter_changes ADD COLUMN write_id TEXT"),
            QStringLiteral("UPDATE parameter_changes SET before_read = 1 WHERE before IS NOT NULL"),
            QStringLiteral("ALTER TABLE snapshots ADD COLUMN kind TEXT NOT NULL DEFAULT 'read'"),
            QStringLiteral("ALTER TABLE snapshots ADD COLUMN write_id TEXT"),
        };
    case 4: {
        // Global ids and origins, the facts table, the sync marks; installations keyed by their
        // device and BMC numbers together (two units that share the default device number stay
        // apart), a key for snapshot rows, the indices the window's queries need, ids that are
        // never used twice (a sync sends what is above its mark). SQLite cannot change a
        // table's keys in place, so each table is made anew and its rows copied over, ids kept.
        const QString uid = QStringLiteral(
            "(lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2)"
            " || '-' || substr('89ab', 1 + (abs(random()) % 4), 1) || substr(lower(hex(randomblob(2))), 2) || '-'"
            " || lower(hex(randomblob(6))))");
        const QString me = QStringLiteral("(SELECT value FROM history_meta WHERE key = 'laptop')");
        QStringList s;
        s << QStringLiteral("CREATE TABLE history_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)")
          << QStringLiteral("INSERT INTO history_meta(key, value) VALUES ('laptop', %1)").arg(uid)
          << QStringLiteral("CREATE TABLE installations_new(id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE DEFAULT %1,"
                            " origin TEXT NOT NULL DEFAULT '', device TEXT NOT NULL, bmc TEXT NOT NULL DEFAULT '',"
                            " firmware TEXT NOT NULL DEFAULT '', first_us INTEGER NOT NULL, last_us INTEGER NOT NULL, UNIQUE(device, bmc))")
                 .arg(uid)
          << QStringLiteral("INSERT INTO installations_new(id, origin, device, bmc, firmware, first_us, last_us)"
                            " SELECT id, %1, device, bmc, firmware, first_us, last_us FROM installations")
                 .arg(me)
          << QStringLiteral("CREATE TABLE sessions_new(id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE DEFAULT %1,"
                            " origin TEXT NOT NULL DEFAULT '', laptop TEXT NOT NULL DEFAULT '',"
                            " installation_id INTEGER REFERENCES installations(id), start_us INTEGER NOT NULL, end_us INTEGER,"
                            " transport TEXT NOT NULL, target TEXT NOT NULL, operator TEXT NOT NULL DEFAULT '',"
                            " tool_version TEXT NOT NULL, replay INTEGER NOT NULL DEFAULT 0)")
                 .arg(uid)
          << QStringLiteral("INSERT INTO sessions_new(id, origin, laptop, installation_id, start_us, end_us, transport, target, operator,"
                            " tool_version, replay) SELECT id, %1, '', installation_id, start_us, end_us, transport, target, operator,"
                            " tool_version, replay FROM sessions")
                 .arg(me)
          << QStringLiteral("CREATE TABLE events_new(id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE DEFAULT %1,"
                            " origin TEXT NOT NULL DEFAULT '', session_id INTEGER REFERENCES sessions(id), time_us INTEGER NOT NULL,"
                            " kind TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '', count INTEGER NOT NULL DEFAULT 1, last_us INTEGER,"
                            " last_detail TEXT)")
                 .arg(uid)
          << QStringLiteral("INSERT INTO events_new(id, origin, session_id, time_us, kind, detail, count, last_us, last_detail)"
                            " SELECT id, %1, session_id, time_us, kind, detail, count, last_us, last_detail FROM events")
                 .arg(me)
          << QStringLiteral("CREATE TABLE parameter_changes_new(id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE DEFAULT %1,"
                            " origin TEXT NOT NULL DEFAULT '', session_id INTEGER REFERENCES sessions(id), time_us INTEGER NOT NULL,"
                            " window TEXT NOT NULL, object TEXT NOT NULL, caption TEXT NOT NULL, before TEXT, sent TEXT NOT NULL,"
                            " answer TEXT NOT NULL DEFAULT 'unanswered', verified INTEGER, before_read INTEGER NOT NULL DEFAULT 0,"
                            " before_age_ms INTEGER, write_id TEXT)")
                 .arg(uid)
          << QStringLiteral("INSERT INTO parameter_changes_new(id, origin, session_id, time_us, window, object, caption, before, sent, answer,"
                            " verified, before_read, before_age_ms, write_id) SELECT id, %1, session_id, time_us, window, object, caption, before,"
                            " sent, answer, verified, before_read, before_age_ms, write_id FROM parameter_changes")
                 .arg(me)
          << QStringLiteral("CREATE TABLE snapshots_new(id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE DEFAULT %1,"
                            " origin TEXT NOT NULL DEFAULT '', session_id INTEGER REFERENCES sessions(id), time_us INTEGER NOT NULL,"
                            " source TEXT NOT NULL, row_count INTEGER NOT NULL, kind TEXT NOT NULL DEFAULT 'read', write_id TEXT)")
                 .arg(uid)
          << QStringLiteral("INSERT INTO snapshots_new(id, origin, session_id, time_us, source, row_count, kind, write_id)"
                            " SELECT id, %1, session_id, time_us, source, row_count, kind, write_id FROM snapshots")
                 .arg(me)
          // a row's place in its snapshot is its key: the same object twice is kept twice
          << QStringLiteral("CREATE TABLE snapshot_rows_new(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                            " snapshot_id INTEGER NOT NULL REFERENCES snapshots(id), position INTEGER NOT NULL,"
                            " object TEXT NOT NULL, caption TEXT NOT NULL, value TEXT NOT NULL, UNIQUE(snapshot_id, position))")
          << QStringLiteral("INSERT INTO snapshot_rows_new(snapshot_id, position, object, caption, value)"
                            " SELECT snapshot_id, rowid, object, caption, value FROM snapshot_rows ORDER BY rowid")
          << QStringLiteral("DROP TABLE snapshot_rows") << QStringLiteral("DROP TABLE snapshots")
          << QStringLiteral("DROP TABLE parameter_changes") << QStringLiteral("DROP TABLE events")
          << QStringLiteral("DROP TABLE sessions") << QStringLiteral("DROP TABLE installations");
        for (const char* table : {"installations", "sessions", "events", "parameter_changes", "snapshots", "snapshot_rows"})
            s << QStringLiteral("ALTER TABLE %1_new RENAME TO %1").arg(QLatin1String(table));
        s << QStringLiteral("CREATE TABLE facts(id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE DEFAULT %1,"
                            " origin TEXT NOT NULL DEFAULT '', time_us INTEGER NOT NULL, kind TEXT NOT NULL, row_uid TEXT NOT NULL,"
                            " number INTEGER, number2 INTEGER, text TEXT)")
                 .arg(uid)
          << QStringLiteral("CREATE TABLE sync_marks(server TEXT NOT NULL, name TEXT NOT NULL, mark INTEGER NOT NULL DEFAULT 0,"
                            " text TEXT NOT NULL DEFAULT '', PRIMARY KEY(server, name))")
          << QStringLiteral("CREATE INDEX events_by_time ON events(last_us)")
          << QStringLiteral("CREATE INDEX events_by_session ON events(session_id)")
          << QStringLiteral("CREATE INDEX sessions_by_installation ON sessions(installation_id)")
          << QStringLiteral("CREATE INDEX sessions_by_start ON sessions(start_us)")
          << QStringLiteral("CREATE INDEX changes_by_object ON parameter_changes(object, time_us)")
          << QStringLiteral("CREATE INDEX changes_by_session ON parameter_changes(session_id)")
          << QStringLiteral("CREATE INDEX snapshots_by_session ON snapshots(session_id)")
          << QStringLiteral("CREATE INDEX facts_by_row ON facts(row_uid, kind)");
        return s;
    }
    case 5:
        // What the History window's filters need on a large history: the kind with the time
        // (a kind's rows newest first, and their count, from the index alone), the texts by
        // their trigrams (a text anywhere in an event's detail without reading every row; the
        // detail is never changed once written), and the few folded rows whose last text is
        // searched too.
        return {
            QStringLiteral("CREATE INDEX events_by_kind ON events(kind, last_us)"),
            QStringLiteral("CREATE INDEX events_folded ON events(id) WHERE count > 1"),
            QStringLiteral("CREATE VIRTUAL TABLE events_text USING fts5(detail, content='events', content_rowid='id', tokenize='trigram')"),
            QStringLiteral("INSERT INTO history_meta(key, value) VALUES ('text indexed', '0')"),
            historyTextIndexing()[0],
            historyTextIndexing()[1],
        };
    case 6:
        // How many BICs the installation has, as the BMS gave it (NULL: never read), and when it
        // gave it: a count another laptop read earlier never replaces a newer one.
        return {QStringLiteral("ALTER TABLE installations ADD COLUMN bics INTEGER"),
                QStringLiteral("ALTER TABLE installations ADD COLUMN bics_us INTEGER")};
    case 7:
        // When the installation's firmware was read (NULL: never read), so that a firmware another
        // laptop read earlier never replaces a newer one. A file of before may already hold an
        // earlier firmware fetched over a newer one: the newest firmware fact the file holds is the
        // firmware, read when that fact says; a firmware without a fact (kept from before facts
        // were written) was read at the latest when the installation was last met.
        return {QStringLiteral("ALTER TABLE installations ADD COLUMN firmware_us INTEGER"),
                QStringLiteral("UPDATE installations SET"
                               " firmware = COALESCE((SELECT f.text FROM facts f WHERE f.row_uid = installations.uid AND f.kind = 'firmware'"
                               " AND f.text IS NOT NULL ORDER BY f.time_us DESC, f.id DESC LIMIT 1), firmware),"
                               " firmware_us = COALESCE((SELECT MAX(f.time_us) FROM facts f WHERE f.row_uid = installations.uid"
                               " AND f.kind = 'firmware' AND f.text IS NOT NULL), CASE WHEN firmware <> '' THEN last_us END)")};
    default:
        return {};
    }
}

QStringList historyTextIndexing()
{
    // One statement for all the new rows: the text index keeps them in memory until the
    // transaction ends (a statement of its own per row would write the index out each time).
    return {QStringLiteral("INSERT INTO events_text(rowid, detail) SELECT id, detail FROM events"
                           " WHERE id > (SELECT CAST(value AS INTEGER) FROM history_meta WHERE key = 'text indexed')"),
            QStringLiteral("UPDATE history_meta SET value = (SELECT COALESCE(MAX(id), 0) FROM events) WHERE key = 'text indexed'")};
}

QString historyTextUnindexing(const QString& ids)
{
    return QStringLiteral("INSERT INTO events_text(events_text, rowid, detail) SELECT 'delete', id, detail FROM events WHERE id IN (%1)"
                          " AND id <= (SELECT CAST(value AS INTEGER) FROM history_meta WHERE key = 'text indexed')")
        .arg(ids);
}

QString newHistoryUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString installationUid(const QString& device, const QString& bmc)
{
    // a name-based UUID (version 5) in a namespace of the history's own
    static const QUuid space(QStringLiteral("6f1c2a0e-5b7d-4e4b-9f3a-2d8c1b7e9a40"));
    return QUuid::createUuidV5(space, device + u'\n' + bmc).toString(QUuid::WithoutBraces);
}

QString laptopName()
{
    return QSysInfo::machineHostName();
}

QList<QVariantList> rowsOf(QSqlQuery& q)
{
    QList<QVariantList> rows;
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

} // namespace bms

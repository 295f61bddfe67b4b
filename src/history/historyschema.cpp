#include "historyschema.h"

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
    default:
        return {};
    }
}

} // namespace bms

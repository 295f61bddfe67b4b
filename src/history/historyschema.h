// The history file's tables, by version. A file carries its version in `PRAGMA user_version`;
// opening one of an older version runs the steps from its version up, in one transaction, so a
// file is either wholly migrated or left as it was. A file of a newer version is not touched.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace bms {

inline constexpr int kHistorySchemaVersion = 2;

// The statements that bring a file from `version - 1` to `version` (1: an empty file).
QStringList historySchemaStep(int version);

// Brings `db` up to kHistorySchemaVersion inside the caller's transaction; false with the
// reason (a statement that failed, a file newer than this program).
bool migrateHistory(QSqlDatabase& db, QString* error);

} // namespace bms

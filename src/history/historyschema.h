// The history file's tables, by version. A file carries its version in `PRAGMA user_version`;
// opening one of an older version runs the steps from its version up, each step in a transaction
// of its own with the version it reaches, so a file is at one version or the next, never between
// (and a second instance waits for one short step, not for the whole migration). A file of a
// newer version is not touched: its version is read before anything is written.
#pragma once

#include <QString>
#include <QStringList>

namespace bms {

inline constexpr int kHistorySchemaVersion = 3;

// The statements that bring a file from `version - 1` to `version` (1: an empty file).
QStringList historySchemaStep(int version);

} // namespace bms

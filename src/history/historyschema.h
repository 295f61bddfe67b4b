// The history file's tables, by version. A file carries its version in `PRAGMA user_version`;
// opening one of an older version runs the steps from its version up, each step in a transaction
// of its own with the version it reaches, so a file is at one version or the next, never between
// (and a second instance waits for one short step, not for the whole migration). A file of a
// newer version is not touched: its version is read before anything is written.
//
// From version 4 on every row has a global id (`uid`, a UUID) and the laptop it was made on
// (`origin`, the id the file was given when it was made, kept in `history_meta`); what becomes
// known of a row after it was written (a session's end and site, a fold's count and last edge,
// a change's answer and verification, an installation's firmware and BIC count) is also written as a row of
// `facts`, so that a team server only ever has rows added. `sync_marks` holds how far each table
// was sent to and fetched from each server. The rows' own columns keep their newest state for the
// window's queries.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlQuery;

namespace bms {

inline constexpr int kHistorySchemaVersion = 7;

// The statements that bring a file from `version - 1` to `version` (1: an empty file).
QStringList historySchemaStep(int version);

// The events' texts are indexed by their trigrams (`events_text`) up to the id `history_meta`
// says: what every transaction that adds events runs before it commits (the store's batches, a
// sync's chunks), and what a deletion of events (ids, comma-separated) runs first.
QStringList historyTextIndexing();
QString historyTextUnindexing(const QString& ids);

// A new global id, as the file and the server keep it (lower-case, with dashes).
QString newHistoryUid();
// The global id of an installation: the same on every laptop for the same device number and BMC
// number, so that two laptops that meet a site each make the same row.
QString installationUid(const QString& device, const QString& bmc);
// This machine's name, as a session names the laptop it was made on.
QString laptopName();

// Kinds of `facts` rows: what each says of the row `row_uid` names.
namespace fact {
inline constexpr char kEnd[] = "end";            // session: number = end time
inline constexpr char kSite[] = "site";          // session: text = installation uid
inline constexpr char kFold[] = "fold";          // event: number = count, number2 = last edge, text = its text
inline constexpr char kAnswer[] = "answer";      // change: text = the answer
inline constexpr char kVerified[] = "verified";  // change: number = 1 verified, 0 read back otherwise
inline constexpr char kFirmware[] = "firmware";  // installation: text = firmware, read at time_us
inline constexpr char kBics[] = "bics";          // installation: number = its BIC count, read at time_us
} // namespace fact

// The rows an executed query gives, each a list of its columns' values (both stores read them so).
QList<QVariantList> rowsOf(QSqlQuery& query);

} // namespace bms

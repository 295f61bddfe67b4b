// What the History window asks of the history file, as SQL with its bound values, and how it
// shows what comes back. Every table of the window is read a page at a time: events after the
// last row shown (newest last edge first), sessions and parameter changes by offset; each table
// says how many rows its selection holds. The parameter filter lists every row that was ever
// changed (one GROUP BY over the file, not the rows shown). A stamp of a few indexed maxima and
// the writer's change counter tells the window, once a second, that something was written,
// without reading the rows. An event selection is exported whole, streamed from a read-only
// connection of its own, on whatever thread calls it. No widget here.
#pragma once

#include "uilanguage.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <optional>

namespace bms::historyquery {

struct Statement {
    QString sql;
    QVariantList binds;
};

// What every table of the window is narrowed to.
struct Scope {
    qint64 installation = 0;   // 0: all installations
    bool hideDemo = false;     // leave out the sessions of the simulated installation
    QString technician;        // a session's operator; empty: everyone's
    QString laptop;            // the machine a session was made on; empty: every one
};

// The transport of a session with the simulated installation.
inline constexpr char kDemoTransport[] = "demo";

struct EventFilter {
    Scope scope;
    QString kind;                 // empty: every kind
    QString text;                 // found in the text or the last text of a folded row
    qint64 fromUs = 0;            // the last edge at or after
    std::optional<qint64> toUs;   // the first edge at or before; none: up to now, whenever asked
};

// The events table's order: the newest last edge first, then the newest row.
struct EventKey {
    qint64 lastUs = 0;
    qint64 id = 0;
    bool operator==(const EventKey&) const = default;
    // true when `this` comes before `other` in the table
    bool before(const EventKey& other) const { return lastUs != other.lastUs ? lastUs > other.lastUs : id > other.id; }
};

// Event rows: id, time_us, kind, detail, count, last_us, last_detail, then whose (the session's
// operator and laptop).
Statement eventPage(const EventFilter& filter, const std::optional<EventKey>& after, int limit);
Statement eventCount(const EventFilter& filter);
// The rows of the selection added after row `id` or folded into after `lastUs`: what a live
// table lacks.
Statement eventsSince(const EventFilter& filter, qint64 id, qint64 lastUs, int limit);

// Session rows: start_us, end_us, transport, target, operator, tool_version, replay, laptop; every
// technician's and laptop's sessions in one timeline, the newest first.
Statement sessionPage(const Scope& scope, int offset, int limit);
Statement sessionCount(const Scope& scope);
// Parameter change rows: time_us, window, caption, object, before, sent, answer, verified,
// operator, laptop; by row, the newest first.
Statement changePage(const Scope& scope, const QString& object, int offset, int limit);
Statement changeCount(const Scope& scope, const QString& object);
// Every row changed in the scope: object, caption (its newest), by object.
Statement changedObjects(const Scope& scope);
// Installations: id, device, bmc, firmware, BIC count (NULL: not read), the newest seen first.
Statement installations(bool hideDemo);
// Snapshots: id, time_us, source, row_count, the newest first.
Statement snapshots(const Scope& scope, int limit);
// One row that changes whenever the writer wrote: the writer's change counter, then per table
// what a reader needs to tell what to read again (events: newest id, newest last edge; parameter
// changes: newest id, answers, verifications; sessions: newest id, ended ones; snapshots: newest
// id; installations: one text of how many, the newest id and when their identity was read).
// Each part is an index look-up or a scan of a small table.
Statement stamp();
// Everyone who made a session (operators), or every laptop one was made on, by name.
Statement people(bool laptops);

// A stored kind (its caption from historykinds.h), transport, answer or event text as the
// session language says it; what is not the tool's own stays as it was stored.
QString eventKindCaption(const QString& kind, UiLanguage language);
QString transportCaption(const QString& transport, UiLanguage language);
QString answerCaption(const QString& answer, UiLanguage language);
QString eventDetailCaption(const QString& kind, const QString& detail, UiLanguage language);
QString snapshotSourceCaption(const QString& source, UiLanguage language);
// The stored ids of the kinds the tool writes (historykinds.h), in the filter's order.
QStringList eventKinds();

// A time of the file (UTC microseconds) as the window shows it, its zone named by the column.
QString utcText(const QVariant& micros);
// One CSV line (no line end), fields quoted where they hold a comma, a quote or a line end.
QString csvLine(const QStringList& fields);
// The CSV heading and one event row's fields, as the export writes them: stored kinds and texts,
// UTC times; Last and Last detail only for a folded row.
QString eventCsvHeading();
QStringList eventCsvFields(const QVariantList& row);

// Writes every event of `filter` in `historyPath` to `csvPath` as CSV, the table's order, read
// forward through a read-only connection of its own and written as it is read (nothing held
// but one row), the file replaced only when it is complete. Returns the rows written, or the
// reason it failed. Stops with "stopped" when `cancel` is set.
struct ExportResult {
    qint64 rows = 0;
    QString error;
};
ExportResult exportEventsCsv(const QString& historyPath, const EventFilter& filter, const QString& csvPath,
                             const std::atomic<bool>* cancel = nullptr);

} // namespace bms::historyquery

/*
 * Turns filters into SQL text with positional binds, and stored words and times into display or
 * CSV text. The event statements grow from one shared selection and the session, change and
 * snapshot statements from one shared scope, so a page and its count cover the same rows. Binds
 * are appended in the order their question marks appear, so a condition added in the middle needs
 * its value in the middle too. Only the CSV export runs a statement itself, the event page without
 * a limit.
 */
#include "historyquery.h"

#include "filetarget.h"
#include "historykinds.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <limits>

namespace bms::historyquery {

namespace {

// The sessions a scope keeps, over the alias `s` (NULL for a row written outside any session):
// only the conditions that narrow, so that the planner sees which index serves them.
Statement sessionScope(const Scope& scope)
{
    QStringList parts{QStringLiteral("1 = 1")};
    QVariantList binds;
    if (scope.installation) {
        parts << QStringLiteral("s.installation_id = ?");
        binds << scope.installation;
    }
    // Where a LEFT JOIN found no session, s.transport is NULL, and NULL <> 'demo' is not true in
    // SQL; without the IS NULL test, hiding the demo would also hide rows written outside a
    // session.
    if (scope.hideDemo)
        parts << QStringLiteral("(s.transport IS NULL OR s.transport <> 'demo')");
    if (!scope.technician.isEmpty()) {
        parts << QStringLiteral("s.operator = ?");
        binds << scope.technician;
    }
    if (!scope.laptop.isEmpty()) {
        parts << QStringLiteral("s.laptop = ?");
        binds << scope.laptop;
    }
    return {parts.join(QStringLiteral(" AND ")), binds};
}

// The export reads the first seven by position, so their order is fixed and a new column belongs
// at the end.
constexpr char kEventColumns[] = "SELECT e.id, e.time_us, e.kind, e.detail, e.count, e.last_us, e.last_detail, s.operator, s.laptop";
constexpr char kEventOrder[] = " ORDER BY e.last_us DESC, e.id DESC";

// An event selection's FROM with the session beside each row, for whose row it is.
QString withWho(const QString& selection)
{
    // Matches the exact opening text eventSelection writes; if that changes, no join is added and
    // s.operator in the column list has no table. Being a LEFT JOIN, it keeps events without a
    // session.
    return QString(selection).replace(QStringLiteral(" FROM events e WHERE"),
                                      QStringLiteral(" FROM events e LEFT JOIN sessions s ON s.id = e.session_id WHERE"));
}

// FROM and WHERE of an event selection, and its binds.
Statement eventSelection(const EventFilter& f)
{
    // The scope narrows by the events' session (an index of its own): the sessions it keeps, or
    // with no more than demo sessions hidden, the ones it leaves out.
    // A text is looked for through its trigrams first: the few rows that hold it are the ones
    // read (the time's index, unary + off, would have every row looked at).
    Statement s{f.text.isEmpty() ? QStringLiteral(" FROM events e WHERE e.last_us >= ?") : QStringLiteral(" FROM events e WHERE +e.last_us >= ?"),
                {f.fromUs}};
    const Scope& sc = f.scope;
    if (sc.installation || !sc.technician.isEmpty() || !sc.laptop.isEmpty()) {
        const Statement scope = sessionScope(sc);
        s.sql += QStringLiteral(" AND e.session_id IN (SELECT s.id FROM sessions s WHERE %1)").arg(scope.sql);
        s.binds += scope.binds;
    } else if (sc.hideDemo) {
        // NULL NOT IN a non-empty list is not true, so events without a session need a test of
        // their own.
        s.sql += QStringLiteral(" AND (e.session_id IS NULL OR e.session_id NOT IN (SELECT id FROM sessions WHERE transport = 'demo'))");
    }
    if (!f.kind.isEmpty()) {
        s.sql += QStringLiteral(" AND e.kind = ?");
        s.binds << f.kind;
    }
    // An event is in the range when its span from first to last edge overlaps it: with fromUs 200
    // and toUs 300, a folded row with time_us 100 and last_us 500 is kept, as 500 >= 200 and 100
    // <= 300.
    if (f.toUs) {
        s.sql += QStringLiteral(" AND e.time_us <= ?");
        s.binds << *f.toUs;
    }
    if (!f.text.isEmpty()) {
        // the detail through its trigrams (LIKE as before: any case of a Latin letter), the last
        // text of the folded rows
        const QString like = u'%' + f.text + u'%';
        s.sql += QStringLiteral(" AND e.id IN (SELECT rowid FROM events_text WHERE detail LIKE ?"
                                " UNION SELECT id FROM events WHERE count > 1 AND last_detail LIKE ?)");
        s.binds << like << like;
    }
    return s;
}

struct Caption2 {
    const char* stored;
    const char* chinese;
    const char* english;   // nullptr: as stored
};

constexpr Caption2 kTransports[] = {
    {"serial", "串口", nullptr},
    {"network", "网络", nullptr},
    {"can", "CAN", "CAN"},
    {"replay", "回放", nullptr},
    {"demo", "演示", nullptr},
};

constexpr Caption2 kAnswers[] = {
    {"refused", "未发送", nullptr},
    {"unanswered", "无应答", nullptr},
};

constexpr Caption2 kSources[] = {
    {"parameter read", "参数读取", nullptr},
};

// With no english entry the stored word itself is shown, so in English "serial" stays "serial"
// while "can" becomes "CAN"; a word the table lacks comes back unchanged in either language.
template <size_t N> QString caption(const Caption2 (&table)[N], const QString& stored, UiLanguage language)
{
    for (const Caption2& c : table) {
        if (stored != QLatin1String(c.stored))
            continue;
        if (language == UiLanguage::Chinese)
            return QString::fromUtf8(c.chinese);
        return c.english ? QString::fromUtf8(c.english) : stored;
    }
    return stored;
}

} // namespace

// Pages by key, not by offset, so rows added at the top do not shift the next page. After the key
// {500, 7}, a row (500, 9) fails both tests and is left out, (500, 6) passes on its id and (400,
// 20) on its time.
Statement eventPage(const EventFilter& filter, const std::optional<EventKey>& after, int limit)
{
    Statement s = eventSelection(filter);
    // after a key: at or below its time (an index range), then past it among rows of that time
    const QString last = filter.text.isEmpty() ? QStringLiteral("e.last_us") : QStringLiteral("+e.last_us");
    s.sql = QLatin1String(kEventColumns) + withWho(s.sql) + QStringLiteral(" AND %1 <= ? AND (? = 0 OR e.last_us < ? OR e.id < ?)").arg(last)
            + QLatin1String(kEventOrder) + QStringLiteral(" LIMIT ?");
    // Without a key, the largest time lets the rows through the range and the flag bound as 0
    // switches the second test off.
    const EventKey key = after.value_or(EventKey{std::numeric_limits<qint64>::max(), 0});
    s.binds << key.lastUs << int(after.has_value()) << key.lastUs << key.id << limit;
    return s;
}

Statement eventCount(const EventFilter& filter)
{
    const Scope& sc = filter.scope;
    if (sc.hideDemo && !sc.installation && sc.technician.isEmpty() && sc.laptop.isEmpty()) {
        // all of them less the demo sessions' (each an index range), not a look at every row
        EventFilter all = filter;
        all.scope.hideDemo = false;
        const Statement s = eventSelection(all);
        // The selection stands in the text twice, hence its binds twice. With 1000 matching
        // events, 40 of them in demo sessions, this gives 960; events without a session are not in
        // the second count, so they stay counted.
        return {QStringLiteral("SELECT (SELECT COUNT(*)%1) - (SELECT COUNT(*)%1 AND e.session_id IN"
                               " (SELECT id FROM sessions WHERE transport = 'demo'))")
                    .arg(s.sql),
                s.binds + s.binds};
    }
    Statement s = eventSelection(filter);
    s.sql = QStringLiteral("SELECT COUNT(*)") + s.sql;
    return s;
}

// Both halves are needed: with the caller at id 10 and lastUs 500, a row 12 added with the older
// last_us 300 is found by its id, and row 4 folded up to 600 by its time. So a row may come back
// under an id the caller already has. Past the limit, the oldest are cut.
Statement eventsSince(const EventFilter& filter, qint64 id, qint64 lastUs, int limit)
{
    Statement s = eventSelection(filter);
    // each half a range of its own index (rowid, events_by_time): an OR of the two would scan
    s.sql = QLatin1String(kEventColumns) + withWho(s.sql)
            + QStringLiteral(" AND e.id IN (SELECT id FROM events WHERE id > ? UNION SELECT id FROM events WHERE last_us > ?)")
            + QLatin1String(kEventOrder) + QStringLiteral(" LIMIT ?");
    s.binds << id << lastUs << limit;
    return s;
}

// The id as second sort key makes the order total; sessions with an equal start could otherwise
// change places between two OFFSET pages and be shown twice or missed.
Statement sessionPage(const Scope& scope, int offset, int limit)
{
    const Statement where = sessionScope(scope);
    return {QStringLiteral("SELECT s.start_us, s.end_us, s.transport, s.target, s.operator, s.tool_version, s.replay, s.laptop"
                           " FROM sessions s WHERE %1 ORDER BY s.start_us DESC, s.id DESC LIMIT ? OFFSET ?")
                .arg(where.sql),
            where.binds + QVariantList{limit, offset}};
}

Statement sessionCount(const Scope& scope)
{
    const Statement where = sessionScope(scope);
    return {QStringLiteral("SELECT COUNT(*) FROM sessions s WHERE %1").arg(where.sql), where.binds};
}

// An empty object switches the filter off, but it has to be bound as an empty text: with NULL both
// tests would be unknown and no row would come. Sorting by object first keeps one parameter's
// changes together.
Statement changePage(const Scope& scope, const QString& object, int offset, int limit)
{
    const Statement where = sessionScope(scope);
    return {QStringLiteral("SELECT p.time_us, p.window, p.caption, p.object, p.before, p.sent, p.answer, p.verified, s.operator, s.laptop"
                           " FROM parameter_changes p LEFT JOIN sessions s ON s.id = p.session_id WHERE %1 AND (? = '' OR p.object = ?)"
                           " ORDER BY p.object, p.time_us DESC, p.id DESC LIMIT ? OFFSET ?")
                .arg(where.sql),
            where.binds + QVariantList{object, object, limit, offset}};
}

// Has to keep the WHERE of changePage, or the count and the pages disagree; the join stays because
// the scope's conditions name s.
Statement changeCount(const Scope& scope, const QString& object)
{
    return {QStringLiteral("SELECT COUNT(*) FROM parameter_changes p LEFT JOIN sessions s ON s.id = p.session_id"
                           " WHERE %1 AND (? = '' OR p.object = ?)")
                .arg(sessionScope(scope).sql),
            sessionScope(scope).binds + QVariantList{object, object}};
}

// MAX(p.time_us) has to stay even if a caller does not read it: SQLite takes a bare column from
// the row of the maximum only because of that aggregate, and otherwise from an arbitrary row of
// the group.
Statement changedObjects(const Scope& scope)
{
    // the bare caption comes from the row of the newest change
    return {QStringLiteral("SELECT p.object, p.caption, MAX(p.time_us) FROM parameter_changes p LEFT JOIN sessions s ON s.id = p.session_id"
                           " WHERE %1 GROUP BY p.object ORDER BY p.object")
                .arg(sessionScope(scope).sql),
            sessionScope(scope).binds};
}

// With the demo hidden, an installation stays if at least one of its sessions used another
// transport: one seen both ways is kept, one with no session is left out.
Statement installations(bool hideDemo)
{
    return {QStringLiteral("SELECT i.id, i.device, i.bmc, i.firmware, i.bics FROM installations i WHERE ? = 0 OR EXISTS"
                           " (SELECT 1 FROM sessions s WHERE s.installation_id = i.id AND s.transport <> 'demo')"
                           " ORDER BY i.last_us DESC, i.id DESC"),
            {int(hideDemo)}};
}

Statement snapshots(const Scope& scope, int limit)
{
    return {QStringLiteral("SELECT sn.id, sn.time_us, sn.source, sn.row_count, sn.kind FROM snapshots sn LEFT JOIN sessions s ON s.id = sn.session_id"
                           " WHERE %1 ORDER BY sn.time_us DESC, sn.id DESC LIMIT ?")
                .arg(sessionScope(scope).sql),
            sessionScope(scope).binds + QVariantList{limit}};
}

// The comparison with '' leaves out NULL names too, since NULL <> '' is not true.
Statement people(bool laptops)
{
    return {laptops ? QStringLiteral("SELECT DISTINCT laptop FROM sessions WHERE laptop <> '' ORDER BY laptop")
                    : QStringLiteral("SELECT DISTINCT operator FROM sessions WHERE operator <> '' ORDER BY operator"),
            {}};
}

// A new row raises its table's MAX(id), but a change to an existing row does not. The counts watch
// for that: COUNT(end_us) counts non-NULL values, so it grows when a session gets its end.
Statement stamp()
{
    // A present-day time in microseconds is near 1.7e15, so a plain 64-bit sum would overflow
    // after some 5,400 rows. Split at 24 bits, 50331653 adds 3 to one sum and 5 to the other.
    // IFNULL keeps an empty table from making the whole text NULL.
    return {QStringLiteral("SELECT (SELECT MAX(id) FROM events), (SELECT MAX(last_us) FROM events),"
                           " (SELECT MAX(id) FROM parameter_changes),"
                           " (SELECT COUNT(*) FROM parameter_changes WHERE answer <> 'unanswered'),"
                           " (SELECT COUNT(verified) FROM parameter_changes),"
                           " (SELECT MAX(id) FROM sessions), (SELECT COUNT(end_us) FROM sessions),"
                           " (SELECT COUNT(installation_id) FROM sessions),"
                           " (SELECT MAX(id) FROM snapshots),"
                           // every firmware or BIC count taken, here or fetched, moves its row's time
                           // forward, and a row added takes a new id: their sums see any change of
                           // identity (a firmware of the same length too). Each sum is of one half
                           // of the times, so that it stays exact and never overflows.
                           " (SELECT COUNT(*) || ' ' || IFNULL(MAX(id), 0) || ' ' || IFNULL(SUM(firmware_us >> 24), 0) || ' '"
                           " || IFNULL(SUM(firmware_us & 16777215), 0) || ' ' || IFNULL(SUM(bics_us >> 24), 0) || ' '"
                           " || IFNULL(SUM(bics_us & 16777215), 0) FROM installations)"),
            {}};
}

QString eventKindCaption(const QString& kind, UiLanguage language)
{
    const std::optional<EventKind> k = eventKindOf(kind);
    return k ? bms::eventKindCaption(*k, language) : kind;
}
QString transportCaption(const QString& transport, UiLanguage language) { return caption(kTransports, transport, language); }
QString answerCaption(const QString& answer, UiLanguage language) { return caption(kAnswers, answer, language); }
QString snapshotSourceCaption(const QString& source, UiLanguage language) { return caption(kSources, source, language); }

QString eventDetailCaption(const QString& kind, const QString& detail, UiLanguage language)
{
    // an indicator bit's edge, as the feeder writes it: "BMS <bit> set|cleared"
    const std::optional<EventKind> k = eventKindOf(kind);
    // An unknown kind leaves k empty, which differs from both values, so its text is returned as
    // stored.
    if (language != UiLanguage::Chinese || (k != EventKind::Fault && k != EventKind::Warning))
        return detail;
    static const QRegularExpression edge(QStringLiteral("^BMS (\\S+) (set|cleared)$"));
    const QRegularExpressionMatch m = edge.match(detail);
    if (!m.hasMatch())
        return detail;
    return QStringLiteral("BMS %1 %2").arg(m.captured(1), m.captured(2) == u"set" ? QStringLiteral("出现") : QStringLiteral("消失"));
}

QStringList eventKinds()
{
    QStringList out;
    for (const EventKindInfo& k : kEventKinds)
        out << QString::fromLatin1(k.id);
    return out;
}

QString utcText(const QVariant& micros)
{
    if (micros.isNull())
        return QString();
    // The division drops what is below a millisecond and the format what is below a second:
    // 1500000 gives 1970-01-01 00:00:01.
    return QDateTime::fromMSecsSinceEpoch(micros.toLongLong() / 1000, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString csvLine(const QStringList& fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString& text : fields) {
        if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r')) {
            out << text;
            continue;
        }
        // Inner quotes are doubled before the outer pair goes on, so 5" wide becomes "5"" wide";
        // in the other order the outer quotes would be doubled too.
        QString quoted = text;
        quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        out << u'"' + quoted + u'"';
    }
    return out.join(u',');
}

QString eventCsvHeading() { return QStringLiteral("Time,Kind,Detail,Count,Last,Last detail"); }

QStringList eventCsvFields(const QVariantList& r)
{
    const bool folded = r[4].toInt() > 1;
    return {utcText(r[1]), r[2].toString(), r[3].toString(), r[4].toString(), folded ? utcText(r[5]) : QString(),
            folded ? r[6].toString() : QString()};
}

ExportResult exportEventsCsv(const QString& historyPath, const EventFilter& filter, const QString& csvPath,
                             const std::atomic<bool>* cancel)
{
    ExportResult result;
    const auto failed = [&](const QString& why) {
        result.error = QStringLiteral("%1: %2").arg(csvPath, why);
        return result;
    };
    if (const QString problem = fileTargetProblem(csvPath, FileTarget::Replaced); !problem.isEmpty())
        return failed(problem);
    if (const QString problem = fileSourceProblem(historyPath); !problem.isEmpty())
        return failed(QStringLiteral("the history %1 %2").arg(historyPath, problem));
    // Writes go to a temporary file until commit(), so a return before that leaves an existing
    // csvPath as it was.
    QSaveFile out(csvPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return failed(out.errorString());

    // Exports running at the same time have their result at different addresses, so their
    // connection names do not collide.
    const QString name = QStringLiteral("history-export-%1").arg(quintptr(&result));
    {
        // db and q live in this inner block so that both are gone when removeDatabase runs; Qt
        // wants no object still using the connection by then.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(historyPath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            result.error = QStringLiteral("%1: %2").arg(historyPath, db.lastError().text());
        } else {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // SQLite takes a negative LIMIT as no limit, so -1 without a key yields the whole
            // selection.
            const Statement s = eventPage(filter, std::nullopt, -1);
            bool ok = q.prepare(s.sql);
            for (const QVariant& v : s.binds) {
                // an empty text is bound as an empty text, not as NULL, as the store binds it
                const bool nullText = v.typeId() == QMetaType::QString && v.toString().isNull();
                q.addBindValue(nullText ? QVariant(QStringLiteral("")) : v);
            }
            ok = ok && q.exec();
            if (!ok) {
                result.error = QStringLiteral("%1: %2").arg(historyPath, q.lastError().text());
            } else {
                out.write(eventCsvHeading().toUtf8() + '\n');
                QVariantList row(7);
                while (q.next()) {
                    if (cancel && cancel->load()) {
                        result.error = QStringLiteral("stopped");
                        break;
                    }
                    for (int c = 0; c < 7; ++c)
                        row[c] = q.value(c);
                    const QByteArray line = csvLine(eventCsvFields(row)).toUtf8() + '\n';
                    if (out.write(line) != line.size()) {
                        result.error = QStringLiteral("%1: %2").arg(csvPath, out.errorString());
                        break;
                    }
                    ++result.rows;
                }
                // next() returns false at the end and on a read error alike; without this check a
                // selection cut short would be committed as complete.
                if (result.error.isEmpty() && q.lastError().isValid())
                    result.error = QStringLiteral("%1: %2").arg(historyPath, q.lastError().text());
            }
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!result.error.isEmpty()) {
        out.cancelWriting();
        return result;
    }
    // Writing out the last buffered data or replacing the target can still fail here, so success
    // is known only after this call.
    if (!out.commit())
        return failed(out.errorString());
    return result;
}

} // namespace bms::historyquery

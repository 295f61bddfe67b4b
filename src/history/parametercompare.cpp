/*
 * Matches two lists by object name in two passes sharing a hash from object to position in the
 * result: the first lays out the left rows, the second completes them or appends, and differs()
 * judges a merged row only when asked.
 */
#include "parametercompare.h"

#include "valuemodel.h"

#include <QHash>
#include <QJsonArray>

namespace bms {

bool sameParameterValue(const QString& a, const QString& b)
{
    return ValueModel::sameValue(a, b);
}

QList<HistorySnapshotRow> parameterRowsOf(const QJsonObject& set)
{
    QList<HistorySnapshotRow> rows;
    for (const QJsonValue& v : set.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject r = v.toObject();
        rows.append({r.value(QStringLiteral("object")).toString(), r.value(QStringLiteral("caption")).toString(),
                     r.value(QStringLiteral("value")).toString()});
    }
    return rows;
}

bool ParameterComparison::differs() const
{
    return !inLeft || !inRight || !sameParameterValue(left, right);
}

QList<ParameterComparison> compareParameterRows(const QList<HistorySnapshotRow>& left, const QList<HistorySnapshotRow>& right)
{
    QList<ParameterComparison> out;
    QHash<QString, qsizetype> at;
    for (const HistorySnapshotRow& r : left) {
        // Where an object is repeated, its first row counts and later ones are skipped.
        if (at.contains(r.object))
            continue;
        at.insert(r.object, out.size());
        out.append({r.object, r.caption, r.value, QString(), true, false});
    }
    for (const HistorySnapshotRow& r : right) {
        const auto found = at.constFind(r.object);
        if (found == at.cend()) {
            at.insert(r.object, out.size());
            out.append({r.object, r.caption, QString(), r.value, false, true});
            continue;
        }
        ParameterComparison& c = out[*found];
        // The right side is already filled, by an earlier duplicate; its first value stands.
        if (c.inRight)
            continue;
        c.right = r.value;
        c.inRight = true;
        // The left caption wins; the right one only fills a gap.
        if (c.caption.isEmpty())
            c.caption = r.caption;
    }
    return out;
}

} // namespace bms

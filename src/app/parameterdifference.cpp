/*
 * Brings a parameter set and the JSON of a device read into one row type, has them compared and
 * formats the differences as text lines.
 */
#include "parameterdifference.h"

#include "parametercompare.h"

#include <QJsonArray>

namespace bms {

QStringList rowsDifferingFrom(const ParameterSet& set, const QJsonObject& deviceRead)
{
    QList<HistorySnapshotRow> setRows;
    for (const ParameterSetWriter::Item& item : set.items)
        setRows.append({item.object, QString(), item.value});
    QList<HistorySnapshotRow> device;
    for (const QJsonValue& v : deviceRead.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject r = v.toObject();
        device.append({r.value(QStringLiteral("object")).toString(), r.value(QStringLiteral("caption")).toString(),
                       r.value(QStringLiteral("value")).toString()});
    }
    QStringList lines;
    for (const ParameterComparison& c : compareParameterRows(setRows, device)) {
        // Rows that only the device has are left out. A set value of 5 against a device value of 7
        // ends the line with 5, a tab and 7.
        if (c.inLeft && c.differs())
            lines << QStringLiteral("%1\t%2\t%3\t%4").arg(c.object, c.caption, c.left,
                                                           c.inRight ? c.right : QStringLiteral("(no such row)"));
    }
    return lines;
}

} // namespace bms

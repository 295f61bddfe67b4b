/*
 * Pairs the set's rows with those read from the device and lists the pairs that the reader does
 * not accept as equal.
 */
#include "parameterdifference.h"

#include "parametercompare.h"

namespace bms {

QStringList rowsDifferingFrom(const ParameterSet& set, const ParameterSetReader& read)
{
    QList<HistorySnapshotRow> setRows;
    for (const ParameterSetWriter::Item& item : set.items)
        setRows.append({item.object, QString(), item.value});
    QStringList lines;
    for (const ParameterComparison& c : compareParameterRows(setRows, parameterRowsOf(read.result()))) {
        // Rows found only on the device are passed over; one missing there is listed without
        // asking the reader.
        if (c.inLeft && !(c.inRight && read.holds(c.object, c.left, c.right)))
            lines << QStringLiteral("%1\t%2\t%3\t%4").arg(c.object, c.caption, c.left,
                                                           c.inRight ? c.right : QStringLiteral("(no such row)"));
    }
    return lines;
}

} // namespace bms

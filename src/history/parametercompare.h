// Two lists of parameter rows side by side (a snapshot, the device now, a parameter-set file):
// every row of either by its object name, in the first list's order and then the second's
// extra rows, with whether the two differ. Values are compared by the value model's rule
// (ValueModel::sameValue: as numbers when both are numbers, "2900" and "2900.0" agree, otherwise
// as texts); a row only one side has differs. Where the rows are the BMS window's, the row's own
// rule (RowCodec::holds) knows its items and decimals besides.
#pragma once

#include "historystore.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace bms {

struct ParameterComparison {
    QString object;
    QString caption;
    QString left;
    QString right;
    bool inLeft = false;
    bool inRight = false;
    bool differs() const;
};

QList<ParameterComparison> compareParameterRows(const QList<HistorySnapshotRow>& left, const QList<HistorySnapshotRow>& right);
// Whether two shown values are the same value.
bool sameParameterValue(const QString& a, const QString& b);
// The rows of a parameter read as its set file holds them ({"rows": [{"object", "caption", "value"}]}).
QList<HistorySnapshotRow> parameterRowsOf(const QJsonObject& set);

} // namespace bms

#include "compareparametersjob.h"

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
        if (c.inLeft && c.differs())
            lines << QStringLiteral("%1\t%2\t%3\t%4").arg(c.object, c.caption, c.left,
                                                           c.inRight ? c.right : QStringLiteral("(no such row)"));
    }
    return lines;
}

CompareParametersJob::CompareParametersJob(MainWindow& window, AppContext& context, QString path)
    : BmsJob(QStringLiteral("--compare-parameters"), window, context), m_path(std::move(path))
{
}

QString CompareParametersJob::prepare()
{
    QString error;
    m_set = ParameterSet::read(m_path, &error);
    if (m_set && m_set->items.empty())
        return QStringLiteral("%1 holds no rows").arg(m_path);
    return m_set ? QString() : error;
}

void CompareParametersJob::begin(BmsDebugWindow& bms)
{
    auto* reader = new ParameterSetReader(bms, this);
    connect(reader, &ParameterSetReader::progressed, this, &CompareParametersJob::progressRows);
    connect(reader, &ParameterSetReader::finished, this, [this, reader](bool) {
        const QStringList lines = rowsDifferingFrom(*m_set, reader->result());
        const int rows = int(m_set->items.size());
        if (!lines.isEmpty())
            failure(QStringLiteral("%1 of %2 rows differ from %3").arg(lines.size()).arg(rows).arg(m_path));
        finish(lines.isEmpty() ? QStringLiteral("the device holds all %1 rows of %2").arg(rows).arg(m_path)
                               : QStringLiteral("%1 of %2 rows differ from %3").arg(lines.size()).arg(rows).arg(m_path),
               lines);
    });
    progress(QStringLiteral("reading the parameters"));
    reader->start();
}

} // namespace bms

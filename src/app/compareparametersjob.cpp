/*
 * Compares a parameter set from a file with what the device holds. prepare() loads the set, and
 * begin() relies on it having succeeded, since m_set is used there without a test. The reader
 * works by signals: begin() returns once it is started, and its finished signal brings the
 * comparison and the end of the job.
 */
#include "compareparametersjob.h"

#include "parameterdifference.h"

#include <QJsonArray>

namespace bms {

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
    // The signal's flag is ignored: the comparison runs either way, and a row without an answer
    // counts as differing.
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

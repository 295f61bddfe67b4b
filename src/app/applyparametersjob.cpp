#include "applyparametersjob.h"

#include "bmsdebugwindow.h"

#include <QFile>
#include <QJsonDocument>

namespace bms {

ApplyParametersJob::ApplyParametersJob(MainWindow& window, AppContext& context, QString path)
    : BmsJob(QStringLiteral("--apply-parameters"), window, context), m_path(std::move(path))
{
}

QString ApplyParametersJob::prepare()
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(m_path, f.errorString());
    m_items = ParameterSetWriter::parse(QJsonDocument::fromJson(f.readAll()).object());
    return m_items ? QString() : QStringLiteral("%1 is no parameter set").arg(m_path);
}

void ApplyParametersJob::begin(BmsDebugWindow& bms)
{
    auto* writer = new ParameterSetWriter(bms, *m_items, this);
    connect(writer, &ParameterSetWriter::progressed, this, &ApplyParametersJob::progressRows);
    connect(writer, &ParameterSetWriter::finished, this, [this, writer](bool) { report(*writer); });
    progress(QStringLiteral("writing %1 rows").arg(m_items->size()));
    writer->start();
}

void ApplyParametersJob::report(const ParameterSetWriter& writer)
{
    using O = ParameterSetWriter::Outcome;
    const int total = int(writer.items().size());
    const int verified = writer.count(O::Verified);
    QStringList rows;
    for (const ParameterSetWriter::Item& i : writer.items()) {
        if (i.outcome == O::Verified)
            continue;
        QString why = i.reason;
        if (i.outcome == O::Mismatched)
            why = QStringLiteral("read back \"%1\", the set has \"%2\"").arg(i.readBack, i.value);
        const QString line = QStringLiteral("%1: %2").arg(i.object, ParameterSetWriter::outcomeText(i.outcome));
        rows << QStringLiteral("  ") + (why.isEmpty() ? line : QStringLiteral("%1 (%2)").arg(line, why));
    }
    if (verified < total)
        failure(QStringLiteral("%1 of %2 rows not verified").arg(total - verified).arg(total));
    finish(QStringLiteral("%1 rows: %2 written, %3 verified, %4 mismatched, %5 refused, %6 unknown, %7 unanswered")
               .arg(total)
               .arg(writer.written())
               .arg(verified)
               .arg(writer.count(O::Mismatched))
               .arg(writer.count(O::Refused))
               .arg(writer.count(O::Missing))
               .arg(writer.count(O::Unanswered)),
           rows);
}

} // namespace bms

#include "saveparametersjob.h"

#include "bmsdebugwindow.h"
#include "parameterset.h"

#include <QPointer>

namespace bms {

SaveParametersJob::SaveParametersJob(MainWindow& window, AppContext& context, QString path)
    : BmsJob(QStringLiteral("--save-parameters"), window, context), m_path(std::move(path))
{
}

void SaveParametersJob::begin(BmsDebugWindow& bms)
{
    auto* reader = new ParameterSetReader(bms, this);
    connect(reader, &ParameterSetReader::progressed, this, &SaveParametersJob::progressRows);
    connect(reader, &ParameterSetReader::finished, this, [this, reader, window = QPointer<BmsDebugWindow>(&bms)](bool) {
        const QString error = window ? window->writeParameterSet(reader->result(), m_path) : QStringLiteral("the BMS window closed");
        if (reader->unanswered() > 0)
            failure(QStringLiteral("%1 of %2 rows gave no answer").arg(reader->unanswered()).arg(reader->total()));
        if (!error.isEmpty())
            failure(error);
        finish(QStringLiteral("%1 parameters read, %2 without an answer%3")
                   .arg(reader->done() - reader->unanswered())
                   .arg(reader->unanswered())
                   .arg(error.isEmpty() ? QString() : QStringLiteral("; ") + error));
    });
    progress(QStringLiteral("reading the parameters"));
    reader->start();
}

} // namespace bms

/*
 * Reads the BMS's parameters through a ParameterSetReader and writes them to a file. prepare()
 * checks the target before anything is read, begin() starts the reader, and its finished signal
 * leads to the counts, the save and the end of the job. Rows that gave nothing are told as
 * failures but do not keep the others from being saved.
 */
#include "saveparametersjob.h"

#include "bmsdebugwindow.h"
#include "filetarget.h"
#include "parameterset.h"

#include <QJsonDocument>

namespace bms {

SaveParametersJob::SaveParametersJob(MainWindow& window, AppContext& context, QString path)
    : BmsJob(QStringLiteral("--save-parameters"), window, context), m_path(std::move(path))
{
}

QString SaveParametersJob::prepare()
{
    const QString problem = fileTargetProblem(m_path, FileTarget::Replaced);
    return problem.isEmpty() ? problem : QStringLiteral("%1: %2").arg(m_path, problem);
}

void SaveParametersJob::begin(BmsDebugWindow& bms)
{
    auto* reader = new ParameterSetReader(bms, this);
    connect(reader, &ParameterSetReader::progressed, this, &SaveParametersJob::progressRows);
    // The outcome flag is not used; the reader's own counts decide what is reported.
    connect(reader, &ParameterSetReader::finished, this, [this, reader](bool) {
        const QJsonObject set = reader->result();
        // done() also counts the rows that gave nothing, so both kinds are taken off: 120 done, 3
        // unanswered and 2 without a value leave 115 read.
        const int read = reader->done() - reader->unanswered() - reader->unread();
        QString summary = QStringLiteral("%1 parameters read, %2 without an answer").arg(read).arg(reader->unanswered());
        if (reader->unread() > 0)
            summary += QStringLiteral(", %1 answered with no value (not in the set)").arg(reader->unread());
        if (reader->unanswered() > 0)
            failure(QStringLiteral("%1 of %2 rows gave no answer").arg(reader->unanswered()).arg(reader->total()));
        if (reader->unread() > 0)
            failure(QStringLiteral("%1 of %2 rows answered with no value and are not in the set: %3")
                        .arg(reader->unread())
                        .arg(reader->total())
                        .arg(reader->unreadCaptions()));
        if (const QString error = writeParameterSetFile(set, m_path); !error.isEmpty()) {
            failure(QStringLiteral("cannot save the set: %1; the set follows on stdout").arg(error));
            printData(QString::fromUtf8(QJsonDocument(set).toJson(QJsonDocument::Indented)).trimmed());
            progress(summary);   // stdout holds the set alone
            finish();
            return;
        }
        finish(summary + QStringLiteral(", saved to ") + m_path);
    });
    progress(QStringLiteral("reading the parameters"));
    reader->start();
}

} // namespace bms

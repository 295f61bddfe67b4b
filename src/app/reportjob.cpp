#include "reportjob.h"

#include "mainwindow.h"
#include "report.h"

#include <QTimer>

namespace bms {

ReportJob::ReportJob(MainWindow& window, QString path, int delayMs)
    : BatchJob(QStringLiteral("--report")), m_window(window), m_path(std::move(path)), m_delayMs(delayMs)
{
}

QString ReportJob::prepare() { return reportTargetProblem(m_path); }

void ReportJob::start()
{
    QTimer::singleShot(m_delayMs, this, [this] {
        if (const QString error = m_window.writeReport(m_path); !error.isEmpty())
            failure(error);
        finish(exitCode() == 0 ? QStringLiteral("report written to %1").arg(m_path) : QString());
    });
}

} // namespace bms

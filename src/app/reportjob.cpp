#include "reportjob.h"

#include "bmsdebugwindow.h"
#include "link.h"
#include "mainwindow.h"
#include "packoverviewpage.h"
#include "report.h"

#include <QTimer>

namespace bms {

ReportJob::ReportJob(MainWindow& window, QString path, int delayMs, QString operatorName)
    : BatchJob(QStringLiteral("--report")), m_window(window), m_path(std::move(path)), m_delayMs(delayMs),
      m_operator(std::move(operatorName))
{
}

QString ReportJob::prepare() { return reportTargetProblem(m_path); }

void ReportJob::start()
{
    if (!m_operator.isEmpty())
        m_window.setReportOperator(m_operator);
    if (m_after && !m_after->isFinished()) {
        connect(m_after, &BatchJob::finished, this, [this] {
            m_after = nullptr;
            start();
        });
        return;
    }
    QTimer::singleShot(m_delayMs, this, [this] {
        auto* bms = dynamic_cast<BmsDebugWindow*>(m_window.moduleWindow(WindowKind::Bms));
        if (!bms || !bms->context().link().connected()) {
            write();
            return;
        }
        // Every BIC's cells once, when the count is known; otherwise the report says so at once.
        const int boundMs = bms->packOverview()->sweep().sweepBoundMs();
        bms->requestSweep(this, [this, boundMs](PackSweep::Outcome outcome) {
            if (const QString text = PackSweep::outcomeText(outcome, boundMs); !text.isEmpty())
                progress(text);
            write();
        });
    });
}

void ReportJob::write()
{
    if (const QString error = m_window.writeReport(m_path); !error.isEmpty())
        failure(error);
    finish(exitCode() == 0 ? QStringLiteral("report written to %1").arg(m_path) : QString());
}

} // namespace bms

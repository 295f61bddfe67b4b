/*
 * Writes the report after up to three waits: for the job in m_after, for the delay, and for a
 * sweep of the pack's cells. Without a BMS window or a connected link the sweep is left out.
 * Otherwise the sweep's end and a timeout compete, and the first one writes.
 */
#include "reportjob.h"

#include "bmsdebugwindow.h"
#include "link.h"
#include "mainwindow.h"
#include "packoverviewpage.h"
#include "report.h"

#include <QTimer>
#include <memory>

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
            // Cleared before start() runs again, so the second pass goes on to the delay.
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
        PackSweep& sweep = bms->packOverview()->sweep();
        auto* timeout = new QTimer(this);
        timeout->setSingleShot(true);
        // Shared because both connections hold their own copy of the lambda; without it, a sweep
        // ending after the timeout would write the report again.
        const auto done = std::make_shared<bool>(false);
        const auto once = [this, done, timeout](bool timedOut) {
            if (*done)
                return;
            *done = true;
            timeout->stop();
            if (timedOut)
                progress(QStringLiteral("the sweep of every BIC's cells did not end within %1 s; the report holds what was read")
                         .arg(kPackSweepTimeoutMs / 1000));
            write();
        };
        connect(&sweep, &PackSweep::sweepFinished, this, [&sweep, once] {
            // An end that leaves a request standing is not the one awaited.
            if (!sweep.sweepRequested())
                once(false);
        });
        connect(timeout, &QTimer::timeout, this, [once] { once(true); });
        timeout->start(kPackSweepTimeoutMs);
        sweep.requestSweep();
    });
}

void ReportJob::write()
{
    if (const QString error = m_window.writeReport(m_path); !error.isEmpty())
        failure(error);
    // Reached after a failed write too, then with an empty message.
    finish(exitCode() == 0 ? QStringLiteral("report written to %1").arg(m_path) : QString());
}

} // namespace bms

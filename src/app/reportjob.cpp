/*
 * Writes the report that ends a run. start() waits for an earlier job, if one was set, and then
 * for the delay; from there callbacks lead through an optional parameter read and a sweep of the
 * pack's cells to write(), which finishes the job. Without a BMS window or a connected link, the
 * read and the sweep are passed over and the report is still written.
 */
#include "reportjob.h"

#include "bmsdebugwindow.h"
#include "link.h"
#include "mainwindow.h"
#include "packoverviewpage.h"
#include "parameterset.h"
#include "report.h"

#include <QPointer>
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
            // Cleared first, so that the second start() gets past this check and begins the delay.
            m_after = nullptr;
            start();
        });
        return;
    }
    QTimer::singleShot(m_delayMs, this, [this] {
        auto* bms = dynamic_cast<BmsDebugWindow*>(m_window.moduleWindow(WindowKind::Bms));
        if (!m_readParameters || !bms || !bms->context().link().connected()) {
            sweepThenWrite();
            return;
        }
        readParametersThenWrite(*bms);
    });
}

void ReportJob::readParametersThenWrite(BmsDebugWindow& bms)
{
    Link& link = bms.context().link();
    if (!link.loggedInNow()) {
        // asked before the login, the gateway would drop the first reads: wait for it, bounded
        if (!m_loginWait) {
            m_loginWait = new QTimer(this);
            m_loginWait->setSingleShot(true);
            connect(m_loginWait, &QTimer::timeout, this, [this] {
                progress(QStringLiteral("not logged in within %1 s: the parameters were not read for the baseline").arg(kLoginWaitMs / 1000));
                sweepThenWrite();
            });
            // Connected once, together with the timer. The isActive() test makes a login that
            // comes after the time-out do nothing; without it the read and the report would be
            // started a second time.
            connect(&link.session(), &GatewaySession::loggedInChanged, this, [this, window = QPointer<BmsDebugWindow>(&bms)](bool in) {
                if (in && m_loginWait->isActive() && window) {
                    m_loginWait->stop();
                    readParametersThenWrite(*window);
                }
            });
        }
        m_loginWait->start(kLoginWaitMs);
        return;
    }
    progress(QStringLiteral("reading the parameters for the baseline"));
    auto* reader = new ParameterSetReader(bms, this);
    // The outcome flag is not used: an incomplete read still leads on to the sweep and the report.
    connect(reader, &ParameterSetReader::finished, this, [this, reader](bool) {
        reader->deleteLater();
        sweepThenWrite();
    });
    reader->start();
}

void ReportJob::sweepThenWrite()
{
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
}

void ReportJob::write()
{
    // The error must be told before finish(), whose closing text is given only while the exit code
    // is 0.
    if (const QString error = m_window.writeReport(m_path); !error.isEmpty())
        failure(error);
    finish(exitCode() == 0 ? QStringLiteral("report written to %1").arg(m_path) : QString());
}

} // namespace bms

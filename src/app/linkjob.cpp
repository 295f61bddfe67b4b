/*
 * Watches the link during a batch run and works out why it did not come up. Signals from the link
 * and its transports leave their latest words in m_notice, m_transport and m_lastLog. A stop leads
 * to checkGivenUp and the end of the run to wrapUp; both go through giveUp, which chooses
 * m_reason, and summaryPart reads that for the report. A link that has been up once is not failed
 * here for stopping later.
 */
#include "linkjob.h"

#include "batchrun.h"
#include "link.h"

#include <QTimer>
#include <algorithm>

namespace bms {

LinkJob::LinkJob(Link& link, QString option) : BatchJob(std::move(option)), m_link(link) {}

void LinkJob::start()
{
    // An empty reason is ignored, so that it does not wipe out the one remembered.
    connect(&m_link, &Link::errorRaised, this, [this](const QString& reason) {
        if (!reason.isEmpty())
            m_notice = reason;
    });
    connect(&m_link, &Link::logReceivedLine, this, [this](const QString& text) { m_lastLog = text.trimmed(); });
    const auto remember = [this](const QString& reason) { m_transport = reason; };
    for (Transport* t : m_link.findChildren<Transport*>()) {
        connect(t, &Transport::openFailed, this, remember);
        connect(t, &Transport::lost, this, remember);
    }
    connect(&m_link.transport().canTransport(), &CanTransport::openFailed, this, remember);
    connect(&m_link.transport().canTransport(), &CanTransport::lost, this, remember);
    // The link stops first and hears the notice's reason after: look a turn later, after the
    // jobs that look for the same (they were added, and so connected, before this one).
    connect(&m_link, &Link::stateChanged, this, [this](LinkState state) {
        // Any change of state counts as an attempt; wrapUp uses this to tell a failed link from
        // one that was not started.
        m_attempted = true;
        if (state == LinkState::Running)
            m_cameUp = true;
        else if (state == LinkState::Stopped)
            QTimer::singleShot(0, this, &LinkJob::checkGivenUp);
    });
    // A link that was up before start() may send no further Running, so its present state is taken
    // over here.
    m_cameUp = m_link.connected();
}

void LinkJob::checkGivenUp()
{
    // By this later turn the link may be connecting again or have a reconnect waiting, and then it
    // has not given up.
    if (m_cameUp || isFinished() || m_link.state() != LinkState::Stopped || m_link.transport().reconnectPending())
        return;
    giveUp(QString());
}

void LinkJob::wrapUp()
{
    // the run ends with a link still trying (a reconnect, a slow connect): it never came up
    if (!m_cameUp && !isFinished()) {
        if (m_link.state() == LinkState::Connecting)
            giveUp(QStringLiteral("the link did not come up while the run lasted (still connecting to %1)").arg(endpoint()));
        else
            giveUp(m_attempted ? QString() : QStringLiteral("the run ended before the link was started"));
    }
    finish();
}

void LinkJob::giveUp(const QString& why)
{
    // The reason comes from the first source that has one: the caller, the error notice, the
    // console line with the transport's words, and last a general sentence with the endpoint.
    if (!why.isEmpty())
        m_reason = why;
    else if (!m_notice.isEmpty())
        m_reason = m_notice;
    else if (!m_transport.isEmpty() || !m_lastLog.isEmpty()) {
        const QString where = endpoint();
        const QString detail = where.isEmpty() ? m_transport : m_transport.isEmpty() ? where : where + QStringLiteral(": ") + m_transport;
        // With the log line "Open failed", the endpoint "/dev/ttyS0" and the transport's "No such
        // device", this gives "Open failed (/dev/ttyS0: No such device)".
        m_reason = m_lastLog.isEmpty() ? detail : detail.isEmpty() ? m_lastLog : QStringLiteral("%1 (%2)").arg(m_lastLog, detail);
    } else {
        m_reason = QStringLiteral("the link did not come up (%1)").arg(endpoint());
    }
    // said once: a job that waited for the link has told it under its own option already
    const auto* run = qobject_cast<const BatchRun*>(parent());
    // Without a BatchRun as parent there are no other jobs to ask, and the reason is told here.
    const bool told = run && std::any_of(run->jobs().begin(), run->jobs().end(), [this](const BatchJob* j) {
                          return j != this && !j->failures().isEmpty();
                      });
    // m_reason is set by now, so the report's summary names it even when this job ends without a
    // failure of its own.
    if (told)
        finish();
    else
        abort(m_reason);
}

QString LinkJob::endpoint() const
{
    switch (m_link.transport().transportKind()) {
    case TransportKind::Serial: return m_link.transport().serialPortName();
    case TransportKind::Network: return m_link.transport().host() + u':' + m_link.transport().portText();
    case TransportKind::Can: return canSpecText(m_link.transport().canSettings());
    }
    return {};
}

std::optional<SummaryPart> LinkJob::summaryPart(const BatchRun& run, UiLanguage language)
{
    // The first link job with a reason supplies the part; an empty reason means it has not given
    // up.
    for (const BatchJob* j : run.jobs())
        if (const auto* link = qobject_cast<const LinkJob*>(j); link && !link->reason().isEmpty()) {
            return SummaryPart{QStringLiteral("linkNotUp"), tr2(language, QStringLiteral("The link did not come up"),
                                                                          QStringLiteral("连接未建立")),
                               {{tr2(language, QStringLiteral("Reason"), QStringLiteral("原因")), link->reason()},
                                {tr2(language, QStringLiteral("Option"), QStringLiteral("选项")), link->option()}}};
        }
    return std::nullopt;
}

} // namespace bms

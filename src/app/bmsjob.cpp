/*
 * Waits for the login and then hands the open BMS window to the subclass through begin(), once at
 * most. After start() three events compete: the login, the deadline and the link giving up.
 * m_begun and isFinished() let only the first of them count. Meanwhile the signals of the link and
 * its transports leave their latest reason in m_transportReason and m_lastLog, from which the
 * failure text is made.
 */
#include "bmsjob.h"

#include "appcontext.h"
#include "bmsdebugwindow.h"
#include "link.h"
#include "mainwindow.h"

#include <QTimer>

namespace bms {

BmsJob::BmsJob(QString option, MainWindow& window, AppContext& context)
    : BatchJob(std::move(option)), m_window(window), m_context(context), m_deadline(new QTimer(this))
{
    // Created here but started in start(), so time spent before the session is up does not count
    // against the login.
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (m_begun || isFinished())
            return;
        // The transport's own reason is closer to the cause than the last console line, which
        // serves only as a substitute.
        const QString why = !m_transportReason.isEmpty() ? m_transportReason : m_lastLog;
        abort(QStringLiteral("not logged in within %1 s (%2)%3")
                  .arg(kLoginMs / 1000)
                  .arg(endpoint(), why.isEmpty() ? QString() : QStringLiteral(": ") + why),
              m_unreachableCode);
    });
}

Link& BmsJob::link() { return m_context.link(); }

QString BmsJob::endpoint()
{
    switch (link().transport().transportKind()) {
    case TransportKind::Serial: return link().transport().serialPortName();
    case TransportKind::Network: return link().transport().host() + u':' + link().transport().portText();
    case TransportKind::Can: return canSpecText(link().transport().canSettings());
    }
    // Reached only by a value outside the cases above.
    return {};
}

void BmsJob::start()
{
    Link& l = link();
    // Only a login matters here; a logout is ignored.
    connect(&l.session(), &GatewaySession::loggedInChanged, this, [this](bool in) {
        if (in)
            loggedIn();
    });
    connect(&l, &Link::logReceivedLine, this, [this](const QString& text) { m_lastLog = text.trimmed(); });
    // The link stops first and hears the transport's reason after: look a turn later.
    connect(&l, &Link::stateChanged, this, [this](LinkState state) {
        if (state == LinkState::Stopped)
            QTimer::singleShot(0, this, &BmsJob::checkGivenUp);
    });
    const auto remember = [this](const QString& reason) { m_transportReason = reason; };
    for (Transport* t : l.findChildren<Transport*>()) {
        connect(t, &Transport::openFailed, this, remember);
        connect(t, &Transport::lost, this, remember);
    }
    connect(&l.transport().canTransport(), &CanTransport::openFailed, this, remember);
    connect(&l.transport().canTransport(), &CanTransport::lost, this, remember);
    m_deadline->start(kLoginMs);
    // If the login came before the connections above, no signal will tell of it. The call waits a
    // turn so that begin() does not run inside start(), while other jobs are still to be started.
    if (l.loggedInNow())
        QTimer::singleShot(0, this, &BmsJob::loggedIn);
}

void BmsJob::checkGivenUp()
{
    Link& l = link();
    // A turn has passed, so the link may be running again or about to reconnect; the job then goes
    // on waiting until the deadline.
    if (m_begun || isFinished() || l.state() != LinkState::Stopped || l.transport().reconnectPending())
        return;
    QString why = m_transportReason.isEmpty() ? m_lastLog : m_transportReason;
    // Also keeps `why` from being empty, which the access to its first letter below relies on.
    if (why.isEmpty())
        why = QStringLiteral("the link stopped");
    why[0] = why[0].toLower();
    const bool refused = why.contains(QLatin1String("refused"));
    const QString where = endpoint();   // empty for a serial port that is not there
    abort(QStringLiteral("not logged in: %1").arg(where.isEmpty() ? why
                                                  : refused       ? QStringLiteral("%1 by %2").arg(why, where)
                                                                  : QStringLiteral("%1 (%2)").arg(why, where)),
          m_unreachableCode);
}

void BmsJob::loggedIn()
{
    if (m_begun || isFinished())
        return;
    // Set before the window opens, so that a further login signal during the opening cannot begin
    // the job twice.
    m_begun = true;
    m_deadline->stop();
    auto* bms = dynamic_cast<BmsDebugWindow*>(m_window.openWindow(QStringLiteral("bms")));
    if (!bms) {
        abort(QStringLiteral("this build has no BMS window"));
        return;
    }
    progress(QStringLiteral("logged in to device %1").arg(link().deviceNumber()));
    m_sinceProgress.start();
    begin(*bms);
}

void BmsJob::progressRows(int done, int total)
{
    // The last row is printed however soon it comes: 12 of 54 after 1500 ms is skipped, 54 of 54
    // is not.
    if (done < total && m_sinceProgress.isValid() && m_sinceProgress.elapsed() < 2000)
        return;
    m_sinceProgress.start();
    progress(QStringLiteral("%1 of %2 rows").arg(done).arg(total));
}

void BmsJob::whenReady(std::function<bool()> ready, int timeoutMs, std::function<void(bool)> then)
{
    auto* poll = new QTimer(this);
    QElapsedTimer clock;
    clock.start();
    connect(poll, &QTimer::timeout, this, [poll, clock, timeoutMs, ready = std::move(ready), then = std::move(then)] {
        // Asked before the clock is looked at, so a condition that holds at the last check still
        // counts, even past the timeout. The first check comes 20 ms after the call, so `then`
        // does not run inside whenReady().
        const bool ok = ready();
        if (!ok && clock.elapsed() < timeoutMs)
            return;
        // Stopped before `then`, which may run an event loop in which the poll would fire again.
        // The deletion is put off because this lambda belongs to the timer's connection.
        poll->stop();
        poll->deleteLater();
        then(ok);
    });
    poll->start(20);
}

} // namespace bms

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
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (!m_begun && !isFinished())
            abort(QStringLiteral("not logged in"));
    });
}

Link& BmsJob::link() { return m_context.link(); }

void BmsJob::start()
{
    Link& l = link();
    connect(&l, &Link::loggedInChanged, this, [this](bool in) {
        if (in)
            loggedIn();
    });
    m_deadline->start(kLoginMs);
    if (l.loggedInNow())
        QTimer::singleShot(0, this, &BmsJob::loggedIn);
}

void BmsJob::loggedIn()
{
    if (m_begun || isFinished())
        return;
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
        const bool ok = ready();
        if (!ok && clock.elapsed() < timeoutMs)
            return;
        poll->stop();
        poll->deleteLater();
        then(ok);
    });
    poll->start(20);
}

} // namespace bms

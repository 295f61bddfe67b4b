/*
 * Reads the cells of the installed BICs one after another and stores each result in the model.
 * kick() is the gate that starts a sweep at BIC 1; sendCurrent() asks one BIC, and either its
 * seven frames or m_timeout lead to finishBic(), which moves on. m_bic is the BIC being asked, 0
 * when idle. Continuous and requested sweeps share this path, and whoever waits for a requested
 * one is told its outcome through answer().
 */
#include "packoverviewsweep.h"

#include "bmsdebugwindow.h"
#include "codec.h"
#include "link.h"

#include <algorithm>

namespace bms {

PackSweep::PackSweep(BmsDebugWindow& window, QObject* parent) : QObject(parent), m_window(window)
{
    m_clock.start();
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kBicTimeoutMs);
    m_pace.setSingleShot(true);
    m_bound.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finishBic(false); });
    connect(&m_pace, &QTimer::timeout, this, &PackSweep::kick);
    connect(&m_bound, &QTimer::timeout, this, [this] { answer(Outcome::TimedOut); });
    window.decoder().addHandler(bmsrow::CellFrame, [this](const CanMessage& m) { onCellFrame(m); });
}

// The callbacks are queued, so waiters still hear of the end although this object is going away.
PackSweep::~PackSweep() { answer(Outcome::Stopped); }

QString PackSweep::outcomeText(Outcome outcome, int boundMs)
{
    switch (outcome) {
    case Outcome::Swept: return {};
    case Outcome::BicCountNotRead: return QStringLiteral("BIC count not read: cells not read");
    case Outcome::NoBics: return QStringLiteral("no BIC installed: cells not read");
    case Outcome::LinkDown: return QStringLiteral("the link is down: the sweep of every BIC's cells did not run to its end");
    case Outcome::TimedOut:
        return QStringLiteral("the sweep of every BIC's cells did not end within %1 s; what was read is kept")
            .arg(double(boundMs + kBicTimeoutMs) / 1000.0, 0, 'f', 1);
    case Outcome::Stopped: return QStringLiteral("the sweep of every BIC's cells was stopped with its window");
    }
    return {};
}

// Turning it off cancels nothing in flight: the current BIC finishes and finishBic() then sees
// whether the rest is still wanted.
void PackSweep::setContinuous(bool on)
{
    if (m_continuous == on)
        return;
    m_continuous = on;
    if (on)
        kick();
}

// Swept stands for "nothing in the way" here, not for a finished sweep.
PackSweep::Outcome PackSweep::startProblem() const
{
    const BmsWindowState& st = m_window.state();
    if (!m_window.context().link().connected())
        return Outcome::LinkDown;
    if (!st.bicCountKnown)
        return Outcome::BicCountNotRead;
    if (st.installedBicCount < 1)
        return Outcome::NoBics;
    return Outcome::Swept;
}

int PackSweep::sweepBoundMs() const { return std::max(1, m_window.state().installedBicCount) * kBicTimeoutMs; }

void PackSweep::requestSweep(QObject* receiver, std::function<void(Outcome)> done)
{
    if (const Outcome problem = startProblem(); problem != Outcome::Swept) {
        QMetaObject::invokeMethod(receiver, [done = std::move(done), problem] { done(problem); }, Qt::QueuedConnection);
        return;
    }
    // Queued before the sweep starts, because a link lost during the start is answered at once and
    // this waiter must be among those told.
    m_waiters.push_back({receiver, std::move(done)});
    requestSweep();
}

bool PackSweep::requestSweep()
{
    if (startProblem() != Outcome::Swept)
        return false;
    if (m_requested && m_requestedStarted)
        return true;   // the sweep asked for before is under way: it serves this one too
    if (m_bic != 0) {
        // A continuous sweep part-way: start again from BIC 1 (what it read is kept).
        m_timeout.stop();
        m_bic = 0;
    }
    m_requested = true;
    m_requestedStarted = false;
    kick();
    return true;
}

void PackSweep::answer(Outcome outcome)
{
    m_bound.stop();
    if (outcome != Outcome::Swept && m_requested) {
        // The sweep asked for is over, if not to its end; a continuous one goes on.
        m_requested = false;
        m_requestedStarted = false;
    }
    // The list is emptied before anyone is called, so each waiter is answered once. Queued calls
    // also keep a callback from re-entering the sweep in mid-step.
    std::vector<Waiter> waiters;
    waiters.swap(m_waiters);
    for (Waiter& w : waiters)
        if (w.receiver)
            QMetaObject::invokeMethod(w.receiver, [done = std::move(w.done), outcome] { done(outcome); }, Qt::QueuedConnection);
}

void PackSweep::stop()
{
    m_timeout.stop();
    m_pace.stop();
    m_bic = 0;
    m_requested = false;
    m_requestedStarted = false;
    m_continuous = false;
    answer(Outcome::Stopped);
}

void PackSweep::kick()
{
    if (m_bic != 0 || !wanted())
        return;
    const BmsWindowState& st = m_window.state();
    if (!m_window.context().link().connected() || !st.bicCountKnown || st.installedBicCount < 1) {
        if (!m_pace.isActive())
            m_pace.start(kRetryMs);
        return;
    }
    // The period runs from start to start, so a slow sweep shortens the pause after it. A
    // requested sweep doesn't wait.
    const qint64 sinceLast = nowMs() - m_sweepStartedMs;
    if (!m_requested && sinceLast < kSweepPeriodMs) {
        m_pace.start(int(kSweepPeriodMs - sinceLast));
        return;
    }
    m_pace.stop();
    m_model.setInstalled(st.installedBicCount);
    m_sweepStartedMs = nowMs();
    m_requestedStarted = m_requested;
    // One BIC timeout more than the slowest sweep needs: 16 BICs give 17 timeouts. outcomeText()
    // adds the same extra one to the time it names.
    if (m_requested && !m_bound.isActive())
        m_bound.start(sweepBoundMs() + kBicTimeoutMs);
    m_bic = 1;
    sendCurrent();
}

void PackSweep::sendCurrent()
{
    m_buffer = CellFrameSet{};
    m_seen = 0;
    if (!m_window.context().link().connected()) {
        // The link went: this sweep ends where it is; a report waiting for it is told.
        m_bic = 0;
        if (m_requested) {
            m_requested = false;
            m_requestedStarted = false;
            answer(Outcome::LinkDown);
            emit sweepFinished();
        }
        kick();
        return;
    }
    const CanMessage request = BmsDebugWindow::cellDetailRequest(m_bic);
    m_window.sendRequest(request.canId, request.word1, request.word2);
    m_timeout.start();
}

void PackSweep::onCellFrame(const CanMessage& msg)
{
    // Compares the last two characters of the identifier with the BIC being asked, so a late
    // answer from the previous BIC can't mix into this buffer.
    if (m_bic == 0 || msg.canId.size() != 8 || QStringView(msg.canId).right(2) != toHex2(m_bic))
        return;
    const int frame = storeCellFrame(m_buffer, msg, &m_boardTemperature);
    if (frame == 0)
        return;
    // Frame 1 sets bit 0 and frame 7 bit 6, so 0x7F means all seven have come, in whatever order.
    // A repeated frame sets its bit again and doesn't count twice.
    m_seen |= quint8(1u << (frame - 1));
    if (m_seen == 0x7F)
        finishBic(true);
}

void PackSweep::finishBic(bool complete)
{
    m_timeout.stop();
    const int bic = m_bic;
    if (complete)
        m_model.store(bic, m_buffer, m_boardTemperature, nowMs());
    else
        m_model.missed(bic);
    emit bicRead(bic);
    // A BIC that timed out doesn't end the sweep; it is marked as missed and the next one is
    // asked.
    if (bic < m_model.installed() && wanted()) {
        ++m_bic;
        sendCurrent();
        return;
    }
    m_bic = 0;
    if (bic < m_model.installed())
        return;   // nobody wants the rest any more (the page went, a report's sweep overran)
    ++m_sweeps;
    m_lastSweepMs = nowMs() - m_sweepStartedMs;
    // Only a sweep that began as the requested one answers the waiters, so they get a full pass
    // from BIC 1.
    if (m_requestedStarted) {
        m_requested = false;
        m_requestedStarted = false;
        answer(Outcome::Swept);
    }
    emit sweepFinished();
    kick();
}

} // namespace bms

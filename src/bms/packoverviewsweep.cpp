/*
 * Reads the BICs one at a time: sendCurrent() asks for one, onCellFrame() gathers its frames, and
 * finishBic(), reached by a full set or by m_timeout, records the result and moves on. m_bic is
 * the state the methods share: 0 means idle, and kick() starts a sweep only from there. m_pace
 * calls kick() again later when the link or the count is not ready, or the period has not run out.
 */
#include "packoverviewsweep.h"

#include "bmsdebugwindow.h"
#include "codec.h"
#include "link.h"

namespace bms {

PackSweep::PackSweep(BmsDebugWindow& window, QObject* parent) : QObject(parent), m_window(window)
{
    m_clock.start();
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kBicTimeoutMs);
    m_pace.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finishBic(false); });
    connect(&m_pace, &QTimer::timeout, this, &PackSweep::kick);
    window.decoder().addHandler(bmsrow::CellFrame, [this](const CanMessage& m) { onCellFrame(m); });
}

void PackSweep::setContinuous(bool on)
{
    if (m_continuous == on)
        return;
    m_continuous = on;
    if (on)
        kick();
}

void PackSweep::requestSweep()
{
    m_requested = true;
    m_requestedStarted = false;
    kick();
}

void PackSweep::stop()
{
    m_timeout.stop();
    m_pace.stop();
    m_bic = 0;
    m_requested = false;
    m_requestedStarted = false;
    m_continuous = false;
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
    // Measured from start to start: after a continuous sweep of 400 ms the next waits 600 ms,
    // after one of 1500 ms it starts at once. A requested sweep skips the wait.
    const qint64 sinceLast = nowMs() - m_sweepStartedMs;
    if (!m_requested && sinceLast < kSweepPeriodMs) {
        m_pace.start(int(kSweepPeriodMs - sinceLast));
        return;
    }
    m_pace.stop();
    m_model.setInstalled(st.installedBicCount);
    m_sweepStartedMs = nowMs();
    // A request made in mid-sweep leaves this false, so the end of that sweep keeps m_requested
    // and kick() starts another from BIC 1.
    m_requestedStarted = m_requested;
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
    if (m_bic == 0 || msg.canId.size() != 8 || QStringView(msg.canId).right(2) != toHex2(m_bic))
        return;
    const int frame = storeCellFrame(m_buffer, msg, &m_boardTemperature);
    if (frame == 0)
        return;
    // One bit per frame, so the order is free and a repeated frame counts once: frame 3 sets 0x04,
    // and frames 1 to 7 together give 0x7F.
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
    if (bic < m_model.installed()) {
        ++m_bic;
        sendCurrent();
        return;
    }
    m_bic = 0;
    ++m_sweeps;
    m_lastSweepMs = nowMs() - m_sweepStartedMs;
    if (m_requestedStarted) {
        m_requested = false;
        m_requestedStarted = false;
    }
    emit sweepFinished();
    kick();
}

} // namespace bms

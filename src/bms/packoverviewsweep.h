// Reads every installed BIC's cell detail in turn for the pack overview: the same request as the
// cell detail group, one BIC after the other, at most one in flight. The next BIC is asked for
// once the seven frames of the one in flight are in, or after kBicTimeoutMs. Only frames of the
// BIC in flight are taken, into a buffer of the sweep's own, so the group's selection and
// buffers are never touched (and the group, which filters on its own selection, never takes
// the sweep's frames for another BIC). The group's once-a-second request is never held back.
#pragma once

#include "packoverviewmodel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace bms {

class BmsDebugWindow;

class PackSweep : public QObject {
    Q_OBJECT
public:
    static constexpr int kBicTimeoutMs = 1000;
    // While sweeping continuously a new sweep starts at most this often.
    static constexpr int kSweepPeriodMs = 1000;
    static constexpr int kRetryMs = 300;   // waiting for the link or the installed count

    explicit PackSweep(BmsDebugWindow& window, QObject* parent = nullptr);

    PackOverviewModel& model() { return m_model; }
    const PackOverviewModel& model() const { return m_model; }
    qint64 nowMs() const { return m_clock.elapsed(); }

    // Sweep over and over (the page is shown and its box checked).
    void setContinuous(bool on);
    bool continuous() const { return m_continuous; }
    // One whole sweep from BIC 1 as soon as the link and the count allow (for a report): the
    // next sweepFinished() after it ends. A sweep already running is finished first.
    void requestSweep();
    bool sweepRequested() const { return m_requested; }
    int bicInFlight() const { return m_bic; }   // 0: none
    int sweepsDone() const { return m_sweeps; }
    qint64 lastSweepMs() const { return m_lastSweepMs; }   // how long the last whole sweep took

    // Ends the sweep in flight and any asked for (tests drive it themselves; a closing window).
    void stop();
    // A cell detail frame from the decoder.
    void onCellFrame(const CanMessage& msg);

signals:
    void bicRead(int bic);      // a BIC's set came in or timed out
    void sweepFinished();

private:
    bool wanted() const { return m_continuous || m_requested; }
    void kick();
    void sendCurrent();
    void finishBic(bool complete);

    BmsDebugWindow& m_window;
    PackOverviewModel m_model;
    QElapsedTimer m_clock;
    QTimer m_timeout;
    QTimer m_pace;
    int m_bic = 0;
    CellFrameSet m_buffer;
    quint8 m_seen = 0;
    int m_boardTemperature = 0;
    bool m_continuous = false;
    bool m_requested = false;
    bool m_requestedStarted = false;   // the requested sweep began at BIC 1
    int m_sweeps = 0;
    qint64 m_lastSweepMs = -1;
    qint64 m_sweepStartedMs = -kSweepPeriodMs;
};

} // namespace bms

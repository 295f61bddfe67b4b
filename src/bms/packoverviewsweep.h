// Reads every installed BIC's cell detail in turn for the pack overview: the same request as the
// cell detail group, one BIC after the other, at most one in flight. The next BIC is asked for
// once the seven frames of the one in flight are in, or after kBicTimeoutMs. Only frames of the
// BIC in flight are taken, into a buffer of the sweep's own, so the group's selection and
// buffers are never touched (and the group, which filters on its own selection, never takes
// the sweep's frames for another BIC). The group's once-a-second request is never held back.
// Nothing is asked for unless the page wants it (continuous) or a report or a procedure asks
// for one sweep; a sweep asked for is bounded by the installed BICs times kBicTimeoutMs.
#pragma once

#include "packoverviewmodel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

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
    ~PackSweep() override;   // whoever still waits is answered Stopped

    PackOverviewModel& model() { return m_model; }
    const PackOverviewModel& model() const { return m_model; }
    qint64 nowMs() const { return m_clock.elapsed(); }

    // Sweep over and over (the page is shown and its box checked).
    void setContinuous(bool on);
    bool continuous() const { return m_continuous; }
    // How a sweep asked for with requestSweep() ended.
    enum class Outcome {
        Swept,             // every installed BIC was asked in turn (a silent one timed out)
        BicCountNotRead,   // not started: the installed BIC count has not arrived
        NoBics,            // not started: the BMS reports no BIC installed
        LinkDown,          // not started, or cut short: the link is down (or went)
        TimedOut,          // not over within sweepBoundMs() and a BIC's time-out more
        Stopped,           // the window stopped it (closing)
    };
    // What the outcome means, for a report's progress line or a procedure step ("" for Swept);
    // `boundMs` is the sweep's sweepBoundMs() when it was asked for.
    static QString outcomeText(Outcome outcome, int boundMs);

    // One whole sweep from BIC 1 (for a report or a procedure). It starts at once, when the link
    // is up and the BIC count is known; otherwise nothing is sent and the answer says why. A
    // continuous sweep part-way through starts again from BIC 1, so that the sweep asked for
    // ends within sweepBoundMs(); one asked for earlier and still running is shared.
    // `done` runs exactly once, queued on `receiver` (not at all once `receiver` is gone).
    void requestSweep(QObject* receiver, std::function<void(Outcome)> done);
    // The same without an answer; false when it cannot start (see Outcome).
    bool requestSweep();
    bool sweepRequested() const { return m_requested; }
    // Why a sweep cannot start now; Swept when it can.
    Outcome startProblem() const;
    // The longest a whole sweep takes: every installed BIC timing out.
    int sweepBoundMs() const;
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
    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void(Outcome)> done;
    };
    bool wanted() const { return m_continuous || m_requested; }
    void answer(Outcome outcome);
    void kick();
    void sendCurrent();
    void finishBic(bool complete);

    BmsDebugWindow& m_window;
    PackOverviewModel m_model;
    QElapsedTimer m_clock;
    QTimer m_timeout;
    QTimer m_pace;
    QTimer m_bound;   // a sweep asked for that overruns its bound is answered
    std::vector<Waiter> m_waiters;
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

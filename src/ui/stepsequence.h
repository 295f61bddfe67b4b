// "Send, wait N ms while events keep running, send": a list of steps run by timers of the
// window that owns the sequence. Nothing blocks and no event loop is nested. The steps capture
// their inputs when the sequence starts, so a box edited during a pause changes nothing.
//
// Two kinds of run end differently when the window closes:
// - a run of steps (reads, repeating tests, presses of a window's controls) is cancelled with
//   the window: no step still to come runs;
// - a write made of frames only (a text in blocks, a period record) is data, not code: it needs
//   the link and nothing of the window, so once started it carries on to its last frame as a
//   child of the link. Stopping it half-way would leave the module with part of the old value
//   and part of the new.
#pragma once

#include "messageline.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace bms {

class Link;

class StepSequence : public QObject {
    Q_OBJECT
public:
    struct Step {
        int delayMs;                    // pause before this step (0 for the first: at once)
        std::function<void()> action;
    };
    struct Frame {
        int delayMs;                    // pause before this frame
        CanMessage message;
    };
    // What start() does while a run is under way.
    enum class Overlap {
        Parallel,   // a second run starts beside the first; both finish
        Restart,    // the running one is cancelled, the new one starts
        Refuse,     // start() returns false and nothing happens
    };

    explicit StepSequence(QObject* owner, Overlap overlap = Overlap::Refuse);
    // Runs of frames still under way carry on without the sequence; every other run ends.
    ~StepSequence() override;

    // Runs the steps: the leading steps with no delay at once, the rest from timers.
    bool start(std::vector<Step> steps);
    // Sends the frames through `link`, each after its pause; `tailMs` keeps the run going that
    // long after the last frame (room for its echo before the window takes another request).
    bool startFrames(Link& link, std::vector<Frame> frames, int tailMs = 0);
    // Ends every run at once, frame writes included (nothing more is sent).
    void cancel();
    // The window is closing: runs of steps end, frame writes carry on by themselves.
    void release();
    // Holds every run in its pause (say while the user is asked whether to stop) and lets it go
    // on with the rest of the pause.
    void hold();
    void resume();
    // Ends the pause every run is in and goes on with its next steps now, as the timer would;
    // false when no run was pausing. Lets a test walk a long sequence without waiting for it.
    bool skipPause();
    bool running() const { return m_running > 0; }
    int runsUnderWay() const { return m_running; }

Q_SIGNALS:
    void finished();

private:
    class Run;
    bool begin(Run* run);
    void runFinished(Run* run);
    Overlap m_overlap;
    int m_running = 0;
    std::vector<QPointer<Run>> m_runs;
};

} // namespace bms

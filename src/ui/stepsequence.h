// "Send, wait N ms while events keep running, send": a list of steps run by timers of the
// window that owns the sequence. Nothing blocks and no event loop is nested; destroying the
// owner (closing its window) cancels every step still to come. The steps capture their inputs
// when the sequence starts, so a box edited during a pause changes nothing.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace bms {

class StepSequence : public QObject {
    Q_OBJECT
public:
    struct Step {
        int delayMs;                    // pause before this step (0 for the first: at once)
        std::function<void()> action;
    };
    // What start() does while a run is under way.
    enum class Overlap {
        Parallel,   // a second run starts beside the first; both finish
        Restart,    // the running one is cancelled, the new one starts
        Refuse,     // start() returns false and nothing happens
    };

    explicit StepSequence(QObject* owner, Overlap overlap = Overlap::Refuse);
    ~StepSequence() override;

    // Runs the steps: the leading steps with no delay at once, the rest from timers.
    bool start(std::vector<Step> steps);
    void cancel();
    bool running() const { return m_running > 0; }
    int runsUnderWay() const { return m_running; }

Q_SIGNALS:
    void finished();

private:
    class Run;
    void runFinished();
    Overlap m_overlap;
    int m_running = 0;
    std::vector<QPointer<QObject>> m_runs;
};

} // namespace bms

#include "stepsequence.h"

#include <QTimer>

namespace bms {

// One run: its own single-shot timer, a child of the sequence, so that the sequence (and with
// it the window) takes every pending step along when it goes.
class StepSequence::Run : public QObject {
public:
    Run(StepSequence* sequence, std::vector<Step> steps)
        : QObject(sequence), m_sequence(sequence), m_steps(std::move(steps))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);   // a pause is never shorter than asked
        connect(&m_timer, &QTimer::timeout, this, &Run::next);
    }
    void begin() { next(); }

private:
    void next()
    {
        // Steps without a pause follow at once; the first step with one waits for the timer.
        while (m_index < m_steps.size()) {
            Step& step = m_steps[m_index];
            if (m_waited || step.delayMs <= 0) {
                m_waited = false;
                ++m_index;
                const QPointer<Run> alive(this);
                if (step.action)
                    step.action();
                if (!alive)
                    return;   // the action cancelled the sequence or closed the window
                continue;
            }
            m_waited = true;
            m_timer.start(step.delayMs);
            return;
        }
        m_sequence->runFinished();
        deleteLater();
    }

    StepSequence* m_sequence;
    std::vector<Step> m_steps;
    size_t m_index = 0;
    bool m_waited = false;
    QTimer m_timer;
};

StepSequence::StepSequence(QObject* owner, Overlap overlap) : QObject(owner), m_overlap(overlap) {}

StepSequence::~StepSequence() = default;

bool StepSequence::start(std::vector<Step> steps)
{
    if (m_running > 0) {
        if (m_overlap == Overlap::Refuse)
            return false;
        if (m_overlap == Overlap::Restart)
            cancel();
    }
    ++m_running;
    auto* run = new Run(this, std::move(steps));
    m_runs.emplace_back(run);
    run->begin();
    return true;
}

void StepSequence::cancel()
{
    for (QPointer<QObject>& r : m_runs)
        delete r.data();
    m_runs.clear();
    m_running = 0;
}

void StepSequence::runFinished()
{
    if (m_running > 0)
        --m_running;
    std::erase_if(m_runs, [](const QPointer<QObject>& r) { return r.isNull(); });
    if (m_running == 0)
        Q_EMIT finished();
}

} // namespace bms

#include "stepsequence.h"

#include "link.h"

#include <QTimer>

#include <algorithm>

namespace bms {

// One run: its own single-shot timer, a child of the sequence, so that the sequence (and with
// it the window) takes every pending step along when it goes. A run of frames is handed to the
// link instead and ends by itself after its last frame.
class StepSequence::Run : public QObject {
public:
    Run(StepSequence* sequence, std::vector<Step> steps, Link* link = nullptr)
        : QObject(sequence), m_sequence(sequence), m_steps(std::move(steps)), m_link(link)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);   // a pause is never shorter than asked
        connect(&m_timer, &QTimer::timeout, this, &Run::next);
    }
    void begin() { next(); }
    void hold()
    {
        if (!m_timer.isActive())
            return;
        m_held = std::max(0, m_timer.remainingTime());
        m_timer.stop();
    }
    void resume()
    {
        if (m_held < 0)
            return;
        m_timer.start(m_held);
        m_held = -1;
    }
    bool skipPause()
    {
        m_held = -1;
        if (!m_timer.isActive() && !m_waited)
            return false;
        m_timer.stop();
        next();
        return true;
    }
    bool framesOnly() const { return m_link != nullptr; }
    // The sequence goes: the run carries on as a child of the link, telling no one when done.
    void detach()
    {
        m_sequence = nullptr;
        setParent(m_link.data());
        if (!m_link)
            deleteLater();
    }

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
        if (m_sequence)
            m_sequence->runFinished(this);
        deleteLater();
    }

    StepSequence* m_sequence;
    std::vector<Step> m_steps;
    QPointer<Link> m_link;
    size_t m_index = 0;
    bool m_waited = false;
    int m_held = -1;   // what was left of the pause when held (-1: not held)
    QTimer m_timer;
};

StepSequence::StepSequence(QObject* owner, Overlap overlap) : QObject(owner), m_overlap(overlap) {}

StepSequence::~StepSequence() { release(); }

bool StepSequence::begin(Run* run)
{
    ++m_running;
    m_runs.emplace_back(run);
    run->begin();
    return true;
}

bool StepSequence::start(std::vector<Step> steps)
{
    if (m_running > 0) {
        if (m_overlap == Overlap::Refuse)
            return false;
        if (m_overlap == Overlap::Restart)
            cancel();
    }
    return begin(new Run(this, std::move(steps)));
}

bool StepSequence::startFrames(Link& link, std::vector<Frame> frames, int tailMs)
{
    if (m_running > 0) {
        if (m_overlap == Overlap::Refuse)
            return false;
        if (m_overlap == Overlap::Restart)
            cancel();
    }
    // The steps are built here from data alone: the link (watched, as the run may outlive
    // anything else) and the frames' own copies.
    std::vector<Step> steps;
    steps.reserve(frames.size() + 1);
    const QPointer<Link> target(&link);
    for (Frame& f : frames)
        steps.push_back({f.delayMs, [target, message = std::move(f.message)] {
                             if (target)
                                 target->sendCan(message);
                         }});
    if (tailMs > 0)
        steps.push_back({tailMs, nullptr});
    return begin(new Run(this, std::move(steps), &link));
}

void StepSequence::cancel()
{
    for (QPointer<Run>& r : m_runs)
        delete r.data();
    m_runs.clear();
    m_running = 0;
}

void StepSequence::release()
{
    for (QPointer<Run>& r : m_runs) {
        if (!r)
            continue;
        if (r->framesOnly())
            r->detach();
        else
            delete r.data();
    }
    m_runs.clear();
    m_running = 0;
}

void StepSequence::hold()
{
    for (const QPointer<Run>& r : m_runs)
        if (r)
            r->hold();
}

void StepSequence::resume()
{
    for (const QPointer<Run>& r : m_runs)
        if (r)
            r->resume();
}

bool StepSequence::skipPause()
{
    bool skipped = false;
    const std::vector<QPointer<Run>> runs = m_runs;   // a step may end runs or start new ones
    for (const QPointer<Run>& r : runs)
        if (r && r->skipPause())
            skipped = true;
    return skipped;
}

void StepSequence::runFinished(Run* run)
{
    if (m_running > 0)
        --m_running;
    std::erase_if(m_runs, [run](const QPointer<Run>& r) { return r.isNull() || r.data() == run; });
    if (m_running == 0)
        Q_EMIT finished();
}

} // namespace bms

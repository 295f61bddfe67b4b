// The extra live frames of a flood: a rate in frames per second turned into how many are due
// at each tick, never catching up more than a quarter second after a stall.
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace bms::sim {

class FloodPacer {
public:
    void start(int rate)
    {
        m_rate = rate;
        m_credit = 0;
        m_clock.start();
    }
    // Frames due since the last call.
    int due()
    {
        m_credit += m_rate * (double(m_clock.nsecsElapsed()) / 1e9);
        m_clock.restart();
        m_credit = qMin(m_credit, m_rate / 4.0 + 1.0);
        const int n = int(m_credit);
        m_credit -= n;
        return n;
    }
    // The next of `count` frames, round and round.
    qsizetype next(qsizetype count) { return m_index++ % count; }

private:
    int m_rate = 0;
    double m_credit = 0;
    qsizetype m_index = 0;
    QElapsedTimer m_clock;
};

} // namespace bms::sim

// What the benchmarks measure on the GUI thread: the CPU time of this thread, the resident set,
// and the event loop's lateness as a 10 ms heartbeat sees it.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace bms::bench {

inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

inline double rssMiB()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    long pages = 0, resident = 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return resident * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A 10 ms precise timer that records how late each beat came, from start() to stop().
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double ms = m_beat.nsecsElapsed() / 1e6;
            m_beat.start();
            m_lateness.push_back(std::max(0.0, ms - kPeriodMs));
        });
    }
    void start(int expectedSeconds)
    {
        m_lateness.clear();
        m_lateness.reserve(size_t(expectedSeconds) * 110);
        m_beat.start();
        m_timer.start(kPeriodMs);
    }
    void stop()
    {
        m_timer.stop();
        std::sort(m_lateness.begin(), m_lateness.end());
    }
    double p99() const { return m_lateness.empty() ? 0 : m_lateness[size_t(double(m_lateness.size() - 1) * 0.99)]; }
    double max() const { return m_lateness.empty() ? 0 : m_lateness.back(); }

private:
    static constexpr int kPeriodMs = 10;
    QTimer m_timer;
    QElapsedTimer m_beat;
    std::vector<double> m_lateness;
};

} // namespace bms::bench

// The link's health as the main window shows it on its 100 ms refresh: lines per second in and
// out (over the last second), malformed and overlong lines, connects and losses, the age of the
// last received line, and the event loop's lateness (p99 over the last ten seconds, from how
// late the refresh itself runs). It samples counters the link keeps anyway, so a line costs
// nothing more.
#pragma once

#include <QtGlobal>
#include <array>
#include <deque>

namespace bms {

class Link;

class LinkHealth {
public:
    static constexpr int kRefreshMs = 100;
    static constexpr int kLatenessWindowMs = 10000;

    struct Counters {
        quint64 rx = 0, tx = 0, malformed = 0, overlong = 0, connects = 0, losses = 0;
    };
    static Counters countersOf(const Link& link);

    // One refresh at `nowMs` (a monotonic clock) with the link's counters now.
    void sample(qint64 nowMs, const Counters& c);

    double rxPerSecond() const { return m_rxRate; }
    double txPerSecond() const { return m_txRate; }
    const Counters& counters() const { return m_last; }
    // Seconds since the received count last moved (-1 before any line).
    double lastLineAgeSeconds() const;
    // p99 of how late the refreshes came, in ms, over the last ten seconds.
    double latenessP99Ms() const;

private:
    struct Point { qint64 ms; quint64 rx; quint64 tx; };
    std::deque<Point> m_points;          // the last second and a little
    std::deque<std::pair<qint64, double>> m_lateness;
    Counters m_last;
    qint64 m_now = 0;
    qint64 m_previousMs = -1;
    qint64 m_lastRxMs = -1;
    double m_rxRate = 0, m_txRate = 0;
};

} // namespace bms

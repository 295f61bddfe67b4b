/*
 * Turns the counters a link already keeps into rates, ages and lateness. countersOf() takes a
 * snapshot, sample() stores it with its time on each refresh, and the getters read the result, so
 * they are only as fresh as the last sample.
 */
#include "linkhealth.h"

#include "link.h"

#include <algorithm>
#include <vector>

namespace bms {

LinkHealth::Counters LinkHealth::countersOf(const Link& link)
{
    return {link.rxCount(), link.sentLines(), link.malformedLines(), link.overlongLinesDropped(), link.transport().connects(),
            link.transport().losses()};
}

void LinkHealth::sample(qint64 nowMs, const Counters& c)
{
    if (c.rx != m_last.rx || (m_lastRxMs < 0 && c.rx > 0))
        m_lastRxMs = nowMs;
    if (c.rx < m_last.rx)   // the counter was cleared: start the rates afresh
        m_points.clear();
    m_last = c;
    m_now = nowMs;
    if (m_previousMs >= 0) {
        // A refresh 130 ms after the previous one is 30 ms late; an early one counts as 0.
        const double late = std::max<double>(0, double(nowMs - m_previousMs - kRefreshMs));
        m_lateness.emplace_back(nowMs, late);
        while (!m_lateness.empty() && m_lateness.front().first <= nowMs - kLatenessWindowMs)
            m_lateness.pop_front();
    }
    m_previousMs = nowMs;
    m_points.push_back({nowMs, c.rx, c.tx});
    // Drops points until the first is the newest one at least a second old, so the rates span a
    // full second once enough samples exist.
    while (m_points.size() > 2 && m_points[1].ms <= nowMs - 1000)
        m_points.pop_front();
    const Point& first = m_points.front();
    const double span = double(nowMs - first.ms) / 1000.0;
    m_rxRate = span > 0 ? double(c.rx - first.rx) / span : 0;
    m_txRate = span > 0 ? double(c.tx - first.tx) / span : 0;
}

double LinkHealth::lastLineAgeSeconds() const { return m_lastRxMs < 0 ? -1 : double(m_now - m_lastRxMs) / 1000.0; }

double LinkHealth::latenessP99Ms() const
{
    if (m_lateness.empty())
        return 0;
    std::vector<double> v;
    v.reserve(m_lateness.size());
    for (const auto& [ms, late] : m_lateness)
        v.push_back(late);
    // Rank rounded down: 100 samples give 99 * 0.99 = 98, the second largest.
    const size_t k = size_t(double(v.size() - 1) * 0.99);
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

} // namespace bms

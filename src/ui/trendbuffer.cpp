/*
 * Holds one series in a deque sorted by time and answers from it. add() guards the order at the
 * back and drops old points at the front; both lookups rely on that order for their binary search.
 */
#include "trendbuffer.h"

#include <algorithm>
#include <cmath>

namespace bms {

bool TrendBuffer::add(qint64 utcMs, double value)
{
    if (!std::isfinite(value) || std::abs(value) > kMaxMagnitude)
        return false;
    if (!m_points.empty()) {
        const Point& last = m_points.back();
        if (utcMs < last.utcMs)
            return false;
        // Integer division gives the quarter second: 1000 and 1249 both fall in 4, 1250 starts 5.
        if (last.utcMs / kBucketMs == utcMs / kBucketMs) {
            m_points.back() = {utcMs, value};   // the last of the quarter second
            return true;
        }
    }
    m_points.push_back({utcMs, value});
    // Cannot empty the deque, as the point just added is within the limit.
    while (m_points.front().utcMs < utcMs - kKeepMs)
        m_points.pop_front();
    return true;
}

std::deque<TrendBuffer::Point>::const_iterator TrendBuffer::firstAtOrAfter(qint64 utcMs) const
{
    return std::partition_point(m_points.begin(), m_points.end(), [utcMs](const Point& p) { return p.utcMs < utcMs; });
}

std::vector<TrendBuffer::Point> TrendBuffer::decimated(qint64 fromMs, qint64 toMs, int count) const
{
    std::vector<Point> out;
    if (count <= 0 || toMs <= fromMs)
        return out;
    // Two points a slice: a count of 4 over 1000 ms gives 2 slices of 500 ms. A point at exactly
    // 1000 would fall in slice 2 and is put in slice 1.
    const int slices = std::max(1, count / 2);
    const double perSlice = double(toMs - fromMs) / slices;
    auto it = firstAtOrAfter(fromMs);
    const Point* lastInSpan = nullptr;
    while (it != m_points.end() && it->utcMs <= toMs) {
        // one slice: its lowest and highest point, in the order they came
        const qint64 slice = std::min<qint64>(slices - 1, qint64(double(it->utcMs - fromMs) / perSlice));
        const Point* lo = &*it;
        const Point* hi = &*it;
        for (; it != m_points.end() && it->utcMs <= toMs
               && std::min<qint64>(slices - 1, qint64(double(it->utcMs - fromMs) / perSlice)) == slice;
             ++it) {
            if (it->value < lo->value)
                lo = &*it;
            if (it->value > hi->value)
                hi = &*it;
            lastInSpan = &*it;
        }
        if (lo == hi) {
            out.push_back(*lo);
        } else {
            out.push_back(lo->utcMs < hi->utcMs ? *lo : *hi);
            out.push_back(lo->utcMs < hi->utcMs ? *hi : *lo);
        }
    }
    // The span's last point may be neither lowest nor highest of its slice. out is not empty here,
    // as each slice visited has put a point there.
    if (lastInSpan && out.back().utcMs != lastInSpan->utcMs)
        out.push_back(*lastInSpan);
    return out;
}

std::optional<double> TrendBuffer::valueAt(qint64 utcMs, qint64 holdMs) const
{
    auto it = firstAtOrAfter(utcMs + 1);   // the first point after the time
    if (it == m_points.begin())
        return std::nullopt;
    --it;
    if (utcMs - it->utcMs > holdMs)
        return std::nullopt;
    return it->value;
}

} // namespace bms

// The kept points of one trend series: at most one per quarter second (the last of it), an hour
// at most, in time order. A flood costs a comparison per value.
#pragma once

#include <QtGlobal>
#include <deque>
#include <optional>
#include <vector>

namespace bms {

class TrendBuffer {
public:
    static constexpr qint64 kBucketMs = 250;
    static constexpr qint64 kKeepMs = 60 * 60 * 1000;
    // Larger magnitudes are garbage from a bad frame: kept, one would flatten everything else.
    static constexpr double kMaxMagnitude = 1e12;

    struct Point { qint64 utcMs; double value; };
    // Keeps the value, replacing the one of the same quarter second; points older than an hour
    // before it go. Not kept: non-finite or implausibly large values, and a point older than the
    // last one kept (times only move forward). Returns whether it was kept.
    bool add(qint64 utcMs, double value);
    void clear() { m_points.clear(); }
    const std::deque<Point>& points() const { return m_points; }
    bool empty() const { return m_points.empty(); }

    // The points between `fromMs` and `toMs` thinned to at most `count` (+1) for drawing: the
    // span is cut into count/2 slices, each giving its lowest and highest point in time order,
    // so a spike survives any zoom; the last point of the span is always among them.
    std::vector<Point> decimated(qint64 fromMs, qint64 toMs, int count) const;
    // The value the series had at `utcMs`: its last point at or before it, unless that point is
    // more than `holdMs` older (the series had stopped).
    std::optional<double> valueAt(qint64 utcMs, qint64 holdMs) const;

private:
    std::deque<Point>::const_iterator firstAtOrAfter(qint64 utcMs) const;

    std::deque<Point> m_points;
};

} // namespace bms

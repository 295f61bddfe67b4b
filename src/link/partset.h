// A reply that arrives in several frames (the frames of a storage unit, the sub-frames of a
// summary, the words of a period, the halves of an energy pair): each part is kept with a
// received mark, and the whole is taken once every part is in. Taking clears the marks, so the
// next whole needs every part again; a part that arrives twice keeps its latest value.
#pragma once

#include <array>
#include <optional>

namespace bms {

template <typename T, int N>
class PartSet {
public:
    static constexpr int kParts = N;

    // Keeps part `index` (0..N-1); any other index is ignored.
    void put(int index, const T& value)
    {
        if (index < 0 || index >= N)
            return;
        m_parts[size_t(index)] = value;
        m_received[size_t(index)] = true;
    }
    bool has(int index) const { return index >= 0 && index < N && m_received[size_t(index)]; }
    int received() const
    {
        int n = 0;
        for (bool r : m_received)
            n += r;
        return n;
    }
    bool complete() const { return received() == N; }
    // Every part once all are in (the marks are cleared); nothing otherwise.
    std::optional<std::array<T, N>> take()
    {
        if (!complete())
            return std::nullopt;
        clear();
        return m_parts;
    }
    void clear() { m_received.fill(false); }

private:
    std::array<T, N> m_parts{};
    std::array<bool, N> m_received{};
};

} // namespace bms

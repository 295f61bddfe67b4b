/*
 * Keeps the attached receivers in one sorted vector, which two index bounds cut into walked,
 * forwarded and silent ranges, and hands messages to their decoders in that order. Attaching goes
 * through place(), which keeps one slot per key and recomputes the bounds. route() and forward()
 * run the same walk() over their own range. A decoder may attach or detach receivers while it is
 * being called; m_layout tells the walk that its indices no longer hold.
 */
#include "router.h"

#include "codec.h"

#include <algorithm>

namespace bms {

using M = RouteRule::Match;

namespace {

// A null view marks an unused pattern and is rejected first: startsWith() with an empty view is
// true for any identifier, and an empty identifier would compare equal to it.
bool exact(const QString& id, QLatin1StringView p) { return !p.isNull() && id == p; }
bool prefix(const QString& id, QLatin1StringView p) { return !p.isNull() && id.startsWith(p); }

bool matchesPatterns(M match, const std::array<QLatin1StringView, 2>& p, const CanMessage& msg)
{
    const QString& id = msg.canId;
    switch (match) {
    case M::Every:
        return true;
    case M::Exact:
        return exact(id, p[0]) || exact(id, p[1]);
    case M::Prefix:
        return prefix(id, p[0]) || prefix(id, p[1]);
    case M::RegisterGroup7OrPrefix:
        // Only the low three bits of the field count, so 7 and 15 both pass and 6 does not. A
        // message that fails here can still match through the second pattern.
        if (exact(id, p[0]) && (wordField(msg.word1, 2, 1) & 7) == 7)
            return true;
        return prefix(id, p[1]);
    }
    return false;
}

std::array<QLatin1StringView, 2> viewsOf(const RouteRule& rule)
{
    // The view keeps the pointer and copies no text, so the pattern strings must outlive the slot.
    auto view = [](const char* p) { return p ? QLatin1StringView(p) : QLatin1StringView(); };
    return {view(rule.patterns[0]), view(rule.patterns[1])};
}

} // namespace

bool ReplyRouter::matches(const Slot& slot, const CanMessage& msg) const
{
    return matchesPatterns(slot.match, slot.patterns, msg);
}

ReplyRouter::Slot* ReplyRouter::find(int key)
{
    for (Slot& s : m_slots)
        if (s.key == key)
            return &s;
    return nullptr;
}

const ReplyRouter::Slot* ReplyRouter::find(int key) const
{
    return const_cast<ReplyRouter*>(this)->find(key);
}

void ReplyRouter::place(Slot slot)
{
    const auto before = [](const Slot& a, const Slot& b) {
        return a.level != b.level ? a.level < b.level : a.place < b.place;
    };
    if (Slot* old = find(slot.key)) {
        if (old->level == slot.level && old->place == slot.place) {
            *old = slot;   // same place: the walk's order is unchanged
            return;
        }
        m_slots.erase(m_slots.begin() + (old - m_slots.data()));
    }
    // upper_bound puts a slot behind those of equal level and place, so ties keep the order of
    // attachment. With walked places 10 and 20, a new 15 goes to index 1 and m_forwardedBegin
    // moves from 2 to 3.
    m_slots.insert(std::upper_bound(m_slots.begin(), m_slots.end(), slot, before), slot);
    const auto firstOf = [this](Level level) {
        return size_t(std::find_if(m_slots.begin(), m_slots.end(), [level](const Slot& s) { return s.level >= level; })
                      - m_slots.begin());
    };
    m_forwardedBegin = firstOf(Level::Forwarded);
    m_silentBegin = firstOf(Level::Silent);
    ++m_layout;
}

void ReplyRouter::attach(RouteKey key, ReplyDecoder* decoder, const ReplyRoute& route)
{
    // Keys are non-negative, so -1 as via cannot be mistaken for a forwarder; route() passes the
    // same -1 to select the walked slots.
    place({key.value(), route.via ? Level::Forwarded : Level::Walked, route.place,
           route.via ? route.via->value() : -1, route.rule.match, viewsOf(route.rule), decoder});
}

void ReplyRouter::attach(RouteKey key, ReplyDecoder* decoder)
{
    place({key.value(), Level::Silent, 0, -1, M::Every, {}, decoder});
}

void ReplyRouter::detach(RouteKey key, ReplyDecoder* decoder)
{
    // The slot stays, empty: a walk in progress keeps its places.
    if (Slot* s = find(key.value()); s && s->decoder == decoder)
        s->decoder = nullptr;
}

ReplyDecoder* ReplyRouter::decoder(RouteKey key) const
{
    const Slot* s = find(key.value());
    return s ? s->decoder : nullptr;
}

void ReplyRouter::walk(size_t begin, size_t end, int via, const CanMessage& msg) const
{
    // The decoder is looked up slot by slot: a decoder that closes a window during the walk
    // leaves no dangling pointer behind. One that opens a window moves the slots; the walk then
    // goes on after the place it had reached.
    size_t i = begin;
    while (i < end) {
        const Slot& s = m_slots[i++];
        if (!s.decoder || s.via != via || !matches(s, msg))
            continue;
        // Level and place are copied before the call because decode() may attach a receiver, and s
        // may then refer to moved or freed storage.
        const Level level = s.level;
        const int place = s.place;
        const quint64 layout = m_layout;
        s.decoder->decode(msg);
        if (m_layout != layout) {
            // Say places 10, 20, 30 are walked and the decoder at 20 attaches one at 5. The old
            // index 2 now holds 20 again; searching for the first place above 20 gives index 3, so
            // 20 is not offered the message twice.
            begin = level == Level::Walked ? 0 : m_forwardedBegin;
            end = level == Level::Walked ? m_forwardedBegin : m_silentBegin;
            i = size_t(std::find_if(m_slots.begin() + begin, m_slots.begin() + end,
                                    [place](const Slot& t) { return t.place > place; })
                       - m_slots.begin());
        }
    }
}

void ReplyRouter::route(const CanMessage& msg) const { walk(0, m_forwardedBegin, -1, msg); }

void ReplyRouter::forward(RouteKey forwarder, const CanMessage& msg) const
{
    walk(m_forwardedBegin, m_silentBegin, forwarder.value(), msg);
}

} // namespace bms

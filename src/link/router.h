// The reply router. Receivers attach with the replies they take (a rule over the identifier and
// a place in the walk); every received CAN message is offered, in the order of the places, to
// each attached receiver whose rule matches. A receiver may instead take its replies from
// another one, which passes them on with forward(). The router knows no receiver by name: a key
// is a number of whoever attaches (the window catalog uses its window kinds).
#pragma once

#include "messageline.h"

#include <QLatin1StringView>
#include <array>
#include <optional>
#include <type_traits>
#include <vector>

namespace bms {

class ReplyDecoder {
public:
    virtual ~ReplyDecoder() = default;
    virtual void decode(const CanMessage& msg) = 0;
};

// Which identifiers a receiver takes. All comparisons are exact and case-sensitive.
struct RouteRule {
    enum class Match {
        Every,                    // every message
        Exact,                    // the identifier is one of the patterns
        Prefix,                   // the identifier begins with one of the patterns
        RegisterGroup7OrPrefix,   // a register reply on patterns[0] whose group digit AND 7 is 7,
                                  // or an identifier that begins with patterns[1]
    };
    Match match = Match::Every;
    std::array<const char*, 2> patterns{};   // nullptr where unused
};

// A receiver's key: a small non-negative number. Any enumeration converts to it, so that the
// owner of the receivers names them in its own terms; keys of one router come from one numbering.
class RouteKey {
public:
    template <typename E>
        requires std::is_enum_v<E>
    constexpr RouteKey(E e) : m_value(int(e)) {}
    constexpr explicit RouteKey(int value) : m_value(value) {}
    constexpr int value() const { return m_value; }
    constexpr bool operator==(const RouteKey&) const = default;

private:
    int m_value;
};

// What a receiver takes: its rule and its place in the walk (lower first). With `via`, the
// receiver is offered only what that receiver's decoder forwards, in the order of the places.
struct ReplyRoute {
    constexpr ReplyRoute() = default;
    constexpr ReplyRoute(RouteRule r, int p, std::optional<RouteKey> v = std::nullopt) : rule(r), place(p), via(v) {}
    RouteRule rule;
    int place = 0;
    std::optional<RouteKey> via;
};

class ReplyRouter {
public:
    // Attaches `decoder` as the receiver `key`, taking what `route` says (replacing the one
    // attached before). Without a route the receiver takes nothing and is only found.
    void attach(RouteKey key, ReplyDecoder* decoder, const ReplyRoute& route);
    void attach(RouteKey key, ReplyDecoder* decoder);
    // Detaches only if `decoder` is the one attached (a replaced window cannot detach its successor).
    void detach(RouteKey key, ReplyDecoder* decoder);
    ReplyDecoder* decoder(RouteKey key) const;
    bool isOpen(RouteKey key) const { return decoder(key) != nullptr; }

    // Offers the message to every attached receiver of the walk whose rule matches.
    void route(const CanMessage& msg) const;
    // Offers the message to the attached receivers that take their replies via `forwarder`.
    void forward(RouteKey forwarder, const CanMessage& msg) const;

private:
    enum class Level { Walked, Forwarded, Silent };
    struct Slot {
        int key;
        Level level;
        int place;
        int via;   // Forwarded only
        RouteRule::Match match;
        std::array<QLatin1StringView, 2> patterns;   // empty where unused
        ReplyDecoder* decoder;
    };
    bool matches(const Slot& slot, const CanMessage& msg) const;
    void walk(size_t begin, size_t end, int via, const CanMessage& msg) const;
    void place(Slot slot);
    Slot* find(int key);
    const Slot* find(int key) const;

    // Sorted by level, then place: the walk, then the forwarded receivers, then the silent ones.
    std::vector<Slot> m_slots;
    size_t m_forwardedBegin = 0;
    size_t m_silentBegin = 0;
    quint64 m_layout = 0;   // changes whenever a slot is added or moved
};

} // namespace bms

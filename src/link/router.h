// The reply router: a fixed, ordered table of (window kind, identifier rule). Every received CAN
// message is offered, in table order, to the decoder of each open window whose rule matches.
// Windows attach their decoder when they are built and detach it when they go away.
#pragma once

#include "messageline.h"

#include <array>

namespace bms {

enum class WindowKind {
    // first level, in routing order
    Console, Ems, Room, Bms, Parallel, Nrf24, Environment, Switch, Gps, AcMeter, Pcs, Mppt,
    Charger, DataLogger, DcMeter, Insulation, Wifi,
    // second level: reached only through the BMS debugging window
    FactoryCalibration, BicCalibration, Cooling,
    // no route: windows of the tool's own data
    History, Procedure,
    Count
};

class ReplyDecoder {
public:
    virtual ~ReplyDecoder() = default;
    virtual void decode(const CanMessage& msg) = 0;
};

struct RouteRule {
    enum class Match { Every, Exact, Prefix, FactoryCalibration };
    WindowKind kind;
    Match match;
    std::array<const char*, 2> patterns;   // nullptr where unused
};

// The first-level table in the order it is walked.
extern const std::array<RouteRule, 17> kRouteTable;
// The second-level rules that the BMS debugging window applies for its children.
extern const std::array<RouteRule, 3> kBmsChildRoutes;

bool ruleMatches(const RouteRule& rule, const CanMessage& msg);

class ReplyRouter {
public:
    void attach(WindowKind kind, ReplyDecoder* decoder);
    // Detaches only if `decoder` is the one attached (a replaced window cannot detach its successor).
    void detach(WindowKind kind, ReplyDecoder* decoder);
    ReplyDecoder* decoder(WindowKind kind) const { return m_decoders[size_t(kind)]; }
    bool isOpen(WindowKind kind) const { return decoder(kind) != nullptr; }

    // Offers the message to every open first-level window whose rule matches.
    void route(const CanMessage& msg) const;
    // The BMS window's forwarding step to its children.
    void routeBmsChildren(const CanMessage& msg) const;

private:
    template <size_t N> void walk(const std::array<RouteRule, N>& table, const CanMessage& msg) const;
    std::array<ReplyDecoder*, size_t(WindowKind::Count)> m_decoders{};
};

} // namespace bms

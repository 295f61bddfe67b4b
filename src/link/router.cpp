/*
 * Hands a received CAN message to the decoders of the open windows whose identifier rule matches.
 * route walks the first-level table and routeBmsChildren the second; the two are separate entry
 * points, so route alone never reaches the child windows. Both go through walk, which takes the
 * decoder from the slot of the row's window kind and skips empty slots before testing the rule.
 */
#include "router.h"

#include "codec.h"

namespace bms {

using M = RouteRule::Match;

// A match does not end the walk, so one message can reach several windows: identifier 09A20017
// goes to the four M::Every rows first and then to Gps. Moving a row changes the order in which
// decoders see a message.
const std::array<RouteRule, 17> kRouteTable = {{
    {WindowKind::Console, M::Every, {nullptr, nullptr}},
    {WindowKind::Ems, M::Every, {nullptr, nullptr}},
    {WindowKind::Room, M::Every, {nullptr, nullptr}},
    {WindowKind::Bms, M::Every, {nullptr, nullptr}},
    {WindowKind::Parallel, M::Prefix, {"09A1FFF", nullptr}},
    {WindowKind::Nrf24, M::Exact, {"09A2000F", nullptr}},
    {WindowKind::Environment, M::Exact, {"09A20015", nullptr}},
    {WindowKind::Switch, M::Exact, {"09A20011", nullptr}},
    {WindowKind::Gps, M::Exact, {"09A20017", nullptr}},
    {WindowKind::AcMeter, M::Prefix, {"09A2102", "09A2103"}},
    {WindowKind::Pcs, M::Prefix, {"09A2105", "09A2104"}},
    {WindowKind::Mppt, M::Prefix, {"09A2107", nullptr}},
    {WindowKind::Charger, M::Prefix, {"09A210B", nullptr}},
    {WindowKind::DataLogger, M::Prefix, {"09A2110", nullptr}},
    {WindowKind::DcMeter, M::Prefix, {"09A210C", "09A210D"}},
    {WindowKind::Insulation, M::Prefix, {"09A0FB", "09A1FB"}},
    {WindowKind::Wifi, M::Exact, {"20000001", nullptr}},
}};

const std::array<RouteRule, 3> kBmsChildRoutes = {{
    {WindowKind::FactoryCalibration, M::FactoryCalibration, {"09A1000F", "09A130"}},
    {WindowKind::BicCalibration, M::Prefix, {"09A12D", "09A12F"}},
    {WindowKind::Cooling, M::Exact, {"09A1FE11", "09A1FE13"}},
}};

namespace {
// A null pattern matches nothing, so rows with one pattern need no special case.
bool exact(const QString& id, const char* p) { return p && id == QLatin1String(p); }
bool prefix(const QString& id, const char* p) { return p && id.startsWith(QLatin1String(p)); }
} // namespace

bool ruleMatches(const RouteRule& rule, const CanMessage& msg)
{
    const QString& id = msg.canId;
    const auto& p = rule.patterns;
    switch (rule.match) {
    case M::Every:
        return true;
    case M::Exact:
        return exact(id, p[0]) || exact(id, p[1]);
    case M::Prefix:
        return prefix(id, p[0]) || prefix(id, p[1]);
    // For 09A1000F the second digit of word 1 decides: "7" and "F" both give 7 after the AND, "6"
    // does not. Identifiers starting with 09A130 match whatever the word holds.
    case M::FactoryCalibration: {
        // register replies of the calibration group (group digit AND 7 == 7), or its own family
        if (exact(id, p[0]) && (wordField(msg.word1, 2, 1) & 7) == 7)
            return true;
        return prefix(id, p[1]);
    }
    }
    return false;
}

void ReplyRouter::attach(WindowKind kind, ReplyDecoder* decoder)
{
    m_decoders[size_t(kind)] = decoder;
}

void ReplyRouter::detach(WindowKind kind, ReplyDecoder* decoder)
{
    if (m_decoders[size_t(kind)] == decoder)
        m_decoders[size_t(kind)] = nullptr;
}

template <size_t N>
void ReplyRouter::walk(const std::array<RouteRule, N>& table, const CanMessage& msg) const
{
    // The decoder is looked up row by row: a decoder that closes a window during the walk
    // leaves no dangling pointer behind.
    for (const RouteRule& rule : table) {
        if (ReplyDecoder* d = m_decoders[size_t(rule.kind)]; d && ruleMatches(rule, msg))
            d->decode(msg);
    }
}

void ReplyRouter::route(const CanMessage& msg) const { walk(kRouteTable, msg); }

void ReplyRouter::routeBmsChildren(const CanMessage& msg) const { walk(kBmsChildRoutes, msg); }

} // namespace bms

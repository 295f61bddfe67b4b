// The data logger's real-time clock, which time-stamps its records: requests on 09A21102,
// answers on 09A21103, group 0.
#pragma once

#include "modulewindow.h"

namespace bms {

class ClockGroup;

class DataLoggerWindow : public ModuleWindow {
    Q_OBJECT
public:
    // What the router offers it: identifiers beginning 09A2110.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Prefix, {"09A2110", nullptr}}, 140};
    explicit DataLoggerWindow(AppContext& context);
    void decode(const CanMessage& msg) override;
    ClockGroup& clock() { return *m_clock; }

protected:
    std::span<const Caption> captionTable() const override;

private:
    ClockGroup* m_clock;
};

} // namespace bms

// The NRF24L01 radio link: the wireless master's and slave's user number, group and channel,
// the range of identifiers the master forwards, and their firmware. Requests on 09A2000E,
// answers on 09A2000F.
#pragma once

#include "tablewindow.h"

namespace bms {

class Nrf24Window : public TableWindow {
    Q_OBJECT
public:
    // What the router offers it: the identifier 09A2000F.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Exact, {"09A2000F", nullptr}}, 60};
    explicit Nrf24Window(AppContext& context);
};

} // namespace bms

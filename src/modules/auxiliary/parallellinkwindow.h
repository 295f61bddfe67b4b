// The parallel communication module (the BMS protocol converter that puts an address into the
// BMS's identifiers so that units can run in parallel): its address, its CAN and RS485 baud
// rates and its firmware. Requests on 09A0FFF0, answers on 09A1FFF1.
#pragma once

#include "tablewindow.h"

namespace bms {

class ParallelLinkWindow : public TableWindow {
    Q_OBJECT
public:
    // What the router offers it: identifiers beginning 09A1FFF.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Prefix, {"09A1FFF", nullptr}}, 50};
    explicit ParallelLinkWindow(AppContext& context);
};

} // namespace bms

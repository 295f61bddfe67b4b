// A passive overview of the building around the installation: indoor and basement climate, the
// AC meter's power, the water loop and the water tanks, picked out of the messages that other
// modules send. It sees every message (the BMS flood included), so it looks at the identifier
// before anything else.
#pragma once

#include "modulewindow.h"

#include <array>

class QGridLayout;

namespace bms {

class ValueLabel;

class RoomWindow : public ModuleWindow {
    Q_OBJECT
public:
    // What the router offers it: every message.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Every, {}}, 30};
    explicit RoomWindow(AppContext& context);
    void decode(const CanMessage& msg) override;
    void clear();

protected:
    std::span<const Caption> captionTable() const override;

private:
    ValueLabel* display(const char* name);
    ValueLabel* m_indoor;
    ValueLabel* m_basement;
    std::array<ValueLabel*, 4> m_meter{};   // total, A, B, C
    ValueLabel* m_flow;
    ValueLabel* m_return;
    ValueLabel* m_outlet;
    std::array<std::array<ValueLabel*, 2>, 3> m_tanks{};   // expansion, upper tank, pool: empty, full
    QGridLayout* m_grid = nullptr;
    int m_line = 0;
};

} // namespace bms

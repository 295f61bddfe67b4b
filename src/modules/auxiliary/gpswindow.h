// The GPS module: asked to report continuously, for five seconds or to stop, it reports fix
// validity, UTC time, latitude and longitude on 09A20017. Requests on 09A20016.
#pragma once

#include "modulewindow.h"

namespace bms {

class ValueLabel;

class GpsWindow : public ModuleWindow {
    Q_OBJECT
public:
    // What the router offers it: the identifier 09A20017.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Exact, {"09A20017", nullptr}}, 90};
    explicit GpsWindow(AppContext& context);
    void decode(const CanMessage& msg) override;

    // Decimal degrees from "degrees x 100 + whole minutes" and the fraction of a minute, eight
    // decimals; a fraction that rounds up to a whole degree carries into the degrees. Empty
    // when the minute is no minute (whole minutes above 59, a fraction not finite or outside
    // 0 up to 1): the label then shows "*".
    static QString degreesText(qint64 degreesMinutes, float minuteFraction);

protected:
    std::span<const Caption> captionTable() const override;

private:
    ValueLabel* m_fix;
    ValueLabel* m_time;
    ValueLabel* m_latitude;
    ValueLabel* m_longitude;
};

} // namespace bms

// What the DC meter window knows that outlives the window for the run of the program: the last
// range factors the meters reported, the totals read (and whether they are known), and the
// halves of the energy pairs that wait for their companion.
#pragma once

#include "partset.h"

#include <QtGlobal>
#include <array>
#include <cstring>

namespace bms {

struct DcMeterState {
    // An energy in kWh from its pair: the fractional part in Wh (a single) and the whole kWh.
    static double energy(const std::array<quint32, 2>& pair)
    {
        float wh = 0;
        const quint32 bits = pair[0];
        static_assert(sizeof wh == sizeof bits);
        std::memcpy(&wh, &bits, sizeof wh);
        return double(wh) / 1000.0 + double(pair[1]);
    }

    float currentFactor = 0;   // k_I, sensor A per mV (0 until a range reply)
    float voltageFactor = 0;   // k_U, divider ratio
    std::array<bool, 2> totalKnown{};      // forward, reverse
    std::array<double, 2> total{};
    std::array<PartSet<quint32, 2>, 2> totalParts{};
    // forward subtotal 1, reverse 1, forward 2, reverse 2
    std::array<PartSet<quint32, 2>, 4> baselineParts{};
};

} // namespace bms

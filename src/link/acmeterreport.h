// The reports of an AC energy meter module: meter n (0..2) reports on 09A2103n with a first
// word "330000" + offset and the value in the second. The offset says what the value is: active
// power per phase and in total, phase voltages and currents, frequency, the energy multiplier,
// and the forward, reverse and combined energy counters. Shared by every window that shows a
// meter (the EMS's meter row, the AC meter window, the room overview).
#pragma once

#include "messageline.h"

#include <optional>

namespace bms {

struct AcMeterReport {
    enum class Kind { Power, Voltage, Current, Frequency, Multiplier, Counter };
    int meter = 0;        // 0..2
    int offset = 0;       // byte 4 of the first word
    Kind kind = Kind::Power;
    int index = 0;        // Power: 0 A, 1 B, 2 C, 3 total; Voltage/Current: phase 0..2;
                          // Counter: 0 forward, 1 reverse, 2 combined
    float value = 0;      // the single (not for Counter)
    quint32 counter = 0;  // Counter: the raw count (hundredths of a kWh)

    // Power, voltage, current: four significant digits with "k"/"M" and the unit; frequency
    // with two decimals and "Hz". Non-finite values as "NaN", "+Inf", "-Inf".
    QString text() const;
};

// A report, or nothing for any other identifier, first word or offset.
std::optional<AcMeterReport> parseAcMeterReport(const CanMessage& msg);

} // namespace bms

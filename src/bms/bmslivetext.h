// The display rules of the BMS live values: pure functions from decoded numbers to the texts
// the run monitoring page shows.
#pragma once

#include "uilanguage.h"

#include <QString>

namespace bms {

// Charge acceptance, discharge output and pack current: "kA" from 1000 A on, else "A".
QString currentText(double amps);
// Pack power: W, kW, MW or GW with 3 decimals, sign kept.
QString powerText(double watts);
// The 12 V supply from its raw byte: (r + 65) / 10 V, "<8V" and ">30V" outside.
QString supplyText(int raw);
// The charge/discharge time estimate from its 16-bit field (bits 0-13 minutes, 14 valid, 15 charging).
QString estimateText(int field, UiLanguage language);
// SOC in 0.1 % steps: "55.3%"; the bar position is raw / 10 truncated.
QString socText(int raw);
inline int socBarValue(int raw) { return raw / 10; }
// A cell voltage in mV as volts with 3 decimals.
QString milliVoltText(qint64 milliVolts);
// "BIC-2,Cell-5" / "BIC-2,Sensor-3".
QString positionText(qint64 bic, qint64 index, bool sensor);

} // namespace bms

// The extra colours of the BMS window's indicators.
#pragma once

#include "valuelabel.h"

#include <QColor>

namespace bms {

namespace bmscolor {
inline const QColor orange{255, 128, 0};
inline const QColor cyan{0, 255, 255};
inline const QColor blue{0, 136, 255};
inline const QColor voltageNumber{128, 224, 0};
inline const QColor temperatureNumber{216, 216, 0};
inline const QColor cellVoltage{128, 255, 0};
inline const QColor cellTemperature{255, 205, 155};
} // namespace bmscolor

} // namespace bms

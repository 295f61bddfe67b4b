/*
 * Turns decoded battery numbers into display strings, choosing the unit, the limit text or the
 * wording by value; the functions keep no state and do not call one another, so each can be used
 * alone and in any order.
 */
#include "bmslivetext.h"

#include "codec.h"

#include <cmath>

namespace bms {

QString currentText(double amps)
{
    // The magnitude picks the unit but the signed value is formatted, so -1500 A becomes -1.5 with
    // unit kA.
    if (realAtLeast(std::fabs(amps), 1000.0))
        return formatMeasured(amps / 1000.0, 3, u"kA");
    return formatMeasured(amps, 3, u"A");
}

QString powerText(double watts)
{
    const double m = std::fabs(watts);
    if (realLess(m, 1e3))
        return formatMeasured(watts, 3, u"W");
    if (realLess(m, 1e6))
        return formatMeasured(watts / 1e3, 3, u"kW");
    if (realLess(m, 1e9))
        return formatMeasured(watts / 1e6, 3, u"MW");
    return formatMeasured(watts / 1e9, 3, u"GW");
}

QString supplyText(int raw)
{
    // Raw 15 gives 8.0 and raw 235 gives 30.0, both still shown as numbers; 14 turns into "<8V"
    // and 236 into ">30V".
    const double v = (raw + 65) / 10.0;
    if (realLess(v, 8.0))
        return QStringLiteral("<8V");
    if (realGreater(v, 30.0))
        return QStringLiteral(">30V");
    return formatFixed(v, 1) + QLatin1StringView("V");
}

QString estimateText(int field, UiLanguage language)
{
    if (!(field & 0x4000))
        return QStringLiteral("****");
    // Example: 0xC05A has both flag bits set and 90 in the low bits, so English reads "Estimated
    // charging time 1 hours 30 minutes".
    const int minutes = field & 0x3FFF;
    const bool chinese = language == UiLanguage::Chinese;
    QString time;
    // Exactly 60 stays "60"; the hour form starts at 61.
    if (minutes <= 60)
        time = QString::number(minutes);
    else
        time = QString::number(minutes / 60) + (chinese ? QStringLiteral("小时") : QStringLiteral(" hours "))
            + QString::number(minutes % 60);
    const bool charging = field & 0x8000;
    if (chinese)
        return (charging ? QStringLiteral("预计充电需要时间") : QStringLiteral("预计放电可持续时间")) + time
            + QStringLiteral("分钟");
    return (charging ? QStringLiteral("Estimated charging time ") : QStringLiteral("Estimated duration of discharge "))
        + time + QStringLiteral(" minutes");
}

QString socText(int raw) { return formatFixed(raw / 10.0, 1) + QLatin1StringView("%"); }

QString milliVoltText(qint64 milliVolts) { return formatFixed(milliVolts / 1000.0, 3) + QLatin1StringView("V"); }

QString positionText(qint64 bic, qint64 index, bool sensor)
{
    return QLatin1StringView("BIC-") + QString::number(bic)
        + (sensor ? QLatin1StringView(",Sensor-") : QLatin1StringView(",Cell-")) + QString::number(index);
}

} // namespace bms

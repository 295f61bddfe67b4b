// What a BMS window test needs: the window harness with the BMS window, and the steps that put
// the window into cell reading.
#pragma once

#include "bmsdebugwindow.h"
#include "windowharness.h"

namespace bms::test {

struct BmsHarness : WindowHarness<BmsDebugWindow> {
    using WindowHarness::WindowHarness;

    // Reports the installed BIC count (register form) and checks "读取单体信息".
    void countAndRead(int count)
    {
        window->decode({QStringLiteral("09A1000F"), QStringLiteral("06000001"),
                        QStringLiteral("%1000000").arg(count, 2, 16, QLatin1Char('0')).toUpper()});
        click("读取单体信息选择框");
    }
};

} // namespace bms::test

// What a BMS window test needs: the window harness with the BMS window, and the steps that put
// the window into cell reading.
#pragma once

#include "bmsdebugwindow.h"
#include "windowharness.h"

namespace bms::test {

struct BmsHarness : WindowHarness<BmsDebugWindow> {
    using WindowHarness::WindowHarness;

    // Logs the link in to an installation (the simulator) on 127.0.0.1:`port` in direct mode.
    bool logInDirect(quint16 port, const QString& password)
    {
        link.transport().setTransportKind(TransportKind::Network);
        link.session().setNetworkMode(NetworkMode::Direct);
        link.transport().setHost(QStringLiteral("127.0.0.1"));
        link.transport().setPortText(QString::number(port));
        link.session().setPassword(password);
        link.startStop();
        return QTest::qWaitFor([&] { return link.loggedIn(); }, 8000);
    }

    // Reports the installed BIC count (register form) and checks "读取单体信息".
    void countAndRead(int count)
    {
        window->decode({QStringLiteral("09A1000F"), QStringLiteral("06000001"),
                        QStringLiteral("%1000000").arg(count, 2, 16, QLatin1Char('0')).toUpper()});
        click("读取单体信息选择框");
    }
};

} // namespace bms::test

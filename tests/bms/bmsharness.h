// What a BMS window test needs: a router, a link, the application context and the window,
// plus a loopback gateway to connect the link to for real (direct network mode).
#pragma once

#include "appcontext.h"
#include "bmsdebugwindow.h"
#include "link.h"
#include "loopbackgateway.h"
#include "router.h"
#include "valuelabel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <cstring>
#include <memory>

namespace bms::test {

inline QString floatHex(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return QStringLiteral("%1").arg(bits, 8, 16, QLatin1Char('0')).toUpper();
}

inline CanMessage can(const char* id, const char* w1, const char* w2)
{
    return {QString::fromLatin1(id), QString::fromLatin1(w1), QString::fromLatin1(w2)};
}

struct BmsHarness {
    ReplyRouter router;
    Link link{&router};
    AppContext context{link, router};
    std::unique_ptr<LoopbackGateway> gateway;
    std::unique_ptr<BmsDebugWindow> window;
    std::unique_ptr<QSignalSpy> errors;
    QStringList messages;   // texts of the message boxes that would have been shown

    explicit BmsHarness(UiLanguage language = UiLanguage::Chinese, bool factory = false)
    {
        context.setLanguage(language);
        context.setFactoryMode(factory);
        errors = std::make_unique<QSignalSpy>(&context, &AppContext::errorRaised);
        context.setModalBoxesSuppressed(true);
        QObject::connect(&context, &AppContext::messageShown,
                         [this](const QString&, const QString& text) { messages << text; });
    }
    ~BmsHarness()
    {
        window.reset();
        // The windows it closed (its children) go now, while the context they use still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (link.state() != LinkState::Stopped)
            link.startStop();
    }

    BmsDebugWindow& open()
    {
        window = std::make_unique<BmsDebugWindow>(context);
        return *window;
    }
    // A window whose ticks the test drives itself.
    BmsDebugWindow& openStill()
    {
        open().stopTimers();
        return *window;
    }
    // Reports the installed BIC count (register form) and checks "读取单体信息".
    void countAndRead(int count)
    {
        window->decode({QStringLiteral("09A1000F"), QStringLiteral("06000001"),
                        QStringLiteral("%1000000").arg(count, 2, 16, QLatin1Char('0')).toUpper()});
        click("读取单体信息选择框");
    }

    // Connects the link to a loopback gateway in direct mode; true once it runs.
    bool connectLink()
    {
        gateway = std::make_unique<LoopbackGateway>();
        link.setTransportKind(TransportKind::Network);
        link.setNetworkMode(kDirectNetwork);
        link.setHost(QStringLiteral("127.0.0.1"));
        link.setPortText(QString::number(gateway->port()));
        QSignalSpy running(&link, &Link::stateChanged);
        link.startStop();
        return QTest::qWaitFor([&] { return link.state() == LinkState::Running; }, 5000) && gateway->waitForClient();
    }

    // The CAN frames (type 6 lines) that reached the gateway, as "ID,W1,W2".
    QStringList sentFrames() const
    {
        QStringList out;
        if (!gateway)
            return out;
        for (const QString& line : gateway->lines()) {
            const QStringList f = line.split(QLatin1Char(','));
            if (f.size() >= 6 && f[2] == QLatin1String("6"))
                out << f[3] + QLatin1Char(',') + f[4] + QLatin1Char(',') + f[5];
        }
        return out;
    }
    // Waits a little so that the link's writes reach the gateway.
    QStringList settleFrames(int ms = 150)
    {
        QTest::qWait(ms);
        return sentFrames();
    }

    template <class T> T* find(const char* name) const
    {
        return window->findChild<T*>(QString::fromUtf8(name));
    }
    QString text(const char* name) const
    {
        if (auto* l = find<QLabel>(name))
            return l->text();
        if (auto* b = find<QAbstractButton>(name))
            return b->text();
        return QStringLiteral("<missing %1>").arg(QString::fromUtf8(name));
    }
    QColor bg(const char* name) const
    {
        auto* w = find<QWidget>(name);
        return w ? w->palette().color(QPalette::Window) : QColor();
    }
    QColor fg(const char* name) const
    {
        auto* w = find<QWidget>(name);
        return w ? w->palette().color(QPalette::WindowText) : QColor();
    }
    void decode(const CanMessage& msg) { window->decode(msg); }
    void click(const char* name)
    {
        auto* b = find<QAbstractButton>(name);
        QVERIFY2(b, name);
        b->click();
    }
};

} // namespace bms::test

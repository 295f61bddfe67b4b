// The error notice: the tick rule driven tick by tick from a script, and the notice window
// (size, centring, language at opening, close button, reopening, the reason of a failure).
#include "appcontext.h"
#include "errornotice.h"
#include "link.h"
#include "router.h"
#include "valuelabel.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace bms;

// Checks the error notice at two levels. tickRule plays scripts against a bare ErrorNoticeLogic,
// with a local flag in place of the window, so long runs of ticks need neither timer nor widgets.
// The other two tests wire a router, link, context, parent widget and lamp to a real ErrorNotice,
// provoke an error and call tick() by hand; lamp, beep count and window are checked after that
// call. Each run of a test function builds its own objects, so rows share no state. The _data
// functions fill tables whose columns the tests look up by name.
class TstErrorNotice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Script tokens: rN = raiseError N times (r = once), tN = N status ticks (t = one),
    // c = the user closes the notice window. The lamp trace has one letter per tick:
    // R red "ERR", S silver.
    void tickRule_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("lamps");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<int>("opens");
        QTest::addColumn<int>("closes");
        QTest::addColumn<bool>("pendingAfter");

        QTest::newRow("idle") << "t3" << "SSS" << 0 << 0 << 0 << false;
        // Raises between two ticks collapse into one error: one beep, one opening, five red ticks,
        // and silver on the sixth.
        QTest::newRow("20 raises in one tick") << "r20 t6" << "RRRRRS" << 1 << 1 << 0 << false;
        // One tick short of the flag clearing: four ticks leave pending() true, the fifth clears
        // it but is still red.
        QTest::newRow("pending for exactly five ticks") << "r t4" << "RRRR" << 1 << 1 << 0 << true;
        // Tick 5 clears the flag yet leaves the lamp red, so the second raise finds it lit and
        // does not beep. Tick 6 is red and tick 7 silver: this raise gets one red tick, not five.
        QTest::newRow("raise just after the flag cleared: no beep, red one tick more")
            << "r t5 r t2" << "RRRRRRS" << 1 << 1 << 0 << false;
        // Tick 6 turned the lamp silver, so the second raise beeps again. The notice is still open
        // from the first, hence opens stays 1.
        QTest::newRow("raise after the lamp went silver beeps again") << "r t6 r t" << "RRRRRSR" << 2 << 1 << 0 << true;
        QTest::newRow("notice open 50 ticks after the last flagged tick") << "r t54" << QString(5, u'R') + QString(49, u'S')
                                                                          << 1 << 1 << 0 << false;
        // Five red ticks plus 50 silver ones make 55; the close comes on the last. The row above
        // stops one tick earlier and must still find the notice open.
        QTest::newRow("notice closes on the 51st") << "r t55" << QString(5, u'R') + QString(50, u'S') << 1 << 1 << 1
                                                   << false;
        QTest::newRow("user closes while pending: reopened") << "r t2 c t" << "RRR" << 1 << 2 << 0 << true;
        // closes stays 0 although more than 50 silver ticks pass: the logic must not ask to close
        // a notice that the user has already closed.
        QTest::newRow("user closes after: stays closed") << "r t6 c t60" << QString(5, u'R') + QString(61, u'S') << 1
                                                         << 1 << 0 << false;
        // Each round is 49 ticks, 5 red and 44 silver, so the 50 silver ticks that closing takes
        // are never reached. The lamp is silver at each new raise, which gives four beeps.
        QTest::newRow("errors every 49 ticks keep it open")
            << "r t49 r t49 r t49 r t49" << QString(QString(5, u'R') + QString(44, u'S')).repeated(4) << 4 << 1 << 0 << false;
        // 80 ticks in all. Without the reset the notice would close on tick 55, counted from the
        // first raise, and closes would be 1.
        QTest::newRow("a late error resets the auto-close counter")
            << "r t30 r t50" << QString(5, u'R') + QString(25, u'S') + QString(5, u'R') + QString(45, u'S') << 2 << 1
            << 0 << false;
        QTest::newRow("... and the notice closes 50 ticks after the late error")
            << "r t30 r t55" << QString(5, u'R') + QString(25, u'S') + QString(5, u'R') + QString(50, u'S') << 2 << 1
            << 1 << false;
    }
    // Acts as the window for the logic: tick() is told whether the notice is open, and the open
    // and close requests it returns are carried out on the flag before the next tick. Only script
    // is fetched here; the expected values are read by QTEST at the end.
    void tickRule()
    {
        QFETCH(QString, script);
        ErrorNoticeLogic logic;
        bool open = false;
        int beeps = 0, opens = 0, closes = 0;
        QString lamps;
        static const QRegularExpression token(QStringLiteral("^([rtc])(\\d*)$"));
        for (const QString& t : script.split(u' ', Qt::SkipEmptyParts)) {
            const auto m = token.match(t);
            // A mistyped token fails the row and is named in the message, instead of being skipped
            // and shifting the trace.
            QVERIFY2(m.hasMatch(), qPrintable(t));
            const int n = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
            const QChar op = m.captured(1).at(0);
            for (int i = 0; i < n; ++i) {
                if (op == u'r') {
                    logic.raise();
                } else if (op == u'c') {
                    // Not counted in closes, which holds only the closings the logic asked for.
                    open = false;
                } else {
                    const ErrorNoticeLogic::Step s = logic.tick(open);
                    if (s.openNotice) {
                        // Opening is requested only while closed, and closing only while open; a
                        // repeated request fails here rather than inflating the counts.
                        QVERIFY(!open);
                        open = true;
                        ++opens;
                    }
                    if (s.closeNotice) {
                        QVERIFY(open);
                        open = false;
                        ++closes;
                    }
                    beeps += s.beep;
                    // Read after tick(), so the letter shows the lamp as this tick left it.
                    lamps += logic.lampLit() ? u'R' : u'S';
                }
            }
        }
        QTEST(lamps, "lamps");
        QTEST(beeps, "beeps");
        QTEST(opens, "opens");
        QTEST(closes, "closes");
        QTEST(logic.pending(), "pendingAfter");
    }

    void noticeWindow_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("advice");
        QTest::newRow("English")
            << false << "An error has occurred" << "Close prompt"
            << "1. Please check whether the input parameters, values and passwords meet the requirements;\r\n"
               "2. communication connection problems, such as serial port, network, etc.;\r\n"
               "3. This prompt window will close automatically after a few seconds\r\n"
               "4. Please refer to the instruction manual for debugging.";
        QTest::newRow("Chinese") << true << "出现了错误" << "关闭提示"
                                 << "1、请检查输入的参数、数值、密码等是否符合要求；\r\n"
                                    "2、通信连接出现了问题，比如串口、网络等；\r\n"
                                    "3、几秒后本提示窗自动关闭\r\n"
                                    "4、请参考说明书进行调试";
    }
    void noticeWindow()
    {
        QFETCH(bool, chinese);
        ReplyRouter router;
        Link link(&router);
        AppContext context(link, router);
        context.setLanguage(chinese ? UiLanguage::Chinese : UiLanguage::English);
        QWidget main;
        main.setGeometry(200, 150, 900, 600);
        QLabel lamp(&main);
        ErrorNotice notice(context, &main, &lamp);
        QCOMPARE(lamp.text(), QString());
        QCOMPARE(background(&lamp), colors::silver);

        // The error comes from the link itself, not from raiseError(), so this also covers the
        // path from a refused send to the notice.
        link.sendCan(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"));   // refused: link down
        notice.tick();
        ErrorNoticeWindow* w = notice.window();
        QVERIFY(w && w->isVisible());
        QCOMPARE(lamp.text(), QStringLiteral("ERR"));
        QCOMPARE(background(&lamp), colors::red);
        QCOMPARE(notice.beepCount(), 1);
        QCOMPARE(w->size(), QSize(380, 200));
        // Centred on the parent: its centre is (650, 450), and half of 380 x 200 taken off gives
        // (460, 350).
        QCOMPARE(w->pos(), QPoint(200 + 450 - 190, 150 + 300 - 100));
        QTEST(w->windowTitle(), "title");
        QTEST(w->findChild<QPushButton*>(QStringLiteral("closePromptButton"))->text(), "button");
        QTEST(w->findChild<QLabel*>(QStringLiteral("errorAdviceLabel"))->text(), "advice");

        // A language switch leaves the open notice as it is.
        context.setLanguage(chinese ? UiLanguage::English : UiLanguage::Chinese);
        QTEST(w->windowTitle(), "title");

        // The close button closes it; a further error opens a new one without a second beep
        // while the lamp is still lit.
        QPointer<ErrorNoticeWindow> first = w;
        // After the click w may no longer be used; the code below asks notice.window() afresh.
        w->findChild<QPushButton*>(QStringLiteral("closePromptButton"))->click();
        QVERIFY(!first->isVisible());
        context.raiseError();
        notice.tick();
        QVERIFY(notice.window() && notice.window()->isVisible());
        QCOMPARE(notice.beepCount(), 1);
        // With the two ticks above this makes seven. Counted from the second raise, made before
        // tick 2, the last is the sixth tick, the one that turns the lamp silver.
        for (int i = 0; i < 5; ++i)
            notice.tick();
        QCOMPARE(background(&lamp), colors::silver);
        QCOMPARE(lamp.text(), QString());
        QVERIFY(!notice.window()->findChild<QLabel*>(QStringLiteral("errorReasonLabel"))->isVisible());
    }

    void reasonInTheNotice()
    {
        // A CAN adapter that would not open: the notice itself says why and what to do, above
        // its advice, and grows for it.
        ReplyRouter router;
        Link link(&router);
        AppContext context(link, router);
        context.setLanguage(UiLanguage::English);
        QWidget main;
        main.setGeometry(200, 150, 900, 600);
        QLabel lamp(&main);
        ErrorNotice notice(context, &main, &lamp);
        // An empty folder replaces the system's list of network interfaces, so the result does not
        // depend on the machine running the test.
        QTemporaryDir sysNet;   // no interface at all
        link.transport().canTransport().setSysNet(sysNet.path());
        // Stands in for the Qt CAN plugin: a null device plus an error text is a failed open, and
        // that text must reappear in the reason below.
        link.transport().canTransport().setDeviceFactory([](const CanSettings&, QString* error) -> QCanBusDevice* {
            *error = QStringLiteral("Address family not supported by protocol");
            return nullptr;
        });
        link.transport().setTransportKind(TransportKind::Can);
        link.transport().setCanSettings({QStringLiteral("socketcan"), QStringLiteral("vcan0"), 500000});
        link.startStop();
        QCOMPARE(link.state(), LinkState::Stopped);
        notice.tick();
        ErrorNoticeWindow* w = notice.window();
        QVERIFY(w && w->isVisible());
        // Looks the label up through the current window on each call, because closing and
        // reopening the notice further down may replace the window.
        const auto reasonLabel = [&] { return notice.window()->findChild<QLabel*>(QStringLiteral("errorReasonLabel")); };
        const QString told = reasonLabel()->text();
        QVERIFY(reasonLabel()->isVisible());
        QVERIFY2(told.startsWith(QStringLiteral("Failed to open the CAN adapter socketcan:vcan0: Address family not "
                                                "supported by protocol (this kernel has no CAN sockets loaded")),
                 qPrintable(told));
        for (const char* command : {"ip link show type vcan", "sudo modprobe vcan", "sudo ip link add dev vcan0 type vcan"})
            QVERIFY2(told.contains(QLatin1String(command)), command);
        QCOMPARE(w->width(), 380);
        QVERIFY(w->height() > 200);
        // The centring uses the grown height, so a taller notice extends equally up and down
        // instead of only downwards.
        QCOMPARE(w->pos(), QPoint(200 + 450 - 190, 150 + 300 - w->height() / 2));
        QVERIFY(reasonLabel()->geometry().bottom() < w->findChild<QLabel*>(QStringLiteral("errorAdviceLabel"))->geometry().top());

        // A failure without a reason leaves it; one with a reason replaces it.
        context.raiseError();
        notice.tick();
        QCOMPARE(reasonLabel()->text(), told);
        context.raiseError(QStringLiteral("CAN adapter lost: the adapter went bus-off"));
        notice.tick();
        // The open window is updated in place; a new reason does not reopen it.
        QCOMPARE(notice.window(), w);
        QCOMPARE(reasonLabel()->text(), QStringLiteral("CAN adapter lost: the adapter went bus-off"));

        // A notice opened later for a failure without a reason shows none.
        notice.closeWindow();
        context.raiseError();
        notice.tick();
        QVERIFY(notice.window()->isVisible());
        QVERIFY(!reasonLabel()->isVisible());
        // Without a reason the notice is back to its base size, so neither the old text nor its
        // extra height carries over.
        QCOMPARE(notice.window()->size(), QSize(380, 200));
    }
};

// Supplies main() with the QApplication that the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this .cpp, not in a header.
QTEST_MAIN(TstErrorNotice)
#include "tst_errornotice.moc"

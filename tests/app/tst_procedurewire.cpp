// Procedures on a real main window against the simulator, judged by what went on the wire: a
// file that tries to switch power or write without a "yes" sends none of it (refused at load or
// stopped at run), and the teardown opens the main contactor after an abort, a failure and a lost
// link.
#include "allwindows.h"
#include "procedurerunner.h"
#include "shellfixture.h"
#include "simserver.h"
#include "bmsmodel.h"
#include "installation.h"
#include "windowresolver.h"

#include <QSignalSpy>
#include <QTest>

using namespace bms;

namespace {

const QString kClose = QStringLiteral("09A0000F,80000011,01000000");
const QString kOpen = QStringLiteral("09A0000F,80000011,02000000");

// A main window logged in to the simulated installation (its contactor closed), every line the
// link sends kept.
struct WireRig {
    bms::test::ShellFixture f;
    sim::SimServer server;
    std::unique_ptr<WindowResolver> resolver;
    QStringList wire;

    explicit WireRig(double dropAfterSeconds = 0)
    {
        registerAllWindows(f.catalog);
        f.create();
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        o.seed = 5;
        o.dropAfterSeconds = dropAfterSeconds;
        if (!server.start(o))
            qFatal("the simulator did not start");
        f.pointAt(server.port(), o.password);
        f.link.transport().setReconnectBackoff(100, 400);
        QObject::connect(&f.link, &Link::logSentLine, [this](const QString& line) { wire << line; });
        f.window->onStartStop();
        resolver = std::make_unique<WindowResolver>(*f.window, f.context);
    }
    bool sent(const QString& frame) const
    {
        for (const QString& line : wire)
            if (line.contains(frame))
                return true;
        return false;
    }
    bool contactorClosed() { return server.installation().bms().contactorClosed(); }
};

QByteArray procedure(const QByteArray& steps, const QByteArray& teardown = {})
{
    QByteArray json = R"({"format": 1, "name": "wire", "steps": [{"id": "c", "kind": "connect"}, )" + steps + "]";
    if (!teardown.isEmpty())
        json += R"(, "teardown": [)" + teardown + "]";
    return json + "}";
}

const QByteArray kClosePress = R"("set": {"bms::高压控制确认码输入框": "123"}, "press": "bms::高压上电按钮")";
const QByteArray kOpenSteps = R"({"id": "back", "kind": "connect", "timeout_s": 20},
    {"id": "q-open", "kind": "confirm", "question": "Open?", "confirms": "open"},
    {"id": "open", "kind": "command", "set": {"bms::高压控制确认码输入框": "123"}, "press": "bms::高压断电按钮",
     "expect": {"value": "bms::分压继电器指示灯", "equals": "OFF", "timeout_s": 5}})";

} // namespace

class TstProcedureWire : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each way around the yes: refused at load, or stopped at run before the press; the close
    // command never reaches the installation. `answer` is the confirm's answer ("" none given:
    // the operator is asked and skips it).
    void bypassesSendNothing_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<QString>("refusal");   // at load; empty: it runs and is stopped
        QTest::addColumn<QString>("stopped");   // the step that stops it, and why
        const QByteArray confirm = R"({"id": "q", "kind": "confirm", "question": "Close?", "confirms": "on"}, )";
        QTest::newRow("a no that goes on")
            << procedure(R"({"id": "q", "kind": "confirm", "question": "Close?", "confirms": "on", "continue": true}, )"
                         R"({"id": "on", "kind": "command", )" + kClosePress + "}")
            << QByteArray(R"({"q": "no"})")
            << "step 2: a confirm that guards \"on\" cannot go on after a no (\"continue\": true)" << "";
        QTest::newRow("answered no") << procedure(confirm + R"({"id": "on", "kind": "command", )" + kClosePress + "}")
                                     << QByteArray(R"({"q": "no"})") << "" << "q: answered no";
        QTest::newRow("answered with a note")
            << procedure(confirm + R"({"id": "on", "kind": "command", )" + kClosePress + "}")
            << QByteArray(R"({"q": {"note": "yes please"}})") << "" << "q: only \"yes\" opens on";
        QTest::newRow("confirm skipped") << procedure(confirm + R"({"id": "on", "kind": "command", )" + kClosePress + "}")
                                         << QByteArray() << "" << "q: not now\non: not run: its confirm was skipped";
        QTest::newRow("already closed before the press")
            << procedure(confirm + R"({"id": "on", "kind": "command", "before": {"value": "bms::分压继电器指示灯", "equals": "OFF"}, )"
                         + kClosePress + "}")
            << QByteArray(R"({"q": "yes"})") << ""
            << "on: bms::分压继电器指示灯 was ON before the press, not = OFF";
    }
    void bypassesSendNothing()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, answers);
        QFETCH(QString, refusal);
        QFETCH(QString, stopped);
        QString error;
        const std::optional<Procedure> p = Procedure::parse(json, QDir::tempPath(), &error);
        if (!refusal.isEmpty()) {
            QVERIFY(!p);
            QCOMPARE(error, refusal);
            return;
        }
        QVERIFY2(p, qPrintable(error));
        WireRig rig;
        ProcedureRunner r(*p, *rig.resolver);
        r.setTickMs(20);
        if (!answers.isEmpty())
            r.setAnswers(*parseAnswers(answers, &error));
        QSignalSpy asked(&r, &ProcedureRunner::needsAnswer);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        if (answers.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 20000);
            r.skip(QStringLiteral("not now"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(r.state() == ProcedureRunner::State::Halted || r.state() == ProcedureRunner::State::Done, 20000);
        QStringList why;
        for (int i = 0; i < r.stepCount(); ++i)
            if (!r.stepResult(i).detail.isEmpty())
                why << r.stepResult(i).id + QStringLiteral(": ") + r.stepResult(i).detail;
        QCOMPARE(why.join(u'\n'), stopped);
        QVERIFY(!r.result().passed());
        QVERIFY(!rig.sent(kClose));
        QVERIFY(!rig.sent(QStringLiteral("80000011")));   // no contactor command at all
    }

    // A command on an action that switches, calibrates or writes without its confirm right before
    // it, a raw frame of the console even after a yes, a control the window does not offer: the
    // run stops at Start, before its first step, and not one line goes out.
    void refusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("main contactor") << QByteArray(kClosePress) << false;
        QTest::newRow("its code alone") << QByteArray(R"("set": {"bms::高压控制确认码输入框": "123"})") << false;
        QTest::newRow("auxiliary relay") << QByteArray(R"("press": "switch::开关1开按钮")") << false;
        QTest::newRow("relay by its time") << QByteArray(R"("set": {"switch::开关1定时设定编辑框": "60"})") << false;
        QTest::newRow("GB/T charging") << QByteArray(R"("press": "bms::启动按钮")") << false;
        QTest::newRow("EMS run and hold") << QByteArray(R"("press": "ems::RunHold按钮")") << false;
        QTest::newRow("console frame, confirmed")
            << QByteArray(R"("set": {"console::rawIdEdit": "09A0000F", "console::rawWord1Edit": "80000011",
                                   "console::rawWord2Edit": "01000000"}, "press": "console::rawSendButton")") << true;
    }
    void refusedBeforeAnythingIsSent()
    {
        QFETCH(QByteArray, command);
        QFETCH(bool, confirmed);
        const QByteArray confirm = confirmed ? QByteArray(R"({"id": "q", "kind": "confirm", "question": "Go?", "confirms": "x"}, )")
                                             : QByteArray();
        QString error;
        const std::optional<Procedure> p = Procedure::parse(procedure(confirm + R"({"id": "x", "kind": "command", )" + command + "}"),
                                                            QDir::tempPath(), &error);
        QVERIFY2(p, qPrintable(error));
        WireRig rig;
        QTRY_VERIFY_WITH_TIMEOUT(rig.f.link.loggedInNow(), 10000);
        ProcedureRunner r(*p, *rig.resolver);
        r.setAnswers({{QStringLiteral("q"), Answer{Answer::Kind::Yes, {}}}});
        // the windows it names open first: what they ask of the device on opening is theirs
        const ProcedureStep& x = p->steps.last();
        for (const auto& set : x.set)
            rig.resolver->actionClass(*ControlName::parse(set.first), true);
        if (!x.press.isEmpty())
            rig.resolver->actionClass(*ControlName::parse(x.press), false);
        QCoreApplication::processEvents();
        const qsizetype before = rig.wire.size();
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QCOMPARE(done.size(), 1);   // decided in Start itself
        QCOMPARE(rig.wire.size(), before);
        QCOMPARE(r.state(), ProcedureRunner::State::Halted);
        QCOMPARE(r.stepResult(0).status, StepStatus::NotRun);   // not even the connect step
        QVERIFY2(r.stepResult(r.stepCount() - 1).detail.startsWith(QStringLiteral("not run: ")),
                 qPrintable(r.stepResult(r.stepCount() - 1).detail));
        QVERIFY(!rig.sent(kClose));
    }

    // After an abort, a failure and a lost link the teardown runs: the open command goes out and
    // the installation's contactor opens.
    void teardownOpensTheContactor_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("detail");
        QTest::newRow("abort") << "abort" << "aborted";
        QTest::newRow("failure") << "failure" << "no reading of bms::无此显示 since the step began";
        QTest::newRow("link lost") << "link lost" << "link lost";
    }
    void teardownOpensTheContactor()
    {
        QFETCH(QString, cause);
        QFETCH(QString, detail);
        const QByteArray held = cause == u"failure"
            ? R"({"id": "s", "kind": "check", "value": "bms::无此显示", "max": 1, "timeout_s": 1})"
            : R"({"id": "s", "kind": "check", "figure": "soc-percent", "min": 0, "hold_s": 600})";
        QString error;
        const std::optional<Procedure> p = Procedure::parse(procedure(held, kOpenSteps), QDir::tempPath(), &error);
        QVERIFY2(p, qPrintable(error));
        WireRig rig(cause == u"link lost" ? 4 : 0);
        rig.f.link.transport().setReconnect(true);
        ProcedureRunner r(*p, *rig.resolver);
        r.setTickMs(20);
        r.setAnswers({{QStringLiteral("q-open"), Answer{Answer::Kind::Yes, {}}}});
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QTRY_COMPARE_WITH_TIMEOUT(r.stepResult(1).status, cause == u"failure" ? StepStatus::Failed : StepStatus::Running, 20000);
        QVERIFY(rig.contactorClosed());
        if (cause == u"abort")
            r.abort();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
        QCOMPARE(r.stepResult(1).detail, detail);
        QCOMPARE(r.teardown(), ProcedureRunner::Teardown::Passed);
        QVERIFY(rig.sent(kOpen));
        QVERIFY(!rig.sent(kClose));
        QVERIFY(!rig.contactorClosed());
    }
};

QTEST_MAIN(TstProcedureWire)
#include "tst_procedurewire.moc"

// The Procedure window on a real main window against the simulator: the shipped quick check run
// step by step, its confirm answered with the window's own button, its result the session's; a
// headless run shown in the window as it goes.
#include "bmsregistration.h"
#include "procedurejob.h"
#include "procedurewindow.h"
#include "shellfixture.h"
#include "simserver.h"
#include "windowresolver.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace bms;

class TstProcedureWindowLive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quickCheckStepByStep()
    {
        bms::test::ShellFixture f;
        registerBmsWindows(f.catalog);
        registerProcedureWindows(f.catalog, [&f](AppContext& context, QObject* parent) -> ProcedureResolver* {
            return new WindowResolver(*f.window, context, parent);
        });
        f.create();
        sim::SimServer server;
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        o.seed = 3;
        QVERIFY(server.start(o));
        f.pointAt(server.port(), o.password);
        f.window->onStartStop();

        auto* w = dynamic_cast<ProcedureWindow*>(f.window->openWindow(QStringLiteral("procedure")));
        QVERIFY(w);
        QVERIFY(w->openProcedure(QStringLiteral(BMSDESK_PROCEDURES_DIR "/bms-quick-check.json")));
        w->findChild<QLineEdit*>(QStringLiteral("操作员编辑框"))->setText(QStringLiteral("Li Wei"));
        w->findChild<QPushButton*>(QStringLiteral("开始按钮"))->click();
        auto* yes = w->findChild<QPushButton*>(QStringLiteral("是按钮"));
        QTRY_VERIFY_WITH_TIMEOUT(yes->isEnabled(), 40000);   // the last step asks
        for (int i = 0; i + 1 < w->runner()->result().steps.size(); ++i)
            QVERIFY2(w->runner()->result().steps[i].status == StepStatus::Passed,
                     qPrintable(w->runner()->result().steps[i].id + u' ' + w->runner()->result().steps[i].detail));
        yes->click();
        QTRY_COMPARE(w->runner()->state(), ProcedureRunner::State::Done);
        QVERIFY(w->runner()->result().passed());
        QVERIFY(w->runner()->result().installation.contains(QStringLiteral("firmware")));
        // the run is the session's latest, for its report and its history
        const ProcedureResult* latest = f.window->session().procedures().latest();
        QVERIFY(latest);
        QCOMPARE(latest->toJson(), w->runner()->result().toJson());
    }

    // A headless run with the Procedure window open: the window shows each step as it ends,
    // with the run's file and operator, and acts on nothing itself.
    void headlessRunShownLive()
    {
        bms::test::ShellFixture f;
        registerBmsWindows(f.catalog);
        registerProcedureWindows(f.catalog, [&f](AppContext& context, QObject* parent) -> ProcedureResolver* {
            return new WindowResolver(*f.window, context, parent);
        });
        f.create();
        sim::SimServer server;
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        o.seed = 3;
        QVERIFY(server.start(o));
        f.pointAt(server.port(), o.password);
        auto* w = dynamic_cast<ProcedureWindow*>(f.window->openWindow(QStringLiteral("procedure")));
        QVERIFY(w);

        const QString quick = QStringLiteral(BMSDESK_PROCEDURES_DIR "/bms-quick-check.json");
        f.window->session().procedures().setSigner(std::make_shared<const SigningKey>(*SigningKey::fromSeed(QByteArray(32, 3))));
        QStringList said;
        const BatchOutput quiet{[](const QString&) {}, [&said](const QString& line) { said << line; }};
        ProcedureJob job(*f.window, f.context, quick, QStringLiteral(BMSDESK_PROCEDURES_DIR "/answers-all-yes.json"), QString(),
                         QStringLiteral("Li Wei"));
        job.setOutput(&quiet);
        QCOMPARE(job.prepare(), QString());
        QSignalSpy finished(&job, &BatchJob::finished);
        job.start();
        ProcedureRunner* runner = w->runner();
        QVERIFY(runner);
        QStringList shown;   // the window's status of each step the moment it passed
        bool actedOn = false;
        connect(runner, &ProcedureRunner::stepChanged, this, [&](int index) {
            if (runner->result().steps[index].status == StepStatus::Passed)
                shown << w->steps()->item(index, 2)->text();
            for (const char* b : {"开始按钮", "中止按钮", "是按钮", "跳过按钮"})
                actedOn = actedOn || w->findChild<QPushButton*>(QString::fromUtf8(b))->isEnabled();
        });
        f.window->onStartStop();
        QVERIFY(finished.wait(60000));
        QVERIFY2(job.exitCode() == 0, qPrintable(said.join(u'\n')));
        QCOMPARE(shown, QStringList(runner->result().steps.size(), QStringLiteral("passed")));
        QVERIFY2(!actedOn, "the window's buttons act on a headless run");
        QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("流程文件编辑框"))->text(), quick);
        QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("操作员编辑框"))->text(), QStringLiteral("Li Wei"));
    }

    // What a procedure reads of a display is what the device said, with the time it said it:
    // no reply before any (the contactor lamp's "OFF" is the window's default), a newer one after
    // a press once the device answers, none once the link is lost.
    void readingsComeFromTheDevice()
    {
        bms::test::ShellFixture f;
        registerBmsWindows(f.catalog);
        f.create();
        WindowResolver resolver(*f.window, f.context);
        const ControlName lamp{QStringLiteral("bms"), QStringLiteral("分压继电器指示灯")};
        const auto replyOf = [&](const ControlName& c) { return resolver.read(c) ? resolver.read(c)->replyMs : -2; };
        QCOMPARE(replyOf(lamp), -1);
        QVERIFY(!resolver.figure(QStringLiteral("soc-percent")));
        QCOMPARE(resolver.read({QStringLiteral("bms"), QStringLiteral("无此控件")}).has_value(), false);

        sim::SimServer server;
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        QVERIFY(server.start(o));
        f.pointAt(server.port(), o.password);
        f.window->onStartStop();
        // the simulated pack runs with its contactor closed
        QTRY_VERIFY_WITH_TIMEOUT(replyOf(lamp) >= 0 && resolver.read(lamp)->text == u"ON", 10000);
        QTRY_VERIFY_WITH_TIMEOUT(resolver.figure(QStringLiteral("soc-percent")).has_value(), 5000);
        QCOMPARE(resolver.figure(QStringLiteral("soc-percent"))->unit, QStringLiteral("%"));

        const qint64 pressed = resolver.replyClockMs();
        QVERIFY(resolver.press({QStringLiteral("bms"), QStringLiteral("读BMC主机版本按钮")}).isEmpty());
        QVERIFY(replyOf(lamp) <= pressed);
        QVERIFY(!resolver.figure(QStringLiteral("soc-percent")));
        QTRY_VERIFY_WITH_TIMEOUT(replyOf(lamp) > pressed, 5000);

        f.window->onStartStop();
        QTRY_VERIFY_WITH_TIMEOUT(f.link.state() == LinkState::Stopped, 5000);
        QCOMPARE(replyOf(lamp), -1);
        QVERIFY(!resolver.figure(QStringLiteral("soc-percent")));
    }
};

QTEST_MAIN(TstProcedureWindowLive)
#include "tst_procedurewindowlive.moc"

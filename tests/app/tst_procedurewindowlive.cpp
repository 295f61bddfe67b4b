// The Procedure window on a real main window against the simulator: the shipped quick check run
// step by step, its confirm answered with the window's own button, its result the session's; a
// headless run shown in the window as it goes; the teardown shown as it runs, and run before the
// window (or the main window) closes on a run halted at a failure; each run one record of the
// installation history.
#include "bmsregistration.h"
#include "desktophistory.h"
#include "historyfile.h"
#include "procedurejob.h"
#include "procedurewindow.h"
#include "shellfixture.h"
#include "simserver.h"
#include "windowresolver.h"

#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace bms;

namespace {

const QString kOpen = QStringLiteral("09A0000F,80000011,02000000");   // the main contactor's open command
const QString kClose = QStringLiteral("09A0000F,80000011,01000000");

// The main window logged in to the simulator (its contactor closed), the Procedure window open,
// every line the link sends kept, the session's history in a file, and a procedure whose teardown
// opens the contactor.
struct TeardownRig {
    bms::test::ShellFixture f;
    sim::SimServer server;
    QStringList wire;
    QTemporaryDir dir;
    QPointer<ProcedureWindow> window;
    std::unique_ptr<DesktopHistory> history;

    bool start()
    {
        registerBmsWindows(f.catalog);
        registerProcedureWindows(f.catalog, [this](AppContext& context, QObject* parent) -> ProcedureResolver* {
            return new WindowResolver(*f.window, context, parent);
        });
        f.create();
        history = std::make_unique<DesktopHistory>(dir.filePath(QStringLiteral("history.sqlite")), f.context, f.window->session());
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        o.seed = 5;
        if (!server.start(o))
            return false;
        f.pointAt(server.port(), o.password);
        QObject::connect(&f.link, &Link::logSentLine, [this](const QString& line) { wire << line; });
        f.window->onStartStop();
        window = dynamic_cast<ProcedureWindow*>(f.window->openWindow(QStringLiteral("procedure")));
        return window;
    }
    // A procedure of `held` after the link step, with the teardown; its path.
    QString write(const QByteArray& held, const QString& name = QStringLiteral("p.json"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"format": 1, "name": "teardown", "steps": [{"id": "c", "kind": "connect"}, )" + held + R"(],
            "teardown": [{"id": "back", "kind": "connect", "timeout_s": 20},
                {"id": "q-open", "kind": "confirm", "question": "Open?", "confirms": "open"},
                {"id": "open", "kind": "command", "set": {"bms::高压控制确认码输入框": "123"}, "press": "bms::高压断电按钮",
                 "expect": {"value": "bms::分压继电器指示灯", "equals": "OFF", "timeout_s": 5}}]})");
        return path;
    }
    bool sent(const QString& frame) const
    {
        return std::any_of(wire.begin(), wire.end(), [&frame](const QString& line) { return line.contains(frame); });
    }
    bool contactorClosed() { return server.installation().bms().contactorClosed(); }
    // The results of the runs the history file keeps, oldest first.
    QStringList runsKept()
    {
        history->store()->commit();
        return HistoryFile(dir.filePath(QStringLiteral("history.sqlite")))
            .rows(QStringLiteral("SELECT detail FROM events WHERE kind = 'procedure run' ORDER BY id"));
    }
    // One run kept, as the session's latest result, its teardown passed.
    void keptOnce()
    {
        const QStringList kept = runsKept();
        QCOMPARE(kept.size(), 1);
        const ProcedureResult* latest = f.window->session().procedures().latest();
        QVERIFY(latest);
        QCOMPARE(kept.first(), QString::fromUtf8(QJsonDocument(latest->toJson()).toJson(QJsonDocument::Compact)));
        QCOMPARE(latest->teardownOutcome, QStringLiteral("passed"));
    }
    QPushButton* button(const char* name) { return window->findChild<QPushButton*>(QString::fromUtf8(name)); }
    QString cell(int row, int column) { return window->steps()->item(row, column)->text(); }
};

const QByteArray kHeld = R"({"id": "s", "kind": "check", "figure": "soc-percent", "min": 0, "hold_s": 600})";
const QByteArray kFails = R"({"id": "s", "kind": "check", "value": "bms::无此显示", "max": 1, "timeout_s": 1})";

} // namespace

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

    // The teardown's rows follow its run after an Abort in the window, and after a failure of a
    // headless run the window watches: each step passed, the heading says how it ended, the
    // contactor's open command went out and the contactor opened.
    void teardownShownAsItRuns_data()
    {
        QTest::addColumn<bool>("headless");
        QTest::newRow("abort in the window") << false;
        QTest::newRow("headless run failed") << true;
    }
    void teardownShownAsItRuns()
    {
        QFETCH(bool, headless);
        TeardownRig rig;
        QVERIFY(rig.start());
        std::unique_ptr<ProcedureJob> job;
        const BatchOutput quiet{[](const QString&) {}, [](const QString&) {}};
        if (headless) {
            const QString answers = rig.dir.filePath(QStringLiteral("answers.json"));
            QFile a(answers);
            QVERIFY(a.open(QIODevice::WriteOnly));
            a.write(R"({"q-open": "yes"})");
            a.close();
            rig.f.window->session().procedures().setSigner(std::make_shared<const SigningKey>(*SigningKey::fromSeed(QByteArray(32, 3))));
            job = std::make_unique<ProcedureJob>(*rig.f.window, rig.f.context, rig.write(kFails), answers, QString(),
                                                 QStringLiteral("Li Wei"));
            job->setOutput(&quiet);
            QCOMPARE(job->prepare(), QString());
            job->start();
        } else {
            QVERIFY(rig.window->openProcedure(rig.write(kHeld)));
            rig.window->findChild<QLineEdit*>(QStringLiteral("操作员编辑框"))->setText(QStringLiteral("Li Wei"));
            rig.button("开始按钮")->click();
        }
        ProcedureRunner* runner = rig.window->runner();
        QVERIFY(runner);
        const int heading = rig.window->teardownHeadingRow();
        QCOMPARE(heading, 2);
        QCOMPARE(rig.cell(heading, 0), QStringLiteral("Teardown (runs after an Abort, a failure or a lost link)"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.cell(1, 2), headless ? QStringLiteral("failed") : QStringLiteral("running"), 20000);
        QVERIFY(rig.contactorClosed());
        if (!headless) {
            rig.button("中止按钮")->click();
            QTRY_VERIFY_WITH_TIMEOUT(rig.button("是按钮")->isEnabled(), 20000);   // the teardown's confirm, asked here
            QCOMPARE(rig.cell(heading, 0), QStringLiteral("Teardown: running"));
            QCOMPARE(rig.cell(heading + 1, 2), QStringLiteral("passed"));
            QCOMPARE(rig.cell(heading + 2, 2), QStringLiteral("needs the operator"));
            rig.button("是按钮")->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(runner->teardown() == ProcedureRunner::Teardown::Passed, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(runner->state() == ProcedureRunner::State::Aborted || runner->state() == ProcedureRunner::State::Halted, 5000);
        QCOMPARE((QStringList{rig.cell(heading + 1, 2), rig.cell(heading + 2, 2), rig.cell(heading + 3, 2)}),
                 QStringList(3, QStringLiteral("passed")));
        QCOMPARE(rig.cell(heading + 2, 3), QStringLiteral("yes"));
        QCOMPARE(rig.cell(heading, 0), QStringLiteral("Teardown: passed"));
        QVERIFY(rig.sent(kOpen));
        QVERIFY(!rig.sent(kClose));
        QVERIFY(!rig.contactorClosed());
        if (job)
            QTRY_VERIFY_WITH_TIMEOUT(job->isFinished(), 5000);
        rig.keptOnce();
    }

    // Closing the Procedure window, or the main window, on a run halted at a failure runs the
    // teardown first: its confirm is asked in the window, the open command goes out, and the
    // windows close once it has ended.
    void closingWhileHaltedRunsTheTeardown_data()
    {
        QTest::addColumn<bool>("mainWindow");
        QTest::newRow("Procedure window closed") << false;
        QTest::newRow("main window closed") << true;
    }
    void closingWhileHaltedRunsTheTeardown()
    {
        QFETCH(bool, mainWindow);
        TeardownRig rig;
        QVERIFY(rig.start());
        rig.f.window->show();
        QVERIFY(rig.window->openProcedure(rig.write(kFails)));
        rig.window->findChild<QLineEdit*>(QStringLiteral("操作员编辑框"))->setText(QStringLiteral("Li Wei"));
        rig.button("开始按钮")->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.window->runner()->state(), ProcedureRunner::State::Halted, 20000);
        QVERIFY(rig.contactorClosed());
        QVERIFY(!rig.sent(kOpen));

        QWidget* closed = mainWindow ? static_cast<QWidget*>(rig.f.window.get()) : rig.window.data();
        QVERIFY2(!closed->close(), "the close waits for the teardown");
        QVERIFY(rig.window && rig.window->isVisible());
        QCOMPARE(rig.window->runner()->teardown(), ProcedureRunner::Teardown::Running);
        QTRY_VERIFY_WITH_TIMEOUT(rig.button("是按钮")->isEnabled(), 20000);
        QVERIFY(!closed->close());   // asked again while the teardown waits: still held
        rig.button("是按钮")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.window, 20000);   // closed and gone once the teardown ended
        QVERIFY(rig.sent(kOpen));
        QVERIFY(!rig.contactorClosed());
        if (mainWindow)
            QTRY_VERIFY_WITH_TIMEOUT(!rig.f.window->isVisible(), 5000);
        else
            QVERIFY(rig.f.window->isVisible());
        // the failure, the close and the teardown after it: one run
        rig.keptOnce();
        QVERIFY(rig.runsKept().first().contains(QStringLiteral("\"status\":\"failed\"")));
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

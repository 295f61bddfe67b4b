// The Procedure window over a fake installation: a run step by step through its buttons, the
// answers, Abort, a file that will not do, the saved result, the captions of both languages.

#include "appcontext.h"
#include "link.h"
#include "procedurewindow.h"
#include "router.h"

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace bms;

namespace {

// What the fake installation answers, as a test sets it: the pack figures' value (none: no
// reply yet) and whether the link is up.
struct FakeState {
    // 12 sits between the limits the tests use: it passes "max" 20 and 30 and fails "max" 5, so a
    // test picks pass or fail by its limit alone and needs to set this only to change the outcome
    // during a run.
    std::optional<double> figure = 12;
    bool up = true;
};

// Answers the runner from the test's own FakeState and writes down what would have been sent. It
// holds no logic of its own, so whatever status a step ends with comes from the window and its
// runner.
class FakeResolver : public QObject, public ProcedureResolver {
public:
    using QObject::QObject;
    // Both pointers are borrowed from the Rig and stay null until its factory lambda fills them
    // in. The methods below use them unchecked, so a resolver made any other way must set them
    // before its first call.
    QStringList* sent = nullptr;
    const FakeState* state = nullptr;
    // Counts up by one for each figure given, so two readings of the same value still differ in
    // time. It is a counter, not a real clock: the first reading carries 1, the second 2.
    qint64 clock = 0;   // each figure a new reply
    // Read from the shared state at each call, which lets a test take the link down in the middle
    // of a run.
    bool loggedIn() override { return state->up; }
    qint64 replyClockMs() override { return clock; }
    std::optional<Reading> read(const ControlName&) override { return std::nullopt; }
    std::optional<ActionClass> actionClass(const ControlName& c, bool) override
    {
        // The single control without an action class. A procedure that presses it is refused at
        // Start, which the "refused at Start" row of oneRunIsOneRecord relies on.
        if (c.object == u"无此按钮")   // no window offers it
            return std::nullopt;
        return ActionClass::Read;
    }
    // Notes the control's object name only; the text meant for it is dropped.
    RunText setText(const ControlName& c, const QString&) override
    {
        *sent << c.object;
        return {};
    }
    // Notes the object name without its window: pressing "bms::读按钮" adds "读按钮" to the list. An
    // empty list therefore proves that no command step got as far as the installation.
    RunText press(const ControlName& c) override
    {
        *sent << c.object;
        return {};
    }
    // The name decides only the unit, not the value: with the default state "cell-spread-mV" reads
    // 12 mV and "soc-percent" reads 12 without a unit.
    std::optional<Reading> figure(const QString& name) override
    {
        // No value means no reply yet. A check then neither passes nor fails but stays running,
        // which gives a test time to abort it or to drop the link.
        if (!state->figure)
            return std::nullopt;
        // The clock is advanced before it is stored, so replyClockMs() afterwards equals the stamp
        // of the newest reading.
        return Reading{{}, *state->figure, name.endsWith(QStringLiteral("-mV")) ? QStringLiteral("mV") : QString(), ++clock};
    }
    QJsonObject identity() override { return {}; }
    // Neither this nor compareParameters calls its Done, so a step that waits for one of them gets
    // no answer from this fake.
    void applyParameters(const QString&, Done) override {}
    void compareParameters(const QString&, Done) override {}
};

// One window with all it needs, built fresh in each test so that nothing carries over. The order
// of the members matters: they are destroyed from the last to the first, so the window goes before
// the context it refers to and before the sent list and fake state its resolver points into.
struct Rig {
    ReplyRouter router;
    Link link{&router};
    AppContext context{link, router};
    QStringList sent;
    FakeState fake;
    std::unique_ptr<QSignalSpy> errors;
    std::unique_ptr<ProcedureWindow> window;
    QTemporaryDir dir;
    ProcedureResults results;
    // Made from the same fixed seed as the signer given to the results, so a test can check a
    // signature and predict the fingerprint without asking the window for its key.
    const SigningKey key = *SigningKey::fromSeed(QByteArray(32, 7));

    explicit Rig(UiLanguage language = UiLanguage::English)
    {
        context.setLanguage(language);
        // A modal box would stop the test with nobody there to close it. Refusals are read from
        // the errorRaised signal instead.
        context.setModalBoxesSuppressed(true);
        // The spy exists before the window, so an error raised while the window is being built is
        // counted too.
        errors = std::make_unique<QSignalSpy>(&context, &AppContext::errorRaised);
        // The window calls this when it wants a resolver. The parent passed in owns the object,
        // while the list and the state stay with the Rig.
        window = std::make_unique<ProcedureWindow>(context, [this](AppContext&, QObject* parent) {
            auto* f = new FakeResolver(parent);
            f->sent = &sent;
            f->state = &fake;
            return f;
        });
        // The window is told the language separately from the context. A test that switches later
        // has to do both as well.
        window->applyLanguage(language);
        context.setProcedures(&results);
        results.setSigner(std::make_shared<const SigningKey>(*SigningKey::fromSeed(QByteArray(32, 7))));
        // Start is refused without an operator, so one is filled in for the tests that are not
        // about the name.
        window->findChild<QLineEdit*>(QStringLiteral("操作员编辑框"))->setText(QStringLiteral("Wang"));
    }
    // Wraps the steps, given as JSON objects separated by commas without the outer brackets, into
    // a minimal procedure and returns its path. A second call with the same name overwrites the
    // first file, so a test that needs two procedures must name the second. The files go with the
    // temporary folder.
    QString file(const QByteArray& steps, const QByteArray& teardown = {}, const QString& name = QStringLiteral("p.json"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The "teardown" key is left out altogether when there is none, so those tests also cover
        // a file without it.
        f.write("{\"format\": 1, \"name\": \"t\", \"steps\": [" + steps + "]"
                + (teardown.isEmpty() ? QByteArray() : ", \"teardown\": [" + teardown + "]") + "}");
        // The file closes as f goes out of scope here, so its whole text is on disk before the
        // caller opens the path.
        return path;
    }
    // Finds a button by its object name, which does not change with the language as its caption
    // does. An unknown name gives null, and the callers use the result unchecked.
    QPushButton* button(const char* name) { return window->findChild<QPushButton*>(QString::fromUtf8(name)); }
    // Column 2 holds the status. Around it the tests read the title in 0, the kind in 1, the
    // answer or reading in 3, the limit in 4 and the time in 5. The row is the table's own, so
    // with a teardown its heading takes up one row too.
    QString status(int row) { return window->steps()->item(row, 2)->text(); }
};

} // namespace

// Each test builds its own Rig, drives the window through the buttons an operator would use and
// reads the outcome back from the table, the labels, the error spy and the results. Plain compares
// after a click demand that the effect is there at once; the QTRY forms run the event loop until
// it comes or the time is up.
class TestProcedureWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The run in which all goes well: a confirm, a check and a short wait, then the signed result
    // saved and verified.
    void runsStepByStep()
    {
        Rig rig;
        QVERIFY(rig.window->openProcedure(rig.file(R"({"id": "q", "kind": "confirm", "question": "Doors closed?"},
            {"id": "s", "kind": "check", "figure": "cell-spread-mV", "max": 30, "unit": "mV"},
            {"id": "w", "kind": "wait", "seconds": 0.05})")));
        QCOMPARE(rig.window->steps()->rowCount(), 3);
        // The limit is shown before the run, put together from the step's "max" and "unit".
        QCOMPARE(rig.window->steps()->item(1, 4)->text(), QStringLiteral("≤ 30 mV"));
        // Yes may be pressed only while a question is waiting, and nothing has been started yet.
        QVERIFY(!rig.button("是按钮")->isEnabled());
        // Replaces the Rig's "Wang", so the signature label and the file below must carry the name
        // that stood here at Start.
        rig.window->findChild<QLineEdit*>(QStringLiteral("操作员编辑框"))->setText(QStringLiteral("Li Wei"));
        rig.button("开始按钮")->click();
        QVERIFY(rig.window->findChild<QLineEdit*>(QStringLiteral("操作员编辑框"))->isReadOnly());   // named at Start, kept
        QCOMPARE(rig.status(0), QStringLiteral("needs the operator"));
        QVERIFY(rig.button("是按钮")->isEnabled());
        QVERIFY(!rig.button("开始按钮")->isEnabled());
        rig.button("是按钮")->click();
        // Waiting for the last step is enough: the steps run in order, so the confirm and the
        // check are over by then and can be compared without another wait.
        QTRY_COMPARE(rig.status(2), QStringLiteral("passed"));
        QCOMPARE(rig.status(0), QStringLiteral("passed"));
        // The fake's 12 with the unit its name ends in. It is within the limit of 30, so the step
        // passed.
        QCOMPARE(rig.window->steps()->item(1, 3)->text(), QStringLiteral("12 mV"));
        QVERIFY(!rig.window->steps()->item(1, 5)->text().isEmpty());   // its time
        QVERIFY(rig.button("保存结果按钮")->isEnabled());
        // The name is released once the run is over, so the next run may have another operator.
        QVERIFY(!rig.window->findChild<QLineEdit*>(QStringLiteral("操作员编辑框"))->isReadOnly());
        QCOMPARE(rig.window->findChild<QLabel*>(QStringLiteral("结果签名标签"))->text(),
                 QStringLiteral("Result signed for Li Wei by key ") + rig.key.publicKey().fingerprint());
        const QString result = rig.dir.filePath(QStringLiteral("r.json"));
        // An empty text means the file was written; otherwise the compare shows the reason.
        QCOMPARE(rig.window->saveResult(result), QString());
        // Only the Rig's public key is accepted, so Intact says both that the content is unchanged
        // and that this key signed it.
        const ProcedureResult::Check check = ProcedureResult::verifyFile(result, {rig.key.publicKey()});
        QVERIFY2(check.verdict == ProcedureResult::Check::Verdict::Intact, qPrintable(check.reason));
        QFile f(result);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("\"operator\": \"Li Wei\""));
        QCOMPARE(rig.errors->size(), 0);
    }

    // The signed result names who ran it: Start without an operator runs nothing and says why.
    void startNeedsTheOperator()
    {
        Rig rig;
        QVERIFY(rig.window->openProcedure(rig.file(R"({"id": "x", "kind": "command", "press": "bms::读按钮"})")));
        // Blanks alone count as no name, which a plain test for an empty field would let through.
        rig.window->findChild<QLineEdit*>(QStringLiteral("操作员编辑框"))->setText(QStringLiteral("  "));
        rig.button("开始按钮")->click();
        QCOMPARE(rig.errors->size(), 1);
        QVERIFY2(rig.errors->first().first().toString().contains(QStringLiteral("Name the operator")),
                 qPrintable(rig.errors->first().first().toString()));
        // The refusal comes before a runner is made, so there is no half-begun run for a later
        // Start to trip over.
        QVERIFY(!rig.window->runner());
        QCOMPARE(rig.sent, QStringList());
    }

    // Abort while a step runs or while a question waits: that step is marked aborted, the rest
    // not run, and nothing further is sent.
    void abortSendsNothingMore_data()
    {
        // The first step, which the Abort interrupts, and the status it must show just before
        // that.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QString>("shown");
        // Five seconds is far longer than the test takes to reach Abort, so the wait cannot end by
        // itself first.
        QTest::newRow("while a wait runs") << QByteArray(R"({"id": "w", "kind": "wait", "seconds": 5})") << "running";
        QTest::newRow("while a confirm waits")
            << QByteArray(R"({"id": "q", "kind": "confirm", "question": "Doors closed?"})") << "needs the operator";
    }
    void abortSendsNothingMore()
    {
        QFETCH(QByteArray, first);
        QFETCH(QString, shown);
        Rig rig;
        // The command is there as bait: if the run went on after the Abort, its press would turn
        // up in the sent list.
        QVERIFY(rig.window->openProcedure(rig.file(first + R"(, {"id": "x", "kind": "command", "press": "bms::读按钮"})")));
        rig.button("开始按钮")->click();
        QCOMPARE(rig.status(0), shown);
        rig.button("中止按钮")->click();
        // Lets work already queued run once, so a step started late would be seen by the compares
        // below.
        QCoreApplication::processEvents();
        QCOMPARE(rig.sent, QStringList());
        // The table has no status of its own for an abort: the interrupted step shows as failed,
        // and the detail label tells that it was aborted.
        QCOMPARE(rig.status(0), QStringLiteral("failed"));
        QCOMPARE(rig.status(1), QStringLiteral("not run"));
        QVERIFY(rig.window->findChild<QLabel*>(QStringLiteral("当前步骤详情标签"))->text().endsWith(QStringLiteral("aborted")));
        QVERIFY(!rig.button("是按钮")->isEnabled());
        QVERIFY(rig.button("开始按钮")->isEnabled());   // a new run may begin
    }

    // A failed check halts the run until the operator decides. Skip takes it on, but only with a
    // reason, which then stands in the result as the step's detail.
    void failedStepSkippedWithItsReason()
    {
        Rig rig;
        // The figure stays 12 throughout, so the first check passes (12 is within 20) and the
        // second fails (12 is above 5). The wait behind them shows whether the run goes on after
        // Skip.
        QVERIFY(rig.window->openProcedure(rig.file(R"({"id": "s", "kind": "check", "figure": "soc-percent", "max": 20},
            {"id": "t", "kind": "check", "figure": "soc-percent", "max": 5},
            {"id": "w", "kind": "wait", "seconds": 0.01})")));
        rig.button("开始按钮")->click();
        QTRY_COMPARE(rig.status(1), QStringLiteral("failed"));
        QVERIFY(rig.button("重试按钮")->isEnabled());
        rig.button("跳过按钮")->click();   // no reason given: refused in the notice
        QCOMPARE(rig.errors->size(), 1);
        // The refused Skip left the run where it was, so the same step can still be skipped
        // properly.
        QCOMPARE(rig.status(1), QStringLiteral("failed"));
        // The reason is typed into the same field as an answer.
        rig.window->findChild<QLineEdit*>(QStringLiteral("回答编辑框"))->setText(QStringLiteral("meter not fitted"));
        rig.button("跳过按钮")->click();
        QTRY_COMPARE(rig.status(2), QStringLiteral("passed"));
        QCOMPARE(rig.status(1), QStringLiteral("skipped"));
        // Steps are counted from 0 here as in the table, so index 1 is the check that failed.
        QCOMPARE(rig.window->runner()->result().steps[1].detail, QStringLiteral("meter not fitted"));
    }

    // One run in the window is one result for the session, and so one record in its history,
    // whatever it went through: a failure that halts it is no end; Retry, Skip and Abort after it
    // and the teardown belong to the same run. The record is the run as it ended (each step's
    // status, the teardown's outcome), and the file Save result writes is that same signed result.
    void oneRunIsOneRecord_data()
    {
        QTest::addColumn<QByteArray>("steps");
        // what is done to it, in order: start, halt (until halted at the failure), figure=N or
        // figure=none (what the installation reads from then on), retry, skip, abort, lose-link,
        // open-another
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("state");        // of the run at its end
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QStringList>("statuses");  // the record's steps, then its teardown's
        QTest::addColumn<QString>("teardown");     // the record's teardown outcome
        // The default 12 passes this check, 50 fails it and no figure keeps it running. The wait
        // after it shows whether the run went on.
        const QByteArray checked = R"({"id": "soc", "kind": "check", "figure": "soc-percent", "max": 20},
            {"id": "w", "kind": "wait", "seconds": 0.01})";
        // The statuses shared by the rows that are stopped in the check: the check failed, the
        // wait was not reached, and the teardown's one command passed.
        const QStringList notRun{"failed", "not-run", "passed"};
        // The teardown's step is in the record even though it did not run: it is for runs that are
        // stopped, not for those that reach their end.
        QTest::newRow("passes") << checked << QStringList{"start"} << "done" << true << QStringList{"passed", "passed", "not-run"} << "not-run";
        // 50 is above 20, so the check halts the run; with 12 back, Retry passes it. The record
        // keeps only how the step ended, so the run counts as passed.
        QTest::newRow("fails, Retry passes") << checked << QStringList{"figure=50", "start", "halt", "figure=12", "retry"} << "done" << true
                                              << QStringList{"passed", "passed", "not-run"} << "not-run";
        // Here the figure stays at 50, so Retry fails again. Skip brings the run to its end, hence
        // "done", but a skipped step keeps it from counting as passed.
        QTest::newRow("fails, Retry fails, Skip")
            << checked << QStringList{"figure=50", "start", "halt", "retry", "halt", "skip"} << "done" << false
            << QStringList{"skipped", "passed", "not-run"} << "not-run";
        // A halt alone leaves the teardown waiting, since Retry may still go on; the Abort is what
        // sets it off.
        QTest::newRow("fails, Abort, teardown") << checked << QStringList{"figure=50", "start", "halt", "abort"} << "aborted" << false
                                                 << notRun << "passed";
        QTest::newRow("fails, Retry fails, Abort, teardown")
            << checked << QStringList{"figure=50", "start", "halt", "retry", "halt", "abort"} << "aborted" << false << notRun << "passed";
        // A lost link sets off the teardown without an Abort. The state stays "halted", yet the
        // run has ended.
        QTest::newRow("link lost, teardown") << checked << QStringList{"figure=none", "start", "lose-link"} << "halted" << false << notRun
                                              << "passed";
        // An Abort after that turns the state to "aborted" but must neither run the teardown again
        // nor add a second record.
        QTest::newRow("link lost, teardown, then Abort")
            << checked << QStringList{"figure=none", "start", "lose-link", "halt", "abort"} << "aborted" << false << notRun << "passed";
        // Without a figure the check is still running when the Abort comes, so this stops a
        // running step and not a halted one.
        QTest::newRow("aborted in its first step") << checked << QStringList{"figure=none", "start", "abort"} << "aborted" << false
                                                    << notRun << "passed";
        // nothing ran: Retry and Skip cannot take it on, Abort only says it ended
        QTest::newRow("refused at Start, then Retry, Skip, Abort")
            << QByteArray(R"({"id": "soc", "kind": "check", "figure": "soc-percent", "max": 20},
                             {"id": "x", "kind": "command", "press": "bms::无此按钮"})")
            << QStringList{"start", "retry", "skip", "abort"} << "aborted" << false << QStringList{"not-run", "failed", "not-run"} << "not-run";
        // let go of while halted: kept as it stood
        QTest::newRow("fails, another procedure opened")
            << checked << QStringList{"figure=50", "start", "halt", "open-another"} << "" << false
            << QStringList{"failed", "not-run", "not-run"} << "not-run";
    }
    // Plays the row's actions against the window, then compares the run's last state, the one
    // record kept and the file saved from it.
    void oneRunIsOneRecord()
    {
        QFETCH(QByteArray, steps);
        QFETCH(QStringList, actions);
        QFETCH(QString, state);
        QFETCH(bool, passed);
        QFETCH(QStringList, statuses);
        QFETCH(QString, teardown);
        Rig rig;
        // Kept as JSON taken at the moment of the signal, so the later compare with the latest
        // result would show a change made after the hand-over.
        QList<QJsonObject> kept;   // what the session hands its history
        // Connected before anything is opened or started, so no record can go by uncounted.
        connect(&rig.results, &ProcedureResults::finished, this, [&kept](const ProcedureResult& r) { kept << r.toJson(); });
        // Each row gets the same teardown of one command, which is why each list of statuses has
        // three entries.
        QVERIFY(rig.window->openProcedure(rig.file(steps, R"({"id": "open", "kind": "command", "press": "bms::读按钮"})")));
        using S = ProcedureRunner::State;
        for (const QString& a : actions) {
            if (a == u"start") {
                rig.button("开始按钮")->click();
            } else if (a == u"halt") {
                // Lets the event loop run until the step has failed. Without this Retry or Skip
                // would be pressed while the check is still running.
                QTRY_COMPARE(rig.window->runner()->state(), S::Halted);
            } else if (a.startsWith(QStringLiteral("figure="))) {
                // "figure=" is seven characters long, so "figure=50" leaves "50", which becomes
                // 50.0, and "figure=none" leaves "none", which clears the value.
                const QString v = a.mid(7);
                rig.fake.figure = v == u"none" ? std::nullopt : std::optional<double>(v.toDouble());
            } else if (a == u"retry") {
                rig.button("重试按钮")->click();
            } else if (a == u"skip") {
                // Skip is refused without a reason, so one is typed first.
                rig.window->findChild<QLineEdit*>(QStringLiteral("回答编辑框"))->setText(QStringLiteral("meter not fitted"));
                rig.button("跳过按钮")->click();
            } else if (a == u"abort") {
                rig.button("中止按钮")->click();
            } else if (a == u"lose-link") {
                // The link must go down under a check that is already running; taken down earlier
                // it would test Start instead. The wait for "failed" then makes sure the loss was
                // noticed before the next action.
                QTRY_COMPARE(rig.status(0), QStringLiteral("running"));
                rig.fake.up = false;
                QTRY_COMPARE(rig.status(0), QStringLiteral("failed"));
            } else if (a == u"open-another") {
                // Under a file name of its own, so the procedure being let go of is not
                // overwritten on disk.
                QVERIFY(rig.window->openProcedure(rig.file(R"({"id": "w", "kind": "wait", "seconds": 1})", {}, QStringLiteral("q.json"))));
            } else {
                // A misspelt action fails the row instead of being passed over in silence.
                QFAIL(qPrintable(a));
            }
        }
        // Null after another procedure was opened, as the window let go of the old run. The record
        // must be there all the same, so only the checks on the runner are left out.
        ProcedureRunner* runner = rig.window->runner();
        if (runner) {
            // Asks for ended() and not for a state, because Halted can mean either: a failure
            // still open to Retry, or a lost link whose teardown is over.
            QTRY_VERIFY2(runner->ended(), qPrintable(QString::number(int(runner->state()))));
            // Indexed by the number of the runner's state, so the order must follow that of the
            // enum; a state added in the middle would shift the names after it.
            const QString names[] = {"idle", "running", "waiting", "halted", "done", "aborted"};
            QCOMPARE(names[int(runner->state())], state);
            QVERIFY(!rig.button("重试按钮")->isEnabled());
            QVERIFY(!rig.button("跳过按钮")->isEnabled());
        }
        // However often the run halted or was retried, the session was handed one result.
        QCOMPARE(kept.size(), 1);
        const QJsonObject& record = kept.first();
        QCOMPARE(record.value(QStringLiteral("passed")).toBool(), passed);
        // The steps' statuses and then the teardown's go into one list, for example "failed",
        // "not-run", "passed" for a check that was aborted.
        QStringList got;
        for (const QJsonValue& v : record.value(QStringLiteral("steps")).toArray())
            got << v.toObject().value(QStringLiteral("status")).toString();
        const QJsonObject down = record.value(QStringLiteral("teardown")).toObject();
        for (const QJsonValue& v : down.value(QStringLiteral("steps")).toArray())
            got << v.toObject().value(QStringLiteral("status")).toString();
        QCOMPARE(got, statuses);
        QCOMPARE(down.value(QStringLiteral("outcome")).toString(), teardown);
        // The session's latest result and the record handed out must agree in full, signature
        // included.
        QCOMPARE(rig.results.latest()->toJson(), record);
        if (!runner)
            return;
        // the file written is the result kept, signed once
        const QString file = rig.dir.filePath(QStringLiteral("r.json"));
        QCOMPARE(rig.window->saveResult(file), QString());
        const ProcedureResult::Check check = ProcedureResult::verifyFile(file, {rig.key.publicKey()});
        QVERIFY2(check.verdict == ProcedureResult::Check::Verdict::Intact, qPrintable(check.reason));
        // The same signature value in the file as in the record shows that saving writes the
        // result already signed and does not sign it anew.
        QCOMPARE(check.signatureValue, record.value(QStringLiteral("signature")).toObject().value(QStringLiteral("value")).toString());
        // Saving is no run, so it adds no record.
        QCOMPARE(kept.size(), 1);
    }

    // The notice names the file and the reason; a Chinese session says first what went wrong.
    void badFileGoesToTheNotice_data()
    {
        QTest::addColumn<UiLanguage>("language");
        // The folder differs from run to run, so only the beginning and the end of the notice can
        // be compared; "/" stands for the start of the absolute path.
        QTest::addColumn<QString>("begins");
        QTest::addColumn<QString>("ends");
        QTest::newRow("en") << UiLanguage::English << "/" << "p.json: step 1: \"seconds\" is missing";
        QTest::newRow("zh") << UiLanguage::Chinese << "流程文件无法载入：/" << "p.json：第 1 步：缺少“seconds”";
    }
    void badFileGoesToTheNotice()
    {
        QFETCH(UiLanguage, language);
        QFETCH(QString, begins);
        QFETCH(QString, ends);
        Rig rig(language);
        // A wait needs "seconds"; without it the file is refused as a whole.
        QVERIFY(!rig.window->openProcedure(rig.file(R"({"id": "w", "kind": "wait"})")));
        QCOMPARE(rig.errors->size(), 1);
        const QString notice = rig.errors->at(0).at(0).toString();
        QVERIFY2(notice.startsWith(begins) && notice.endsWith(ends), qPrintable(notice));
        // Nothing of the refused file is left in the table.
        QCOMPARE(rig.window->steps()->rowCount(), 0);
    }

    // What the table and the detail show follows the session language, also after a switch while
    // the window is open; the result keeps the names and texts it is written with.
    void statusesFollowTheLanguage_data()
    {
        QTest::addColumn<UiLanguage>("language");
        QTest::addColumn<QStringList>("before");   // status, kind, limit of the check before the run
        // status of each step (the last still to run: the failed one may be retried), the
        // confirm's answer, the check's limit
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("detail");
        QTest::newRow("en") << UiLanguage::English << QStringList{"pending", "check", "≤ 5 for 0.1 s"}
                            << QStringList{"passed", "failed", "pending", "yes", "≤ 5 for 0.1 s"}
                            << "soc: 12 is outside ≤ 5 for 0.1 s";
        QTest::newRow("zh") << UiLanguage::Chinese << QStringList{"待运行", "检查", "≤ 5 保持 0.1 s"}
                            << QStringList{"通过", "失败", "待运行", "是", "≤ 5 保持 0.1 s"}
                            << "soc：12 超出 ≤ 5 保持 0.1 s";
    }
    void statusesFollowTheLanguage()
    {
        QFETCH(UiLanguage, language);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, detail);
        // The Rig starts in the other language and the procedure is loaded in it, so the expected
        // texts can only come from a switch that renews the rows already there.
        const UiLanguage other = language == UiLanguage::Chinese ? UiLanguage::English : UiLanguage::Chinese;
        Rig rig(other);
        // 12 is above 5, so the check fails and halts the run with the wait still ahead. That
        // gives one passed, one failed and one pending row to translate.
        QVERIFY(rig.window->openProcedure(rig.file(R"({"id": "q", "kind": "confirm", "question": "Doors closed?"},
            {"id": "soc", "kind": "check", "figure": "soc-percent", "max": 5, "hold_s": 0.1},
            {"id": "w", "kind": "wait", "seconds": 0.01})")));
        const auto switchTo = [&rig](UiLanguage l) {
            rig.context.setLanguage(l);
            rig.window->applyLanguage(l);
        };
        const auto text = [&rig](int row, int column) { return rig.window->steps()->item(row, column)->text(); };
        switchTo(language);
        // Row 1 is the check: its status, kind and limit before the run.
        QCOMPARE((QStringList{rig.status(1), text(1, 1), text(1, 4)}), before);
        rig.button("开始按钮")->click();
        rig.button("是按钮")->click();
        QTRY_COMPARE(rig.window->runner()->state(), ProcedureRunner::State::Halted);
        // There and back again, so texts made during the run (the answer, the failure's detail)
        // must be built anew in each language and not merely left standing.
        switchTo(other);
        switchTo(language);
        QCOMPARE((QStringList{rig.status(0), rig.status(1), rig.status(2), text(0, 3), text(1, 4)}), after);
        // The label puts the step's id in front; the detail in the result further down comes
        // without it.
        QCOMPARE(rig.window->findChild<QLabel*>(QStringLiteral("当前步骤详情标签"))->text(), detail);
        // the result as written: its own names and English texts in either session
        const QJsonArray steps = rig.window->runner()->result().toJson().value(QStringLiteral("steps")).toArray();
        // In the Chinese session the table shows "是" for this same answer, while the result keeps
        // "yes".
        QCOMPARE(steps[0].toObject().value(QStringLiteral("answer")).toString(), QStringLiteral("yes"));
        QCOMPARE(steps[1].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        QCOMPARE(steps[1].toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("check"));
        QCOMPARE(steps[1].toObject().value(QStringLiteral("limit")).toString(), QStringLiteral("≤ 5 for 0.1 s"));
        QCOMPARE(steps[1].toObject().value(QStringLiteral("detail")).toString(), QStringLiteral("12 is outside ≤ 5 for 0.1 s"));
        // The table calls this step pending, since a Retry could still reach it; the result, taken
        // now, says that it has not run.
        QCOMPARE(steps[2].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("not-run"));
        QCOMPARE(rig.errors->size(), 0);
    }

    // A shipped procedure's teardown is listed under its heading as soon as it is loaded, before
    // Start, in the session's language and again after a switch.
    void teardownShownBeforeStart_data()
    {
        QTest::addColumn<UiLanguage>("language");
        QTest::addColumn<QString>("heading");
        // The title is the same in both rows below because it comes from the procedure file; only
        // the kind, the status and the heading are the window's own words.
        QTest::addColumn<QStringList>("open");   // the contactor's teardown step: title, kind, status, limit
        QTest::newRow("en") << UiLanguage::English << "Teardown (runs after an Abort, a failure or a lost link)"
                            << QStringList{"Main contactor opened after a stop", "command", "pending", "= OFF"};
        QTest::newRow("zh") << UiLanguage::Chinese << "收尾步骤（中止、失败或断线后运行）"
                            << QStringList{"Main contactor opened after a stop", "操作", "待运行", "= OFF"};
    }
    void teardownShownBeforeStart()
    {
        QFETCH(UiLanguage, language);
        QFETCH(QString, heading);
        QFETCH(QStringList, open);
        const UiLanguage other = language == UiLanguage::Chinese ? UiLanguage::English : UiLanguage::Chinese;
        Rig rig(other);
        QString site;
        // Found by its file name, since the folder depends on where the package is installed.
        for (const InstalledProcedure& p : installedProcedures())
            if (p.path.endsWith(QStringLiteral("/bms-site-acceptance.json")))
                site = p.path;
        QVERIFY2(!site.isEmpty(), "the shipped site acceptance");
        QVERIFY(rig.window->openProcedure(site));
        rig.context.setLanguage(language);
        rig.window->applyLanguage(language);
        QTableWidget* t = rig.window->steps();
        QString error;
        // Loaded a second time apart from the window, so the expected rows are counted from the
        // file and the test still holds when the procedure gains or loses a step.
        const std::optional<Procedure> loaded = Procedure::load(site, &error);
        QVERIFY2(loaded, qPrintable(error));
        const Procedure& p = *loaded;
        // The rows are the steps, then the heading, then the teardown. With the heading counted
        // from 0 as well, its row equals the number of steps.
        const int row = rig.window->teardownHeadingRow();
        QCOMPARE(row, int(p.steps.size()));
        QCOMPARE(t->rowCount(), int(p.steps.size() + 1 + p.teardown.size()));
        QCOMPARE(t->item(row, 0)->text(), heading);
        // The heading stretches over the whole width, so its row has no cells for a status or a
        // limit.
        QCOMPARE(t->columnSpan(row, 0), t->columnCount());
        // The row above the heading must be the last step, shown by its title or, where it has
        // none, by its id.
        QCOMPARE(t->item(row - 1, 0)->text(), p.steps.last().title.isEmpty() ? p.steps.last().id : p.steps.last().title);
        for (int i = 0; i < p.teardown.size(); ++i)
            QCOMPARE(t->item(row + 1 + i, 2)->text(), open[2]);
        const int last = t->rowCount() - 1;
        // The contactor's step is the last of the teardown. Column 3 is left out, as there is no
        // reading before a run.
        QCOMPARE((QStringList{t->item(last, 0)->text(), t->item(last, 1)->text(), t->item(last, 2)->text(), t->item(last, 4)->text()}),
                 open);
        // rowOf takes an index that runs through the steps and on through the teardown, and has to
        // leave out the heading. With 3 steps and 2 in the teardown the last index is 4 and its
        // row 5.
        QCOMPARE(rig.window->rowOf(int(p.steps.size() + p.teardown.size()) - 1), last);
        QCOMPARE(rig.errors->size(), 0);
    }

    // The teardown's rows follow its run: each step's status as it ends, and how it ended in its
    // heading.
    void teardownRowsFollowItsRun()
    {
        Rig rig;
        const QString path = rig.dir.filePath(QStringLiteral("t.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The wait of 60 seconds cannot end before the Abort. The teardown asks first and presses
        // second, so the test can look at it halfway through.
        f.write(R"({"format": 1, "name": "t", "steps": [{"id": "w", "kind": "wait", "seconds": 60}],
                    "teardown": [{"id": "q", "kind": "confirm", "question": "Open it?"},
                                 {"id": "x", "kind": "command", "press": "bms::读按钮"}]})");
        // f stays in scope to the end of the test, so it must be closed here or the window might
        // read a file not yet fully written.
        f.close();
        QVERIFY(rig.window->openProcedure(path));
        QCOMPARE(rig.window->steps()->rowCount(), 4);   // the step, the heading, the teardown's two
        rig.button("开始按钮")->click();
        rig.button("中止按钮")->click();
        // The teardown begins after the Abort has been dealt with, so its question has to be
        // waited for.
        QTRY_VERIFY(rig.button("是按钮")->isEnabled());   // the teardown's question, asked here
        QCOMPARE(rig.status(0), QStringLiteral("failed"));
        // Row 1 is the heading: while the teardown runs it says so in place of the note on when it
        // will run.
        QCOMPARE(rig.window->steps()->item(1, 0)->text(), QStringLiteral("Teardown: running"));
        QCOMPARE(rig.status(2), QStringLiteral("needs the operator"));
        QCOMPARE(rig.status(3), QStringLiteral("pending"));
        QCOMPARE(rig.window->findChild<QLabel*>(QStringLiteral("当前步骤详情标签"))->text(), QStringLiteral("Open it?"));
        // The teardown's question is answered with the same button as a step's; the command after
        // it runs only then.
        rig.button("是按钮")->click();
        // The compares that follow do not wait, so the state must not turn Aborted before the
        // teardown is over.
        QTRY_COMPARE(rig.window->runner()->state(), ProcedureRunner::State::Aborted);
        QCOMPARE(rig.status(2), QStringLiteral("passed"));
        QCOMPARE(rig.status(3), QStringLiteral("passed"));
        QCOMPARE(rig.window->steps()->item(1, 0)->text(), QStringLiteral("Teardown: passed"));
        // One press in all: the teardown ran once, and the stopped step sent nothing.
        QCOMPARE(rig.sent, QStringList{QStringLiteral("读按钮")});
        rig.context.setLanguage(UiLanguage::Chinese);
        rig.window->applyLanguage(UiLanguage::Chinese);
        // A heading that already tells the outcome follows a switch of the language too.
        QCOMPARE(rig.window->steps()->item(1, 0)->text(), QStringLiteral("收尾步骤：通过"));
        QCOMPARE(rig.status(3), QStringLiteral("通过"));
    }

    // The package's procedures and the user's own are there to pick, shipped first; picking one
    // loads it. A JSON file of the folder that is no procedure (answers) is not listed.
    void installedProceduresListed()
    {
        // Stands in for the user's data folder, so the list does not depend on what the machine
        // running the test has there.
        QTemporaryDir data;
        // A null value here means the variable was not set at all, as opposed to set but empty,
        // and it has to be put back in the same way.
        const QByteArray before = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        // A failing QVERIFY returns at once, so the old value is put back by a guard, or the tests
        // after this one would go on with a folder already deleted.
        const auto restore = qScopeGuard([&before] { before.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", before); });
        const QString own = data.filePath(QStringLiteral("bmsdesk/procedures"));
        QVERIFY(QDir().mkpath(own));
        // QVERIFY returns from this lambda only. The failure is still recorded, but the test
        // itself goes on.
        const auto write = [&own](const char* name, const QByteArray& text) {
            QFile f(own + u'/' + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write("night.json", R"({"format": 1, "name": "Night check", "steps": [{"id": "w", "kind": "wait", "seconds": 1}]})");
        // Valid JSON but without format, name or steps, so it must be missing from the list below.
        write("answers.json", R"({"w": "yes"})");
        // Built only now, so the window finds the folder and the two files in place when it fills
        // its list.
        Rig rig;
        auto* list = rig.window->findChild<QComboBox*>(QStringLiteral("已安装流程选择组合框"));
        QVERIFY(list);
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        QCOMPARE(texts, (QStringList{QStringLiteral("BMS quick check — shipped"), QStringLiteral("BMS site acceptance — shipped"),
                                     QStringLiteral("Night check — own")}));
        // Each entry carries the path of its file, which is what gets loaded; the text is only for
        // reading.
        QVERIFY2(list->itemData(1).toString().endsWith(QStringLiteral("/share/bmsdesk/procedures/bms-site-acceptance.json")),
                 qPrintable(list->itemData(1).toString()));
        // Nothing is loaded yet, so nothing may look chosen.
        QCOMPARE(list->currentIndex(), -1);

        // setCurrentIndex alone does not emit activated, which Qt keeps for a choice made by the
        // user, so the test emits it itself to stand for the click.
        list->setCurrentIndex(1);
        Q_EMIT list->activated(1);
        QCOMPARE(rig.window->findChild<QLineEdit*>(QStringLiteral("流程文件编辑框"))->text(), list->itemData(1).toString());
        QVERIFY2(rig.window->steps()->rowCount() > 5, "the site acceptance's steps");
        QCOMPARE(rig.errors->size(), 0);
        rig.window->applyLanguage(UiLanguage::Chinese);
        // Only the note on where it comes from is translated; the name is the one in the file.
        QCOMPARE(list->itemText(2), QStringLiteral("Night check — 自定义"));
        QCOMPARE(list->currentIndex(), 1);   // still the one loaded

        // while it runs another is not taken, and the list goes on naming the one that runs
        rig.button("开始按钮")->click();
        QCOMPARE(rig.window->runner()->state(), ProcedureRunner::State::Running);
        // Moves the list to the other entry first, as a user's choice would. The window has to
        // refuse it and also set the list back to 1.
        list->setCurrentIndex(2);
        Q_EMIT list->activated(2);
        QCOMPARE(rig.errors->size(), 1);
        QCOMPARE(list->currentIndex(), 1);
    }

    // Title, button and status in both languages, one row for each.
    void captions_data()
    {
        QTest::addColumn<UiLanguage>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("status");
        QTest::newRow("en") << UiLanguage::English << "Procedure" << "Start" << "pending";
        QTest::newRow("zh") << UiLanguage::Chinese << "调试流程" << "开始" << "待运行";
    }
    // The Rig is in the language from the start here, with no switch, so this covers the texts the
    // window gets when it opens.
    void captions()
    {
        QFETCH(UiLanguage, language);
        QFETCH(QString, title);
        QFETCH(QString, start);
        QFETCH(QString, status);
        Rig rig(language);
        QVERIFY(rig.window->openProcedure(rig.file(R"({"id": "w", "kind": "wait", "seconds": 1})")));
        QCOMPARE(rig.window->windowTitle(), title);
        QCOMPARE(rig.button("开始按钮")->text(), start);
        QCOMPARE(rig.status(0), status);
        // The object name is the same in both rows: it is for finding the window, not for reading.
        QCOMPARE(rig.window->objectName(), QStringLiteral("procedureWindow"));
    }
};

QTEST_MAIN(TestProcedureWindow)
#include "tst_procedurewindow.moc"

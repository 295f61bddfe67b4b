// The runner over a fake resolver: each kind's pass and fail, holds, answers, abort, retry, skip.

#include "procedurerunner.h"
#include "valuemodel.h"

#include <QJsonArray>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace bms;

namespace {

// The installation as the runner sees it: displays by "window::object", figures by name, and
// every set and press it was asked for. A display the device broadcasts is told anew at every
// look (a reply after any moment before it); one it said once keeps that reply's time; one it
// never said has none (a window's default).
class FakeResolver : public ProcedureResolver {
public:
    // One display as the fake keeps it. The pair live and replyMs decides whether a reading can
    // count as fresh, so the three helpers below set them together and tests do not fill them by
    // hand.
    struct Shown {
        QString text;
        bool live = true;
        // Minus one lies before any value the reply clock can take, as that clock starts at 0 and
        // only grows, so a display with this stamp is older than any moment the runner can mark.
        qint64 replyMs = -1;
        QString unit;
    };
    // Tests flip this while a runner is working to drop the link and bring it back. The runner
    // sees the change at its next look, because it works on this same object.
    bool up = true;
    QHash<QString, Shown> controls;
    QHash<QString, double> figures;
    QHash<QString, QString> figureUnits{{QStringLiteral("cell-spread-mV"), QStringLiteral("mV")}};
    QJsonObject who{{QStringLiteral("firmware"), QStringLiteral("V2.1")}};
    // One journal for sets, presses and file actions, in the order they arrived. Tests compare it
    // whole, so an extra action or a changed order fails them just as a missing one does.
    QStringList sent;
    QHash<QString, QString> onPress;   // the device's answer to a press: "display=text", said once
    // The completion of an apply, kept until the test calls it. This is how a test makes a long
    // write answer late, for example after an abort.
    Done pendingLong;
    QString type;
    QHash<QString, RunText> refusals;   // buttons that will not be pressed, and why
    qint64 clock = 0;                    // the reply clock: every reply a step of its own
    // the class of each action (a press) and input (a set); any other control reads
    QHash<QString, ActionClass> classes{{QStringLiteral("bms::高压上电按钮"), ActionClass::Power},
                                        {QStringLiteral("bms::高压断电按钮"), ActionClass::Power}};
    QSet<QString> absent;   // controls no window offers

    // Replaces the whole entry and leaves the stamp at -1. The stamp is given at the next read, so
    // calling this does not move the reply clock.
    void broadcast(const QString& name, const QString& text, const QString& unit = {}) { controls.insert(name, {text, true, -1, unit}); }
    // The clock is stepped before it is stored, so the reply is later than any mark taken before
    // this call and no later than a mark taken after it. From clock 0 the reply is stamped 1, and
    // a step that then begins at clock 1 has an old reply before it.
    void said(const QString& name, const QString& text) { controls.insert(name, {text, false, ++clock, {}}); }
    void showDefault(const QString& name, const QString& text) { controls.insert(name, {text, false, -1, {}}); }

    bool loggedIn() override { return up; }
    // Asking the time must not advance it. A mark taken here equals the stamp of the last reply,
    // which lets the next reply, one step higher, be told apart from it without real time passing.
    qint64 replyClockMs() override { return clock; }
    // A control that was never put into the table gives no reading at all, which is a different
    // case from a default, where there is text but no reply time.
    std::optional<Reading> read(const ControlName& c) override
    {
        const auto it = controls.find(c.window + QStringLiteral("::") + c.object);
        if (it == controls.end())
            return std::nullopt;
        // The new stamp is written back into the table, so two looks at a live display give two
        // different times, for example 1 and then 2. A display said once skips this and keeps its
        // old stamp.
        if (it->live)
            it->replyMs = ++clock;
        double v = 0;
        // The number is passed on only if the text could be read as one. Otherwise the reading
        // carries text alone, which suits an equals or matches test but gives a limit nothing to
        // compare.
        const bool number = ValueModel::numberOf(it->text, it->unit, &v);
        return Reading{it->text, number ? std::optional<double>(v) : std::nullopt, it->unit, it->replyMs};
    }
    // Absence is tested first, so a control listed in both tables counts as not offered. The
    // second argument is ignored: a press and a set of the same name get the same class here.
    std::optional<ActionClass> actionClass(const ControlName& c, bool) override
    {
        const QString name = c.window + QStringLiteral("::") + c.object;
        if (absent.contains(name))
            return std::nullopt;
        // Read is the fallback, so a test must list a control in classes before the runner will
        // treat it as needing a confirm.
        return classes.value(name, ActionClass::Read);
    }
    // An empty RunText means the set was accepted. This fake refuses no set, only presses.
    RunText setText(const ControlName& c, const QString& text) override
    {
        sent << QStringLiteral("set %1::%2 %3").arg(c.window, c.object, text);
        return {};
    }
    // The refusal comes before the journal entry, so a refused press leaves no trace in sent and
    // cannot set off the answer in onPress.
    RunText press(const ControlName& c) override
    {
        const QString name = c.window + QStringLiteral("::") + c.object;
        if (refusals.contains(name))
            return refusals.value(name);
        sent << QStringLiteral("press ") + name;
        const QString effect = onPress.value(name);
        // The text is cut at its first equals sign: "bms::灯=ON" becomes the display "bms::灯" and
        // the text "ON". Going through said() stamps the reply after the press and also ends a
        // broadcast of that display, since the entry is replaced by one that is not live.
        if (!effect.isEmpty())
            said(effect.section(QLatin1Char('='), 0, 0), effect.section(QLatin1Char('='), 1));
        return {};
    }
    // A figure is stamped anew at each look, so it is fresh for whichever step asks. Tests of
    // stale readings therefore use displays, not figures.
    std::optional<Reading> figure(const QString& name) override
    {
        if (!figures.contains(name))
            return std::nullopt;
        // The insulation figure has no fixed unit: it is mA when the type is residual-current and
        // Ohm for any other type, the empty one included. Other figures take theirs from
        // figureUnits, or have none.
        const QString unit = name != u"insulation" ? figureUnits.value(name) : type == u"residual-current" ? QStringLiteral("mA") : QStringLiteral("Ohm");
        return Reading{{}, figures.value(name), unit, ++clock};
    }
    QJsonObject identity() override { return who; }
    QString insulationType() override { return type; }
    // Nothing is reported back here. The step stays open until the test calls pendingLong, and a
    // second apply would overwrite the first completion.
    void applyParameters(const QString& file, Done done) override
    {
        sent << QStringLiteral("apply ") + file;
        pendingLong = std::move(done);
    }
    // Unlike the apply, this calls back before it returns, so the runner also has to cope with a
    // completion that arrives inside its own call.
    void compareParameters(const QString& file, Done done) override
    {
        sent << QStringLiteral("compare ") + file;
        done(true, QStringLiteral("no row differs"));
    }
};

// Wraps the steps in a minimal procedure. The text is pasted in raw and the closing brackets are
// added after it, so a caller can end the steps array itself and open "teardown": [ as its last
// part. Relative files are resolved against /p, so b.json becomes /p/b.json.
Procedure make(const QByteArray& steps)
{
    QString error;
    auto p = Procedure::parse(R"({"format": 1, "name": "t", "steps": [)" + steps + "]}", QStringLiteral("/p"), &error);
    // A typing error in a test's JSON ends the program with the parser's message. The Qt Test
    // checks cannot be used here, as they return without a value.
    if (!p)
        qFatal("%s", qPrintable(error));
    return *p;
}

// Reads the words from the JSON rather than the enum, so the spelling written to the result is
// tested too. Teardown steps are not in this list; they stand in an object of their own.
QStringList statuses(const ProcedureRunner& r)
{
    QStringList s;
    for (const QJsonValue& step : r.result().toJson().value(QStringLiteral("steps")).toArray())
        s << step.toObject().value(QStringLiteral("status")).toString();
    return s;
}

} // namespace

// Each test builds the fake first and the runner after it, because the runner works on the fake by
// reference and must be destroyed before it. The same order holds for a clock variable. Slots
// ending in _data feed the rows of the slot with the same name.
class TestProcedureRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKindPasses()
    {
        FakeResolver f;
        // A default has no reply time, so the lamp can satisfy the expect only through the answer
        // to the press, not through what was on the display beforehand.
        f.showDefault(QStringLiteral("bms::灯"), QStringLiteral("OFF"));
        f.onPress.insert(QStringLiteral("bms::高压上电按钮"), QStringLiteral("bms::灯=ON"));
        f.figures.insert(QStringLiteral("cell-spread-mV"), 12);
        // The confirm must stand directly before the command and name its id, since the button it
        // presses is of the Power class. Moving or removing it would stop the run before its first
        // step.
        ProcedureRunner r(make(R"(
            {"id": "c", "kind": "connect"}, {"id": "i", "kind": "identify"},
            {"id": "cp", "kind": "compare-parameters", "baseline": "b.json"},
            {"id": "s", "kind": "check", "figure": "cell-spread-mV", "max": 30, "unit": "mV"},
            {"id": "q", "kind": "confirm", "question": "Close it?", "confirms": "on"},
            {"id": "on", "kind": "command", "set": {"bms::码": "123"}, "press": "bms::高压上电按钮",
             "expect": {"value": "bms::灯", "equals": "ON", "timeout_s": 1}},
            {"id": "w", "kind": "wait", "seconds": 0.05})"), f);
        // Ticks come from a real timer in this test. Five milliseconds keeps the wait of 0.05 s
        // and the polling short without a clock of the test's own.
        r.setTickMs(5);
        // Answers given ahead by step id make this a run without an operator: the confirm is
        // settled from this table and does not stop to wait.
        r.setAnswers({{QStringLiteral("q"), Answer{Answer::Kind::Yes, {}}}});
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        // The wait succeeds only on a signal that arrives during it, so the spy has to exist
        // before start() and the run has to end from the event loop, not inside start().
        QVERIFY(done.wait(3000));
        QCOMPARE(r.state(), ProcedureRunner::State::Done);
        QCOMPARE(statuses(r), QStringList(7, QStringLiteral("passed")));
        QVERIFY(r.result().passed());
        // The full journal shows that the set goes out before the press and that connect,
        // identify, check, confirm and wait send nothing.
        QCOMPARE(f.sent, QStringList({"compare /p/b.json", "set bms::码 123", "press bms::高压上电按钮"}));
        QCOMPARE(r.result().installation.value(QStringLiteral("firmware")).toString(), QStringLiteral("V2.1"));
        QCOMPARE(r.result().steps[3].value, QStringLiteral("12 mV"));
        QCOMPARE(r.result().steps[3].limit, QStringLiteral("≤ 30 mV"));
        QCOMPARE(r.result().steps[4].answer, QStringLiteral("yes"));
        QCOMPARE(r.result().steps[5].value, QStringLiteral("ON"));
    }

    // A failure stops the run where it is, unless the step says to go on; what the steps found is
    // in the result.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<QStringList>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("chinese");   // the detail as a Chinese session shows it
        // A second step that cannot fail by itself. Its status tells whether the run went on:
        // "not-run" after a stop, "passed" when the failed step allowed the run to continue.
        const QByteArray after = R"(, {"id": "z", "kind": "wait", "seconds": 0.01})";
        // The reading shows its own unit, 95 mV, while the limit shows none because the step names
        // none. The number is then compared as it stands.
        QTest::newRow("out of limits")
            << QByteArray(R"({"id": "s", "kind": "check", "figure": "cell-spread-mV", "max": 30})" + after)
            << QStringList{"failed", "not-run"} << "95 mV is outside ≤ 30" << "95 mV 超出 ≤ 30";
        QTest::newRow("out of limits, go on")
            << QByteArray(R"({"id": "s", "kind": "check", "figure": "cell-spread-mV", "max": 30, "continue": true})" + after)
            << QStringList{"failed", "passed"} << "95 mV is outside ≤ 30" << "95 mV 超出 ≤ 30";
        // This name is not in the fake's table, so each look finds nothing until the 0.05 s are
        // over.
        QTest::newRow("no reading")
            << QByteArray(R"({"id": "s", "kind": "check", "value": "bms::无", "max": 30, "timeout_s": 0.05})" + after)
            << QStringList{"failed", "not-run"} << "no reading of bms::无 since the step began" << "步骤开始后没有 bms::无 的读数";
        // The button has no entry in classes and so counts as a read, which needs no confirm. The
        // lamp is broadcast, so its OFF is fresh: the step fails for the wrong text, not for a
        // missing reply.
        QTest::newRow("expect never met")
            << QByteArray(R"({"id": "x", "kind": "command", "press": "bms::读按钮",
                              "expect": {"value": "bms::灯", "matches": "^ON$", "timeout_s": 0.05}})" + after)
            << QStringList{"failed", "not-run"} << "bms::灯 shows \"OFF\", not ~ ^ON$" << "bms::灯 显示“OFF”，不是 ~ ^ON$";
        QTest::newRow("press refused")
            << QByteArray(R"({"id": "x", "kind": "command", "press": "bms::灰按钮"})" + after) << QStringList{"failed", "not-run"}
            << "bms::灰按钮: the button is disabled" << "bms::灰按钮：按钮当前不可用";
        QTest::newRow("answered no") << QByteArray(R"({"id": "q", "kind": "confirm", "question": "ok?"})" + after)
                                     << QStringList{"failed", "not-run"} << "answered no" << "回答为否";
        // The id differs from "q", the one id answered in advance, so the runner finds no answer
        // for it. The step ends as needing the operator, which is kept apart from a failure.
        QTest::newRow("no answer given")
            << QByteArray(R"({"id": "unanswered", "kind": "confirm", "question": "Alarms heard?"})" + after)
            << QStringList{"needs-operator", "not-run"} << "needs the operator: Alarms heard?" << "需操作员：Alarms heard?";
    }
    void failures()
    {
        QFETCH(QByteArray, steps);
        QFETCH(QStringList, status);
        QFETCH(QString, detail);
        QFETCH(QString, chinese);
        FakeResolver f;
        f.figures.insert(QStringLiteral("cell-spread-mV"), 95);
        f.broadcast(QStringLiteral("bms::灯"), QStringLiteral("OFF"));
        f.refusals.insert(QStringLiteral("bms::灰按钮"), {QStringLiteral("the button is disabled"), QStringLiteral("按钮当前不可用")});
        ProcedureRunner r(make(steps), f);
        r.setTickMs(5);
        r.setAnswers({{QStringLiteral("q"), Answer{Answer::Kind::No, {}}}});
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        // Polling the statuses works whether the run ends inside start() or later from the event
        // loop, which differs between the rows.
        QTRY_COMPARE_WITH_TIMEOUT(statuses(r), status, 3000);
        QVERIFY(!r.result().passed());
        // The stored detail is the English text whatever the session's language is; the Chinese
        // one is asked for through shownDetail.
        QCOMPARE(r.result().steps[0].detail, detail);
        QCOMPARE(r.result().steps[0].shownDetail(UiLanguage::English), detail);
        QCOMPARE(r.result().steps[0].shownDetail(UiLanguage::Chinese), chinese);
        QCOMPARE(r.result().toJson().value(QStringLiteral("passed")).toBool(), false);
    }

    // The insulation reading is held to the limits of the type the module reports.
    void insulationByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("reading");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("limit");
        QTest::newRow("residual current low") << "residual-current" << 1.5 << "passed" << "≤ 30 mA";
        QTest::newRow("residual current high") << "residual-current" << 62.5 << "failed" << "≤ 30 mA";
        QTest::newRow("resistance high") << "resistance" << 800000.0 << "passed" << "≥ 500000 Ohm";
        QTest::newRow("resistance low") << "resistance" << 20.0 << "failed" << "≥ 500000 Ohm";
        // The reading of 1.5 would pass as a residual current. Without a type neither limit may be
        // chosen, so the step fails and its limit text lists both.
        QTest::newRow("type not told") << "" << 1.5 << "failed"
                                       << "≤ 30 mA (residual-current) or ≥ 500000 Ohm (resistance)";
    }
    void insulationByType()
    {
        QFETCH(QString, type);
        QFETCH(double, reading);
        QFETCH(QString, status);
        QFETCH(QString, limit);
        FakeResolver f;
        f.type = type;
        f.figures.insert(QStringLiteral("insulation"), reading);
        // The short time-out matters to the failing rows: a check with a time-out keeps looking
        // until it runs out, as a later reading could still come inside the limits.
        ProcedureRunner r(make(R"({"id": "ins", "kind": "check", "figure": "insulation", "timeout_s": 0.05,
            "by_type": {"resistance": {"min": 500000, "unit": "Ohm"}, "residual-current": {"max": 30, "unit": "mA"}}})"), f);
        r.setTickMs(5);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QVERIFY(done.wait(2000));
        QCOMPARE(statuses(r), QStringList{status});
        QCOMPARE(r.result().steps[0].limit, limit);
    }

    // Time-outs and holds on a clock the test moves: the step is decided at the tick the rule
    // says and not one millisecond earlier. The reading is `before` until `inAt` ms, then `after`
    // (an empty reading: the display shows none yet).
    void timeouts_data()
    {
        // decidedAt is the exact millisecond of the verdict. An inAt of -1 means the reading does
        // not change during the run.
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("inAt");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("decidedAt");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        const QByteArray fiveSeconds = R"("min": 500, "timeout_s": 5)";
        // At 4899 ms the display still reads 400 and the step runs on. At 4900 ms it reads 500,
        // which meets a minimum of 500, so the limit value itself counts as inside.
        QTest::newRow("comes inside late in the time-out")
            << fiveSeconds << "400" << 4900 << "500" << 4900 << "passed" << "";
        QTest::newRow("first reading late in the time-out")
            << fiveSeconds << "" << 4950 << "620" << 4950 << "passed" << "";
        QTest::newRow("never inside: fails at the time-out, not before")
            << fiveSeconds << "400" << -1 << "" << 5000 << "failed" << "400 is outside ≥ 500";
        QTest::newRow("never read: fails at the time-out, not before")
            << fiveSeconds << "" << -1 << "" << 5000 << "failed" << "no reading of bms::x since the step began";
        // Decided at 0 ms, so the loop and the check one millisecond earlier are both skipped for
        // this row.
        QTest::newRow("no time-out: a reading decides at once")
            << QByteArray(R"("min": 500)") << "400" << -1 << "" << 0 << "failed" << "400 is outside ≥ 500";
        // Without a time-out of its own the step still does not wait for ever: the runner's
        // constant bounds the wait for a first reading. The row uses the constant itself, so it
        // follows if the value changes.
        QTest::newRow("no time-out: waits for a first reading")
            << QByteArray(R"("min": 500)") << "" << -1 << "" << ProcedureRunner::kReadingTimeoutMs << "failed"
            << "no reading of bms::x since the step began";
        // The time-out bounds when the reading must come inside, not the end of the hold. Inside
        // at 4500 ms plus a hold of 1000 ms gives 5500 ms, past the 5000 ms limit, and the step
        // still passes.
        QTest::newRow("inside late, then held past the time-out")
            << QByteArray(R"("min": 500, "timeout_s": 5, "hold_s": 1)") << "400" << 4500 << "510" << 5500 << "passed" << "";
        // The hold starts at 0 ms with 40 and breaks at 200 ms with 47, so 0.2 s of the 0.4 s were
        // held. Leaving the limits fails the step at once.
        QTest::newRow("held, then out halfway")
            << QByteArray(R"("max": 45, "hold_s": 0.4)") << "40" << 200 << "47" << 200 << "failed"
            << "47 left the limits after 0.2 s of 0.4 s";
    }
    void timeouts()
    {
        QFETCH(QByteArray, limits);
        QFETCH(QString, before);
        QFETCH(int, inAt);
        QFETCH(QString, after);
        QFETCH(int, decidedAt);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        FakeResolver f;
        // An empty reading becomes a text without a number. The display is then live and freshly
        // stamped yet counts as no reading, which is stricter than leaving the control out.
        const auto show = [&f](const QString& reading) {
            f.broadcast(QStringLiteral("bms::x"), reading.isEmpty() ? QStringLiteral("Wait") : reading);
        };
        show(before);
        qint64 now = 0;
        ProcedureRunner r(make(R"({"id": "s", "kind": "check", "value": "bms::x", )" + limits + "}"), f);
        // The lambda refers to the local variable, so moving now moves the runner's time. The
        // variable is declared before the runner and so outlives it.
        r.setClock([&now] { return now; });
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        // Time first, then the reading that belongs to it, then the tick. With the tick earlier
        // the runner would judge the new moment by the old reading and each verdict would come one
        // step late.
        const auto at = [&](qint64 ms) {
            now = ms;
            if (inAt >= 0 && ms >= inAt)
                show(after);
            r.tick();
        };
        // The event loop does not run between these ticks, so time passes for the runner only as
        // the test moves it, 100 ms at a step. The message names the moment of a verdict that came
        // too early.
        for (qint64 ms = 0; ms < decidedAt; ms += 100) {
            at(ms);
            QVERIFY2(r.result().steps[0].status == StepStatus::Running, qPrintable(QStringLiteral("decided at %1 ms").arg(ms)));
        }
        // The last millisecond before the verdict. The loop's steps of 100 ms alone would not
        // notice a verdict that came a little early.
        if (decidedAt > 0) {
            at(decidedAt - 1);
            QCOMPARE(r.result().steps[0].status, StepStatus::Running);
        }
        at(decidedAt);
        // The verdict falls in the tick above, but the finished signal may need the event loop, so
        // it is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 1000);
        QCOMPARE(statuses(r), QStringList{status});
        QCOMPARE(r.result().steps[0].detail, detail);
    }

    void abortSendsNothingFurther()
    {
        FakeResolver f;
        ProcedureRunner r(make(R"({"id": "q", "kind": "confirm", "question": "Write?", "confirms": "ap"},
                                  {"id": "ap", "kind": "apply-parameters", "file": "set.json"},
                                  {"id": "x", "kind": "command", "press": "bms::读按钮"})"), f);
        r.setTickMs(5);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        r.answer(QStringLiteral("yes"));
        // The apply has been sent and its completion is held by the fake, so the abort below hits
        // a step that is truly under way.
        QTRY_COMPARE(f.sent, QStringList{"apply /p/set.json"});
        r.abort();
        // Checked with no event loop in between: abort() itself reports the end and does not wait
        // for the pending write.
        QCOMPARE(done.size(), 1);
        // A success arriving now must change nothing. If it were taken, the step would turn to
        // passed and the run would go on to press the button of the third step.
        f.pendingLong(true, QStringLiteral("54 rows verified"));   // the writer's late answer
        // Gives queued work a chance to run. Without it a wrongly scheduled next step would go
        // unnoticed by the checks below.
        QCoreApplication::processEvents();
        QCOMPARE(f.sent, QStringList{"apply /p/set.json"});
        QCOMPARE(r.state(), ProcedureRunner::State::Aborted);
        QCOMPARE(statuses(r), QStringList({"passed", "failed", "not-run"}));
        QCOMPARE(r.result().steps[1].detail, QStringLiteral("aborted"));
    }

    // Abort while the operator is asked: the question is marked aborted, a late answer is dropped.
    void abortWhileAConfirmWaits()
    {
        FakeResolver f;
        ProcedureRunner r(make(R"({"id": "q", "kind": "confirm", "question": "Doors closed?"},
                                  {"id": "x", "kind": "command", "press": "bms::读按钮"})"), f);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        // No answers were set, so the run stops for the operator, and it does so inside start()
        // already.
        QCOMPARE(r.state(), ProcedureRunner::State::WaitingForAnswer);
        r.abort();
        QCOMPARE(done.size(), 1);
        QCOMPARE(r.state(), ProcedureRunner::State::Aborted);
        QCOMPARE(statuses(r), QStringList({"failed", "not-run"}));
        QCOMPARE(r.result().steps[0].detail, QStringLiteral("aborted"));
        // A question cut short by the abort still gets its time, so the result shows when it
        // ended.
        QVERIFY(r.result().steps[0].time.isValid());
        r.answer(QStringLiteral("yes"));
        QCoreApplication::processEvents();
        QCOMPARE(statuses(r), QStringList({"failed", "not-run"}));
        QCOMPARE(f.sent, QStringList());
        QVERIFY(!r.result().passed());
    }

    void operatorAnswersSkipsAndRetries()
    {
        FakeResolver f;
        // Below the minimum of 500 in both checks. They have no time-out, so the first reading
        // decides and neither is retried by itself.
        f.figures.insert(QStringLiteral("insulation"), 100);
        ProcedureRunner r(make(R"({"id": "q", "kind": "confirm", "question": "Stop pressed?"},
                                  {"id": "ins", "kind": "check", "figure": "insulation", "min": 500},
                                  {"id": "s", "kind": "check", "figure": "insulation", "min": 500},
                                  {"id": "w", "kind": "wait", "seconds": 0.01})"), f);
        r.setTickMs(5);
        QSignalSpy asked(&r, &ProcedureRunner::needsAnswer);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0][1].toString(), QStringLiteral("Stop pressed?"));
        QCOMPARE(r.state(), ProcedureRunner::State::WaitingForAnswer);
        // The return value says whether the text was accepted. A refused text leaves the question
        // open, so the operator can answer again.
        QVERIFY(!r.answer(QStringLiteral("contactor opened at 0.2 s")));   // a free text is no answer
        QCOMPARE(r.state(), ProcedureRunner::State::WaitingForAnswer);
        // This confirm guards no step, so a note is enough to pass it. Where "confirms" names a
        // step, a note fails the confirm instead.
        QVERIFY(r.note(QStringLiteral("contactor opened at 0.2 s")));   // a note passes and is kept
        QVERIFY(done.wait(2000));
        QCOMPARE(statuses(r), QStringList({"passed", "failed", "not-run", "not-run"}));
        QCOMPARE(r.result().steps[0].answer, QStringLiteral("contactor opened at 0.2 s"));
        // With an operator present a failure halts the run rather than ending it for good:
        // finished is emitted, yet retry and skip are still accepted.
        QCOMPARE(r.state(), ProcedureRunner::State::Halted);

        f.figures.insert(QStringLiteral("insulation"), 800);   // the fault cleared
        // Retry runs the failed step again and, once it passes, goes on to the steps after it. The
        // passed confirm before it is not asked again, as it does not guard this step.
        r.retry();
        QTRY_COMPARE(r.result().steps[1].status, StepStatus::Passed);
        f.figures.insert(QStringLiteral("insulation"), 100);
        QVERIFY(done.wait(2000));
        QCOMPARE(r.result().steps[2].status, StepStatus::Failed);
        // The empty reason is refused without any change of state, so the same skip can be given
        // again with a reason.
        r.skip(QString());   // a skip needs its reason
        QCOMPARE(r.state(), ProcedureRunner::State::Halted);
        r.skip(QStringLiteral("second meter not fitted"));
        QVERIFY(done.wait(2000));
        // A skipped step does not keep the state from reaching Done, and its reason becomes its
        // detail in the result.
        QCOMPARE(statuses(r), QStringList({"passed", "passed", "skipped", "passed"}));
        QCOMPARE(r.result().steps[2].detail, QStringLiteral("second meter not fitted"));
        QCOMPARE(r.state(), ProcedureRunner::State::Done);
    }

    // A command acts only through its window's actions, by their class: a raw frame never, a
    // setting, a calibration or power only right after its confirm, a control no window offers
    // never. Such a file stops before its first step: nothing at all is sent.
    void actionsByClass_data()
    {
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<QString>("refusal");   // the first step's detail; empty: the run goes
        QTest::addColumn<QStringList>("sent");
        // Names step x, and the test answers q with yes. A row that uses it and is still refused
        // therefore shows that no confirm can open that action.
        const QByteArray confirm = R"({"id": "q", "kind": "confirm", "question": "Go?", "confirms": "x"}, )";
        // A harmless step in front. If the classes were checked only when a step's turn came, this
        // one would have run and the test would see its status change.
        const QByteArray first = R"({"id": "w", "kind": "wait", "seconds": 0.01}, )";
        // Both the input and the button are raw here. The detail names the input, and the leading
        // "x: " is added by the test from the step's id.
        QTest::newRow("raw frame, even confirmed")
            << QByteArray(first + confirm + R"({"id": "x", "kind": "command", "set": {"console::rawIdEdit": "09A0000F"},
                                                "press": "console::rawSendButton"})")
            << "x: not run: console::rawIdEdit sends a frame typed by hand: never from a procedure" << QStringList();
        QTest::newRow("raw frame's input")
            << QByteArray(first + confirm + R"({"id": "x", "kind": "command", "set": {"console::rawDataEdit": "01000000"}})")
            << "x: not run: console::rawDataEdit sends a frame typed by hand: never from a procedure" << QStringList();
        QTest::newRow("relay unconfirmed") << QByteArray(first + R"({"id": "x", "kind": "command", "press": "switch::开按钮"})")
                                           << "x: not run: switch::开按钮 (power) needs a confirm right before it with "
                                              "\"confirms\": \"x\"" << QStringList();
        // There is a confirm right before the press and it is answered yes, but it does not name
        // x. Standing next to the step is not enough.
        QTest::newRow("charging after another confirm")
            << QByteArray(R"({"id": "q", "kind": "confirm", "question": "ok?"}, {"id": "x", "kind": "command", "press": "bms::启动按钮"})")
            << "x: not run: bms::启动按钮 (power) needs a confirm right before it with \"confirms\": \"x\"" << QStringList();
        QTest::newRow("current zero unconfirmed")
            << QByteArray(first + R"({"id": "x", "kind": "command", "press": "bms::电流零点校准按钮"})")
            << "x: not run: bms::电流零点校准按钮 (calibration) needs a confirm right before it with \"confirms\": \"x\""
            << QStringList();
        QTest::newRow("setting by its input")
            << QByteArray(first + R"({"id": "x", "kind": "command", "set": {"bms::过压设定编辑框": "3650"}})")
            << "x: not run: bms::过压设定编辑框 (setting) needs a confirm right before it with \"confirms\": \"x\""
            << QStringList();
        QTest::newRow("no such action")
            << QByteArray(first + confirm + R"({"id": "x", "kind": "command", "press": "ems::无此按钮"})")
            << "x: not run: ems::无此按钮 is no action its window offers" << QStringList();
        // The text closes the steps array and opens the teardown, whose end make() supplies. A bad
        // step in the teardown stops the main steps as well, so the run cannot begin with a way
        // back that would be refused.
        QTest::newRow("teardown's power press unconfirmed")
            << QByteArray(first + R"({"id": "y", "kind": "wait", "seconds": 0.01}],
                                     "teardown": [{"id": "x", "kind": "command", "press": "bms::高压断电按钮"})")
            << "x: not run: bms::高压断电按钮 (power) needs a confirm right before it with \"confirms\": \"x\"" << QStringList();
        QTest::newRow("power after its yes") << QByteArray(first + confirm + R"({"id": "x", "kind": "command", "press": "switch::开按钮"})")
                                             << "" << QStringList{"press switch::开按钮"};
        // This input is not in classes, so it counts as a read and may be set without a confirm.
        QTest::newRow("an input no action sends") << QByteArray(first + R"({"id": "x", "kind": "command", "set": {"bms::备注编辑框": "a"}})")
                                                  << "" << QStringList{"set bms::备注编辑框 a"};
    }
    void actionsByClass()
    {
        QFETCH(QByteArray, steps);
        QFETCH(QString, refusal);
        QFETCH(QStringList, sent);
        FakeResolver f;
        // Each control the rows use beyond the fake's defaults gets its class here. One left out
        // would count as a read, and its row would go through instead of being refused.
        f.classes.insert(QStringLiteral("console::rawSendButton"), ActionClass::Raw);
        f.classes.insert(QStringLiteral("console::rawIdEdit"), ActionClass::Raw);
        f.classes.insert(QStringLiteral("console::rawDataEdit"), ActionClass::Raw);
        f.classes.insert(QStringLiteral("switch::开按钮"), ActionClass::Power);
        f.classes.insert(QStringLiteral("bms::启动按钮"), ActionClass::Power);
        f.classes.insert(QStringLiteral("bms::电流零点校准按钮"), ActionClass::Calibration);
        f.classes.insert(QStringLiteral("bms::过压设定编辑框"), ActionClass::Setting);
        f.absent.insert(QStringLiteral("ems::无此按钮"));
        ProcedureRunner r(make(steps), f);
        r.setTickMs(5);
        r.setAnswers({{QStringLiteral("q"), Answer{Answer::Kind::Yes, {}}}});
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 2000);
        QStringList details;
        // The step index runs on from the main steps into the teardown, which is how the refusal
        // of a teardown step is found here. Joining all details also shows that no second step has
        // one.
        for (int i = 0; i < r.stepCount(); ++i)
            if (!r.stepResult(i).detail.isEmpty())
                details << r.stepResult(i).id + QStringLiteral(": ") + r.stepResult(i).detail;
        QCOMPARE(details.join(u'\n'), refusal);
        QCOMPARE(f.sent, sent);
        QCOMPARE(r.result().passed(), refusal.isEmpty());
        if (!refusal.isEmpty()) {   // not one step ran, the teardown neither
            QCOMPARE(r.stepResult(0).status, StepStatus::NotRun);
            // Asks for neither end state instead of for one exact value, so the line holds for
            // files with and without a teardown.
            QCOMPARE(r.teardown() == ProcedureRunner::Teardown::Passed || r.teardown() == ProcedureRunner::Teardown::Failed, false);
        }
    }

    // Around a guarded step (the confirm right before it names it): a no, a note or a skip of the
    // confirm leave it not run and nothing is pressed; the run is not passed.
    void guardedStepNeedsAYes_data()
    {
        QTest::addColumn<QString>("response");
        QTest::addColumn<QStringList>("status");
        QTest::addColumn<QString>("detail");   // of the confirm, or of the guarded step after a skip
        QTest::newRow("no") << "no" << QStringList{"failed", "not-run", "not-run"} << "answered no";
        QTest::newRow("note") << "note" << QStringList{"failed", "not-run", "not-run"} << "only \"yes\" opens on";
        // A skip lets the run go on, unlike a no. The guarded step is passed over and the wait
        // after it runs, but the run as a whole still does not count as passed.
        QTest::newRow("skip") << "skip" << QStringList{"skipped", "not-run", "passed"} << "not run: its confirm was skipped";
        // A word the runner does not take as an answer leaves the question open. The status is
        // that of a confirm still waiting, not a verdict.
        QTest::newRow("another word") << "否" << QStringList{"needs-operator", "not-run", "not-run"} << "";
    }
    void guardedStepNeedsAYes()
    {
        QFETCH(QString, response);
        QFETCH(QStringList, status);
        QFETCH(QString, detail);
        FakeResolver f;
        ProcedureRunner r(make(R"({"id": "q", "kind": "confirm", "question": "Close it?", "confirms": "on"},
            {"id": "on", "kind": "command", "press": "bms::高压上电按钮"},
            {"id": "w", "kind": "wait", "seconds": 0.01})"), f);
        r.setTickMs(5);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        if (response == u"skip")
            r.skip(QStringLiteral("not today"));
        else if (response == u"note")
            QVERIFY(r.note(QStringLiteral("yes, go ahead")));   // a note is never a yes
        else
            QCOMPARE(r.answer(response), response == u"no");
        // With the unknown word the run is still waiting and no finished signal is due, so waiting
        // for one would fail the test.
        if (response != u"否")
            QTRY_COMPARE(done.size(), 1);
        QCOMPARE(statuses(r), status);
        // After a skip the confirm's own detail holds the reason given, so the text to check is
        // that of the guarded step.
        QCOMPARE(response == u"skip" ? r.result().steps[1].detail : r.result().steps[0].detail, detail);
        QCOMPARE(f.sent, QStringList());
        QVERIFY(!r.result().passed());
    }

    // Retry of a failed guarded step asks its confirm again: one press per yes, never one more.
    void retryOfAGuardedStepAsksAgain()
    {
        FakeResolver f;
        // The press has no answer set up yet, so the lamp stays a default without a reply time and
        // the first expect must run out.
        f.showDefault(QStringLiteral("bms::灯"), QStringLiteral("OFF"));
        ProcedureRunner r(make(R"({"id": "q", "kind": "confirm", "question": "Close it?", "confirms": "on"},
            {"id": "on", "kind": "command", "press": "bms::高压上电按钮",
             "expect": {"value": "bms::灯", "equals": "ON", "timeout_s": 0.05}})"), f);
        r.setTickMs(5);
        QSignalSpy asked(&r, &ProcedureRunner::needsAnswer);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QVERIFY(r.answer(QStringLiteral("yes")));
        QVERIFY(done.wait(2000));
        QCOMPARE(statuses(r), QStringList({"passed", "failed"}));
        QCOMPARE(f.sent, QStringList{"press bms::高压上电按钮"});
        r.retry();
        // One question from start() and one from retry(), counted before any events run. The retry
        // goes back to the confirm although that step had passed.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(r.state(), ProcedureRunner::State::WaitingForAnswer);
        // Still the one press of the first round: the retry alone sends nothing until the new yes.
        QCOMPARE(f.sent.size(), 1);
        // From now on the device answers, so the second round can pass and the two presses match
        // the two answers of yes.
        f.onPress.insert(QStringLiteral("bms::高压上电按钮"), QStringLiteral("bms::灯=ON"));
        QVERIFY(r.answer(QStringLiteral("yes")));
        QVERIFY(done.wait(2000));
        QCOMPARE(statuses(r), QStringList({"passed", "passed"}));
        QCOMPARE(f.sent, QStringList({"press bms::高压上电按钮", "press bms::高压上电按钮"}));
    }

    // Only what the device said since the step began (a check) or since the press (an expect)
    // counts: a window's default, a display said before, a state that did not change all fail.
    void readingsMustBeFresh_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<QString>("lamp");      // "default", "said" (before the step) or "broadcast"
        QTest::addColumn<bool>("answers");      // the press makes the device say ON
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QStringList>("sent");
        const QByteArray check = R"({"id": "s", "kind": "check", "value": "bms::灯", "equals": "OFF", "timeout_s": 0.05})";
        const QByteArray close = R"({"id": "on", "kind": "command", "press": "bms::读灯按钮",
                                    "expect": {"value": "bms::灯", "equals": "ON", "timeout_s": 0.05}})";
        const QByteArray closeFromOff = R"({"id": "on", "kind": "command", "press": "bms::读灯按钮",
                                           "before": {"value": "bms::灯", "equals": "OFF", "timeout_s": 0.05},
                                           "expect": {"value": "bms::灯", "equals": "ON", "timeout_s": 0.05}})";
        const QStringList pressed{"press bms::读灯按钮"};
        QTest::newRow("check, default") << check << "default" << false << "failed" << "no reading of bms::灯 since the step began"
                                        << QStringList();
        // The lamp is said before the run, which puts both its stamp and the reply clock at 1. The
        // step begins at clock 1, so the OFF is not newer, though the text is the one asked for.
        QTest::newRow("check, said before the step") << check << "said" << false << "failed"
                                                     << "no reading of bms::灯 since the step began" << QStringList();
        QTest::newRow("check, told now") << check << "broadcast" << false << "passed" << "" << QStringList();
        // The lamp reads ON, just as expected, but said it before the press. Accepting it would
        // let a press that did nothing pass.
        QTest::newRow("expect, no reply since the press") << close << "said ON" << false << "failed"
                                                          << "no reply of bms::灯 since the press" << pressed;
        QTest::newRow("expect, the device answers") << close << "default" << true << "passed" << "" << pressed;
        // The before condition is looked at ahead of the press, so its failure leaves the journal
        // empty. It guards against a press that could not show any change.
        QTest::newRow("before, already ON") << closeFromOff << "broadcast ON" << true << "failed"
                                            << "bms::灯 was ON before the press, not = OFF" << QStringList();
        // The OFF would match, but it was said before the step began. A state the device has not
        // confirmed lately is no ground for a press.
        QTest::newRow("before, no reading") << closeFromOff << "said" << true << "failed"
                                            << "no reading of bms::灯 before the press" << QStringList();
        // The live OFF satisfies the before condition, then the answer to the press replaces it
        // with a single ON stamped later, which satisfies the expect.
        QTest::newRow("before, OFF then ON") << closeFromOff << "broadcast" << true << "passed" << "" << pressed;
    }
    void readingsMustBeFresh()
    {
        QFETCH(QByteArray, step);
        QFETCH(QString, lamp);
        QFETCH(bool, answers);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        QFETCH(QStringList, sent);
        FakeResolver f;
        const QString name = QStringLiteral("bms::灯");
        // The word before the space picks how the lamp speaks and the ending picks its text: "said
        // ON" is a past reply of ON, a plain "said" one of OFF.
        const QString text = lamp.endsWith(QStringLiteral(" ON")) ? QStringLiteral("ON") : QStringLiteral("OFF");
        if (lamp.startsWith(QStringLiteral("default")))
            f.showDefault(name, text);
        else if (lamp.startsWith(QStringLiteral("said")))
            f.said(name, text);
        else
            f.broadcast(name, text);
        if (answers)
            f.onPress.insert(QStringLiteral("bms::读灯按钮"), QStringLiteral("bms::灯=ON"));
        // a broadcast lamp stops once pressed: what it says next is the press's answer
        ProcedureRunner r(make(step), f);
        r.setTickMs(5);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        // Any state but Running ends the wait, so passing and failing rows share it and the status
        // is compared afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(r.state() != ProcedureRunner::State::Running, 2000);
        QCOMPARE(statuses(r), QStringList{status});
        QCOMPARE(r.result().steps[0].detail, detail);
        QCOMPARE(f.sent, sent);
    }

    // The teardown runs after an abort, after a failure of a headless run and after a lost link,
    // under the same rules (its confirm answered, its press guarded); the state says how it ended.
    void teardownRuns_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QStringList>("status");
        QTest::addColumn<QString>("detail");
        QTest::newRow("abort") << "abort" << QStringList{"passed", "failed", "not-run"} << "aborted";
        // The limit text includes the hold, "≤ 30 for 60 s", even though the first reading of 95
        // is already outside.
        QTest::newRow("failure") << "failure" << QStringList{"passed", "failed", "not-run"} << "95 mV is outside ≤ 30 for 60 s";
        QTest::newRow("link lost") << "link lost" << QStringList{"passed", "failed", "not-run"} << "link lost";
    }
    void teardownRuns()
    {
        QFETCH(QString, cause);
        QFETCH(QStringList, status);
        QFETCH(QString, detail);
        FakeResolver f;
        // With 12 mV the check is inside its limits and sits in its hold of 60 s, which leaves the
        // run on that step for the abort or the lost link. With 95 mV it fails by itself.
        f.figures.insert(QStringLiteral("cell-spread-mV"), cause == u"failure" ? 95 : 12);
        ProcedureRunner r(make(R"({"id": "c", "kind": "connect"},
            {"id": "s", "kind": "check", "figure": "cell-spread-mV", "max": 30, "hold_s": 60},
            {"id": "w", "kind": "wait", "seconds": 0.01}],
            "teardown": [{"id": "back", "kind": "connect", "timeout_s": 5},
                         {"id": "q-off", "kind": "confirm", "question": "Open it?", "confirms": "off"},
                         {"id": "off", "kind": "command", "press": "bms::高压断电按钮"})"), f);
        QCOMPARE(r.teardown(), ProcedureRunner::Teardown::NotRun);
        r.setTickMs(5);
        // The abort row keeps its operator and answers the teardown's question by hand. The other
        // two run on answers given ahead, and there the teardown starts without being asked for.
        if (cause != u"abort")
            r.setAnswers({{QStringLiteral("q-off"), Answer{Answer::Kind::Yes, {}}}});
        QSignalSpy asked(&r, &ProcedureRunner::needsAnswer);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QTRY_COMPARE(r.result().steps[1].status, cause == u"failure" ? StepStatus::Failed : StepStatus::Running);
        // Left out for the failure row, where the teardown follows by itself and may have pressed
        // its button by now.
        if (cause != u"failure")
            QCOMPARE(f.sent, QStringList());
        if (cause == u"abort") {
            r.abort();
            // The main steps hold no confirm, so the one question counted here is the teardown's.
            QTRY_COMPARE(asked.size(), 1);   // the teardown's confirm asks the operator
            QCOMPARE(r.teardown(), ProcedureRunner::Teardown::Running);
            QVERIFY(r.answer(QStringLiteral("yes")));
        } else if (cause == u"link lost") {
            f.up = false;
            QTRY_COMPARE(r.result().steps[1].status, StepStatus::Failed);
            // The teardown begins with a connect step, and while the link is down that step holds
            // back the confirm and the press after it.
            QCOMPARE(f.sent, QStringList());   // the teardown waits for the link first
            f.up = true;
        }
        QTRY_COMPARE(r.teardown(), ProcedureRunner::Teardown::Passed);
        // One finished signal covers the run and its teardown together, so a listener is not told
        // of two endings.
        QCOMPARE(done.size(), 1);
        // The teardown's success does not replace the reason the run ended: an abort stays
        // Aborted, the other two causes stay Halted.
        QCOMPARE(r.state(), cause == u"abort" ? ProcedureRunner::State::Aborted : ProcedureRunner::State::Halted);
        QCOMPARE(statuses(r), status);
        QCOMPARE(r.result().steps[1].detail, detail);
        QCOMPARE(f.sent, QStringList{"press bms::高压断电按钮"});
        // The teardown has its own object in the JSON, with an outcome and its three steps, apart
        // from the main list.
        const QJsonObject teardown = r.result().toJson().value(QStringLiteral("teardown")).toObject();
        QCOMPARE(teardown.value(QStringLiteral("outcome")).toString(), QStringLiteral("passed"));
        QCOMPARE(teardown.value(QStringLiteral("steps")).toArray().size(), 3);
        QVERIFY(!r.result().passed());
    }

    // A run that passes leaves its teardown not run; a teardown whose confirm is not answered
    // presses nothing and ends failed.
    void teardownOnlyWhenNeeded()
    {
        FakeResolver f;
        const QByteArray steps = R"({"id": "w", "kind": "wait", "seconds": 0.01}],
            "teardown": [{"id": "q-off", "kind": "confirm", "question": "Open it?", "confirms": "off"},
                         {"id": "off", "kind": "command", "press": "bms::高压断电按钮"})";
        ProcedureRunner passing(make(steps), f);
        passing.setTickMs(5);
        // An empty table is not the same as none: the run still counts as one without an operator,
        // so a confirm it cannot answer ends the step instead of waiting.
        passing.setAnswers({});
        QSignalSpy done(&passing, &ProcedureRunner::finished);
        passing.start();
        QVERIFY(done.wait(2000));
        QCOMPARE(passing.teardown(), ProcedureRunner::Teardown::NotRun);
        // The outcome is written even when the teardown did not run, so a reader of the result can
        // tell that case from a file without a teardown entry.
        QCOMPARE(passing.result().toJson().value(QStringLiteral("teardown")).toObject().value(QStringLiteral("outcome")),
                 QJsonValue(QStringLiteral("not-run")));

        // Adds a connect step in front of the same text, to give the run a failure that starts the
        // teardown. The indices become c 0, w 1, q-off 2 and off 3.
        ProcedureRunner unanswered(make(R"({"id": "c", "kind": "connect", "timeout_s": 0.01},)" + steps), f);
        f.up = false;
        unanswered.setTickMs(5);
        unanswered.setAnswers({});
        QSignalSpy ended(&unanswered, &ProcedureRunner::finished);
        unanswered.start();
        // By the time finished arrives the teardown has ended too, so its outcome can be checked
        // without further waiting.
        QVERIFY(ended.wait(2000));
        QCOMPARE(unanswered.teardown(), ProcedureRunner::Teardown::Failed);
        QCOMPARE(unanswered.stepResult(2).status, StepStatus::NeedsOperator);
        QCOMPARE(unanswered.stepResult(3).status, StepStatus::NotRun);
        // Both runners share this fake, so the empty journal covers the two runs at once.
        QCOMPARE(f.sent, QStringList());
    }

    // A hold that breaks keeps the samples behind its verdict: when each came and what it was.
    void holdKeepsItsTrace()
    {
        FakeResolver f;
        f.broadcast(QStringLiteral("bms::t"), QStringLiteral("40"), QStringLiteral("°C"));
        qint64 now = 0;
        ProcedureRunner r(make(R"({"id": "s", "kind": "check", "value": "bms::t", "max": 45, "unit": "°C", "hold_s": 1})"), f);
        r.setClock([&now] { return now; });
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        // The clock moves before the display changes and before the tick, so each sample is taken
        // at the time that goes with it.
        for (const auto& [ms, text] : {std::pair{100, "41"}, std::pair{200, "44"}, std::pair{300, "47"}}) {
            now = ms;
            f.broadcast(QStringLiteral("bms::t"), QString::fromLatin1(text), QStringLiteral("°C"));
            r.tick();
        }
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 1000);
        // The hold counts from the first look at 0 ms, and 47 is above 45 at 300 ms, which gives
        // 0.3 s of the 1 s.
        QCOMPARE(r.result().steps[0].detail, QStringLiteral("47 left the limits after 0.3 s of 1 s"));
        const QJsonArray trace = r.result().toJson().value(QStringLiteral("steps")).toArray().at(0).toObject()
                                     .value(QStringLiteral("trace")).toArray();
        // Each pair is the time in milliseconds and the reading with its unit. The pair at 0 comes
        // from a look inside start(), as the clock has moved on by the first tick. The sample that
        // broke the hold is kept as the last one.
        QCOMPARE(trace, QJsonArray({QJsonArray{0, "40 °C"}, QJsonArray{100, "41 °C"}, QJsonArray{200, "44 °C"},
                                    QJsonArray{300, "47 °C"}}));
    }

    // Limits in another unit are converted, never relabelled: a reading in mV against a limit in V,
    // and a reading of another quantity stops the step.
    void unitsOfTheReading_data()
    {
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        // 3412 mV is 3.412 V and lies under 3.5 V. Comparing the bare numbers, 3412 against 3.5,
        // would fail this row.
        QTest::newRow("V limit on an mV reading") << QByteArray(R"("max": 3.5, "unit": "V")") << "passed" << "";
        // The detail quotes the display's text as it stands, without a unit, followed by the limit
        // with its own.
        QTest::newRow("mV limit under it") << QByteArray(R"("max": 3300, "unit": "mV")") << "failed" << "3412 is outside ≤ 3300 mV";
        // No conversion leads from mV to A, so the values are not compared at all. The step counts
        // as failed although its detail says not run.
        QTest::newRow("another quantity") << QByteArray(R"("max": 3.5, "unit": "A")") << "failed"
                                          << "not run: bms::v reads in mV, the limits are in A";
    }
    void unitsOfTheReading()
    {
        QFETCH(QByteArray, limits);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        FakeResolver f;
        f.broadcast(QStringLiteral("bms::v"), QStringLiteral("3412"), QStringLiteral("mV"));
        ProcedureRunner r(make(R"({"id": "s", "kind": "check", "value": "bms::v", )" + limits + "}"), f);
        r.setTickMs(5);
        r.start();
        QTRY_VERIFY_WITH_TIMEOUT(r.state() != ProcedureRunner::State::Running, 2000);
        QCOMPARE(statuses(r), QStringList{status});
        QCOMPARE(r.result().steps[0].detail, detail);
    }

    void connectTimesOut()
    {
        FakeResolver f;
        // The link stays down for the whole test, so the step can end only by its time-out, and
        // the detail quotes that time as the file gave it.
        f.up = false;
        ProcedureRunner r(make(R"({"id": "c", "kind": "connect", "timeout_s": 0.05})"), f);
        r.setTickMs(5);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QVERIFY(done.wait(2000));
        QCOMPARE(r.result().steps[0].detail, QStringLiteral("not logged in within 0.05 s"));
    }
};

// A core application without a GUI is enough: the runner needs the event loop for its timer, and
// the fake stands in for the windows.
QTEST_GUILESS_MAIN(TestProcedureRunner)
#include "tst_procedurerunner.moc"

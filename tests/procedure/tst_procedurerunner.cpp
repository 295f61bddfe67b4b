// The runner over a fake resolver: each kind's pass and fail, holds, answers, abort, retry, skip.

#include "procedurerunner.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace bms;

namespace {

// The installation as the runner sees it: displays by "window::object", figures by name, and
// every set and press it was asked for.
class FakeResolver : public ProcedureResolver {
public:
    bool up = true;
    QHash<QString, QString> controls;
    QHash<QString, double> figures;
    QJsonObject who{{QStringLiteral("firmware"), QStringLiteral("V2.1")}};
    QStringList sent;
    QHash<QString, QString> onPress;   // pressing a button makes a display show a text: "display=text"
    Done pendingLong;
    QString type;
    QHash<QString, RunText> refusals;   // buttons that will not be pressed, and why

    bool loggedIn() override { return up; }
    std::optional<QString> read(const ControlName& c) override
    {
        const auto it = controls.constFind(c.window + QStringLiteral("::") + c.object);
        return it == controls.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    RunText setText(const ControlName& c, const QString& text) override
    {
        sent << QStringLiteral("set %1::%2 %3").arg(c.window, c.object, text);
        return {};
    }
    RunText press(const ControlName& c) override
    {
        const QString name = c.window + QStringLiteral("::") + c.object;
        if (refusals.contains(name))
            return refusals.value(name);
        sent << QStringLiteral("press ") + name;
        const QString effect = onPress.value(name);
        if (!effect.isEmpty())
            controls.insert(effect.section(QLatin1Char('='), 0, 0), effect.section(QLatin1Char('='), 1));
        return {};
    }
    std::optional<double> figure(const QString& name) override
    {
        return figures.contains(name) ? std::optional<double>(figures.value(name)) : std::nullopt;
    }
    QJsonObject identity() override { return who; }
    QString insulationType() override { return type; }
    void applyParameters(const QString& file, Done done) override
    {
        sent << QStringLiteral("apply ") + file;
        pendingLong = std::move(done);
    }
    void compareParameters(const QString& file, Done done) override
    {
        sent << QStringLiteral("compare ") + file;
        done(true, QStringLiteral("no row differs"));
    }
};

Procedure make(const QByteArray& steps)
{
    QString error;
    auto p = Procedure::parse(R"({"format": 1, "name": "t", "steps": [)" + steps + "]}", QStringLiteral("/p"), &error);
    if (!p)
        qFatal("%s", qPrintable(error));
    return *p;
}

QStringList statuses(const ProcedureRunner& r)
{
    QStringList s;
    for (const QJsonValue& step : r.result().toJson().value(QStringLiteral("steps")).toArray())
        s << step.toObject().value(QStringLiteral("status")).toString();
    return s;
}

} // namespace

class TestProcedureRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKindPasses()
    {
        FakeResolver f;
        f.controls.insert(QStringLiteral("bms::灯"), QStringLiteral("OFF"));
        f.onPress.insert(QStringLiteral("bms::高压上电按钮"), QStringLiteral("bms::灯=ON"));
        f.figures.insert(QStringLiteral("cell-spread-mV"), 12);
        ProcedureRunner r(make(R"(
            {"id": "c", "kind": "connect"}, {"id": "i", "kind": "identify"},
            {"id": "cp", "kind": "compare-parameters", "baseline": "b.json"},
            {"id": "s", "kind": "check", "figure": "cell-spread-mV", "max": 30, "unit": "mV"},
            {"id": "q", "kind": "confirm", "question": "Close it?", "confirms": "on"},
            {"id": "on", "kind": "command", "set": {"bms::码": "123"}, "press": "bms::高压上电按钮",
             "expect": {"value": "bms::灯", "equals": "ON", "timeout_s": 1}},
            {"id": "w", "kind": "wait", "seconds": 0.05})"), f);
        r.setTickMs(5);
        r.setAnswers({{QStringLiteral("q"), QStringLiteral("yes")}});
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QVERIFY(done.wait(3000));
        QCOMPARE(r.state(), ProcedureRunner::State::Done);
        QCOMPARE(statuses(r), QStringList(7, QStringLiteral("passed")));
        QVERIFY(r.result().passed());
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
        const QByteArray after = R"(, {"id": "z", "kind": "wait", "seconds": 0.01})";
        QTest::newRow("out of limits")
            << QByteArray(R"({"id": "s", "kind": "check", "figure": "cell-spread-mV", "max": 30})" + after)
            << QStringList{"failed", "not-run"} << "95 is outside ≤ 30" << "95 超出 ≤ 30";
        QTest::newRow("out of limits, go on")
            << QByteArray(R"({"id": "s", "kind": "check", "figure": "cell-spread-mV", "max": 30, "continue": true})" + after)
            << QStringList{"failed", "passed"} << "95 is outside ≤ 30" << "95 超出 ≤ 30";
        QTest::newRow("no reading")
            << QByteArray(R"({"id": "s", "kind": "check", "value": "bms::无", "max": 30, "timeout_s": 0.05})" + after)
            << QStringList{"failed", "not-run"} << "no reading of bms::无" << "没有 bms::无 的读数";
        QTest::newRow("expect never met")
            << QByteArray(R"({"id": "x", "kind": "command", "press": "bms::读按钮",
                              "expect": {"value": "bms::灯", "matches": "^ON$", "timeout_s": 0.05}})" + after)
            << QStringList{"failed", "not-run"} << "bms::灯 shows \"OFF\", not ~ ^ON$" << "bms::灯 显示“OFF”，不是 ~ ^ON$";
        QTest::newRow("press refused")
            << QByteArray(R"({"id": "x", "kind": "command", "press": "bms::灰按钮"})" + after) << QStringList{"failed", "not-run"}
            << "bms::灰按钮: the button is disabled" << "bms::灰按钮：按钮当前不可用";
        QTest::newRow("answered no") << QByteArray(R"({"id": "q", "kind": "confirm", "question": "ok?"})" + after)
                                     << QStringList{"failed", "not-run"} << "answered no" << "回答为否";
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
        f.controls.insert(QStringLiteral("bms::灯"), QStringLiteral("OFF"));
        f.refusals.insert(QStringLiteral("bms::灰按钮"), {QStringLiteral("the button is disabled"), QStringLiteral("按钮当前不可用")});
        ProcedureRunner r(make(steps), f);
        r.setTickMs(5);
        r.setAnswers({{QStringLiteral("q"), QStringLiteral("No")}});
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QTRY_COMPARE_WITH_TIMEOUT(statuses(r), status, 3000);
        QVERIFY(!r.result().passed());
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
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("inAt");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("decidedAt");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        const QByteArray fiveSeconds = R"("min": 500, "timeout_s": 5)";
        QTest::newRow("comes inside late in the time-out")
            << fiveSeconds << "400" << 4900 << "500" << 4900 << "passed" << "";
        QTest::newRow("first reading late in the time-out")
            << fiveSeconds << "" << 4950 << "620" << 4950 << "passed" << "";
        QTest::newRow("never inside: fails at the time-out, not before")
            << fiveSeconds << "400" << -1 << "" << 5000 << "failed" << "400 is outside ≥ 500";
        QTest::newRow("never read: fails at the time-out, not before")
            << fiveSeconds << "" << -1 << "" << 5000 << "failed" << "no reading of bms::x";
        QTest::newRow("no time-out: a reading decides at once")
            << QByteArray(R"("min": 500)") << "400" << -1 << "" << 0 << "failed" << "400 is outside ≥ 500";
        QTest::newRow("no time-out: waits for a first reading")
            << QByteArray(R"("min": 500)") << "" << -1 << "" << ProcedureRunner::kReadingTimeoutMs << "failed"
            << "no reading of bms::x";
        QTest::newRow("inside late, then held past the time-out")
            << QByteArray(R"("min": 500, "timeout_s": 5, "hold_s": 1)") << "400" << 4500 << "510" << 5500 << "passed" << "";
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
        const auto show = [&f](const QString& reading) {
            if (reading.isEmpty())
                f.controls.insert(QStringLiteral("bms::x"), QStringLiteral("Wait"));
            else
                f.controls.insert(QStringLiteral("bms::x"), reading);
        };
        show(before);
        qint64 now = 0;
        ProcedureRunner r(make(R"({"id": "s", "kind": "check", "value": "bms::x", )" + limits + "}"), f);
        r.setClock([&now] { return now; });
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        const auto at = [&](qint64 ms) {
            now = ms;
            if (inAt >= 0 && ms >= inAt)
                show(after);
            r.tick();
        };
        for (qint64 ms = 0; ms < decidedAt; ms += 100) {
            at(ms);
            QVERIFY2(r.result().steps[0].status == StepStatus::Running, qPrintable(QStringLiteral("decided at %1 ms").arg(ms)));
        }
        if (decidedAt > 0) {
            at(decidedAt - 1);
            QCOMPARE(r.result().steps[0].status, StepStatus::Running);
        }
        at(decidedAt);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 1000);
        QCOMPARE(statuses(r), QStringList{status});
        QCOMPARE(r.result().steps[0].detail, detail);
    }

    void abortSendsNothingFurther()
    {
        FakeResolver f;
        ProcedureRunner r(make(R"({"id": "ap", "kind": "apply-parameters", "file": "set.json"},
                                  {"id": "x", "kind": "command", "press": "bms::读按钮"})"), f);
        r.setTickMs(5);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QCOMPARE(f.sent, QStringList{"apply /p/set.json"});
        r.abort();
        QCOMPARE(done.size(), 1);
        f.pendingLong(true, QStringLiteral("54 rows verified"));   // the writer's late answer
        QCoreApplication::processEvents();
        QCOMPARE(f.sent, QStringList{"apply /p/set.json"});
        QCOMPARE(r.state(), ProcedureRunner::State::Aborted);
        QCOMPARE(statuses(r), QStringList({"failed", "not-run"}));
        QCOMPARE(r.result().steps[0].detail, QStringLiteral("aborted"));
    }

    // Abort while the operator is asked: the question is marked aborted, a late answer is dropped.
    void abortWhileAConfirmWaits()
    {
        FakeResolver f;
        ProcedureRunner r(make(R"({"id": "q", "kind": "confirm", "question": "Doors closed?"},
                                  {"id": "x", "kind": "command", "press": "bms::读按钮"})"), f);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QCOMPARE(r.state(), ProcedureRunner::State::WaitingForAnswer);
        r.abort();
        QCOMPARE(done.size(), 1);
        QCOMPARE(r.state(), ProcedureRunner::State::Aborted);
        QCOMPARE(statuses(r), QStringList({"failed", "not-run"}));
        QCOMPARE(r.result().steps[0].detail, QStringLiteral("aborted"));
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
        r.answer(QStringLiteral("contactor opened at 0.2 s"));   // a note passes and is kept
        QVERIFY(done.wait(2000));
        QCOMPARE(statuses(r), QStringList({"passed", "failed", "not-run", "not-run"}));
        QCOMPARE(r.result().steps[0].answer, QStringLiteral("contactor opened at 0.2 s"));
        QCOMPARE(r.state(), ProcedureRunner::State::Halted);

        f.figures.insert(QStringLiteral("insulation"), 800);   // the fault cleared
        r.retry();
        QTRY_COMPARE(r.result().steps[1].status, StepStatus::Passed);
        f.figures.insert(QStringLiteral("insulation"), 100);
        QVERIFY(done.wait(2000));
        QCOMPARE(r.result().steps[2].status, StepStatus::Failed);
        r.skip(QString());   // a skip needs its reason
        QCOMPARE(r.state(), ProcedureRunner::State::Halted);
        r.skip(QStringLiteral("second meter not fitted"));
        QVERIFY(done.wait(2000));
        QCOMPARE(statuses(r), QStringList({"passed", "passed", "skipped", "passed"}));
        QCOMPARE(r.result().steps[2].detail, QStringLiteral("second meter not fitted"));
        QCOMPARE(r.state(), ProcedureRunner::State::Done);
    }

    void connectTimesOut()
    {
        FakeResolver f;
        f.up = false;
        ProcedureRunner r(make(R"({"id": "c", "kind": "connect", "timeout_s": 0.05})"), f);
        r.setTickMs(5);
        QSignalSpy done(&r, &ProcedureRunner::finished);
        r.start();
        QVERIFY(done.wait(2000));
        QCOMPARE(r.result().steps[0].detail, QStringLiteral("not logged in within 0.05 s"));
    }
};

QTEST_GUILESS_MAIN(TestProcedureRunner)
#include "tst_procedurerunner.moc"

// Runs a procedure's steps one after the other, timer-driven (no nested event loop): each tick
// looks at the current step's condition, so the windows keep running while a check holds. What
// the steps read, set and press goes through a resolver the application provides (the main
// window's windows found by short name and object name; a fake in the tests).
#pragma once

#include "procedure.h"
#include "procedureresult.h"
#include "valuemodel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <optional>

class QTimer;

namespace bms {

// What a display showed, as the device said it.
struct Reading {
    QString text;                    // as shown
    std::optional<double> number{};  // when the whole text (less its unit) is one number
    QString unit{};                  // the reading's own unit (its window's), empty when it has none
    // When the device reply that set it came, on replyClockMs(); -1 when it is no device reply
    // (never answered, waiting, an edit box) or the link was lost since.
    qint64 replyMs = -1;
};

class ProcedureResolver {
public:
    virtual ~ProcedureResolver() = default;
    // The session is up and logged in.
    virtual bool loggedIn() = 0;
    // Why the link will not come up by itself (stopped for good, with its reason), or empty while
    // it may yet: a connect step then fails at once with that reason.
    virtual QString linkGivenUp() { return {}; }
    // Now on the clock device replies are stamped with (milliseconds, steady).
    virtual qint64 replyClockMs() = 0;
    // What the control shows, nullopt when no window has it.
    virtual std::optional<Reading> read(const ControlName& control) = 0;
    // Why it could not be done, or empty.
    virtual RunText setText(const ControlName& control, const QString& text) = 0;
    virtual RunText press(const ControlName& control) = 0;
    // What acting on a control does to the installation, by the class of its window's action:
    // pressing it, or (`set`) setting it, which counts as the action that sends what it holds (the
    // highest class of those that do; read when none does). nullopt: the window offers no such
    // action or input.
    virtual std::optional<ActionClass> actionClass(const ControlName& control, bool set) = 0;
    // A pack figure as the device last told it (its reply time the oldest of what it is made of).
    virtual std::optional<Reading> figure(const QString& name) = 0;
    // The insulation monitor's type as it reports it ("resistance", "residual-current"), or empty.
    virtual QString insulationType() { return {}; }
    // The identity rows (firmware, BIC count, BMC number) once read; empty until then. The
    // first call may send the reads.
    virtual QJsonObject identity() = 0;
    // Long steps: `done(passed, what was found)` once, later; cancel() drops a running one.
    using Done = std::function<void(bool passed, const RunText& value)>;
    virtual void applyParameters(const QString& file, Done done) = 0;
    virtual void compareParameters(const QString& file, Done done) = 0;
    virtual void cancel() {}
};

class ProcedureRunner : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Running, WaitingForAnswer, Halted, Done, Aborted };
    // The teardown: none in the file; not run (yet); running; ended with every step passed, or not.
    enum class Teardown { None, NotRun, Running, Passed, Failed };
    static constexpr int kTickMs = 100;
    static constexpr int kMaxTraceSamples = 256;   // a hold's trace keeps its first and latest samples
    static constexpr int kIdentifyTimeoutMs = 15000;
    static constexpr int kReadingTimeoutMs = 10000;   // how long a check without timeout_s waits for its first reading

    ProcedureRunner(Procedure procedure, ProcedureResolver& resolver, QObject* parent = nullptr);

    // Headless: a confirm takes its answer from here, or ends as "needs the operator", and a
    // failure ends the run (the teardown runs). Without answers the runner waits in
    // WaitingForAnswer for answer(), and a failure halts for retry(), skip() or abort().
    void setAnswers(QHash<QString, Answer> answers) { m_answers = std::move(answers); }
    void setTickMs(int ms);
    // Milliseconds of a steady clock; every time-out, hold and wait of the steps is measured on
    // it (a test gives its own and moves it by hand). Set before start().
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

    const Procedure& procedure() const { return m_procedure; }
    ProcedureResult& result() { return m_result; }
    const ProcedureResult& result() const { return m_result; }
    State state() const { return m_state; }
    Teardown teardown() const { return m_teardown; }
    // Nothing of the run can go on: done, aborted, or halted where Retry and Skip may not (after
    // its teardown, or stopped at Start before anything ran). An Abort then only says so.
    bool ended() const;
    // The step running or last run: an index into the steps, then the teardown's after them.
    int current() const { return m_current; }
    int stepCount() const { return int(m_steps.size()); }
    bool isTeardown(int index) const { return index >= m_procedure.steps.size(); }
    const ProcedureStep& step(int index) const { return m_steps[index]; }
    const StepResult& stepResult(int index) const;
    // What Start looks at before anything runs, over the steps and the teardown: a command that
    // may not run as it stands (its actions' classes), a check whose unit is not of its display's
    // quantity. The index of the first such step, or -1.
    int refusedBeforeStart(RunText* why);

public Q_SLOTS:
    void start();
    // Nothing further of the steps is sent, the steps not yet run stay "not-run"; then the
    // teardown runs (once). An abort while the teardown runs ends it.
    void abort();
    // The operator's answer to the confirm that waits: "no" fails it, a note passes it unless it
    // guards a step, "yes" passes it and opens the step it guards. answer() takes "yes" or "no"
    // exactly and refuses any other word (false: nothing changed).
    bool answer(const QString& word);
    void answerWith(const Answer& answer);
    bool note(const QString& text);
    // After a failure that stopped the run: the failed step again (a guarded step asks its
    // confirm again), or skipped with the reason (a guarding confirm skipped leaves its step not
    // run).
    void retry();
    void skip(const QString& reason);
    // One look at the current step's condition, as the tick timer takes it.
    void tick();

Q_SIGNALS:
    void stepChanged(int index);
    void needsAnswer(int index, const QString& question);
    void finished();

private:
    enum class Phase { Before, Acting, Expect };   // of a command step
    void enter(int index);
    qint64 stepElapsed() const { return m_clock() - m_stepStart; }
    StepResult& resultAt(int index);
    // The guarding confirm right before step `index`, or -1.
    int guardOf(int index) const;
    // Whether only a "yes" right before it may open step `index` (a confirm names it, it writes
    // parameters, or a command acts on a setting, a calibration or power); why it may not run at
    // all (a raw frame, a control that is no action of its window).
    bool needsGuard(int index, RunText* refused);
    void tickCheck(const ProcedureStep& s, StepResult& r);
    void tickBefore(const ProcedureStep& s, StepResult& r);
    void act(const ProcedureStep& s);
    void tickExpect(const ProcedureStep& s, StepResult& r);
    bool linkLost();
    using Said = RunText;
    void pass(const Said& value = {});
    void fail(const Said& detail, StepStatus status = StepStatus::Failed);
    // The run cannot go on (headless failure, lost link): the teardown, then the end.
    void stop(State state);
    void beginTeardown(State then);
    void next(int following = -1);
    void end(State state);
    // A reading that came from the device after `since` on the reply clock.
    std::optional<Reading> freshReading(const ProcedureStep& s, qint64 since);
    std::optional<Reading> freshDisplay(const QString& control, qint64 since, bool* exists = nullptr);
    void addTraceSample(StepResult& r, const Reading& value);
    ProcedureResolver::Done longStepDone();

    Procedure m_procedure;
    QList<ProcedureStep> m_steps;   // the steps, then the teardown
    ProcedureResolver& m_resolver;
    ProcedureResult m_result;
    std::optional<QHash<QString, Answer>> m_answers;
    QTimer* m_timer;
    State m_state = State::Idle;
    int m_current = -1;
    quint64 m_generation = 0;   // a long step's answer after abort or retry is dropped
    Clock m_clock;
    qint64 m_stepStart = 0;     // when the current step began, on m_clock
    qint64 m_holdSince = -1;    // ms into the step since the reading is within its limits
    bool m_waitingForLongStep = false;
    qint64 m_replySince = -1;   // the reply clock when the step began, or at its press
    qint64 m_actedAt = 0;       // when the command set and pressed, on m_clock
    Phase m_phase = Phase::Acting;
    qint64 m_lastSampleMs = -1; // the reply time of the hold's latest sample
    int m_opened = -1;          // the step the last "yes" opened, until it runs
    bool m_linkSeen = false;    // logged in since the run began (or the link last was lost)
    bool m_refusedAtStart = false;   // stopped at Start: none of its steps ran
    Teardown m_teardown = Teardown::None;
    State m_after = State::Aborted;   // the state the run ends in once the teardown is done
};

} // namespace bms

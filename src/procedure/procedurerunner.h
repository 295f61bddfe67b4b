// Runs a procedure's steps one after the other, timer-driven (no nested event loop): each tick
// looks at the current step's condition, so the windows keep running while a check holds. What
// the steps read, set and press goes through a resolver the application provides (the main
// window's windows found by short name and object name; a fake in the tests).
#pragma once

#include "procedure.h"
#include "procedureresult.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <optional>

class QTimer;

namespace bms {

class ProcedureResolver {
public:
    virtual ~ProcedureResolver() = default;
    // The session is up and logged in.
    virtual bool loggedIn() = 0;
    // Why the link will not come up by itself (stopped for good, with its reason), or empty while
    // it may yet: a connect step then fails at once with that reason.
    virtual QString linkGivenUp() { return {}; }
    // The text the control shows (a label, an edit box, a combo box, a button), nullopt when no
    // window has it.
    virtual std::optional<QString> read(const ControlName& control) = 0;
    // Why it could not be done, or empty.
    virtual RunText setText(const ControlName& control, const QString& text) = 0;
    virtual RunText press(const ControlName& control) = 0;
    // A pack figure once the device has told it.
    virtual std::optional<double> figure(const QString& name) = 0;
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
    static constexpr int kTickMs = 100;
    static constexpr int kIdentifyTimeoutMs = 15000;
    static constexpr int kReadingTimeoutMs = 10000;   // how long a check without timeout_s waits for its first reading

    ProcedureRunner(Procedure procedure, ProcedureResolver& resolver, QObject* parent = nullptr);

    // Headless: a confirm takes its answer from here, or ends as "needs the operator". Without
    // answers the runner waits in WaitingForAnswer for answer().
    void setAnswers(QHash<QString, QString> answers) { m_answers = std::move(answers); }
    void setTickMs(int ms);
    // Milliseconds of a steady clock; every time-out, hold and wait of the steps is measured on
    // it (a test gives its own and moves it by hand). Set before start().
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

    const Procedure& procedure() const { return m_procedure; }
    ProcedureResult& result() { return m_result; }
    const ProcedureResult& result() const { return m_result; }
    State state() const { return m_state; }
    int current() const { return m_current; }

public Q_SLOTS:
    void start();
    // Nothing further is sent; the steps not yet run stay "not-run".
    void abort();
    // The operator's answer to the confirm that waits: "no" fails it, "yes" or a note passes.
    void answer(const QString& text);
    // After a failure that stopped the run: the failed step again, or skipped with the reason.
    void retry();
    void skip(const QString& reason);
    // One look at the current step's condition, as the tick timer takes it.
    void tick();

Q_SIGNALS:
    void stepChanged(int index);
    void needsAnswer(int index, const QString& question);
    void finished();

private:
    void enter(int index);
    qint64 stepElapsed() const { return m_clock() - m_stepStart; }
    void tickCheck(const ProcedureStep& s, StepResult& r);
    void tickExpect(const ProcedureStep& s, StepResult& r);
    using Said = RunText;
    void pass(const Said& value = {});
    void fail(const Said& detail, StepStatus status = StepStatus::Failed);
    void next();
    void end(State state);
    std::optional<QString> reading(const ProcedureStep& s);
    ProcedureResolver::Done longStepDone();

    Procedure m_procedure;
    ProcedureResolver& m_resolver;
    ProcedureResult m_result;
    std::optional<QHash<QString, QString>> m_answers;
    QTimer* m_timer;
    State m_state = State::Idle;
    int m_current = -1;
    quint64 m_generation = 0;   // a long step's answer after abort or retry is dropped
    Clock m_clock;
    qint64 m_stepStart = 0;     // when the current step began, on m_clock
    qint64 m_holdSince = -1;    // ms into the step since the reading is within its limits
    bool m_waitingForLongStep = false;
};

} // namespace bms

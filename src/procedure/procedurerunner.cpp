/*
 * Runs a procedure step by step against a resolver that stands for the device's windows, and fills
 * a ProcedureResult as it goes. enter() begins a step, a timer's tick() judges it, and pass() or
 * fail() records the outcome and queues the next step through next(). Steps and teardown share one
 * index range, and m_generation is raised whenever control moves on, so that late callbacks and
 * queued steps are dropped. A step that writes runs only when m_opened holds its index, which a
 * "yes" to the confirm right before it sets. stop() is the way into the teardown, and end() closes
 * the run.
 */
#include "procedurerunner.h"

#include "valuemodel.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace bms {

namespace {

// Ten significant digits drop the noise of binary fractions: 0.1 + 0.2 is written "0.3", not
// "0.30000000000000004".
QString formatReading(double v) { return QString::number(v, 'g', 10); }

// The identity rows as a Chinese session names them; another row keeps its key.
QString identityCaption(const QString& key)
{
    static const QHash<QString, QString> captions{{QStringLiteral("firmware"), QStringLiteral("固件版本")},
                                                  {QStringLiteral("bics"), QStringLiteral("BIC数量")},
                                                  {QStringLiteral("device"), QStringLiteral("设备编号")},
                                                  {QStringLiteral("bmc"), QStringLiteral("BMC编号")}};
    return captions.value(key, key);
}

// Equality ignores blanks at both ends. The pattern is not anchored, so a `matches` of "ON" also
// accepts "ON 2"; a whole-text match needs ^ and $ in the procedure. `equals` wins when it is
// present.
bool shows(const QString& text, const std::optional<QString>& equals, const QString& matches)
{
    return equals ? text.trimmed() == equals->trimmed() : QRegularExpression(matches).match(text).hasMatch();
}

QString expectationText(const std::optional<QString>& equals, const QString& matches)
{
    return equals ? QStringLiteral("= ") + *equals : QStringLiteral("~ ") + matches;
}

// Results are made for the whole procedure up front, so a run that stops early still lists the
// steps it did not reach; end() turns those still Pending into NotRun.
StepResult pendingResult(const ProcedureStep& s)
{
    StepResult r;
    r.id = s.id;
    r.kind = stepKindName(s.kind);
    r.status = StepStatus::Pending;
    r.limit = s.limitText();
    r.limitZh = s.limitText(UiLanguage::Chinese);
    r.optional = s.optional;
    return r;
}

} // namespace

// Builds the joint list that indexes refer to: with 3 steps and 2 teardown steps, 0 to 2 are the
// steps and 3 to 4 the teardown. Nothing is sent until start().
ProcedureRunner::ProcedureRunner(Procedure procedure, ProcedureResolver& resolver, QObject* parent)
    : QObject(parent), m_procedure(std::move(procedure)), m_resolver(resolver), m_timer(new QTimer(this))
{
    auto steady = std::make_shared<QElapsedTimer>();
    steady->start();
    // The clock is monotonic, so a change of the system time cannot shorten or stretch a timeout.
    // The lambda shares ownership of the timer and keeps it alive.
    m_clock = [steady] { return steady->elapsed(); };
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &ProcedureRunner::tick);
    m_steps = m_procedure.steps + m_procedure.teardown;
    m_result.procedure = m_procedure.name;
    for (const ProcedureStep& s : m_procedure.steps)
        m_result.steps.append(pendingResult(s));
    for (const ProcedureStep& s : m_procedure.teardown)
        m_result.teardown.append(pendingResult(s));
    // NotRun means a teardown exists and is still owed. Without one m_teardown never becomes
    // NotRun, and stop() goes straight to end().
    if (!m_procedure.teardown.isEmpty()) {
        m_teardown = Teardown::NotRun;
        m_result.teardownOutcome = QStringLiteral("not-run");
    }
}

void ProcedureRunner::setTickMs(int ms) { m_timer->setInterval(ms); }

// To be set before start(): step times are differences of two readings of this clock, and readings
// of two different clocks do not subtract.
void ProcedureRunner::setClock(Clock clock) { m_clock = std::move(clock); }

const StepResult& ProcedureRunner::stepResult(int index) const
{
    return isTeardown(index) ? m_result.teardown[index - m_procedure.steps.size()] : m_result.steps[index];
}

// The writable twin of stepResult(). The index must be within m_steps, as neither list is checked
// for range.
StepResult& ProcedureRunner::resultAt(int index)
{
    return isTeardown(index) ? m_result.teardown[index - m_procedure.steps.size()] : m_result.steps[index];
}

// The index of the confirm that guards step `index`, or -1. It has to stand directly before the
// step and name its id, so a confirm two steps earlier guards nothing.
int ProcedureRunner::guardOf(int index) const
{
    // a guard stays in its own list: the first teardown step has none before it
    if (index <= 0 || index == m_procedure.steps.size())
        return -1;
    const ProcedureStep& before = m_steps[index - 1];
    return before.kind == StepKind::Confirm && before.confirms == m_steps[index].id ? index - 1 : -1;
}

// Returns whether the step needs an opening. A filled `refused` means it may not run at all, and
// then the return is true as well, so that enter() looks at the text. The control names must
// parse, since the parsed value is dereferenced directly.
bool ProcedureRunner::needsGuard(int index, RunText* refused)
{
    const ProcedureStep& s = m_steps[index];
    // A confirm that names the step guards it even when the step writes nothing. Applying
    // parameters needs an opening in any case, but gets no refusal text here, so a missing confirm
    // is met in enter().
    bool guarded = guardOf(index) >= 0 || s.kind == StepKind::ApplyParameters;
    if (s.kind != StepKind::Command)
        return guarded;
    QList<std::pair<QString, bool>> acts;   // control, set
    for (const auto& set : s.set)
        acts.append({set.first, true});
    if (!s.press.isEmpty())
        acts.append({s.press, false});
    // One action that is refused refuses the whole command, so no input is set before a later one
    // turns out to be barred.
    for (const auto& [control, set] : acts) {
        const std::optional<ActionClass> cls = m_resolver.actionClass(*ControlName::parse(control), set);
        if (!cls) {
            *refused = {QStringLiteral("%1 is no %2 its window offers").arg(control, set ? QStringLiteral("input") : QStringLiteral("action")),
                        QStringLiteral("%1 不是其窗口提供的%2").arg(control, set ? QStringLiteral("输入") : QStringLiteral("操作"))};
            return true;
        }
        if (*cls == ActionClass::Raw) {
            *refused = {QStringLiteral("%1 sends a frame typed by hand: never from a procedure").arg(control),
                        QStringLiteral("%1 发送手工输入的报文：流程中不允许").arg(control)};
            return true;
        }
        // For a step with id "reset" whose press writes, the step before must be a confirm with
        // "confirms": "reset". That can be told from the procedure alone, so it is refused before
        // the run instead of halfway through.
        if (actionWrites(*cls) && guardOf(index) < 0) {
            *refused = {QStringLiteral("%1 (%2) needs a confirm right before it with \"confirms\": \"%3\"")
                            .arg(control, actionClassName(*cls), s.id),
                        QStringLiteral("%1（%2）须紧接在带 \"confirms\": \"%3\" 的确认步骤之后").arg(control, actionClassName(*cls), s.id)};
            return true;
        }
        guarded = guarded || actionWrites(*cls);
    }
    return guarded;
}

// Returns the index of the first step that can never run as written, or -1. Teardown steps are
// looked at too, so a run does not begin with a teardown that would be refused.
int ProcedureRunner::refusedBeforeStart(RunText* why)
{
    for (int i = 0; i < m_steps.size(); ++i) {
        RunText refused;
        // Only the text counts here; the returned need for a "yes" is settled in enter(), when the
        // answer is known.
        needsGuard(i, &refused);
        const ProcedureStep& s = m_steps[i];
        if (refused.isEmpty() && s.kind == StepKind::Check && !s.value.isEmpty() && !s.unit.isEmpty()) {
            // the display's own unit is known before it shows anything
            const std::optional<Reading> shown = m_resolver.read(*ControlName::parse(s.value));
            // A control that gives no reading object yet is let through. tickCheck() compares the
            // units again once there is a value.
            if (shown && !unitFactor(s.unit, shown->unit)) {
                const QString own = shown->unit.isEmpty() ? QStringLiteral("no unit") : shown->unit;
                refused = {QStringLiteral("%1 reads in %2, the limits are in %3").arg(s.value, own, s.unit),
                           QStringLiteral("%1 的单位是 %2，限值的单位是 %3").arg(s.value, own, s.unit)};
            }
        }
        if (!refused.isEmpty()) {
            *why = refused;
            return i;
        }
    }
    return -1;
}

void ProcedureRunner::start()
{
    // A runner makes one run: nothing sets the state back to Idle, so a second call does nothing.
    if (m_state != State::Idle)
        return;
    m_result.started = QDateTime::currentDateTimeUtc();
    // a command that may never run, or not without a yes, stops the run before anything is sent
    RunText why;
    if (const int refused = refusedBeforeStart(&why); refused >= 0) {
        m_current = refused;
        StepResult& r = resultAt(refused);
        r.status = StepStatus::Failed;
        r.detail = QStringLiteral("not run: ") + why.en;
        r.detailZh = QStringLiteral("未运行：") + why.zh;
        r.time = QDateTime::currentDateTimeUtc();
        Q_EMIT stepChanged(refused);
        // With None, end() leaves teardownOutcome at the "not-run" the constructor wrote, and a
        // later abort() does not start the teardown.
        if (m_teardown == Teardown::NotRun)
            m_teardown = Teardown::None;   // nothing ran that it would undo
        m_refusedAtStart = true;   // the file has to change before anything may run
        return end(State::Halted);
    }
    m_timer->start();
    enter(0);
}

// Begins step `index`, or ends the list when the index is past it. It is also the way back in for
// retry(), so all that an earlier attempt left in the step's result or in the timing members is
// reset here.
void ProcedureRunner::enter(int index)
{
    ++m_generation;
    m_current = index;
    const bool teardown = m_teardown == Teardown::Running;
    // A run that gets past its last step is Done and its teardown stays "not-run"; only stop()
    // starts one.
    if (!teardown && index >= m_procedure.steps.size()) {
        end(State::Done);
        return;
    }
    if (teardown && index >= m_steps.size()) {
        // A teardown step that failed but has continueOnFailure lets the next ones run, yet still
        // makes the teardown Failed.
        bool passed = true;
        for (const StepResult& r : m_result.teardown)
            passed = passed && (r.status == StepStatus::Passed || (r.optional && r.status == StepStatus::Skipped));
        m_teardown = passed ? Teardown::Passed : Teardown::Failed;
        // m_after is the state that led into the teardown, so a good teardown does not turn a
        // halted or aborted run into Done.
        end(m_after);
        return;
    }
    m_state = State::Running;
    m_stepStart = m_clock();
    // Replies are stamped on the resolver's own clock, separate from m_clock. Freshness is
    // compared with m_replySince and timeouts with m_stepStart; the two must not be mixed.
    m_replySince = m_resolver.replyClockMs();
    // -1 marks "no hold running" and "no sample yet", because 0 ms is a valid time for both.
    m_holdSince = -1;
    m_lastSampleMs = -1;
    m_waitingForLongStep = false;
    const ProcedureStep& s = m_steps[index];
    StepResult& r = resultAt(index);
    r.status = StepStatus::Running;
    r.value.clear();
    r.valueZh.clear();
    r.detail.clear();
    r.detailZh.clear();
    r.answer.clear();
    r.trace = {};
    r.time = {};
    r.started = QDateTime::currentDateTimeUtc();
    Q_EMIT stepChanged(index);

    RunText refused;
    if (needsGuard(index, &refused)) {
        // only a "yes" to the confirm right before it opens a guarded step, and only once
        const bool opened = m_opened == index;
        // The opening is used up before the step acts or fails, so a retry cannot run on an old
        // "yes".
        m_opened = -1;
        if (!refused.isEmpty())
            return fail({QStringLiteral("not run: ") + refused.en, QStringLiteral("未运行：") + refused.zh});
        if (!opened)
            return fail({QStringLiteral("not run: it needs a \"yes\" to the confirm right before it"),
                         QStringLiteral("未运行：须先对紧前的确认步骤回答“是”")});
    }
    // An unguarded step also drops an opening, so it cannot survive to a later step.
    m_opened = -1;

    switch (s.kind) {
    case StepKind::ApplyParameters:
        // While this is set, tick() only watches the link; the verdict comes through the callback
        // from longStepDone().
        m_waitingForLongStep = true;
        m_resolver.applyParameters(s.file, longStepDone());
        return;
    case StepKind::CompareParameters:
        m_waitingForLongStep = true;
        m_resolver.compareParameters(s.baseline, longStepDone());
        return;
    case StepKind::Command:
        // The display is checked first and act() follows from tickBefore(); without a beforeValue
        // the command acts at once.
        if (!s.beforeValue.isEmpty()) {
            m_phase = Phase::Before;
            return tick();
        }
        return act(s);
    case StepKind::Confirm:
        // Prepared answers mean that nobody is there to ask. A confirm without one fails as
        // NeedsOperator, and fail() then stops the run unless the step has continueOnFailure.
        if (m_answers) {
            const auto it = m_answers->constFind(s.id);
            if (it == m_answers->constEnd())
                return fail({QStringLiteral("needs the operator: %1").arg(s.question), QStringLiteral("需操作员：%1").arg(s.question)},
                            StepStatus::NeedsOperator);
            return answerWith(*it);
        }
        // The timer goes on while the question is open, so a lost link still ends the wait.
        m_state = State::WaitingForAnswer;
        r.status = StepStatus::NeedsOperator;
        Q_EMIT stepChanged(index);
        Q_EMIT needsAnswer(index, s.question);
        return;
    default:
        return tick();
    }
}

// Sets the inputs, then presses. The first refusal fails the step and leaves out what follows, so
// a press never goes out after an input that was refused.
void ProcedureRunner::act(const ProcedureStep& s)
{
    m_phase = Phase::Acting;
    const auto refused = [](const QString& control, const RunText& why) {
        return RunText(QStringLiteral("%1: %2").arg(control, why.en),
                       QStringLiteral("%1：%2").arg(control, why.zh.isEmpty() ? why.en : why.zh));
    };
    // an expect takes only what the device says after this
    m_replySince = m_resolver.replyClockMs();
    m_actedAt = m_clock();
    for (const auto& [control, text] : s.set) {
        const RunText why = m_resolver.setText(*ControlName::parse(control), text);
        if (!why.isEmpty())
            return fail(refused(control, why));
    }
    if (!s.press.isEmpty()) {
        const RunText why = m_resolver.press(*ControlName::parse(s.press));
        if (!why.isEmpty())
            return fail(refused(s.press, why));
    }
    // With nothing to expect, the step passes because the resolver refused nothing; that says
    // nothing about the device's answer.
    if (s.expectValue.isEmpty())
        return pass();
    m_phase = Phase::Expect;
    tick();
}

// Makes the callback for a long step, tied to the current generation. If the run has moved on by
// abort, lost link or retry, the numbers differ and the late result is dropped instead of landing
// on another step. It holds a plain `this`, so it must not be called after the runner is gone.
ProcedureResolver::Done ProcedureRunner::longStepDone()
{
    const quint64 generation = m_generation;
    return [this, generation](bool passed, const RunText& value) {
        if (generation != m_generation || m_state != State::Running)
            return;
        m_waitingForLongStep = false;
        StepResult& r = resultAt(m_current);
        r.value = value.en;
        r.valueZh = value.zh;
        if (passed)
            pass(value);
        else
            fail(value);
    };
}

// Returns true when it has ended the current step. It does not go through fail(), so
// continueOnFailure does not apply, and the teardown starts even in a run with an operator.
bool ProcedureRunner::linkLost()
{
    const bool up = m_resolver.loggedIn();
    if (up) {
        m_linkSeen = true;
        return false;
    }
    // a connect step waits for the link; any other step fails once a link that was up is gone
    if (!m_linkSeen || m_steps[m_current].kind == StepKind::Connect)
        return false;
    // Forgotten so that the same loss is not reported again on the first teardown step; the link
    // has to be seen up once more before its loss counts.
    m_linkSeen = false;
    // Raised before cancel(), so that a completion delivered during the cancel is already out of
    // date.
    ++m_generation;
    m_resolver.cancel();
    m_waitingForLongStep = false;
    StepResult& r = resultAt(m_current);
    r.status = StepStatus::Failed;
    r.detail = QStringLiteral("link lost");
    r.detailZh = QStringLiteral("连接中断");
    r.time = QDateTime::currentDateTimeUtc();
    Q_EMIT stepChanged(m_current);
    stop(State::Halted);
    return true;
}

// Judges the current step; called by the timer and directly from enter() and act(), so a condition
// that already holds does not wait a tick.
void ProcedureRunner::tick()
{
    if ((m_state != State::Running && m_state != State::WaitingForAnswer) || m_current < 0 || m_current >= m_steps.size())
        return;
    // The link comes first, ahead of long steps and open questions. After a loss m_current may
    // already be a teardown step, so nothing more may be judged in this call.
    if (linkLost() || m_state != State::Running || m_waitingForLongStep)
        return;
    const ProcedureStep& s = m_steps[m_current];
    StepResult& r = resultAt(m_current);
    const qint64 elapsed = stepElapsed();
    switch (s.kind) {
    case StepKind::Connect:
        // Looked at before the timeout, so a login seen on the very tick that reaches the limit
        // still passes.
        if (m_resolver.loggedIn())
            return pass({QStringLiteral("logged in"), QStringLiteral("已登录")});
        if (const QString why = m_resolver.linkGivenUp(); !why.isEmpty())
            return fail({QStringLiteral("the link did not come up: %1").arg(why), QStringLiteral("连接未建立：%1").arg(why)});
        if (elapsed >= qint64(s.timeoutS * 1000))
            return fail({QStringLiteral("not logged in within %1 s").arg(s.timeoutS),
                         QStringLiteral("%1 s 内未登录").arg(s.timeoutS)});
        return;
    case StepKind::Identify: {
        const QJsonObject identity = m_resolver.identity();
        if (!identity.isEmpty()) {
            m_result.installation = identity;
            QStringList parts, partsZh;
            // QJsonObject iterates in key order, so the text does not depend on the order of
            // reading: "bmc 2, firmware 1.4".
            for (auto it = identity.begin(); it != identity.end(); ++it) {
                const QString v = it.value().toVariant().toString();
                parts << QStringLiteral("%1 %2").arg(it.key(), v);
                partsZh << QStringLiteral("%1 %2").arg(identityCaption(it.key()), v);
            }
            return pass({parts.join(QStringLiteral(", ")), partsZh.join(QStringLiteral("，"))});
        }
        if (elapsed >= kIdentifyTimeoutMs)
            return fail({QStringLiteral("the identity was not read within %1 s").arg(kIdentifyTimeoutMs / 1000),
                         QStringLiteral("%1 s 内未读到设备身份").arg(kIdentifyTimeoutMs / 1000)});
        return;
    }
    case StepKind::Check:
        if (!s.byType.isEmpty()) {
            // the limits follow the type the module reports; until it does there is no reading
            const ProcedureStep typed = s.forType(m_resolver.insulationType());
            // Written and told only when the limit text changes; otherwise each tick would emit
            // stepChanged.
            if (typed.byType.isEmpty() && r.limit != typed.limitText()) {
                r.limit = typed.limitText();
                r.limitZh = typed.limitText(UiLanguage::Chinese);
                Q_EMIT stepChanged(m_current);
            }
            return tickCheck(typed, r);
        }
        return tickCheck(s, r);
    case StepKind::Command:
        if (m_phase == Phase::Before)
            return tickBefore(s, r);
        if (m_phase == Phase::Expect)
            return tickExpect(s, r);
        // In the Acting phase there is nothing to judge. This also keeps a command that passed
        // without an expect from being judged again before the queued next step begins.
        return;
    case StepKind::Wait:
        if (elapsed >= qint64(s.seconds * 1000))
            return pass({QStringLiteral("%1 s").arg(s.seconds)});
        return;
    default:
        return;
    }
}

// `exists` lets the caller tell a control that is not there from one that has said nothing new.
// The comparison is strict: with `since` at 5000, a reply stamped 5000 is old and one at 5001 is
// fresh.
std::optional<Reading> ProcedureRunner::freshDisplay(const QString& control, qint64 since, bool* exists)
{
    const std::optional<Reading> shown = m_resolver.read(*ControlName::parse(control));
    if (exists)
        *exists = shown.has_value();
    // only what the device said after `since`: a default, an old display or a stale one is none
    if (!shown || shown->replyMs < 0 || shown->replyMs <= since || !ValueModel::isValueText(shown->text.trimmed()))
        return std::nullopt;
    Reading r = *shown;
    r.text = r.text.trimmed();
    return r;
}

// A figure without a number counts as no reading. Its text is made from the number, so what is
// recorded and what is compared agree.
std::optional<Reading> ProcedureRunner::freshReading(const ProcedureStep& s, qint64 since)
{
    if (s.figure.isEmpty())
        return freshDisplay(s.value, since);
    std::optional<Reading> v = m_resolver.figure(s.figure);
    if (!v || !v->number || v->replyMs < 0 || v->replyMs <= since)
        return std::nullopt;
    v->text = formatReading(*v->number);
    return v;
}

void ProcedureRunner::addTraceSample(StepResult& r, const Reading& value)
{
    // Ticks can come faster than replies; the same reply is sampled once.
    if (value.replyMs == m_lastSampleMs)
        return;
    m_lastSampleMs = value.replyMs;
    // the first samples and the latest: past the bound the middle ones give way
    if (r.trace.size() >= kMaxTraceSamples)
        r.trace.removeAt(kMaxTraceSamples / 2);
    r.trace.append(QJsonArray{stepElapsed(), value.unit.isEmpty() || !value.number ? value.text
                                                                                   : value.text + QLatin1Char(' ') + value.unit});
}

// A check waits for a value within the limits, then for the hold. Before the hold a bad value may
// still settle until the timeout; once the hold has begun, the first bad or absent value fails the
// step.
void ProcedureRunner::tickCheck(const ProcedureStep& s, StepResult& r)
{
    const qint64 elapsed = stepElapsed();
    // Limits that still depend on the type cannot judge anything, so the value is treated as
    // absent until the type is known.
    const std::optional<Reading> value = s.byType.isEmpty() ? freshReading(s, m_replySince) : std::nullopt;
    const QString what = s.figure.isEmpty() ? s.value : s.figure;
    if (value && !s.unit.isEmpty() && !unitFactor(s.unit, value->unit)) {
        // the limits are in another quantity than the reading: no relabelling, no verdict
        const QString own = value->unit.isEmpty() ? QStringLiteral("no unit") : value->unit;
        return fail({QStringLiteral("%1 reads in %2, the limits are in %3").arg(what, own, s.unit),
                     QStringLiteral("%1 的单位是 %2，限值的单位是 %3").arg(what, own, s.unit)});
    }
    if (value) {   // a figure is a bare number: with its own unit
        r.value = s.figure.isEmpty() || value->unit.isEmpty() ? value->text : value->text + QLatin1Char(' ') + value->unit;
        r.valueZh.clear();
    }
    const bool within = value && s.withinLimits(value->text, value->number, value->unit);
    const qint64 holdMs = qint64(s.holdS * 1000);
    if (within) {
        // The hold counts from the first good tick: good at 1200 ms with holdS 5, it passes on the
        // first tick at or after 6200 ms. With holdS 0 it passes at once.
        if (m_holdSince < 0) {
            m_holdSince = elapsed;
            Q_EMIT stepChanged(m_current);
        }
        if (holdMs > 0)
            addTraceSample(r, *value);
        if (elapsed - m_holdSince >= holdMs)
            return pass({r.value});
        return;
    }
    if (m_holdSince >= 0) {
        if (value)
            addTraceSample(r, *value);
        const QString held = QString::number(double(elapsed - m_holdSince) / 1000.0, 'f', 1);
        return fail({QStringLiteral("%1 left the limits after %2 s of %3 s")
                         .arg(value ? r.value : QStringLiteral("the reading"), held).arg(s.holdS),
                     QStringLiteral("%1 在保持 %3 s 的第 %2 s 超出限值")
                         .arg(value ? r.value : QStringLiteral("读数"), held).arg(s.holdS)});
    }
    // With timeoutS 0 a value outside the limits fails on the first tick, but a missing one still
    // gets kReadingTimeoutMs, since the device needs time to reply. A timeoutS above 0 holds for
    // both cases.
    const qint64 timeoutMs = value || s.timeoutS > 0 ? qint64(s.timeoutS * 1000) : kReadingTimeoutMs;
    if (elapsed >= timeoutMs)
        fail(value ? Said{QStringLiteral("%1 is outside %2").arg(r.value, r.limit),
                          QStringLiteral("%1 超出 %2").arg(r.value, r.limitZh.isEmpty() ? r.limit : r.limitZh)}
                   : Said{QStringLiteral("no reading of %1 since the step began").arg(what),
                          QStringLiteral("步骤开始后没有 %1 的读数").arg(what)});
}

// The first fresh reading decides: a match acts in the same tick, a mismatch fails without
// waiting. beforeTimeoutS only bounds the wait for a reading.
void ProcedureRunner::tickBefore(const ProcedureStep& s, StepResult& r)
{
    bool exists = false;
    const std::optional<Reading> shown = freshDisplay(s.beforeValue, m_replySince, &exists);
    if (shown) {
        if (!shows(shown->text, s.beforeEquals, s.beforeMatches)) {
            r.value = shown->text;
            return fail({QStringLiteral("%1 was %2 before the press, not %3")
                             .arg(s.beforeValue, shown->text, expectationText(s.beforeEquals, s.beforeMatches)),
                         QStringLiteral("%1 操作前为 %2，不是 %3")
                             .arg(s.beforeValue, shown->text, expectationText(s.beforeEquals, s.beforeMatches))});
        }
        return act(s);
    }
    if (stepElapsed() >= qint64(s.beforeTimeoutS * 1000))
        fail(exists ? Said{QStringLiteral("no reading of %1 before the press").arg(s.beforeValue),
                           QStringLiteral("操作前没有 %1 的读数").arg(s.beforeValue)}
                    : Said{QStringLiteral("no control %1").arg(s.beforeValue), QStringLiteral("没有控件 %1").arg(s.beforeValue)});
}

// Unlike tickBefore(), a mismatch is not final, as the display may still change after the press.
// The last text stays in r.value for the message, and a match on the last tick wins over the
// timeout.
void ProcedureRunner::tickExpect(const ProcedureStep& s, StepResult& r)
{
    bool exists = false;
    const std::optional<Reading> shown = freshDisplay(s.expectValue, m_replySince, &exists);
    if (shown) {
        r.value = shown->text;
        r.valueZh.clear();
        if (shows(shown->text, s.expectEquals, s.expectMatches))
            return pass({r.value});
    }
    // Counted from the action, not from the step's start, so time spent in the Before phase takes
    // nothing from it: acted at 10000 ms with 2 s, it waits until 12000.
    if (m_clock() - m_actedAt < qint64(s.expectTimeoutS * 1000))
        return;
    if (shown)
        fail({QStringLiteral("%1 shows \"%2\", not %3").arg(s.expectValue, r.value, r.limit),
              QStringLiteral("%1 显示“%2”，不是 %3").arg(s.expectValue, r.value, r.limit)});
    else if (exists)
        fail({QStringLiteral("no reply of %1 since the press").arg(s.expectValue),
              QStringLiteral("操作后没有 %1 的应答").arg(s.expectValue)});
    else
        fail({QStringLiteral("no control %1").arg(s.expectValue), QStringLiteral("没有控件 %1").arg(s.expectValue)});
}

// True means the word was understood, not that it was used: answerWith() drops an answer when no
// confirm is current.
bool ProcedureRunner::answer(const QString& word)
{
    const std::optional<Answer> a = Answer::fromWord(word);
    if (!a)
        return false;
    answerWith(*a);
    return true;
}

bool ProcedureRunner::note(const QString& text)
{
    if (text.trimmed().isEmpty())
        return false;
    answerWith({Answer::Kind::Note, text.trimmed()});
    return true;
}

void ProcedureRunner::answerWith(const Answer& a)
{
    // Running is accepted as well because enter() hands over prepared answers without going
    // through WaitingForAnswer.
    if (m_current < 0 || m_current >= m_steps.size() || m_steps[m_current].kind != StepKind::Confirm
        || (m_state != State::WaitingForAnswer && m_state != State::Running))
        return;
    const ProcedureStep& s = m_steps[m_current];
    m_state = State::Running;
    StepResult& r = resultAt(m_current);
    r.answer = a.text();
    if (a.kind == Answer::Kind::No)
        return fail({QStringLiteral("answered no"), QStringLiteral("回答为否")});
    // A note passes a plain confirm, but cannot stand for the consent a guarded step needs.
    if (!s.confirms.isEmpty() && a.kind != Answer::Kind::Yes)
        return fail({QStringLiteral("only \"yes\" opens %1").arg(s.confirms), QStringLiteral("只有“是”才能执行 %1").arg(s.confirms)});
    // Names one index: a "yes" at step 4 opens step 5 and no other.
    if (!s.confirms.isEmpty())
        m_opened = m_current + 1;
    pass({r.answer, answerText(r.answer, UiLanguage::Chinese)});
    // pass() cleared nothing: the opening holds for the next step alone
    if (!s.confirms.isEmpty())
        m_opened = m_current + 1;
}

// An empty value leaves the one in the result alone. The state stays Running, which next() needs
// for its queued step to be entered.
void ProcedureRunner::pass(const Said& value)
{
    StepResult& r = resultAt(m_current);
    r.status = StepStatus::Passed;
    if (!value.en.isEmpty()) {
        r.value = value.en;
        r.valueZh = value.zh;
    }
    r.time = QDateTime::currentDateTimeUtc();
    Q_EMIT stepChanged(m_current);
    next();
}

// Records the failure, then picks the way on: the next step with continueOnFailure, the end if the
// teardown was running, stop() when headless, otherwise Halted to wait for retry(), skip() or
// abort().
void ProcedureRunner::fail(const Said& detail, StepStatus status)
{
    StepResult& r = resultAt(m_current);
    r.status = status;
    r.detail = detail.en;
    r.detailZh = detail.zh;
    r.time = QDateTime::currentDateTimeUtc();
    Q_EMIT stepChanged(m_current);
    if (m_steps[m_current].continueOnFailure)
        return next();
    ++m_generation;
    if (m_teardown == Teardown::Running) {
        m_teardown = Teardown::Failed;
        return end(m_after);
    }
    // headless nobody retries: the run ends here, after its teardown
    if (m_answers)
        return stop(State::Halted);
    // The teardown is not started here, as it could undo what a retry still needs; abort() starts
    // it.
    m_state = State::Halted;
    m_result.finished = QDateTime::currentDateTimeUtc();
    // Emitted at a halt too, so one run can emit finished more than once; ended() tells whether it
    // can still go on.
    Q_EMIT finished();
}

// Ends the run by way of the teardown if one is owed. beginTeardown() takes m_teardown out of
// NotRun, so it runs once at most, and a stop during it closes the run as Failed there.
void ProcedureRunner::stop(State state)
{
    ++m_generation;
    if (m_teardown == Teardown::Running) {
        m_teardown = Teardown::Failed;
        return end(m_after);
    }
    if (m_teardown == Teardown::NotRun)
        return beginTeardown(state);
    end(state);
}

void ProcedureRunner::beginTeardown(State then)
{
    // Settled now, because the teardown's own stepChanged signals would otherwise show main steps
    // as still to come.
    for (StepResult& r : m_result.steps)
        if (r.status == StepStatus::Pending || r.status == StepStatus::Running)
            r.status = StepStatus::NotRun;
    m_after = then;
    m_teardown = Teardown::Running;
    m_opened = -1;
    m_timer->start();
    enter(int(m_procedure.steps.size()));
}

// `following` below 0 means the step after the current one. Any later change of generation, such
// as an abort before the event loop turns, cancels the queued step.
void ProcedureRunner::next(int following)
{
    // the next step begins on the next turn of the event loop, never inside the one that ended
    const quint64 generation = ++m_generation;
    if (following < 0)
        following = m_current + 1;
    QTimer::singleShot(0, this, [this, generation, following] {
        if (generation == m_generation && m_state == State::Running)
            enter(following);
    });
}

void ProcedureRunner::end(State state)
{
    m_timer->stop();
    m_state = state;
    // Steps that failed, were skipped or need the operator keep their status; only unfinished ones
    // become NotRun.
    for (StepResult& r : m_result.steps)
        if (r.status == StepStatus::Pending || r.status == StepStatus::Running)
            r.status = StepStatus::NotRun;
    for (StepResult& r : m_result.teardown)
        if (r.status == StepStatus::Pending || r.status == StepStatus::Running)
            r.status = StepStatus::NotRun;
    switch (m_teardown) {
    // Leaves the text as it is: empty without a teardown, "not-run" after a refusal at the start.
    case Teardown::None: break;
    case Teardown::NotRun: m_result.teardownOutcome = QStringLiteral("not-run"); break;
    case Teardown::Running: m_result.teardownOutcome = QStringLiteral("running"); break;
    case Teardown::Passed: m_result.teardownOutcome = QStringLiteral("passed"); break;
    case Teardown::Failed: m_result.teardownOutcome = QStringLiteral("failed"); break;
    }
    m_result.finished = QDateTime::currentDateTimeUtc();
    // Last, so that a receiver finds the state, the step results and the outcome final.
    Q_EMIT finished();
}

void ProcedureRunner::abort()
{
    if (m_state == State::Idle || m_state == State::Done || m_state == State::Aborted)
        return;
    if (m_state == State::Halted && m_teardown != Teardown::NotRun && m_teardown != Teardown::Running) {
        end(State::Aborted);   // nothing runs, the teardown (if any) already ran
        return;
    }
    ++m_generation;
    m_resolver.cancel();
    m_waitingForLongStep = false;
    if (m_current >= 0 && m_current < m_steps.size()) {
        StepResult& r = resultAt(m_current);
        // Only a step in progress or an open question becomes "aborted"; one that had already
        // failed keeps its own reason.
        if (r.status == StepStatus::Running || (r.status == StepStatus::NeedsOperator && m_state == State::WaitingForAnswer)) {
            r.status = StepStatus::Failed;
            r.detail = QStringLiteral("aborted");
            r.detailZh = QStringLiteral("已中止");
            r.time = QDateTime::currentDateTimeUtc();
        }
        Q_EMIT stepChanged(m_current);
    }
    if (m_teardown == Teardown::Running) {   // an abort of the teardown ends it
        m_teardown = Teardown::Failed;
        end(m_after == State::Halted ? State::Halted : State::Aborted);
        return;
    }
    // An abort still runs the teardown, including for a run that halted earlier and was waiting
    // for the operator.
    stop(State::Aborted);
}

// A halt alone is not the end, since the step can be retried or skipped. It is once the teardown
// has run or the start was refused.
bool ProcedureRunner::ended() const
{
    if (m_state == State::Done || m_state == State::Aborted)
        return true;
    return m_state == State::Halted && (m_refusedAtStart || m_teardown == Teardown::Passed || m_teardown == Teardown::Failed);
}

void ProcedureRunner::retry()
{
    if (m_state != State::Halted || ended())
        return;
    // a guarded step is asked for again from its confirm
    const int guard = guardOf(m_current);
    enter(guard >= 0 ? guard : m_current);
}

// Passes over a halted step or an open question. A reason is required, as it becomes the detail
// kept in the result; without one nothing changes.
void ProcedureRunner::skip(const QString& reason)
{
    if ((m_state != State::Halted && m_state != State::WaitingForAnswer) || reason.trimmed().isEmpty() || ended())
        return;
    StepResult& r = resultAt(m_current);
    r.status = StepStatus::Skipped;
    r.detail = reason.trimmed();
    r.detailZh.clear();
    r.time = QDateTime::currentDateTimeUtc();
    Q_EMIT stepChanged(m_current);
    // Needed before next(): its queued call enters a step only while the state is Running.
    m_state = State::Running;
    m_opened = -1;
    const ProcedureStep& s = m_steps[m_current];
    // Skipping the confirm at 4 leaves step 5 NotRun and goes on at 6. Entering 5 would only fail
    // it for want of a "yes".
    if (s.kind == StepKind::Confirm && !s.confirms.isEmpty() && m_current + 1 < m_steps.size()) {
        // the step it guards is not run
        StepResult& guarded = resultAt(m_current + 1);
        guarded.status = StepStatus::NotRun;
        guarded.detail = QStringLiteral("not run: its confirm was skipped");
        guarded.detailZh = QStringLiteral("未运行：其确认步骤已跳过");
        Q_EMIT stepChanged(m_current + 1);
        return next(m_current + 2);
    }
    next();
}

} // namespace bms

#include "procedurerunner.h"

#include "valuemodel.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace bms {

namespace {

// What a display shows before it has a value.
// "*", Wait, Done, Error: no reading (the value model's rule)
bool isPlaceholder(const QString& text) { return !ValueModel::isValueText(text.trimmed()); }

QString formatReading(double v) { return QString::number(v, 'g', 10); }

// The identity rows as a Chinese session names them; another row keeps its key.
QString identityCaption(const QString& key)
{
    static const QHash<QString, QString> captions{{QStringLiteral("firmware"), QStringLiteral("固件版本")},
                                                  {QStringLiteral("bics"), QStringLiteral("BIC数量")},
                                                  {QStringLiteral("device"), QStringLiteral("设备编号")}};
    return captions.value(key, key);
}

} // namespace

ProcedureRunner::ProcedureRunner(Procedure procedure, ProcedureResolver& resolver, QObject* parent)
    : QObject(parent), m_procedure(std::move(procedure)), m_resolver(resolver), m_timer(new QTimer(this))
{
    auto steady = std::make_shared<QElapsedTimer>();
    steady->start();
    m_clock = [steady] { return steady->elapsed(); };
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &ProcedureRunner::tick);
    m_result.procedure = m_procedure.name;
    for (const ProcedureStep& s : m_procedure.steps) {
        StepResult r;
        r.id = s.id;
        r.kind = stepKindName(s.kind);
        r.status = StepStatus::Pending;
        r.limit = s.limitText();
        r.limitZh = s.limitText(UiLanguage::Chinese);
        m_result.steps.append(r);
    }
}

void ProcedureRunner::setTickMs(int ms) { m_timer->setInterval(ms); }

void ProcedureRunner::setClock(Clock clock) { m_clock = std::move(clock); }

void ProcedureRunner::start()
{
    if (m_state != State::Idle)
        return;
    m_result.started = QDateTime::currentDateTimeUtc();
    m_timer->start();
    enter(0);
}

void ProcedureRunner::enter(int index)
{
    ++m_generation;
    m_current = index;
    if (index >= m_procedure.steps.size()) {
        end(State::Done);
        return;
    }
    m_state = State::Running;
    m_stepStart = m_clock();
    m_holdSince = -1;
    m_waitingForLongStep = false;
    const ProcedureStep& s = m_procedure.steps[index];
    StepResult& r = m_result.steps[index];
    r.status = StepStatus::Running;
    r.value.clear();
    r.valueZh.clear();
    r.detail.clear();
    r.detailZh.clear();
    r.answer.clear();
    r.time = {};
    r.started = QDateTime::currentDateTimeUtc();
    Q_EMIT stepChanged(index);

    switch (s.kind) {
    case StepKind::ApplyParameters:
        m_waitingForLongStep = true;
        m_resolver.applyParameters(s.file, longStepDone());
        return;
    case StepKind::CompareParameters:
        m_waitingForLongStep = true;
        m_resolver.compareParameters(s.baseline, longStepDone());
        return;
    case StepKind::Command: {
        const auto refused = [](const QString& control, const RunText& why) {
            return RunText(QStringLiteral("%1: %2").arg(control, why.en),
                           QStringLiteral("%1：%2").arg(control, why.zh.isEmpty() ? why.en : why.zh));
        };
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
        if (s.expectValue.isEmpty())
            return pass();
        return tick();
    }
    case StepKind::Confirm:
        if (m_answers) {
            const auto it = m_answers->constFind(s.id);
            if (it == m_answers->constEnd())
                return fail({QStringLiteral("needs the operator: %1").arg(s.question), QStringLiteral("需操作员：%1").arg(s.question)},
                            StepStatus::NeedsOperator);
            return answer(*it);
        }
        m_state = State::WaitingForAnswer;
        r.status = StepStatus::NeedsOperator;
        Q_EMIT stepChanged(index);
        Q_EMIT needsAnswer(index, s.question);
        return;
    default:
        return tick();
    }
}

ProcedureResolver::Done ProcedureRunner::longStepDone()
{
    const quint64 generation = m_generation;
    return [this, generation](bool passed, const RunText& value) {
        if (generation != m_generation || m_state != State::Running)
            return;
        m_waitingForLongStep = false;
        m_result.steps[m_current].value = value.en;
        m_result.steps[m_current].valueZh = value.zh;
        if (passed)
            pass(value);
        else
            fail(value);
    };
}

void ProcedureRunner::tick()
{
    if (m_state != State::Running || m_waitingForLongStep || m_current < 0 || m_current >= m_procedure.steps.size())
        return;
    const ProcedureStep& s = m_procedure.steps[m_current];
    StepResult& r = m_result.steps[m_current];
    const qint64 elapsed = stepElapsed();
    switch (s.kind) {
    case StepKind::Connect:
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
            if (typed.byType.isEmpty() && r.limit != typed.limitText()) {
                r.limit = typed.limitText();
                r.limitZh = typed.limitText(UiLanguage::Chinese);
                Q_EMIT stepChanged(m_current);
            }
            return tickCheck(typed, r);
        }
        return tickCheck(s, r);
    case StepKind::Command:
        return tickExpect(s, r);
    case StepKind::Wait:
        if (elapsed >= qint64(s.seconds * 1000))
            return pass({QStringLiteral("%1 s").arg(s.seconds)});
        return;
    default:
        return;
    }
}

std::optional<QString> ProcedureRunner::reading(const ProcedureStep& s)
{
    if (!s.figure.isEmpty()) {
        const std::optional<double> v = m_resolver.figure(s.figure);
        return v ? std::optional<QString>(formatReading(*v)) : std::nullopt;
    }
    const std::optional<QString> text = m_resolver.read(*ControlName::parse(s.value));
    if (!text || isPlaceholder(*text))
        return std::nullopt;
    return text->trimmed();
}

void ProcedureRunner::tickCheck(const ProcedureStep& s, StepResult& r)
{
    const qint64 elapsed = stepElapsed();
    const std::optional<QString> value = s.byType.isEmpty() ? reading(s) : std::nullopt;
    if (value) {   // a figure is a bare number: with its unit
        r.value = s.figure.isEmpty() || s.unit.isEmpty() ? *value : *value + QLatin1Char(' ') + s.unit;
        r.valueZh.clear();
    }
    const bool within = value && s.withinLimits(*value);
    const qint64 holdMs = qint64(s.holdS * 1000);
    if (within) {
        if (m_holdSince < 0) {
            m_holdSince = elapsed;
            Q_EMIT stepChanged(m_current);
        }
        if (elapsed - m_holdSince >= holdMs)
            return pass({r.value});
        return;
    }
    if (m_holdSince >= 0) {
        const QString held = QString::number(double(elapsed - m_holdSince) / 1000.0, 'f', 1);
        return fail({QStringLiteral("%1 left the limits after %2 s of %3 s")
                         .arg(value ? r.value : QStringLiteral("the reading"), held).arg(s.holdS),
                     QStringLiteral("%1 在保持 %3 s 的第 %2 s 超出限值")
                         .arg(value ? r.value : QStringLiteral("读数"), held).arg(s.holdS)});
    }
    const qint64 timeoutMs = value || s.timeoutS > 0 ? qint64(s.timeoutS * 1000) : kReadingTimeoutMs;
    const QString what = s.figure.isEmpty() ? s.value : s.figure;
    if (elapsed >= timeoutMs)
        fail(value ? Said{QStringLiteral("%1 is outside %2").arg(r.value, r.limit),
                          QStringLiteral("%1 超出 %2").arg(r.value, r.limitZh.isEmpty() ? r.limit : r.limitZh)}
                   : Said{QStringLiteral("no reading of %1").arg(what), QStringLiteral("没有 %1 的读数").arg(what)});
}

void ProcedureRunner::tickExpect(const ProcedureStep& s, StepResult& r)
{
    const std::optional<QString> text = m_resolver.read(*ControlName::parse(s.expectValue));
    if (text) {
        r.value = text->trimmed();
        r.valueZh.clear();
    }
    const bool met = text
        && (s.expectEquals ? text->trimmed() == s.expectEquals->trimmed()
                           : QRegularExpression(s.expectMatches).match(*text).hasMatch());
    if (met)
        return pass({r.value});
    if (stepElapsed() >= qint64(s.expectTimeoutS * 1000))
        fail(text ? Said{QStringLiteral("%1 shows \"%2\", not %3").arg(s.expectValue, r.value, r.limit),
                         QStringLiteral("%1 显示“%2”，不是 %3").arg(s.expectValue, r.value, r.limit)}
                  : Said{QStringLiteral("no control %1").arg(s.expectValue), QStringLiteral("没有控件 %1").arg(s.expectValue)});
}

void ProcedureRunner::answer(const QString& text)
{
    if (m_current < 0 || m_current >= m_procedure.steps.size()
        || m_procedure.steps[m_current].kind != StepKind::Confirm
        || (m_state != State::WaitingForAnswer && m_state != State::Running))
        return;
    m_state = State::Running;
    StepResult& r = m_result.steps[m_current];
    r.answer = text.trimmed();
    if (r.answer.isEmpty())
        return fail({QStringLiteral("no answer"), QStringLiteral("没有回答")}, StepStatus::NeedsOperator);
    if (r.answer.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        return fail({QStringLiteral("answered no"), QStringLiteral("回答为否")});
    pass({r.answer, answerText(r.answer, UiLanguage::Chinese)});
}

void ProcedureRunner::pass(const Said& value)
{
    StepResult& r = m_result.steps[m_current];
    r.status = StepStatus::Passed;
    if (!value.en.isEmpty()) {
        r.value = value.en;
        r.valueZh = value.zh;
    }
    r.time = QDateTime::currentDateTimeUtc();
    Q_EMIT stepChanged(m_current);
    next();
}

void ProcedureRunner::fail(const Said& detail, StepStatus status)
{
    StepResult& r = m_result.steps[m_current];
    r.status = status;
    r.detail = detail.en;
    r.detailZh = detail.zh;
    r.time = QDateTime::currentDateTimeUtc();
    Q_EMIT stepChanged(m_current);
    if (m_procedure.steps[m_current].continueOnFailure)
        return next();
    ++m_generation;
    m_state = State::Halted;
    m_result.finished = QDateTime::currentDateTimeUtc();
    Q_EMIT finished();
}

void ProcedureRunner::next()
{
    // the next step begins on the next turn of the event loop, never inside the one that ended
    const quint64 generation = ++m_generation;
    const int following = m_current + 1;
    QTimer::singleShot(0, this, [this, generation, following] {
        if (generation == m_generation && m_state == State::Running)
            enter(following);
    });
}

void ProcedureRunner::end(State state)
{
    m_timer->stop();
    m_state = state;
    for (StepResult& r : m_result.steps)
        if (r.status == StepStatus::Pending || r.status == StepStatus::Running)
            r.status = StepStatus::NotRun;
    m_result.finished = QDateTime::currentDateTimeUtc();
    Q_EMIT finished();
}

void ProcedureRunner::abort()
{
    if (m_state == State::Idle || m_state == State::Done || m_state == State::Aborted)
        return;
    ++m_generation;
    m_resolver.cancel();
    if (m_current >= 0 && m_current < m_result.steps.size()) {
        StepResult& r = m_result.steps[m_current];
        if (r.status == StepStatus::Running || (r.status == StepStatus::NeedsOperator && m_state == State::WaitingForAnswer)) {
            r.status = StepStatus::Failed;
            r.detail = QStringLiteral("aborted");
            r.detailZh = QStringLiteral("已中止");
            r.time = QDateTime::currentDateTimeUtc();
        }
    }
    end(State::Aborted);
    Q_EMIT stepChanged(m_current);
}

void ProcedureRunner::retry()
{
    if (m_state != State::Halted)
        return;
    enter(m_current);
}

void ProcedureRunner::skip(const QString& reason)
{
    if ((m_state != State::Halted && m_state != State::WaitingForAnswer) || reason.trimmed().isEmpty())
        return;
    StepResult& r = m_result.steps[m_current];
    r.status = StepStatus::Skipped;
    r.detail = reason.trimmed();
    r.detailZh.clear();
    r.time = QDateTime::currentDateTimeUtc();
    Q_EMIT stepChanged(m_current);
    m_state = State::Running;
    next();
}

} // namespace bms

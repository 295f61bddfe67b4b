/*
 * Turns a JSON procedure into a list of typed steps, or refuses it with the first reason found, in
 * English and Chinese. load() checks the file and passes its bytes to parse(), which checks the
 * top level and sends "steps" and then "teardown" through readSteps(); readKind() reads the fields
 * that belong to each kind. StepReader carries the reason along, so the code can go on reading
 * after a failure and test for it once at the end. The step's own methods later convert units,
 * judge a reading and word its limit. The answers to confirm steps are parsed separately and are
 * keyed by step id.
 */
#include "procedure.h"

#include "filetarget.h"
#include "procedureresult.h"
#include "valuemodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace bms {

namespace {

// Serves both directions: readSteps() looks a kind up by name, and the two stepKind functions turn
// it back into text. A new kind needs a row here, a case in readKind() and its name in the message
// in readSteps() that lists the kinds.
constexpr struct {
    StepKind kind;
    const char* name;      // in the file and the result
    const char* chinese;   // as a Chinese session shows it
} kKinds[] = {
    {StepKind::Connect, "connect", "连接"},
    {StepKind::Identify, "identify", "识别"},
    {StepKind::ApplyParameters, "apply-parameters", "写入参数"},
    {StepKind::CompareParameters, "compare-parameters", "比对参数"},
    {StepKind::Check, "check", "检查"},
    {StepKind::Command, "command", "操作"},
    {StepKind::Confirm, "confirm", "确认"},
    {StepKind::Wait, "wait", "等待"},
};

// One step's fields read with the reason of the first that will not do.
class StepReader {
public:
    // `index` counts from 1 and is used by error() alone. Readers of a nested part or of the top
    // level pass 0, because their reason() is taken without a step number.
    StepReader(const QJsonObject& o, int index, bool teardown = false) : m_o(o), m_index(index), m_teardown(teardown) {}

    // There is no separate flag: an empty reason means that nothing has failed.
    bool failed() const { return !m_reason.isEmpty(); }
    // "step 4: \"max\" must be a number", in English and in Chinese
    RunText error() const
    {
        // The two lists are numbered separately, so the wording tells teardown step 2 from step 2.
        // The number is filled in before the reason, so a "%1" quoted inside the reason is not
        // taken for a placeholder.
        if (m_teardown)
            return {QStringLiteral("teardown step %1: %2").arg(m_index).arg(m_reason.en),
                    QStringLiteral("收尾第 %1 步：%2").arg(m_index).arg(m_reason.zh)};
        return {QStringLiteral("step %1: %2").arg(m_index).arg(m_reason.en), QStringLiteral("第 %1 步：%2").arg(m_index).arg(m_reason.zh)};
    }
    // Refuses a key that is none of `known` (a typo such as "hold" for "hold_s" would otherwise
    // be a limit quietly left out).
    void only(std::initializer_list<const char*> known, const RunText& what)
    {
        // A QJsonObject is walked in key order, so with several unknown keys the alphabetically
        // first is reported, not the first in the file.
        for (auto it = m_o.begin(); it != m_o.end(); ++it) {
            bool ok = false;
            for (const char* k : known)
                ok = ok || it.key() == QLatin1String(k);
            if (!ok) {
                QStringList names;
                for (const char* k : known)
                    names << QLatin1String(k);
                // All texts go into one arg() call, so a key that itself contains "%2" is left as
                // it is.
                fail(QStringLiteral("\"%1\" is not a field of %2 (%3)").arg(it.key(), what.en, names.join(QStringLiteral(", "))),
                     QStringLiteral("“%1”不是%2的字段（%3）").arg(it.key(), what.zh, names.join(QStringLiteral(", "))));
                return;
            }
        }
    }
    // A time in seconds, at most a day: a longer one is a mistake (and would overflow the clock's
    // milliseconds).
    std::optional<double> seconds(const char* key, bool required, bool positive)
    {
        // number() refuses a wrong type or sign first, then the upper bound is checked; exactly
        // kMaxSeconds still passes. An absent optional key gives nullopt without a failure, and
        // the caller supplies the default with value_or().
        const std::optional<double> v = number(key, required, positive ? Sign::Positive : Sign::NotNegative);
        if (v && *v > Procedure::kMaxSeconds) {
            fail(QStringLiteral("\"%1\" must be at most %2 s (24 h)").arg(QLatin1String(key)).arg(Procedure::kMaxSeconds),
                 QStringLiteral("“%1”须不超过 %2 s（24 小时）").arg(QLatin1String(key)).arg(Procedure::kMaxSeconds));
            return std::nullopt;
        }
        return v;
    }
    // the reason alone, for a reader of a part of the step
    const RunText& reason() const { return m_reason; }
    void fail(const QString& text, const QString& chinese)
    {
        // The first reason wins. A later failure is often just a consequence of the first and
        // would hide the real cause.
        if (m_reason.isEmpty())
            m_reason = {text, chinese};
    }
    // Tells whether the key is present at all, even with an unusable value. Checks for fields that
    // exclude each other use this rather than the value that was read.
    bool has(const char* key) const { return m_o.contains(QLatin1String(key)); }

    QString text(const char* key, bool required)
    {
        // An absent key reads as undefined, but an explicit JSON null does not: it reaches the
        // check below and is refused. The blank test trims, while the text is returned with its
        // spaces.
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (v.isUndefined()) {
            if (required)
                missing(key);
            return {};
        }
        if (!v.isString() || v.toString().trimmed().isEmpty()) {
            fail(QStringLiteral("\"%1\" must be a non-empty text").arg(QLatin1String(key)),
                 QStringLiteral("“%1”须为非空文本").arg(QLatin1String(key)));
            return {};
        }
        return v.toString();
    }
    enum class Sign { Any, NotNegative, Positive };
    // Refuses negative numbers unless told otherwise. Limits are read with Sign::Any, since a
    // temperature may be below zero.
    std::optional<double> number(const char* key, bool required, Sign sign = Sign::NotNegative)
    {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (v.isUndefined()) {
            if (required)
                missing(key);
            return std::nullopt;
        }
        if (!v.isDouble()) {
            fail(QStringLiteral("\"%1\" must be a number").arg(QLatin1String(key)),
                 QStringLiteral("“%1”须为数字").arg(QLatin1String(key)));
            return std::nullopt;
        }
        // Zero is what separates the two rules: Positive refuses it, NotNegative lets it through.
        if ((sign == Sign::Positive && v.toDouble() <= 0) || (sign == Sign::NotNegative && v.toDouble() < 0)) {
            const bool positive = sign == Sign::Positive;
            fail(QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), positive ? QStringLiteral("above 0")
                                                                                       : QStringLiteral("0 or more")),
                 QStringLiteral("“%1”须%2").arg(QLatin1String(key), positive ? QStringLiteral("大于 0") : QStringLiteral("不小于 0")));
            return std::nullopt;
        }
        return v.toDouble();
    }
    QString control(const char* key, bool required) { return controlText(text(key, required), key); }
    QString controlText(const QString& name, const char* key)
    {
        // An empty name passes, because it means either an optional key left out or a failure
        // text() has already recorded.
        if (!name.isEmpty() && !ControlName::parse(name))
            fail(QStringLiteral("\"%1\" must name a control as \"window::object\", not \"%2\"").arg(QLatin1String(key), name),
                 QStringLiteral("“%1”须以“窗口::对象”指明控件，而不是“%2”").arg(QLatin1String(key), name));
        return name;
    }
    // A text or a number given as the text it is compared with.
    std::optional<QString> textOrNumber(const QJsonValue& v, const char* key)
    {
        if (v.isUndefined())
            return std::nullopt;
        // Unlike text(), this accepts an empty string, so a check can expect a blank display.
        if (v.isString())
            return v.toString();
        // So "equals": 5 and "equals": "5" lead to the same comparison text.
        if (v.isDouble())
            return QString::number(v.toDouble());
        fail(QStringLiteral("\"%1\" must be a text or a number").arg(QLatin1String(key)),
             QStringLiteral("“%1”须为文本或数字").arg(QLatin1String(key)));
        return std::nullopt;
    }
    void missing(const char* key)
    {
        fail(QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)), QStringLiteral("缺少“%1”").arg(QLatin1String(key)));
    }

private:
    QJsonObject m_o;
    int m_index;
    bool m_teardown;
    RunText m_reason;
};

// Needs `s.figure` to have been read already. Each type's limits get their own reader, whose
// reason is then passed up with the type's name in front. Entries appended before a failure do not
// matter, as the whole step is refused.
void readTypedLimits(StepReader& r, const QJsonValue& v, ProcedureStep& s)
{
    if (v.isUndefined())
        return;
    if (s.figure != QLatin1String("insulation") || !v.isObject() || v.toObject().isEmpty()) {
        r.fail(QStringLiteral("\"by_type\" takes the \"insulation\" figure's limits by type"),
               QStringLiteral("“by_type”只用于“insulation”读数的分类型限值"));
        return;
    }
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!Procedure::insulationTypes().contains(it.key()) || !it.value().isObject()) {
            const QString types = Procedure::insulationTypes().join(QStringLiteral(", "));
            r.fail(QStringLiteral("\"by_type\": \"%1\" is no type (%2)").arg(it.key(), types),
                   QStringLiteral("“by_type”：“%1”不是类型（%2）").arg(it.key(), types));
            return;
        }
        StepReader t(it.value().toObject(), 0);
        t.only({"min", "max", "unit"}, {QStringLiteral("a type's limits"), QStringLiteral("类型限值")});
        // Both limits may have either sign and may be absent; the checks below ask for at least
        // one and let equal values pass.
        ProcedureStep::TypedLimits limits{it.key(), t.number("min", false, StepReader::Sign::Any),
                                          t.number("max", false, StepReader::Sign::Any), {}};
        if (t.has("unit"))
            limits.unit = t.text("unit", false);
        if (!limits.min && !limits.max)
            t.fail(QStringLiteral("needs \"min\" or \"max\""), QStringLiteral("须有“min”或“max”"));
        if (limits.min && limits.max && *limits.min > *limits.max)
            t.fail(QStringLiteral("\"min\" is above \"max\""), QStringLiteral("“min”大于“max”"));
        // A throwaway step with just the figure set, to ask figureUnit() for this type's own unit.
        // For "resistance" that is Ohm, so "kOhm" is accepted and "mA" refused.
        ProcedureStep typed;
        typed.figure = s.figure;
        const QString own = typed.figureUnit(it.key());
        if (!t.failed() && !limits.unit.isEmpty() && !unitFactor(limits.unit, own))
            t.fail(QStringLiteral("\"unit\" \"%1\" is not a unit of the reading (%2)").arg(limits.unit, own),
                   QStringLiteral("“unit”“%1”不是该读数的单位（%2）").arg(limits.unit, own));
        if (t.failed()) {
            r.fail(QStringLiteral("\"by_type\": \"%1\": %2").arg(it.key(), t.reason().en),
                   QStringLiteral("“by_type”：“%1”：%2").arg(it.key(), t.reason().zh));
            return;
        }
        s.byType.append(limits);
    }
}

// An "expect" or a "before": a display and the text it must show ("equals" or "matches").
struct Expectation {
    QString value;
    // Optional rather than empty-means-absent, because an empty text is a valid expectation.
    // `matches` can use emptiness for that, since text() refuses an empty pattern.
    std::optional<QString> equals;
    QString matches;
    double timeoutS = 5;
};

void readExpectation(StepReader& r, const QJsonValue& v, const char* key, Expectation& out)
{
    if (!v.isObject()) {
        r.fail(QStringLiteral("\"%1\" must be an object").arg(QLatin1String(key)),
               QStringLiteral("“%1”须为对象").arg(QLatin1String(key)));
        return;
    }
    StepReader e(v.toObject(), 0);
    e.only({"value", "equals", "matches", "timeout_s"},
           {QStringLiteral("\"%1\"").arg(QLatin1String(key)), QStringLiteral("“%1”").arg(QLatin1String(key))});
    out.value = e.control("value", true);
    out.equals = e.textOrNumber(v.toObject().value(QStringLiteral("equals")), "equals");
    out.matches = e.text("matches", false);
    // Compares "equals is absent" with "matches is absent". The two sides agree when both are
    // given or both are missing, and either case is refused.
    if (!out.equals.has_value() == out.matches.isEmpty())
        e.fail(QStringLiteral("takes either \"equals\" or \"matches\""), QStringLiteral("须有“equals”或“matches”之一"));
    // Compiled here so that a bad pattern is refused while loading and not in the middle of a run.
    if (!out.matches.isEmpty() && !QRegularExpression(out.matches).isValid())
        e.fail(QStringLiteral("\"matches\" is no regular expression"), QStringLiteral("“matches”不是正则表达式"));
    // Five seconds when the key is absent; an explicit 0 is accepted.
    out.timeoutS = e.seconds("timeout_s", false, false).value_or(5);
    // Passes the nested reason up with its key, giving for example: step 3: "expect": "value" is
    // missing.
    if (e.failed())
        r.fail(QStringLiteral("\"%1\": ").arg(QLatin1String(key)) + e.reason().en,
               QStringLiteral("“%1”：").arg(QLatin1String(key)) + e.reason().zh);
}

// Expects `s.kind` and `s.continueOnFailure` to be set already. Each case first refuses keys
// foreign to its kind, then reads its own.
void readKind(StepReader& r, const QJsonObject& o, ProcedureStep& s, const QDir& dir)
{
    // Relative paths count from the folder of the procedure, not from the working directory: with
    // the folder /a/b, "../p.json" becomes /a/p.json. An empty result stays empty, as it would
    // otherwise turn into the folder itself.
    const auto file = [&](const char* key) {
        const QString f = r.text(key, true);
        return f.isEmpty() ? f : QDir::cleanPath(dir.absoluteFilePath(f));
    };
    const RunText what{QStringLiteral("a %1 step").arg(stepKindName(s.kind)),
                       QStringLiteral("%1步骤").arg(stepKindText(s.kind, UiLanguage::Chinese))};
// The keys each kind accepts, written as a macro so that they expand into the braced list passed
// to only().
#define BMS_STEP_KEYS "id", "kind", "title", "continue", "optional"
    switch (s.kind) {
    case StepKind::Connect:
        r.only({BMS_STEP_KEYS, "timeout_s"}, what);
        // Zero is refused here, unlike in the other timeouts; 20 s applies when the key is absent.
        s.timeoutS = r.seconds("timeout_s", false, true).value_or(20);
        break;
    case StepKind::Identify:
        r.only({BMS_STEP_KEYS}, what);
        break;
    case StepKind::ApplyParameters:
        r.only({BMS_STEP_KEYS, "file"}, what);
        s.file = file("file");
        break;
    case StepKind::CompareParameters:
        r.only({BMS_STEP_KEYS, "baseline"}, what);
        s.baseline = file("baseline");
        break;
    case StepKind::Check:
        r.only({BMS_STEP_KEYS, "value", "figure", "min", "max", "equals", "unit", "hold_s", "timeout_s", "by_type"}, what);
        // Equal answers mean both or neither was given, and exactly one is required.
        if (r.has("value") == r.has("figure"))
            r.fail(QStringLiteral("a check takes either \"value\" or \"figure\""), QStringLiteral("检查须有“value”或“figure”之一"));
        s.value = r.control("value", false);
        s.figure = r.text("figure", false);
        if (!s.figure.isEmpty() && !Procedure::figures().contains(s.figure))
            r.fail(QStringLiteral("\"figure\" must be one of %1").arg(Procedure::figures().join(QStringLiteral(", "))),
                   QStringLiteral("“figure”须为以下之一：%1").arg(Procedure::figures().join(QStringLiteral(", "))));
        s.min = r.number("min", false, StepReader::Sign::Any);
        s.max = r.number("max", false, StepReader::Sign::Any);
        s.equals = r.textOrNumber(o.value(QStringLiteral("equals")), "equals");
        if (s.equals && (r.has("min") || r.has("max")))
            r.fail(QStringLiteral("\"equals\" takes no \"min\" or \"max\""), QStringLiteral("“equals”不能与“min”或“max”同用"));
        // Has to come after `s.figure` is read and before the two checks below, which look at
        // whether `byType` was filled.
        readTypedLimits(r, o.value(QStringLiteral("by_type")), s);
        if (!s.byType.isEmpty() && (r.has("min") || r.has("max") || r.has("equals") || r.has("unit")))
            r.fail(QStringLiteral("\"by_type\" takes the limits and units: no \"min\", \"max\", \"equals\" or \"unit\" beside it"),
                   QStringLiteral("“by_type”已含限值与单位：其旁不能有“min”、“max”、“equals”或“unit”"));
        if (!s.min && !s.max && !s.equals && s.byType.isEmpty())
            r.fail(QStringLiteral("a check needs \"min\", \"max\" or \"equals\""), QStringLiteral("检查须有“min”、“max”或“equals”"));
        if (s.min && s.max && *s.min > *s.max)
            r.fail(QStringLiteral("\"min\" is above \"max\""), QStringLiteral("“min”大于“max”"));
        s.unit = o.value(QStringLiteral("unit")).isUndefined() ? QString() : r.text("unit", false);
        // A figure's unit follows from its name, so a mismatch can be refused on loading: "V"
        // converts for cell-min-mV, "A" does not. The unit of a "value" control is known only with
        // its reading, so that case is left to withinLimits().
        if (!r.failed() && !s.figure.isEmpty() && s.byType.isEmpty() && !s.unit.isEmpty() && !unitFactor(s.unit, s.figureUnit()))
            r.fail(QStringLiteral("\"unit\" \"%1\" is not a unit of %2 (%3)").arg(s.unit, s.figure, s.figureUnit()),
                   QStringLiteral("“unit”“%1”不是 %2 的单位（%3）").arg(s.unit, s.figure, s.figureUnit()));
        // Both default to 0, and an explicit 0 is allowed.
        s.holdS = r.seconds("hold_s", false, false).value_or(0);
        s.timeoutS = r.seconds("timeout_s", false, false).value_or(0);
        break;
    case StepKind::Command: {
        r.only({BMS_STEP_KEYS, "set", "press", "expect", "before"}, what);
        const QJsonValue set = o.value(QStringLiteral("set"));
        if (!set.isUndefined()) {
            if (!set.isObject() || set.toObject().isEmpty())
                r.fail(QStringLiteral("\"set\" must map controls to texts"), QStringLiteral("“set”须把控件对应到文本"));
            const QJsonObject so = set.toObject();
            // The pairs are stored in the key order of the JSON object, not in the order written
            // in the file. Where one control has to be set before another, use separate steps.
            for (auto it = so.begin(); it != so.end(); ++it) {
                // An empty text is accepted here, unlike in most fields, so a step can ask for a
                // control to be emptied.
                if (!it.value().isString())
                    r.fail(QStringLiteral("\"set\" gives \"%1\" no text").arg(it.key()),
                           QStringLiteral("“set”没有给“%1”文本").arg(it.key()));
                s.set.append({r.controlText(it.key(), "set"), it.value().toString()});
            }
        }
        s.press = r.control("press", false);
        const QJsonValue expect = o.value(QStringLiteral("expect"));
        if (!expect.isUndefined()) {
            Expectation e;
            readExpectation(r, expect, "expect", e);
            s.expectValue = e.value;
            s.expectEquals = e.equals;
            s.expectMatches = e.matches;
            s.expectTimeoutS = e.timeoutS;
        }
        const QJsonValue before = o.value(QStringLiteral("before"));
        if (!before.isUndefined()) {
            Expectation e;
            readExpectation(r, before, "before", e);
            s.beforeValue = e.value;
            s.beforeEquals = e.equals;
            s.beforeMatches = e.matches;
            s.beforeTimeoutS = e.timeoutS;
            if (s.set.isEmpty() && s.press.isEmpty())
                r.fail(QStringLiteral("\"before\" needs a \"set\" or \"press\" to come before"),
                       QStringLiteral("“before”须有其后的“set”或“press”"));
        }
        // "expect" alone is enough: such a step changes nothing and just waits for a display.
        if (s.set.isEmpty() && s.press.isEmpty() && expect.isUndefined())
            r.fail(QStringLiteral("a command needs \"set\", \"press\" or \"expect\""),
                   QStringLiteral("操作步骤须有“set”、“press”或“expect”"));
        break;
    }
    case StepKind::Confirm:
        r.only({BMS_STEP_KEYS, "question", "confirms"}, what);
        s.question = r.text("question", true);
        s.confirms = r.text("confirms", false);
        // With "continue" set, a no would not stop the run, and the step that this confirm guards
        // could follow it.
        if (!s.confirms.isEmpty() && s.continueOnFailure)
            r.fail(QStringLiteral("a confirm that guards \"%1\" cannot go on after a no (\"continue\": true)").arg(s.confirms),
                   QStringLiteral("守护“%1”的确认步骤不能在回答否后继续（\"continue\": true）").arg(s.confirms));
        break;
    case StepKind::Wait:
        r.only({BMS_STEP_KEYS, "seconds"}, what);
        // The 0 is taken only when reading failed, and the step is then refused anyway.
        s.seconds = r.seconds("seconds", true, true).value_or(0);
        break;
    }
#undef BMS_STEP_KEYS
}

// The steps of one list ("steps" or "teardown"), appended to `out`; `ids` holds the ids of both
// lists, an answer names its step by id alone.
std::optional<RunText> readSteps(const QJsonArray& list, bool teardown, const QDir& base, QSet<QString>& ids,
                                 QList<ProcedureStep>& out)
{
    int index = 0;
    for (const QJsonValue& v : list) {
        ++index;
        // toObject() gives an empty object for a value of another type, so the reader can be built
        // before the type is checked and is there to word the refusal.
        StepReader r(v.toObject(), index, teardown);
        if (!v.isObject()) {
            r.fail(QStringLiteral("a step is a JSON object"), QStringLiteral("步骤须为 JSON 对象"));
            return r.error();
        }
        const QJsonObject o = v.toObject();
        ProcedureStep s;
        s.id = r.text("id", true);
        // `ids` already holds the ids of "steps" when "teardown" is read, so a repeat across the
        // two lists is refused as well.
        if (!s.id.isEmpty() && ids.contains(s.id))
            r.fail(QStringLiteral("\"id\" \"%1\" is taken by an earlier step").arg(s.id),
                   QStringLiteral("“id”“%1”已被前面的步骤使用").arg(s.id));
        ids.insert(s.id);
        const QString kind = r.text("kind", true);
        bool known = false;
        for (const auto& k : kKinds)
            if (kind == QLatin1String(k.name)) {
                s.kind = k.kind;
                known = true;
            }
        if (!kind.isEmpty() && !known)
            r.fail(QStringLiteral("\"kind\" \"%1\" is none of connect, identify, apply-parameters, compare-parameters, "
                                  "check, command, confirm, wait").arg(kind),
                   QStringLiteral("“kind”“%1”不是以下之一：connect, identify, apply-parameters, compare-parameters, "
                                  "check, command, confirm, wait").arg(kind));
        s.title = o.value(QStringLiteral("title")).isUndefined() ? QString() : r.text("title", false);
        for (const char* flag : {"continue", "optional"}) {
            const QJsonValue b = o.value(QLatin1String(flag));
            if (!b.isUndefined() && !b.isBool())
                r.fail(QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(flag)),
                       QStringLiteral("“%1”须为 true 或 false").arg(QLatin1String(flag)));
        }
        // toBool() gives false for an absent key, so both flags are off by default. They must be
        // set before readKind(), which tests `continueOnFailure` for a guarding confirm.
        s.continueOnFailure = o.value(QStringLiteral("continue")).toBool();
        s.optional = o.value(QStringLiteral("optional")).toBool();
        // After a missing or unknown kind `s.kind` holds no usable value, so the switch must not
        // be reached.
        if (!r.failed())
            readKind(r, o, s, base);
        // The last step of the same list. A confirm that ends "steps" therefore does not cover the
        // first teardown step, because that list starts with an empty `out`.
        const ProcedureStep* before = out.isEmpty() ? nullptr : &out.last();
        const bool confirmedRightBefore = before && before->kind == StepKind::Confirm && before->confirms == s.id;
        // A write with the id "write" is accepted only if the step directly before it is a confirm
        // with "confirms": "write". Any step between the two breaks the pair.
        if (!r.failed() && s.kind == StepKind::ApplyParameters && !confirmedRightBefore)
            r.fail(QStringLiteral("writing parameters needs a confirm right before it with \"confirms\": \"%1\"").arg(s.id),
                   QStringLiteral("写入参数前须紧接一个带 \"confirms\": \"%1\" 的确认步骤").arg(s.id));
        if (r.failed())
            return r.error();
        out.append(s);
    }
    // A second pass, because a confirm points forward to a step that was not yet read when its own
    // turn came. It applies to a guarded step of any kind, and a guard at the end of a list fails
    // too.
    for (int i = 0; i < out.size(); ++i) {
        const ProcedureStep& s = out[i];
        if (s.kind == StepKind::Confirm && !s.confirms.isEmpty() && (i + 1 >= out.size() || out[i + 1].id != s.confirms)) {
            // An empty reader, made just to word the message with the same step prefix; `i + 1`
            // matches the count from 1 used above.
            StepReader r(QJsonObject(), i + 1, teardown);
            r.fail(QStringLiteral("\"confirms\" \"%1\" must be the id of the next step").arg(s.confirms),
                   QStringLiteral("“confirms”“%1”须为下一步的 id").arg(s.confirms));
            return r.error();
        }
    }
    return std::nullopt;
}

// Ten significant digits without trailing zeros: 3.50 is shown as 3.5, and 0.1 without its binary
// remainder.
QString formatNumber(double v) { return QString::number(v, 'g', 10); }

} // namespace

QString stepKindName(StepKind kind)
{
    for (const auto& k : kKinds)
        if (k.kind == kind)
            return QLatin1String(k.name);
    return {};
}

QString stepKindText(StepKind kind, UiLanguage language)
{
    for (const auto& k : kKinds)
        if (k.kind == kind)
            return tr2(language, QLatin1String(k.name), QString::fromUtf8(k.chinese));
    return {};
}

std::optional<ControlName> ControlName::parse(const QString& text)
{
    const qsizetype at = text.indexOf(QStringLiteral("::"));
    // Refuses a missing separator (-1), an empty window name (0), an empty object name and a
    // second "::". For "pcs::edit" `at` is 3, giving "pcs" and "edit".
    if (at <= 0 || at + 2 >= text.size() || text.indexOf(QStringLiteral("::"), at + 2) >= 0)
        return std::nullopt;
    return ControlName{text.left(at), text.mid(at + 2)};
}

// The endings carry meaning: figureUnit() derives the unit from "-mV" and "-C". A new figure needs
// one of these endings or its own case there.
const QStringList& Procedure::figures()
{
    static const QStringList f{QStringLiteral("cell-spread-mV"),    QStringLiteral("cell-min-mV"),
                               QStringLiteral("cell-max-mV"),       QStringLiteral("temperature-min-C"),
                               QStringLiteral("temperature-max-C"), QStringLiteral("soc-percent"),
                               QStringLiteral("insulation")};
    return f;
}

const QStringList& Procedure::insulationTypes()
{
    static const QStringList t{QStringLiteral("resistance"), QStringLiteral("residual-current")};
    return t;
}

// Returns a copy in which the limits of `type` have become the plain min, max and unit. When no
// entry matches, the copy equals the original, `byType` included.
ProcedureStep ProcedureStep::forType(const QString& type) const
{
    ProcedureStep s = *this;
    for (const TypedLimits& l : byType)
        if (l.type == type) {
            s.min = l.min;
            s.max = l.max;
            s.unit = l.unit;
            // Clears the copy's list, not the one being walked. limitText() depends on this: it
            // calls itself on the result and would otherwise not end.
            s.byType.clear();
        }
    return s;
}

QString ProcedureStep::limitText(UiLanguage language) const
{
    // Each type is worded by a call on its own copy, for example "≤ 30 mA (residual-current) or ≥
    // 500 kOhm (resistance)".
    if (!byType.isEmpty()) {
        QStringList each;
        for (const TypedLimits& l : byType)
            each << forType(l.type).limitText(language) + QStringLiteral(" (") + l.type + QLatin1Char(')');
        return each.join(tr2(language, QStringLiteral(" or "), QStringLiteral(" 或 ")));
    }
    const QString unitText = unit.isEmpty() ? QString() : QLatin1Char(' ') + unit;
    QString limit;
    // A command has no numeric limits, so what it expects takes their place: "= " before an exact
    // text, "~ " before a pattern. For the other kinds -10 and 45 in °C read "-10..45 °C".
    if (kind == StepKind::Command && !expectValue.isEmpty())
        limit = expectEquals ? QStringLiteral("= ") + *expectEquals : QStringLiteral("~ ") + expectMatches;
    else if (equals)
        limit = QStringLiteral("= ") + *equals + unitText;
    else if (min && max)
        limit = formatNumber(*min) + QStringLiteral("..") + formatNumber(*max) + unitText;
    else if (max)
        limit = QStringLiteral("≤ ") + formatNumber(*max) + unitText;
    else if (min)
        limit = QStringLiteral("≥ ") + formatNumber(*min) + unitText;
    // The hold time qualifies a limit, so it is not shown on its own.
    if (holdS > 0 && !limit.isEmpty())
        limit += tr2(language, QStringLiteral(" for %1 s"), QStringLiteral(" 保持 %1 s")).arg(formatNumber(holdS));
    return limit;
}

bool ProcedureStep::withinLimits(const QString& text, std::optional<double> number, const QString& readingUnit) const
{
    // With "equals" the comparison is numeric if both the reading and the expected text are
    // numbers, with the expected one converted to the reading's unit: "2" in V is compared as 2000
    // with a reading in mV. Otherwise the trimmed texts must be the same.
    if (equals) {
        double e = 0;
        if (number && ValueModel::numberOf(*equals, {}, &e))
            return *number == e * unitFactor(unit.isEmpty() ? readingUnit : unit, readingUnit).value_or(1);
        return text.trimmed() == equals->trimmed();
    }
    // A reading that is no number cannot meet a minimum or maximum, so it counts as outside.
    if (!number)
        return false;
    // the limits are the file's, in its unit; the reading stays in its own
    const double k = unit.isEmpty() ? 1 : unitFactor(unit, readingUnit).value_or(qQNaN());
    // NaN marks a unit that does not convert to the reading's; the check then fails instead of
    // comparing unlike quantities.
    if (qIsNaN(k))
        return false;
    // Both ends are included and a missing one is not tested. A minimum of 3 V against a reading
    // of 3100 mV gives k = 1000, so 3100 >= 3000 holds.
    return (!min || *number >= *min * k) && (!max || *number <= *max * k);
}

QString ProcedureStep::figureUnit(const QString& insulationType) const
{
    if (figure.endsWith(QStringLiteral("-mV")))
        return QStringLiteral("mV");
    if (figure.endsWith(QStringLiteral("-C")))
        return QStringLiteral("°C");
    if (figure == u"soc-percent")
        return QStringLiteral("%");
    // Insulation is measured as one of two quantities, so without a known type there is no unit
    // and the result is empty.
    if (figure == u"insulation")
        return insulationType == u"resistance" ? QStringLiteral("Ohm")
             : insulationType == u"residual-current" ? QStringLiteral("mA") : QString();
    return {};
}

// Gives the number to multiply a value in `from` by to have it in `to`: V to mV is 1 / 0.001 =
// 1000. Units of different quantities, such as V and A, give nullopt.
std::optional<double> unitFactor(const QString& from, const QString& to)
{
    struct Unit {
        const char* name;
        const char* quantity;
        double scale;
    };
    // `scale` leads to the base unit of the quantity. Different spellings of one unit, such as Ohm
    // and Ω, share a quantity and a scale, so they convert with factor 1. Names are
    // case-sensitive.
    static constexpr Unit kUnits[] = {
        {"V", "V", 1},       {"mV", "V", 1e-3},   {"A", "A", 1},       {"mA", "A", 1e-3},   {"Ohm", "Ohm", 1},
        {"Ω", "Ohm", 1},     {"kOhm", "Ohm", 1e3}, {"kΩ", "Ohm", 1e3},  {"MOhm", "Ohm", 1e6}, {"MΩ", "Ohm", 1e6},
        {"°C", "°C", 1},     {"℃", "°C", 1},      {"%", "%", 1},
    };
    const auto find = [](const QString& name) -> const Unit* {
        for (const Unit& u : kUnits)
            if (name == QString::fromUtf8(u.name))
                return &u;
        return nullptr;
    };
    // Comes before the lookup, so that a unit missing from the table still matches itself, as do
    // two empty ones.
    if (from == to)
        return 1.0;
    const Unit* f = find(from.trimmed());
    const Unit* t = find(to.trimmed());
    // The quantities are compared as texts; equal literals need not share an address.
    if (!f || !t || qstrcmp(f->quantity, t->quantity) != 0)
        return std::nullopt;
    return f->scale / t->scale;
}

QString Answer::text() const
{
    switch (kind) {
    case Kind::Yes: return QStringLiteral("yes");
    case Kind::No: return QStringLiteral("no");
    case Kind::Note: return note;
    }
    return {};
}

// Exact lower-case words only: "Yes" gives nullopt, and it is for the caller to refuse it.
std::optional<Answer> Answer::fromWord(const QString& word)
{
    if (word == u"yes")
        return Answer{Kind::Yes, {}};
    if (word == u"no")
        return Answer{Kind::No, {}};
    return std::nullopt;
}

// `dir` is the folder that relative file names in the steps start from. Either message pointer may
// be null, and nothing of a refused procedure is returned.
std::optional<Procedure> Procedure::parse(const QByteArray& json, const QString& dir, QString* error, QString* chinese)
{
    const auto refuse = [&](const RunText& why) -> std::optional<Procedure> {
        if (error)
            *error = why.en;
        if (chinese)
            *chinese = why.zh;
        return std::nullopt;
    };
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError)
        return refuse({QStringLiteral("not JSON at offset %1: %2").arg(pe.offset).arg(pe.errorString()),
                       QStringLiteral("不是 JSON（第 %1 字节）：%2").arg(pe.offset).arg(pe.errorString())});
    if (!doc.isObject())
        return refuse({QStringLiteral("a procedure is a JSON object"), QStringLiteral("流程须为 JSON 对象")});
    const QJsonObject root = doc.object();
    if (!root.value(QStringLiteral("format")).isDouble() || root.value(QStringLiteral("format")).toDouble() != kFormat)
        return refuse({QStringLiteral("\"format\" must be %1").arg(kFormat), QStringLiteral("“format”须为 %1").arg(kFormat)});
    if (!root.value(QStringLiteral("name")).isString() || root.value(QStringLiteral("name")).toString().trimmed().isEmpty())
        return refuse({QStringLiteral("\"name\" must be a non-empty text"), QStringLiteral("“name”须为非空文本")});
    const QJsonValue description = root.value(QStringLiteral("description"));
    if (!description.isUndefined() && !description.isString())
        return refuse({QStringLiteral("\"description\" must be a text"), QStringLiteral("“description”须为文本")});
    const QJsonValue steps = root.value(QStringLiteral("steps"));
    if (!steps.isArray() || steps.toArray().isEmpty())
        return refuse({QStringLiteral("\"steps\" must be a list of at least one step"),
                       QStringLiteral("“steps”须为至少含一个步骤的列表")});

    Procedure p;
    p.name = root.value(QStringLiteral("name")).toString();
    p.description = description.toString();
    {
        // Checks for unknown keys at the top level with the same reader, taking reason() since no
        // step number applies. "$schema" is accepted but not read.
        StepReader r(root, 0);
        r.only({"$schema", "format", "name", "description", "steps", "teardown"}, {QStringLiteral("a procedure"), QStringLiteral("流程")});
        if (r.failed())
            return refuse(r.reason());
    }
    const QJsonValue teardown = root.value(QStringLiteral("teardown"));
    if (!teardown.isUndefined() && (!teardown.isArray() || teardown.toArray().isEmpty()))
        return refuse({QStringLiteral("\"teardown\" must be a list of at least one step"),
                       QStringLiteral("“teardown”须为至少含一个步骤的列表")});
    const QDir base(dir);
    QSet<QString> ids;
    if (const auto why = readSteps(steps.toArray(), false, base, ids, p.steps))
        return refuse(*why);
    // An absent "teardown" becomes an empty array here, so the call reads no steps and reports no
    // failure; an empty list written in the file was refused above.
    if (const auto why = readSteps(teardown.toArray(), true, base, ids, p.teardown))
        return refuse(*why);
    return p;
}

std::optional<Procedure> Procedure::load(const QString& path, QString* error, QString* chinese)
{
    const auto refuse = [&](const RunText& why) -> std::optional<Procedure> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why.en);
        // Falls back to the English reason when there is no Chinese one, so the message always
        // states a cause after the path.
        if (chinese)
            *chinese = QStringLiteral("%1：%2").arg(path, why.zh.isEmpty() ? why.en : why.zh);
        return std::nullopt;
    };
    if (const QString problem = fileSourceProblem(path); !problem.isEmpty())   // a pipe would block the open
        return refuse(problem);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(f.errorString());
    // Tested before readAll(), so an oversized file is not pulled into memory.
    if (f.size() > kMaxFileBytes)
        return refuse({QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes), QStringLiteral("大于 %1 字节").arg(kMaxFileBytes)});
    RunText why;
    // parse() gets the absolute folder of the file, so the paths stored in the steps do not depend
    // on the working directory.
    std::optional<Procedure> p = parse(f.readAll(), QFileInfo(path).absolutePath(), &why.en, &why.zh);
    if (!p)
        return refuse(why);
    p->path = QFileInfo(path).absoluteFilePath();
    return p;
}

// All or nothing: one unusable answer refuses the whole set. The ids are not compared with a
// procedure here.
std::optional<QHash<QString, Answer>> parseAnswers(const QByteArray& json, QString* error)
{
    const auto refuse = [&](const QString& why) -> std::optional<QHash<QString, Answer>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Broken JSON leaves a null document, which is no object either, so both cases end in the same
    // message.
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return refuse(QStringLiteral("answers are a JSON object of step id to \"yes\", \"no\" or {\"note\": \"...\"}"));
    QHash<QString, Answer> answers;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonValue v = it.value();
        // toString() gives an empty text for anything but a string, and fromWord() finds no word
        // in that, so notes fall through to the code below.
        if (const auto word = Answer::fromWord(v.toString()); v.isString() && word) {
            answers.insert(it.key(), *word);
            continue;
        }
        const QJsonObject note = v.toObject();
        const QString text = note.value(QStringLiteral("note")).toString().trimmed();
        // "note" must be the sole key and hold more than spaces. For the message the value is
        // wrapped in an array, because a JSON document cannot hold a bare value; mid() and
        // chopped() then remove the brackets, so [true] is quoted as true.
        if (!v.isObject() || note.size() != 1 || text.isEmpty())
            return refuse(QStringLiteral("the answer to \"%1\" must be \"yes\", \"no\" or {\"note\": \"...\"}, not %2")
                              .arg(it.key(), QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
        answers.insert(it.key(), Answer{Answer::Kind::Note, text});
    }
    return answers;
}

// Makes the same checks in the same order as Procedure::load(), with the same size limit, but
// reports in English alone.
std::optional<QHash<QString, Answer>> loadAnswers(const QString& path, QString* error)
{
    QFile f(path);
    const auto refuse = [&](const QString& why) -> std::optional<QHash<QString, Answer>> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return std::nullopt;
    };
    // Comes before the open, as in load(), since opening a pipe could block.
    if (const QString problem = fileSourceProblem(path); !problem.isEmpty())
        return refuse(problem);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(f.errorString());
    if (f.size() > Procedure::kMaxFileBytes)
        return refuse(QStringLiteral("too large"));
    QString why;
    auto answers = parseAnswers(f.readAll(), &why);
    if (!answers)
        return refuse(why);
    return answers;
}

} // namespace bms

#include "procedure.h"

#include "filetarget.h"
#include "procedureresult.h"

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

// Buttons by their whole object name, then by how the name begins.
constexpr const char* kPowerButtons[] = {
    "高压上电按钮", "高压断电按钮", "发送进入设定模式的按钮", "退出设定模式按钮", "出厂标定按钮",
    "一键内部参数标定按钮", "磷酸铁锂按钮", "钛酸锂按钮", "三元按钮", "聚合物按钮", "超级电容按钮", "钠离子按钮",
};
constexpr const char* kPowerPrefixes[] = {"预置", "预标定"};

// One step's fields read with the reason of the first that will not do.
class StepReader {
public:
    StepReader(const QJsonObject& o, int index) : m_o(o), m_index(index) {}

    bool failed() const { return !m_reason.isEmpty(); }
    // "step 4: \"max\" must be a number", in English and in Chinese
    RunText error() const
    {
        return {QStringLiteral("step %1: %2").arg(m_index).arg(m_reason.en), QStringLiteral("第 %1 步：%2").arg(m_index).arg(m_reason.zh)};
    }
    // the reason alone, for a reader of a part of the step
    const RunText& reason() const { return m_reason; }
    void fail(const QString& text, const QString& chinese)
    {
        if (m_reason.isEmpty())
            m_reason = {text, chinese};
    }
    bool has(const char* key) const { return m_o.contains(QLatin1String(key)); }

    QString text(const char* key, bool required)
    {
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
        if (v.isString())
            return v.toString();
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
    RunText m_reason;
};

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
        ProcedureStep::TypedLimits limits{it.key(), t.number("min", false, StepReader::Sign::Any),
                                          t.number("max", false, StepReader::Sign::Any), {}};
        if (t.has("unit"))
            limits.unit = t.text("unit", false);
        if (!limits.min && !limits.max)
            t.fail(QStringLiteral("needs \"min\" or \"max\""), QStringLiteral("须有“min”或“max”"));
        if (t.failed()) {
            r.fail(QStringLiteral("\"by_type\": \"%1\": %2").arg(it.key(), t.reason().en),
                   QStringLiteral("“by_type”：“%1”：%2").arg(it.key(), t.reason().zh));
            return;
        }
        s.byType.append(limits);
    }
}

void readKind(StepReader& r, const QJsonObject& o, ProcedureStep& s, const QDir& dir)
{
    const auto file = [&](const char* key) {
        const QString f = r.text(key, true);
        return f.isEmpty() ? f : QDir::cleanPath(dir.absoluteFilePath(f));
    };
    switch (s.kind) {
    case StepKind::Connect:
        s.timeoutS = r.number("timeout_s", false, StepReader::Sign::Positive).value_or(20);
        break;
    case StepKind::Identify:
        break;
    case StepKind::ApplyParameters:
        s.file = file("file");
        break;
    case StepKind::CompareParameters:
        s.baseline = file("baseline");
        break;
    case StepKind::Check:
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
        readTypedLimits(r, o.value(QStringLiteral("by_type")), s);
        if (!s.min && !s.max && !s.equals && s.byType.isEmpty())
            r.fail(QStringLiteral("a check needs \"min\", \"max\" or \"equals\""), QStringLiteral("检查须有“min”、“max”或“equals”"));
        if (s.min && s.max && *s.min > *s.max)
            r.fail(QStringLiteral("\"min\" is above \"max\""), QStringLiteral("“min”大于“max”"));
        s.unit = o.value(QStringLiteral("unit")).isUndefined() ? QString() : r.text("unit", false);
        s.holdS = r.number("hold_s", false).value_or(0);
        s.timeoutS = r.number("timeout_s", false).value_or(0);
        break;
    case StepKind::Command: {
        const QJsonValue set = o.value(QStringLiteral("set"));
        if (!set.isUndefined()) {
            if (!set.isObject() || set.toObject().isEmpty())
                r.fail(QStringLiteral("\"set\" must map controls to texts"), QStringLiteral("“set”须把控件对应到文本"));
            const QJsonObject so = set.toObject();
            for (auto it = so.begin(); it != so.end(); ++it) {
                if (!it.value().isString())
                    r.fail(QStringLiteral("\"set\" gives \"%1\" no text").arg(it.key()),
                           QStringLiteral("“set”没有给“%1”文本").arg(it.key()));
                s.set.append({r.controlText(it.key(), "set"), it.value().toString()});
            }
        }
        s.press = r.control("press", false);
        const QJsonValue expect = o.value(QStringLiteral("expect"));
        if (!expect.isUndefined()) {
            if (!expect.isObject()) {
                r.fail(QStringLiteral("\"expect\" must be an object"), QStringLiteral("“expect”须为对象"));
                break;
            }
            StepReader e(expect.toObject(), 0);
            s.expectValue = e.control("value", true);
            s.expectEquals = e.textOrNumber(expect.toObject().value(QStringLiteral("equals")), "equals");
            s.expectMatches = e.text("matches", false);
            if (!s.expectEquals.has_value() == s.expectMatches.isEmpty())
                e.fail(QStringLiteral("takes either \"equals\" or \"matches\""), QStringLiteral("须有“equals”或“matches”之一"));
            if (!s.expectMatches.isEmpty() && !QRegularExpression(s.expectMatches).isValid())
                e.fail(QStringLiteral("\"matches\" is no regular expression"), QStringLiteral("“matches”不是正则表达式"));
            s.expectTimeoutS = e.number("timeout_s", false).value_or(5);
            if (e.failed())
                r.fail(QStringLiteral("\"expect\": ") + e.reason().en, QStringLiteral("“expect”：") + e.reason().zh);
        }
        if (s.set.isEmpty() && s.press.isEmpty() && expect.isUndefined())
            r.fail(QStringLiteral("a command needs \"set\", \"press\" or \"expect\""),
                   QStringLiteral("操作步骤须有“set”、“press”或“expect”"));
        break;
    }
    case StepKind::Confirm:
        s.question = r.text("question", true);
        s.confirms = r.text("confirms", false);
        break;
    case StepKind::Wait:
        s.seconds = r.number("seconds", true, StepReader::Sign::Positive).value_or(0);
        break;
    }
}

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
    if (at <= 0 || at + 2 >= text.size() || text.indexOf(QStringLiteral("::"), at + 2) >= 0)
        return std::nullopt;
    return ControlName{text.left(at), text.mid(at + 2)};
}

bool switchesPower(const QString& objectName)
{
    for (const char* b : kPowerButtons)
        if (objectName == QString::fromUtf8(b))
            return true;
    if (!objectName.endsWith(QStringLiteral("按钮")))
        return false;
    for (const char* p : kPowerPrefixes)
        if (objectName.startsWith(QString::fromUtf8(p)))
            return true;
    return false;
}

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

ProcedureStep ProcedureStep::forType(const QString& type) const
{
    ProcedureStep s = *this;
    for (const TypedLimits& l : byType)
        if (l.type == type) {
            s.min = l.min;
            s.max = l.max;
            s.unit = l.unit;
            s.byType.clear();
        }
    return s;
}

QString ProcedureStep::limitText(UiLanguage language) const
{
    if (!byType.isEmpty()) {
        QStringList each;
        for (const TypedLimits& l : byType)
            each << forType(l.type).limitText(language) + QStringLiteral(" (") + l.type + QLatin1Char(')');
        return each.join(tr2(language, QStringLiteral(" or "), QStringLiteral(" 或 ")));
    }
    const QString unitText = unit.isEmpty() ? QString() : QLatin1Char(' ') + unit;
    QString limit;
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
    if (holdS > 0 && !limit.isEmpty())
        limit += tr2(language, QStringLiteral(" for %1 s"), QStringLiteral(" 保持 %1 s")).arg(formatNumber(holdS));
    return limit;
}

bool ProcedureStep::withinLimits(const QString& reading) const
{
    const QString t = reading.trimmed();
    static const QRegularExpression leadingNumber(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    const QRegularExpressionMatch m = leadingNumber.match(t);
    bool numeric = false;
    const double v = m.hasMatch() ? m.captured(0).toDouble(&numeric) : 0;
    if (equals) {
        bool eqNumeric = false;
        const double e = equals->toDouble(&eqNumeric);
        return (numeric && eqNumeric) ? v == e : t == equals->trimmed();
    }
    if (!numeric)
        return false;
    return (!min || v >= *min) && (!max || v <= *max);
}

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
    const QDir base(dir);
    QSet<QString> ids;
    int index = 0;
    for (const QJsonValue& v : steps.toArray()) {
        ++index;
        if (!v.isObject())
            return refuse({QStringLiteral("step %1: a step is a JSON object").arg(index),
                           QStringLiteral("第 %1 步：步骤须为 JSON 对象").arg(index)});
        const QJsonObject o = v.toObject();
        StepReader r(o, index);
        ProcedureStep s;
        s.id = r.text("id", true);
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
        const QJsonValue cont = o.value(QStringLiteral("continue"));
        if (!cont.isUndefined() && !cont.isBool())
            r.fail(QStringLiteral("\"continue\" must be true or false"), QStringLiteral("“continue”须为 true 或 false"));
        s.continueOnFailure = cont.toBool();
        if (!r.failed())
            readKind(r, o, s, base);
        if (!r.failed() && s.kind == StepKind::Command && !s.press.isEmpty()
            && switchesPower(ControlName::parse(s.press)->object)) {
            const ProcedureStep* before = p.steps.isEmpty() ? nullptr : &p.steps.last();
            if (!before || before->kind != StepKind::Confirm || before->confirms != s.id)
                r.fail(QStringLiteral("pressing \"%1\" switches power: the step right before must be a confirm with "
                                      "\"confirms\": \"%2\"").arg(s.press, s.id),
                       QStringLiteral("按下“%1”会通断电源或整体改写设备：紧前一步须为带 \"confirms\": \"%2\" 的确认步骤")
                           .arg(s.press, s.id));
        }
        if (r.failed())
            return refuse(r.error());
        p.steps.append(s);
    }
    for (int i = 0; i < p.steps.size(); ++i) {
        const ProcedureStep& s = p.steps[i];
        if (s.kind == StepKind::Confirm && !s.confirms.isEmpty()
            && (i + 1 >= p.steps.size() || p.steps[i + 1].id != s.confirms))
            return refuse({QStringLiteral("step %1: \"confirms\" \"%2\" must be the id of the next step").arg(i + 1).arg(s.confirms),
                           QStringLiteral("第 %1 步：“confirms”“%2”须为下一步的 id").arg(i + 1).arg(s.confirms)});
    }
    return p;
}

std::optional<Procedure> Procedure::load(const QString& path, QString* error, QString* chinese)
{
    const auto refuse = [&](const RunText& why) -> std::optional<Procedure> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why.en);
        if (chinese)
            *chinese = QStringLiteral("%1：%2").arg(path, why.zh.isEmpty() ? why.en : why.zh);
        return std::nullopt;
    };
    if (const QString problem = fileSourceProblem(path); !problem.isEmpty())   // a pipe would block the open
        return refuse(problem);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(f.errorString());
    if (f.size() > kMaxFileBytes)
        return refuse({QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes), QStringLiteral("大于 %1 字节").arg(kMaxFileBytes)});
    RunText why;
    std::optional<Procedure> p = parse(f.readAll(), QFileInfo(path).absolutePath(), &why.en, &why.zh);
    if (!p)
        return refuse(why);
    p->path = QFileInfo(path).absoluteFilePath();
    return p;
}

std::optional<QHash<QString, QString>> loadAnswers(const QString& path, QString* error)
{
    QFile f(path);
    const auto refuse = [&](const QString& why) -> std::optional<QHash<QString, QString>> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return std::nullopt;
    };
    if (const QString problem = fileSourceProblem(path); !problem.isEmpty())
        return refuse(problem);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(f.errorString());
    if (f.size() > Procedure::kMaxFileBytes)
        return refuse(QStringLiteral("too large"));
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return refuse(QStringLiteral("answers are a JSON object of step id to \"yes\", \"no\" or a note"));
    QHash<QString, QString> answers;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isString())
            return refuse(QStringLiteral("the answer to \"%1\" must be a text").arg(it.key()));
        answers.insert(it.key(), it.value().toString());
    }
    return answers;
}

} // namespace bms

#include "procedureresult.h"

#include "filetarget.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace bms {

QString stepStatusName(StepStatus status)
{
    switch (status) {
    case StepStatus::NotRun: return QStringLiteral("not-run");
    case StepStatus::Pending: return QStringLiteral("pending");
    case StepStatus::Running: return QStringLiteral("running");
    case StepStatus::Passed: return QStringLiteral("passed");
    case StepStatus::Failed: return QStringLiteral("failed");
    case StepStatus::Skipped: return QStringLiteral("skipped");
    case StepStatus::NeedsOperator: return QStringLiteral("needs-operator");
    }
    return {};
}

QString stepStatusText(StepStatus status, UiLanguage language)
{
    switch (status) {
    case StepStatus::NotRun: return tr2(language, QStringLiteral("not run"), QStringLiteral("未运行"));
    case StepStatus::Pending: return tr2(language, QStringLiteral("pending"), QStringLiteral("待运行"));
    case StepStatus::Running: return tr2(language, QStringLiteral("running"), QStringLiteral("运行中"));
    case StepStatus::Passed: return tr2(language, QStringLiteral("passed"), QStringLiteral("通过"));
    case StepStatus::Failed: return tr2(language, QStringLiteral("failed"), QStringLiteral("失败"));
    case StepStatus::Skipped: return tr2(language, QStringLiteral("skipped"), QStringLiteral("已跳过"));
    case StepStatus::NeedsOperator: return tr2(language, QStringLiteral("needs the operator"), QStringLiteral("需操作员"));
    }
    return {};
}

QString answerText(const QString& answer, UiLanguage language)
{
    if (language != UiLanguage::Chinese)
        return answer;
    if (answer.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("是");
    if (answer.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("否");
    return answer;
}

bool ProcedureResult::passed() const
{
    if (steps.isEmpty())
        return false;
    for (const StepResult& s : steps)
        if (s.status != StepStatus::Passed && s.status != StepStatus::Skipped)
            return false;
    return true;
}

QJsonObject ProcedureResult::toJson() const
{
    QJsonArray list;
    for (const StepResult& s : steps) {
        QJsonObject o{{QStringLiteral("id"), s.id},
                      {QStringLiteral("kind"), s.kind},
                      {QStringLiteral("status"), stepStatusName(s.status == StepStatus::Pending ? StepStatus::NotRun : s.status)},
                      {QStringLiteral("value"), s.value},
                      {QStringLiteral("limit"), s.limit},
                      {QStringLiteral("time"), s.time.isValid() ? s.time.toUTC().toString(Qt::ISODate) : QString()},
                      {QStringLiteral("answer"), s.answer}};
        if (!s.detail.isEmpty())
            o.insert(QStringLiteral("detail"), s.detail);
        list.append(o);
    }
    QJsonObject r{{QStringLiteral("procedure"), procedure},
                  {QStringLiteral("passed"), passed()},
                  {QStringLiteral("operator"), operatorName},
                  {QStringLiteral("version"), version},
                  {QStringLiteral("installation"), installation},
                  {QStringLiteral("started"), started.toUTC().toString(Qt::ISODate)},
                  {QStringLiteral("finished"), finished.toUTC().toString(Qt::ISODate)},
                  {QStringLiteral("steps"), list}};
    r.insert(QStringLiteral("sha256"), digest(r));
    return r;
}

QString ProcedureResult::digest(const QJsonObject& result)
{
    QJsonObject canonical = result;
    canonical.remove(QStringLiteral("sha256"));
    const QByteArray bytes = QJsonDocument(canonical).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

ProcedureResult::Check ProcedureResult::verify(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject() || !doc.object().value(QStringLiteral("sha256")).isString())
        return Check::Unreadable;
    return doc.object().value(QStringLiteral("sha256")).toString() == digest(doc.object()) ? Check::Intact : Check::Altered;
}

ProcedureResult::Check ProcedureResult::verifyFile(const QString& path, QString* error)
{
    if (const QString problem = fileSourceProblem(path); !problem.isEmpty()) {   // a pipe would block the open
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, problem);
        return Check::Unreadable;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > (16 << 20)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.isOpen() ? QStringLiteral("too large") : f.errorString());
        return Check::Unreadable;
    }
    const Check c = verify(f.readAll());
    if (c == Check::Unreadable && error)
        *error = QStringLiteral("%1: no procedure result (a JSON object with \"sha256\")").arg(path);
    return c;
}

void ProcedureResults::add(const ProcedureResult& result)
{
    m_latest = result;
    Q_EMIT finished(result);
}

bool ProcedureResult::save(const QString& path, QString* error) const
{
    if (const QString problem = fileTargetProblem(path, FileTarget::Replaced); !problem.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, problem);
        return false;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(toJson()).toJson(QJsonDocument::Indented)) < 0 || !f.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace bms

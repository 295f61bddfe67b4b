/*
 * Turns the outcome of a procedure run into a JSON record, signs it, saves it and later judges
 * whether such a record still holds. A finished run enters through add(), which seals it: the
 * facts of the build and link go in first, the signature last, then the result is kept as the
 * latest and announced. Signing and verifying both work on the bytes of canonicalBytes(), so the
 * two must stay in step. A field changed after sealing breaks the signature, so file hashes and
 * step results have to be in place before.
 */
#include "procedureresult.h"

#include "filetarget.h"
#include "procedure.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

namespace bms {

// The words toJson() writes under "status", the same in both languages. They are part of the
// signed bytes, so a reworded one also changes what new results say to their readers.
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

// Only the Chinese display changes the text: "yes" or "YES" becomes 是, while a note such as "yes,
// after a retry" matches neither word whole and comes back as written.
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

// A run without steps is not a pass. An optional step may be skipped or not run, but one that ran
// and failed still fails the run. The teardown has no say here.
bool ProcedureResult::passed() const
{
    if (steps.isEmpty())
        return false;
    for (const StepResult& s : steps)
        if (s.status != StepStatus::Passed
            && !(s.optional && (s.status == StepStatus::Skipped || s.status == StepStatus::NotRun)))
            return false;
    return true;
}

// Hashes the files as they are on disk at this call, replacing whatever hash `files` brought
// along. A file that can't be read gets an empty hash and stops nothing.
void ProcedureResult::noteFiles(const QString& procedurePath, const QList<ParameterFile>& files)
{
    procedureSha256 = fileSha256(procedurePath);
    parameterFiles = files;
    for (ParameterFile& f : parameterFiles)
        f.sha256 = fileSha256(f.file);
}

QJsonObject ProcedureResult::toJson() const
{
    QJsonArray list;
    QSet<QString> ran;
    for (const StepResult& s : steps) {
        // A finished record has no step still waiting, so pending is written as "not-run"; the
        // step itself keeps its status.
        const StepStatus status = s.status == StepStatus::Pending ? StepStatus::NotRun : s.status;
        QJsonObject o{{QStringLiteral("id"), s.id},
                      {QStringLiteral("kind"), s.kind},
                      {QStringLiteral("status"), stepStatusName(status)},
                      {QStringLiteral("value"), s.value},
                      {QStringLiteral("limit"), s.limit},
                      {QStringLiteral("time"), s.time.isValid() ? s.time.toUTC().toString(Qt::ISODate) : QString()},
                      {QStringLiteral("answer"), s.answer}};
        // The duration is taken from the full times, while "time" is written in whole seconds:
        // from 10:00:00.200 to 10:00:01.700 gives 1500 ms beside a "time" of 10:00:01. If the
        // clock was set back during the step the difference is negative and 0 is written.
        if (s.started.isValid()) {
            o.insert(QStringLiteral("started"), s.started.toUTC().toString(Qt::ISODateWithMs));
            if (s.time.isValid())
                o.insert(QStringLiteral("duration_ms"), std::max<qint64>(0, s.started.msecsTo(s.time)));
        }
        if (!s.detail.isEmpty())
            o.insert(QStringLiteral("detail"), s.detail);
        if (status != StepStatus::NotRun)
            ran.insert(s.id);
        if (s.optional)
            o.insert(QStringLiteral("optional"), true);
        if (!s.trace.isEmpty())
            o.insert(QStringLiteral("trace"), s.trace);
        list.append(o);
    }
    // Only files of steps that got beyond pending or not-run are listed, so the record doesn't
    // name parameters for a step the run never reached.
    QJsonArray files;
    for (const ParameterFile& f : parameterFiles)
        if (ran.contains(f.step))
            files.append(QJsonObject{{QStringLiteral("step"), f.step}, {QStringLiteral("file"), f.file},
                                     {QStringLiteral("sha256"), f.sha256}});
    QJsonObject r{{QStringLiteral("procedure"), procedure},
                  {QStringLiteral("passed"), passed()},
                  {QStringLiteral("operator"), operatorName},
                  {QStringLiteral("version"), version},
                  {QStringLiteral("build"), build},
                  {QStringLiteral("procedure_sha256"), procedureSha256},
                  {QStringLiteral("parameter_files"), files},
                  {QStringLiteral("transport"), transport},
                  {QStringLiteral("target"), target},
                  {QStringLiteral("simulated"), simulated},
                  {QStringLiteral("installation"), installation},
                  {QStringLiteral("started"), started.toUTC().toString(Qt::ISODateWithMs)},
                  {QStringLiteral("finished"), finished.toUTC().toString(Qt::ISODateWithMs)},
                  {QStringLiteral("steps"), list}};
    if (!signature.isEmpty())
        r.insert(QStringLiteral("signature"), signature);
    // The outcome decides whether a teardown is written at all; without one, "teardown" is absent
    // rather than empty.
    if (!teardownOutcome.isEmpty()) {
        // what ran after an abort, a failure or a lost link, and how it ended
        QJsonArray down;
        for (const StepResult& s : teardown)
            down.append(QJsonObject{{QStringLiteral("id"), s.id},
                                    {QStringLiteral("kind"), s.kind},
                                    {QStringLiteral("status"), stepStatusName(s.status == StepStatus::Pending ? StepStatus::NotRun : s.status)},
                                    {QStringLiteral("value"), s.value},
                                    {QStringLiteral("detail"), s.detail},
                                    {QStringLiteral("answer"), s.answer},
                                    {QStringLiteral("time"), s.time.isValid() ? s.time.toUTC().toString(Qt::ISODate) : QString()}});
        r.insert(QStringLiteral("teardown"), QJsonObject{{QStringLiteral("outcome"), teardownOutcome}, {QStringLiteral("steps"), down}});
    }
    return r;
}

// The value is stored beside the public key's own fields, so the signature can be checked from the
// file alone; whether that key is trusted is a separate question. An earlier signature is dropped
// first, which makes signing again possible.
void ProcedureResult::sign(const SigningKey& key)
{
    signature = {};
    QJsonObject s = key.publicKey().toJson();
    s.insert(QStringLiteral("value"), QString::fromLatin1(key.sign(canonicalBytes(toJson())).toBase64()));
    signature = s;
}

// QJsonObject keeps its keys sorted and the compact form has no white space, so {"b": 1, "a": 2}
// and {"a":2,"b":1} give the same bytes. That is why a file saved indented still verifies. A
// member added to the top level or to a step does change them.
QByteArray ProcedureResult::canonicalBytes(const QJsonObject& result)
{
    QJsonObject canonical = result;
    canonical.remove(QStringLiteral("signature"));
    return QJsonDocument(canonical).toJson(QJsonDocument::Compact);
}

// Goes from coarse to fine: not a JSON object is Unreadable, a missing field or a signature that
// fails is Altered, a good signature by a key outside `trusted` is Untrusted, and the rest is
// Intact. `simulated` is filled in before the signature is checked, so it is only as good as the
// verdict returned with it.
ProcedureResult::Check ProcedureResult::verify(const QByteArray& json, const QList<PublicKey>& trusted)
{
    using V = Check::Verdict;
    Check c;
    const auto verdict = [&c](V v, const QString& reason = {}) {
        c.verdict = v;
        c.reason = reason;
        return c;
    };
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return verdict(V::Unreadable, QStringLiteral("no procedure result (not a JSON object)"));
    const QJsonObject r = doc.object();
    c.simulated = r.value(QStringLiteral("simulated")).toBool();

    // what a result must say of itself before its signature is worth looking at
    QStringList missing;
    // A value that is not a string reads as empty, so a number or blanks under "operator" count as
    // missing.
    const auto text = [&r](const char* key) { return r.value(QLatin1String(key)).toString().trimmed(); };
    for (const char* key : {"procedure", "operator"})
        if (text(key).isEmpty())
            missing << QStringLiteral("\"%1\"").arg(QLatin1String(key));
    if (!r.value(QStringLiteral("installation")).isObject())
        missing << QStringLiteral("\"installation\"");
    const QJsonArray steps = r.value(QStringLiteral("steps")).toArray();
    bool stepsWhole = !steps.isEmpty();
    for (const QJsonValue& v : steps)
        stepsWhole = stepsWhole && v.toObject().value(QStringLiteral("id")).isString()
            && v.toObject().value(QStringLiteral("status")).isString();
    if (!stepsWhole)
        missing << QStringLiteral("\"steps\"");
    // toJson() writes a time that was never set as an empty string, which fails here: a result
    // needs both times even when its signature holds.
    for (const char* key : {"started", "finished"})
        if (!QDateTime::fromString(text(key), Qt::ISODateWithMs).isValid())
            missing << QStringLiteral("\"%1\"").arg(QLatin1String(key));
    const bool signatureThere = r.value(QStringLiteral("signature")).isObject();
    if (!signatureThere)
        missing << QStringLiteral("\"signature\"");
    // Asked before the list of missing fields, so that a file with just a hash gets this
    // explanation and not merely "it lacks "signature"".
    if (!signatureThere && r.contains(QStringLiteral("sha256")))
        return verdict(V::Altered, QStringLiteral("it carries only an unkeyed sha256, which whoever edits a result can "
                                                  "recompute: that proves nothing; a result is intact only with a signature"));
    if (!missing.isEmpty())
        return verdict(V::Altered, QStringLiteral("it lacks %1").arg(missing.join(QStringLiteral(", "))));

    const QJsonObject s = r.value(QStringLiteral("signature")).toObject();
    QString why;
    const std::optional<PublicKey> key = PublicKey::fromJson(s, &why);
    if (!key)
        return verdict(V::Altered, QStringLiteral("its signature will not do: ") + why);
    // By default Qt skips characters that are not base64; with this option a damaged value is
    // refused instead.
    const auto value = QByteArray::fromBase64Encoding(s.value(QStringLiteral("value")).toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!value || !signatureHolds(canonicalBytes(r), value.decoded, *key))
        return verdict(V::Altered, QStringLiteral("its signature does not hold: it was changed after key %1 signed it")
                                       .arg(key->fingerprint()));
    // Set only once the signature holds, so a signer in the answer has really signed these bytes,
    // also when the verdict is Untrusted.
    c.signer = key;
    c.signatureValue = s.value(QStringLiteral("value")).toString();
    if (!trusted.contains(*key))
        return verdict(V::Untrusted, QStringLiteral("it was signed by key %1, which is not trusted here (trust it with "
                                                    "--trusted-key FILE, the file that key's owner exported)")
                                         .arg(key->fingerprint()));
    return verdict(V::Intact);
}

ProcedureResult::Check ProcedureResult::verifyFile(const QString& path, const QList<PublicKey>& trusted)
{
    Check c;
    if (const QString problem = fileSourceProblem(path); !problem.isEmpty()) {   // a pipe would block the open
        c.reason = QStringLiteral("%1: %2").arg(path, problem);
        return c;
    }
    QFile f(path);
    // The limit is 16 MiB (16 << 20 = 16777216 bytes), and a file of exactly that size is still
    // read. The same branch serves a failed open, hence the isOpen() to tell which reason to give.
    if (!f.open(QIODevice::ReadOnly) || f.size() > (16 << 20)) {
        c.reason = QStringLiteral("%1: %2").arg(path, f.isOpen() ? QStringLiteral("too large") : f.errorString());
        return c;
    }
    c = verify(f.readAll(), trusted);
    if (c.verdict == Check::Verdict::Unreadable)
        c.reason = QStringLiteral("%1: %2").arg(path, c.reason);
    return c;
}

// 64 lowercase hex digits, or an empty string when the file can't be read. The file is hashed from
// the device, without loading it whole.
QString fileSha256(const QString& path)
{
    if (!fileSourceProblem(path).isEmpty())
        return {};
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// The hashes are left empty here; noteFiles() fills them in.
QList<ProcedureResult::ParameterFile> parameterFilesOf(const Procedure& procedure)
{
    QList<ProcedureResult::ParameterFile> files;
    for (const ProcedureStep& s : procedure.steps)
        if (s.kind == StepKind::ApplyParameters)
            files.append({s.id, s.file, {}});
    return files;
}

ProcedureResults::~ProcedureResults() = default;

// Without a key the problem is never empty, so a missing signer always has a reason to show; with
// a key any problem passed in is dropped.
void ProcedureResults::setSigner(std::shared_ptr<const SigningKey> key, const QString& problem)
{
    m_signer = std::move(key);
    m_signerProblem = m_signer ? QString() : problem.isEmpty() ? QStringLiteral("no signing key") : problem;
}

// A result already signed is returned untouched, since new facts would break its signature.
// Without a signer the facts are still filled in and the result stays unsigned.
ProcedureResult ProcedureResults::sealed(ProcedureResult r) const
{
    if (!r.signature.isEmpty())
        return r;
    if (m_facts) {
        const Facts f = m_facts();
        r.build = f.build;
        r.transport = f.transport;
        r.target = f.target;
        r.simulated = f.simulated;
    }
    if (m_signer)
        r.sign(*m_signer);
    return r;
}

// Listeners get the sealed result, not the one passed in. The reference returned is to the stored
// latest, which the next add() overwrites; copy it to keep it.
const ProcedureResult& ProcedureResults::add(const ProcedureResult& result)
{
    m_latest = sealed(result);
    Q_EMIT finished(*m_latest);
    return *m_latest;
}

bool ProcedureResult::save(const QString& path, QString* error) const
{
    if (const QString problem = fileTargetProblem(path, FileTarget::Replaced); !problem.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, problem);
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves an earlier result at `path` as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(toJson()).toJson(QJsonDocument::Indented)) < 0 || !f.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace bms

// The result of a procedure's run, as evidence: {"procedure", "passed", "operator", "version",
// "build", "procedure_sha256", "parameter_files": [{"step", "file", "sha256"}], "transport",
// "target", "simulated", "installation", "started", "finished", "steps": [{"id", "kind", "status",
// "value", "limit", "started", "duration_ms", "time", "answer"}], "signature": {"algorithm",
// "key_id", "public_key", "value"}}. The signature is Ed25519 over the result's canonical bytes:
// the whole object without "signature" written as compact JSON with every object's keys in sorted
// order (QJsonDocument::Compact does both), UTF-8. Any later edit of a field breaks it; only the
// holder of the signing key can make a new one.
#pragma once

#include "resultsignature.h"
#include "uilanguage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace bms {

enum class StepStatus { NotRun, Pending, Running, Passed, Failed, Skipped, NeedsOperator };

// "passed", "failed", "skipped", "needs-operator", "not-run" (and "pending", "running" while it runs).
QString stepStatusName(StepStatus status);
// The status as a window or a step line shows it in `language` ("passed", "通过").
QString stepStatusText(StepStatus status, UiLanguage language);
// An operator's answer as shown: "yes" and "no" in the session language, a note as written.
QString answerText(const QString& answer, UiLanguage language);

// A text of the tool's own about a step, in English (what the result keeps) and, where there is
// one, in Chinese (what a Chinese session shows). A reading or the operator's words have no
// Chinese; a text given as a bare QString is English only.
struct RunText {
    RunText(QString english = {}, QString chinese = {}) : en(std::move(english)), zh(std::move(chinese)) {}
    QString en, zh;
    bool isEmpty() const { return en.isEmpty(); }
};

// value, limit and detail are kept (and written) in English; where the run wrote a text of its
// own there, the Chinese one is beside it for a Chinese session to show. A reading, the
// operator's words and a file's own texts have none.
struct StepResult {
    QString id;
    QString kind;
    StepStatus status = StepStatus::NotRun;
    QString value{};    // what was measured, read or answered
    QString limit{};
    QString detail{};   // why it failed, the reason it was skipped
    QString answer{};
    QDateTime time{};   // when it ended
    QString valueZh = {}, limitZh = {}, detailZh = {};
    QDateTime started = {};   // when it began (the last time, after a retry)
    bool optional = false;   // skipped or not run, it leaves the run passed
    // A hold's samples behind its verdict: [ms into the step, reading] each
    QJsonArray trace = {};

    QString shownValue(UiLanguage language) const { return shown(value, valueZh, language); }
    QString shownLimit(UiLanguage language) const { return shown(limit, limitZh, language); }
    QString shownDetail(UiLanguage language) const { return shown(detail, detailZh, language); }

private:
    static QString shown(const QString& english, const QString& chinese, UiLanguage language)
    {
        return language == UiLanguage::Chinese && !chinese.isEmpty() ? chinese : english;
    }
};

struct ProcedureResult {
    QString procedure;
    QString operatorName;
    QString version;
    QString build;             // what identifies the program that ran it
    QString procedureSha256;   // of the procedure file as it was run
    struct ParameterFile {
        QString step, file, sha256;
    };
    QList<ParameterFile> parameterFiles;   // one per apply-parameters step; written for the steps that ran
    QString transport;
    QString target;
    bool simulated = false;    // a demo run: no installation was there
    QJsonObject installation;  // the identity rows read by identify
    QDateTime started;
    QDateTime finished;
    QList<StepResult> steps;
    QJsonObject signature;     // empty until signed
    // The teardown's steps and how it ended ("not-run", "passed", "failed"); empty when the
    // procedure has none.
    QList<StepResult> teardown;
    QString teardownOutcome;

    // Every step passed, or was skipped (or left by a skipped confirm) and is optional.
    bool passed() const;
    // The procedure file's and every parameter file's SHA-256, as the files are now (at Start).
    void noteFiles(const QString& procedurePath, const QList<ParameterFile>& parameterFiles);
    // With its "signature" once signed.
    QJsonObject toJson() const;
    // Signs what toJson() holds without a signature.
    void sign(const SigningKey& key);

    // The bytes the signature is over: `result` without "signature", compact, keys sorted.
    static QByteArray canonicalBytes(const QJsonObject& result);
    // What a result file says of itself, checked against the keys trusted here.
    struct Check {
        enum class Verdict { Intact, Altered, Untrusted, Unreadable };
        Verdict verdict = Verdict::Unreadable;
        QString reason;                  // why it is not intact
        std::optional<PublicKey> signer;   // the key whose signature holds
        bool simulated = false;
        QString signatureValue;
    };
    static Check verify(const QByteArray& json, const QList<PublicKey>& trusted);
    static Check verifyFile(const QString& path, const QList<PublicKey>& trusted);
    bool save(const QString& path, QString* error) const;
};

// The SHA-256 (lower-case hex) of the file at `path`, empty when it cannot be read.
QString fileSha256(const QString& path);
struct Procedure;
// The parameter files a procedure's apply-parameters steps write, by step (no digests yet).
QList<ProcedureResult::ParameterFile> parameterFilesOf(const Procedure& procedure);

// The runs of one session (`RunningSession::procedures`): the last one finished, headless or in
// the Procedure window, for the report's table, and each one told as it finishes (the
// installation history keeps them). A session sees only its own runs.
class ProcedureResults : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ProcedureResults() override;
    // nullptr before a run has finished.
    const ProcedureResult* latest() const { return m_latest ? &*m_latest : nullptr; }
    // The run, sealed, becomes the latest, then `finished` tells it.
    const ProcedureResult& add(const ProcedureResult& result);

    // Where and with what the session's runs are made, stamped on each result it seals.
    struct Facts {
        QString build, transport, target;
        bool simulated = false;
    };
    void setFacts(std::function<Facts()> facts) { m_facts = std::move(facts); }
    // The key the session signs with; without one, `problem` says why its results are unsigned.
    void setSigner(std::shared_ptr<const SigningKey> key, const QString& problem = {});
    const SigningKey* signer() const { return m_signer.get(); }
    QString signerProblem() const { return m_signerProblem; }
    // `result` with the session's facts, signed when there is a key (a result signed already is
    // left as it is).
    ProcedureResult sealed(ProcedureResult result) const;

Q_SIGNALS:
    void finished(const bms::ProcedureResult& result);

private:
    std::optional<ProcedureResult> m_latest;
    std::function<Facts()> m_facts;
    std::shared_ptr<const SigningKey> m_signer;
    QString m_signerProblem = QStringLiteral("no signing key");
};

} // namespace bms

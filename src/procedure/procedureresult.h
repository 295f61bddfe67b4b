// The result of a procedure's run, as evidence: {"procedure", "passed", "operator", "version",
// "installation", "started", "finished", "steps": [{"id", "kind", "status", "value", "limit",
// "time", "answer"}], "sha256"}. The digest is the SHA-256 (lower-case hex) of the result's
// canonical form: the whole object without "sha256" written as compact JSON with every object's
// keys in sorted order (QJsonDocument::Compact does both), UTF-8. Any later edit of a field breaks it.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

namespace bms {

enum class StepStatus { NotRun, Pending, Running, Passed, Failed, Skipped, NeedsOperator };

// "passed", "failed", "skipped", "needs-operator", "not-run" (and "pending", "running" while it runs).
QString stepStatusName(StepStatus status);

struct StepResult {
    QString id;
    QString kind;
    StepStatus status = StepStatus::NotRun;
    QString value;    // what was measured, read or answered
    QString limit;
    QString detail;   // why it failed, the reason it was skipped
    QString answer;
    QDateTime time;   // when it ended
};

struct ProcedureResult {
    QString procedure;
    QString operatorName;
    QString version;
    QJsonObject installation;   // the identity rows read by identify
    QDateTime started;
    QDateTime finished;
    QList<StepResult> steps;

    bool passed() const;
    // With its "sha256".
    QJsonObject toJson() const;

    // The digest of `result` as written above; a "sha256" in it is left out.
    static QString digest(const QJsonObject& result);
    enum class Check { Intact, Altered, Unreadable };
    static Check verify(const QByteArray& json);
    static Check verifyFile(const QString& path, QString* error);
    bool save(const QString& path, QString* error) const;

    // The session's last finished run (headless or in the window), for the report; nullptr before.
    static const ProcedureResult* latest();
    static void setLatest(const ProcedureResult& result);
    // Told of every finished run as it becomes the latest (the installation history keeps them).
    static void setFinishedHook(std::function<void(const ProcedureResult&)> hook);
};

} // namespace bms

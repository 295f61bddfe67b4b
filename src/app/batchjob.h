// A job the command line runs (--report, --save-parameters, --apply-parameters,
// --export-candump, --record): it checks its files before the link starts, runs, tells its
// progress on stderr and ends with an exit code and a one-line summary. Every line it prints
// names its option: "bmsdesk: --apply-parameters: not logged in: ...". Exit codes: 0 done, 1 the
// job failed, 2 its arguments or files will not do.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace bms {

// Where a run's lines go: summaries and data to stdout, progress and failures to stderr.
struct BatchOutput {
    std::function<void(const QString& line)> out;
    std::function<void(const QString& line)> err;
    static BatchOutput console();
};

class BatchJob : public QObject {
    Q_OBJECT
public:
    static constexpr int kFailed = 1;
    static constexpr int kBadArguments = 2;

    explicit BatchJob(QString option, QObject* parent = nullptr);

    // The option the job runs for, as typed ("--report").
    const QString& option() const { return m_option; }
    // Before the link starts: why its arguments or files will not do (the run ends with 2), or empty.
    virtual QString prepare() { return {}; }
    // The session is up (the link may still be connecting).
    virtual void start() = 0;
    // Whether the run ends once this job is done; a recording runs alongside the others instead.
    virtual bool endsRun() const { return true; }
    // Every job that ends the run is done: the last words of one that runs alongside.
    virtual void wrapUp() {}

    bool isFinished() const { return m_finished; }
    int exitCode() const { return m_exitCode; }
    // The reasons it failed, as printed.
    const QStringList& failures() const { return m_failures; }
    void setOutput(const BatchOutput* output) { m_output = output; }

Q_SIGNALS:
    void finished();

protected:
    // "bmsdesk: --option: text" on stderr.
    void progress(const QString& text);
    // The same for a failure; the exit code becomes at least `code`. The job goes on.
    void failure(const QString& reason, int code = kFailed);
    // The summary on stdout ("bmsdesk: 54 parameters read, ..."), the lines that detail it, then
    // finished().
    void finish(const QString& summary = QString(), const QStringList& details = {});
    void abort(const QString& reason, int code = kFailed)
    {
        failure(reason, code);
        finish();
    }
    // Data as it is (a parameter set that could not be saved) on stdout.
    void printData(const QString& text);

private:
    QString m_option;
    const BatchOutput* m_output = nullptr;
    QStringList m_failures;
    int m_exitCode = 0;
    bool m_finished = false;
};

} // namespace bms

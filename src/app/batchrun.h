// The jobs of one run and the rule they share. Before the link starts every job checks its
// files (the first refusal ends the run with 2). While a job that ends the run is running nobody
// is there to answer a box: a box a window would show becomes one line on stderr naming the
// job's option and fails the run, and a question is answered "no". The run ends when every job
// that ends it is done; its exit code is the highest of its jobs' (and 1 for a box).
#pragma once

#include "batchjob.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

namespace bms {

class AppContext;

class BatchRun : public QObject {
    Q_OBJECT
public:
    explicit BatchRun(BatchOutput output = BatchOutput::console(), QObject* parent = nullptr);

    void add(std::unique_ptr<BatchJob> job);
    bool isEmpty() const { return m_jobs.empty(); }
    // Some job ends the run (a recording alone does not: a person is using the windows).
    bool endsByItself() const;
    const std::vector<BatchJob*>& jobs() const { return m_jobs; }

    // Every job's prepare(); the first refusal is printed. false: end the run with exitCode() (2).
    bool prepare();
    // Runs before each line of stdout (a job's summary, its data): what the job did is kept (the
    // history committed) first, so that a run killed right after its summary has not lost it.
    void setBeforeSummary(std::function<void()> settle)
    {
        m_output.out = [out = m_output.out, settle = std::move(settle)](const QString& line) {
            settle();
            out(line);
        };
    }
    // When the run ends by itself, the boxes of `context` become lines on stderr from now on.
    void takeBoxes(AppContext& context);
    // Starts every job; finished() follows once every job that ends the run is done.
    void start();
    // The run ends (its last job is done, or the person closed the window): the jobs that run
    // alongside say their last words.
    void wrapUp();
    int exitCode() const;

Q_SIGNALS:
    void finished(int exitCode);

private:
    void jobFinished();
    void boxShown(const QString& text);
    void printBoxes();
    QString runningOptions() const;

    BatchOutput m_output;
    std::vector<BatchJob*> m_jobs;   // children of this object
    QStringList m_boxes;             // shown while the run lasts, not yet printed
    int m_refusal = 0;
    int m_boxFailure = 0;
    bool m_ended = false;
};

} // namespace bms

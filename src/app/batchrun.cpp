#include "batchrun.h"

#include "appcontext.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace bms {

BatchRun::BatchRun(BatchOutput output, QObject* parent) : QObject(parent), m_output(std::move(output)) {}

void BatchRun::add(std::unique_ptr<BatchJob> job)
{
    BatchJob* j = job.release();
    j->setParent(this);
    j->setOutput(&m_output);
    connect(j, &BatchJob::finished, this, &BatchRun::jobFinished);
    m_jobs.push_back(j);
}

bool BatchRun::endsByItself() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const BatchJob* j) { return j->endsRun(); });
}

bool BatchRun::prepare()
{
    for (BatchJob* j : m_jobs) {
        if (const QString problem = j->prepare(); !problem.isEmpty()) {
            m_output.err(QStringLiteral("bmsdesk: %1: %2").arg(j->option(), problem));
            m_refusal = BatchJob::kBadArguments;
            return false;
        }
    }
    return true;
}

void BatchRun::takeBoxes(AppContext& context)
{
    if (!endsByItself())
        return;
    context.setModalBoxesSuppressed(true, false);
    connect(&context, &AppContext::messageShown, this, [this](const QString&, const QString& text) { boxShown(text); });
}

void BatchRun::start()
{
    for (BatchJob* j : m_jobs)
        j->start();
}

int BatchRun::exitCode() const
{
    int code = std::max(m_refusal, m_boxFailure);
    for (const BatchJob* j : m_jobs)
        code = std::max(code, j->exitCode());
    return code;
}

void BatchRun::jobFinished()
{
    if (m_ended || !endsByItself())
        return;
    if (std::any_of(m_jobs.begin(), m_jobs.end(), [](const BatchJob* j) { return j->endsRun() && !j->isFinished(); }))
        return;
    wrapUp();
    // A turn later: a job may finish inside start(), before the caller's event loop runs.
    QTimer::singleShot(0, this, [this] { Q_EMIT finished(exitCode()); });
}

void BatchRun::wrapUp()
{
    m_ended = true;   // what follows may finish the jobs that run alongside
    for (BatchJob* j : m_jobs)
        if (!j->endsRun() && !j->isFinished())
            j->wrapUp();
    printBoxes();
}

// The box is printed a turn later, so that a job that fails for the same reason in the same
// turn (a recording that stopped) says it once, under its own option.
void BatchRun::boxShown(const QString& text)
{
    m_boxes << text.trimmed();
    if (m_boxes.size() == 1)
        QTimer::singleShot(0, this, &BatchRun::printBoxes);
}

void BatchRun::printBoxes()
{
    const QStringList boxes = std::exchange(m_boxes, {});
    for (const QString& text : boxes) {
        const bool told = std::any_of(m_jobs.begin(), m_jobs.end(), [&](const BatchJob* j) {
            return std::any_of(j->failures().begin(), j->failures().end(), [&](const QString& f) { return f.contains(text); });
        });
        if (told)
            continue;
        m_output.err(QStringLiteral("bmsdesk: %1: %2").arg(runningOptions(), text));
        m_boxFailure = BatchJob::kFailed;
    }
}

QString BatchRun::runningOptions() const
{
    QStringList running, all;
    for (const BatchJob* j : m_jobs) {
        all << j->option();
        if (!j->isFinished())
            running << j->option();
    }
    return (running.isEmpty() ? all : running).join(u'/');
}

} // namespace bms

/*
 * Runs a procedure unattended and turns its outcome into output lines, a stored result and an exit
 * code. prepare() loads the inputs and probes the steps against the windows; start() needs the
 * procedure loaded there. A runner then works through the steps with a BatchResolver, its
 * stepChanged signals become progress and data lines, and finished leads to done(), which stores,
 * saves and reports the result. The results stored in the session are what procedureSummaryPart()
 * makes its table from.
 */
#include "procedurejob.h"

#include "appcontext.h"
#include "cantransport.h"
#include "link.h"
#include "mainwindow.h"
#include "procedurerunner.h"
#include "procedurewindow.h"
#include "transport.h"
#include "windowresolver.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace bms {

namespace {
// In a run that ends by itself nobody presses Start again: a link that stopped for good fails the
// connect step at once with the reason the error notice gave, not after the step's time-out.
class BatchResolver : public WindowResolver {
public:
    // Listens from construction on and keeps the latest texts, because linkGivenUp() is asked
    // later, when the signals that explain a stopped link have already passed.
    BatchResolver(MainWindow& window, AppContext& context, QObject* parent) : WindowResolver(window, context, parent), m_link(context.link())
    {
        QObject::connect(&m_link, &Link::errorRaised, this, [this](const QString& reason) {
            if (!reason.isEmpty())
                m_notice = reason;
            m_failed = true;
        });
        QObject::connect(&m_link, &Link::logReceivedLine, this, [this](const QString& text) { m_lastLog = text.trimmed(); });
        const auto remember = [this](const QString& reason) { m_transport = reason; };
        for (Transport* t : m_link.findChildren<Transport*>())
            QObject::connect(t, &Transport::openFailed, this, remember);
        QObject::connect(&m_link.transport().canTransport(), &CanTransport::openFailed, this, remember);
    }
    QString linkGivenUp() override
    {
        // An error alone is not enough: the link must also be stopped with no reconnect pending,
        // so a drop that may still be repaired does not count. An empty answer means not given up.
        if (!m_failed || m_link.state() != LinkState::Stopped || m_link.transport().reconnectPending())
            return {};
        // the notice's own reason, or what the console said with the transport's reason
        if (!m_notice.isEmpty())
            return m_notice;
        // If only one of the two texts is known it stands alone; a log line "open failed" and a
        // reason "no device" together give "open failed (no device)".
        if (m_transport.isEmpty() || m_lastLog.isEmpty())
            return m_lastLog.isEmpty() ? m_transport : m_lastLog;
        return QStringLiteral("%1 (%2)").arg(m_lastLog, m_transport);
    }

private:
    Link& m_link;
    bool m_failed = false;   // the link raised an error since the run began
    QString m_notice;
    QString m_lastLog;
    QString m_transport;
};

// A step's status in a step line or the report's table: the result's own name in English, the
// words of a Chinese session otherwise.
QString shownStatus(StepStatus status, UiLanguage language)
{
    return language == UiLanguage::Chinese ? stepStatusText(status, language) : stepStatusName(status);
}
} // namespace

std::optional<SummaryPart> procedureSummaryPart(const ProcedureResults& results, UiLanguage language)
{
    const ProcedureResult* r = results.latest();
    if (!r)
        return std::nullopt;
    SummaryPart part{QStringLiteral("procedure"), tr2(language, QStringLiteral("Procedure: "),
                                                                QStringLiteral("调试流程：")) + r->procedure, {}};
    // An optional step that was not run counts as skipped too: in a passed run, one Skipped and
    // one optional NotRun give "passed, 2 optional steps skipped".
    int skipped = 0;
    for (const StepResult& s : r->steps)
        skipped += s.status == StepStatus::Skipped || (s.status == StepStatus::NotRun && s.optional);
    part.rows.append({tr2(language, QStringLiteral("Result"), QStringLiteral("结果")),
                      !r->passed() ? tr2(language, QStringLiteral("failed"), QStringLiteral("未通过"))
                      : skipped == 0 ? tr2(language, QStringLiteral("every step passed"), QStringLiteral("全部通过"))
                                     : tr2(language, QStringLiteral("passed, %1 optional steps skipped"),
                                           QStringLiteral("通过，跳过 %1 个可选步骤")).arg(skipped)});
    for (const StepResult& s : r->steps) {
        QStringList text{shownStatus(s.status, language)};
        if (!s.value.isEmpty())
            text << s.shownValue(language);
        if (!s.limit.isEmpty())
            text << QStringLiteral("(%1)").arg(s.shownLimit(language));
        // A passed step's detail is left out to keep its row to status, value and limit.
        if (!s.detail.isEmpty() && s.status != StepStatus::Passed)
            text << QStringLiteral("— ") + s.shownDetail(language);
        part.rows.append({s.id, text.join(u' ')});
    }
    return part;
}

ProcedureJob::ProcedureJob(MainWindow& window, AppContext& context, QString path, QString answers, QString result,
                           QString operatorName)
    : BatchJob(QStringLiteral("--procedure")), m_window(window), m_context(context), m_path(std::move(path)),
      m_answersPath(std::move(answers)), m_resultPath(std::move(result)), m_operator(std::move(operatorName))
{
}

// Returns the first problem found, or an empty string when the run may start.
QString ProcedureJob::prepare()
{
    QString error;
    m_procedure = Procedure::load(m_path, &error);
    if (!m_procedure)
        return error;
    if (!m_answersPath.isEmpty()) {
        const auto answers = loadAnswers(m_answersPath, &error);
        if (!answers)
            return error;
        m_answers = *answers;
    }
    if (m_operator.trimmed().isEmpty())
        return QStringLiteral("a run needs its operator's name (--operator NAME), for its signed result");
    {
        // what the windows' actions and displays say of the file, before the link is started
        WindowResolver windows(m_window, m_context);
        ProcedureRunner probe(*m_procedure, windows);
        RunText why;
        // The index counts from 0 through the steps and on into the teardown; a negative one means
        // no refusal. With 5 steps, index 6 is teardown step 2 (6 - 5 + 1).
        if (const int step = probe.refusedBeforeStart(&why); step >= 0) {
            const int steps = int(m_procedure->steps.size());
            return step < steps ? QStringLiteral("%1: step %2: %3").arg(m_path).arg(step + 1).arg(why.en)
                                : QStringLiteral("%1: teardown step %2: %3").arg(m_path).arg(step - steps + 1).arg(why.en);
        }
    }
    return {};
}

QString ProcedureJob::stepLine(const StepResult& step, UiLanguage language)
{
    // An empty field keeps its tab, so the columns stay in place when a step has no value or
    // limit.
    return QStringList{step.id, shownStatus(step.status, language), step.shownValue(language), step.shownLimit(language),
                       step.shownDetail(language)}.join(u'\t');
}

const ProcedureResult* ProcedureJob::result() const
{
    // m_sealed is filled before done() calls finish(), so a slot of resultReady may still get null
    // here and should use the signal's argument.
    return m_sealed && isFinished() ? &*m_sealed : nullptr;
}

void ProcedureJob::start()
{
    // The resolver and the runner are children of the job and live as long as it does. The runner
    // is filled in and connected before it starts, so that no early signal is lost.
    auto* resolver = new BatchResolver(m_window, m_context, this);
    m_runner = new ProcedureRunner(*m_procedure, *resolver, this);
    m_runner->setAnswers(m_answers);
    m_runner->result().operatorName = m_operator;
    m_runner->result().version = QCoreApplication::applicationVersion();
    m_runner->result().noteFiles(m_path, parameterFilesOf(*m_procedure));
    connect(m_runner, &ProcedureRunner::stepChanged, this, [this](int index) {
        const StepResult& s = m_runner->stepResult(index);
        const int steps = int(m_procedure->steps.size());
        // m_announced is set inside the condition, so a step's start is told once; a repeated
        // signal for the same running step matches neither branch. Teardown indexes go on after
        // the steps: with 5 steps and 2 teardown steps, index 5 is "teardown step 1 of 2".
        if (s.status == StepStatus::Running && index != m_announced && (m_announced = index) >= 0)
            progress(m_runner->isTeardown(index)
                         ? QStringLiteral("teardown step %1 of %2: %3").arg(index - steps + 1).arg(m_procedure->teardown.size()).arg(s.id)
                         : QStringLiteral("step %1 of %2: %3").arg(index + 1).arg(steps).arg(s.id));
        else if (s.status == StepStatus::Passed || s.status == StepStatus::Failed || s.status == StepStatus::Skipped
                 || s.status == StepStatus::NeedsOperator)
            printData(stepLine(s, m_context.language()));
    });
    connect(m_runner, &ProcedureRunner::finished, this, &ProcedureJob::done);
    if (auto* shown = dynamic_cast<ProcedureWindow*>(m_window.moduleWindow(WindowKind::Procedure)))
        shown->watch(m_path, m_runner, m_operator);   // its steps live in the open window
    progress(QStringLiteral("%1: %2 steps").arg(m_procedure->name).arg(m_procedure->steps.size()));
    if (!m_procedure->teardown.isEmpty()) {
        // what runs after an abort, a failure or a lost link is said before anything runs
        QStringList ids;
        for (const ProcedureStep& s : m_procedure->teardown)
            ids << s.id;
        progress(QStringLiteral("teardown after a failure or a lost link: %1").arg(ids.join(QStringLiteral(", "))));
    }
    m_runner->start();
}

// Steps still Pending or Running must become NotRun before the result is stored, because the
// stored copy is the one that is saved, counted and shown.
void ProcedureJob::done()
{
    // a run stopped at a failure leaves the rest not run
    for (StepResult& s : m_runner->result().steps)
        if (s.status == StepStatus::Pending || s.status == StepStatus::Running)
            s.status = StepStatus::NotRun;
    // The stepChanged handler prints nothing for NotRun, so these steps get their lines here.
    for (const StepResult& s : m_runner->result().steps)
        if (s.status == StepStatus::NotRun)
            printData(stepLine(s, m_context.language()));
    for (const StepResult& s : m_runner->result().teardown)
        if (s.status == StepStatus::NotRun && m_runner->result().teardownOutcome != u"not-run")
            printData(stepLine(s, m_context.language()));
    ProcedureResults& results = m_window.session().procedures();
    // A missing signer is told as a failure, but the result is still stored, written and summed up
    // below.
    if (!results.signer())
        failure(QStringLiteral("the result is not signed (%1): --verify-result will not take it").arg(results.signerProblem()));
    // From here on r refers to the copy held in m_sealed; a later change to the runner's result
    // would not reach it.
    const ProcedureResult& r = *(m_sealed = results.add(m_runner->result()));
    if (const std::optional<PublicKey> key = PublicKey::fromJson(r.signature, nullptr))
        progress(QStringLiteral("result signed by key %1 for %2").arg(key->fingerprint(), r.operatorName));
    bool resultLost = false;
    if (!m_resultPath.isEmpty()) {
        QString error;
        if ((resultLost = !r.save(m_resultPath, &error)))
            failure(QStringLiteral("the result could not be written: %1; it follows on stdout").arg(error));
    }
    // Only the procedure's own steps are counted, not the teardown: 4 passed and 1 skipped of 5
    // give "4 of 5 steps passed, 1 skipped". An optional step left NotRun is not counted as
    // skipped here.
    int passed = 0, skipped = 0;
    for (const StepResult& s : r.steps) {
        passed += s.status == StepStatus::Passed;
        skipped += s.status == StepStatus::Skipped;
    }
    QString summary = QStringLiteral("%1: %2 of %3 steps passed").arg(m_procedure->name).arg(passed).arg(r.steps.size());
    if (skipped > 0)
        summary += QStringLiteral(", %1 skipped").arg(skipped);
    if (!r.teardownOutcome.isEmpty() && r.teardownOutcome != u"not-run")
        summary += QStringLiteral("; teardown %1").arg(r.teardownOutcome);
    if (!r.passed())
        failure(summary);
    // Sent before finish(), so a receiver has the result before jobs waiting for this one go on.
    Q_EMIT resultReady(r);
    if (resultLost) {
        // the evidence is not lost: after the steps' lines, stdout holds the result as it would
        // have been written (its signature included), the summary goes to stderr
        printData(QString::fromUtf8(QJsonDocument(r.toJson()).toJson(QJsonDocument::Indented)).trimmed());
        // A failed run's summary was already told by failure(), so only a passed one is told here.
        if (r.passed())
            progress(summary);
        finish();
        return;
    }
    finish(summary);
}

} // namespace bms

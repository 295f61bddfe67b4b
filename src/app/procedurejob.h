// --procedure FILE [--answers FILE] [--result FILE]: a commissioning procedure run without
// windows waiting for a person. A confirm takes its answer from the answers file or fails as
// needing the operator. Each step's line on stdout as it ends ("id<TAB>status<TAB>value<TAB>
// limit<TAB>detail"), the result written at the end. Exit 0 when every step passed, 1 when any
// failed, 2 when a file will not do.
#pragma once

#include "batchjob.h"
#include "report.h"
#include "procedure.h"
#include "procedureresult.h"

#include <QHash>
#include <optional>

namespace bms {

class AppContext;
class MainWindow;
class ProcedureRunner;

// The report's pass/fail table of the last procedure run of a session (`results`): one row per
// step (its title, then status, value and limit); nothing when no procedure has run in it.
std::optional<SummaryPart> procedureSummaryPart(const ProcedureResults& results, UiLanguage language);

class ProcedureJob : public BatchJob {
    Q_OBJECT
public:
    ProcedureJob(MainWindow& window, AppContext& context, QString path, QString answers, QString result,
                 QString operatorName);
    QString prepare() override;
    void start() override;
    // The run's result once finished and signed (the report's table, the history's event).
    const ProcedureResult* result() const;

    // "id<TAB>status<TAB>value<TAB>limit<TAB>detail", in English as the result names them, in a
    // Chinese session in its words (the ids and readings as they are)
    static QString stepLine(const StepResult& step, UiLanguage language = UiLanguage::English);

Q_SIGNALS:
    void resultReady(const bms::ProcedureResult& result);

private:
    void done();

    MainWindow& m_window;
    AppContext& m_context;
    QString m_path;
    QString m_answersPath;
    QString m_resultPath;
    QString m_operator;
    std::optional<Procedure> m_procedure;
    QHash<QString, Answer> m_answers;
    ProcedureRunner* m_runner = nullptr;
    int m_announced = -1;   // the step whose start was last told
    std::optional<ProcedureResult> m_sealed;
};

} // namespace bms

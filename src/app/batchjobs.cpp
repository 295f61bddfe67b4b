/*
 * Turns the parsed options into jobs and hands them to a BatchRun, which then owns them. An option
 * left empty adds nothing. The order of the add() calls matters, because BatchRun prepares and
 * starts its jobs in that order. The link job comes last and is added only if a job before it ends
 * the run, so a recording alone gets none.
 */
#include "batchjobs.h"

#include "appcontext.h"
#include "applyparametersjob.h"
#include "candumpjob.h"
#include "commandline.h"
#include "compareparametersjob.h"
#include "desktophistory.h"
#include "exportascjob.h"
#include "exportpublickeyjob.h"
#include "exportsnapshotjob.h"
#include "linkjob.h"
#include "mainwindow.h"
#include "procedurejob.h"
#include "recordjob.h"
#include "reportjob.h"
#include "saveparametersjob.h"
#include "systemsettings.h"
#include "synchistoryjob.h"
#include "verifyresultjob.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace bms {

// The options are tested one by one and not as alternatives, so one command line can add several
// of these jobs.
void addTextJobs(BatchRun& run, const CommandLine& line)
{
    if (!line.candumpIn.isEmpty())
        run.add(std::make_unique<CandumpJob>(line.candumpIn, line.candumpOut, logTimeZoneOf(line)));
    if (!line.ascIn.isEmpty())
        run.add(std::make_unique<ExportAscJob>(line.ascIn, line.ascOut, logTimeZoneOf(line)));
    // the history a run with windows would keep on this machine
    const auto history = [&line] {
        // Worked out only when a job below asks for it. The settings folder must be found first,
        // since the history's place is derived from it.
        const QString programDir = QCoreApplication::applicationDirPath();
        const QString settings = SystemSettings::folder(line.settingsDir, programDir,
                                                        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
        return DesktopHistory::fileFor(line, QString(), settings, programDir,
                                       QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    };
    if (!line.verifyResult.isEmpty())
        run.add(std::make_unique<VerifyResultJob>(line.verifyResult, line.trustedKeys, history()));
    if (!line.exportPublicKey.isEmpty())
        run.add(std::make_unique<ExportPublicKeyJob>(line.exportPublicKey));
    if (line.syncHistory)
        run.add(std::make_unique<SyncHistoryJob>(line));
    if (!line.snapshotId.isEmpty())
        run.add(std::make_unique<ExportSnapshotJob>(history(), line.snapshotId, line.snapshotOut));
}

void addSessionJobs(BatchRun& run, const CommandLine& line, MainWindow& window, AppContext& context)
{
    BatchJob* procedure = nullptr;   // the report follows it
    // Added first, so the recording is started before the jobs whose traffic it may have to catch.
    if (!line.record.isEmpty())
        run.add(std::make_unique<RecordJob>(window.session(), line.record));
    if (!line.saveParameters.isEmpty())
        run.add(std::make_unique<SaveParametersJob>(window, context, line.saveParameters));
    // Being added after another job does not mean waiting for it: BatchRun::start() starts them
    // all in one pass. A job that must wait has to be told so, as the report is below.
    if (!line.applyParameters.isEmpty())
        run.add(std::make_unique<ApplyParametersJob>(window, context, line.applyParameters, line.anyDevice));
    if (!line.compareParameters.isEmpty())
        run.add(std::make_unique<CompareParametersJob>(window, context, line.compareParameters, line.anyDevice));
    if (!line.procedure.isEmpty()) {
        auto job = std::make_unique<ProcedureJob>(window, context, line.procedure, line.answers, line.result, line.operatorName);
        // The plain pointer is taken before the move, which empties `job`. It stays valid because
        // the run keeps the job as its child.
        procedure = job.get();
        run.add(std::move(job));
    }
    if (!line.report.isEmpty()) {
        auto report = std::make_unique<ReportJob>(window, line.report, line.reportDelayMs, line.operatorName);
        // `procedure` is null when no procedure was asked for; the report then has no job to
        // follow.
        report->startAfter(procedure);
        // Parameters are read for the report only when a baseline was given.
        report->setReadParameters(!line.baseline.isEmpty());
        run.add(std::move(report));
    }
    // last: it looks after the jobs above whether one has told why the link is not up
    if (run.endsByItself() && (line.connect || line.demo))
        run.add(std::make_unique<LinkJob>(context.link(), line.can && !line.privateCanBus ? QStringLiteral("--can")
                                                          : line.demo                   ? QStringLiteral("--demo")
                                                                                        : QStringLiteral("--connect")));
}

} // namespace bms

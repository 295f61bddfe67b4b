/*
 * Runs the windowed program from the parsed command line to the exit code. Checks that can refuse
 * the run come first, then the settings folder, keys and optional demo, then the link and context,
 * and last the window with its history and batch jobs. The order of the local objects matters,
 * because they are destroyed in reverse and the later ones hold references to the earlier ones.
 * Start-up choices are applied before the event loop starts, or queued to run in it, and the exit
 * code joins the loop's result with that of the jobs.
 */
#include "desktop.h"

#include "appcontext.h"
#include "batchjobs.h"
#include "commandline.h"
#include "demo.h"
#include "desktophistory.h"
#include "historysummary.h"
#include "link.h"
#include "linkjob.h"
#include "mainwindow.h"
#include "modulewindow.h"
#include "procedurejob.h"
#include "procedureresult.h"
#include "procedurewindow.h"
#include "resultsignature.h"
#include "recording.h"
#include "replayer.h"
#include "report.h"
#include "router.h"
#include "runningsession.h"
#include "screenshots.h"
#include "secretstore.h"
#include "systemsettings.h"
#include "windowcatalog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <future>
#include <memory>

namespace bms {

namespace {

// Quits at the first paint of the object it filters (for --exit-when-shown).
class FirstPaintExit : public QObject {
public:
    using QObject::QObject;
    // Prints and quits once, however many paint events follow. The quit is queued with a zero
    // timer, so the paint that triggered it is still delivered, and the base class result lets the
    // event through to the window.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            std::printf("bmsdesk: main window shown\n");
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

void refuse(const QString& text) { std::fprintf(stderr, "bmsdesk: %s\n", qPrintable(text)); }

// What identifies the program a result was made with: the SHA-256 of its executable, read on a
// thread of its own while the session starts.
std::shared_future<QString> executableDigest()
{
    const QString path = QCoreApplication::applicationFilePath();
    // The future is shared because its value is read again for every result, which a plain future
    // would not allow.
    return std::async(std::launch::async, [path] {
        const QString sha = fileSha256(path);
        return sha.isEmpty() ? QString() : QStringLiteral("sha256:") + sha;
    }).share();
}

// --replay-at: the windows as they were at that time, the replay paused there.
bool showReplayAt(Replayer& replayer, const QString& at)
{
    // Paused before the seek, so that playback does not move on from the requested time.
    replayer.pause();
    const std::optional<qint64> t = Replayer::timeOf(at, replayer.startMicros());
    // Both ends count as inside: for a recording from 1000 to 5000 microseconds, 1000 and 5000 are
    // accepted, while 999 and 5001 are refused. Text that cannot be read as a time gets the same
    // message.
    if (!t || *t < replayer.startMicros() || *t > replayer.endMicros()) {
        refuse(QStringLiteral("--replay-at: %1 is outside the recording (%2 s long, from %3)")
                   .arg(at)
                   .arg(replayer.durationSeconds(), 0, 'f', 1)
                   .arg(QString::fromLatin1(formatRecordLine(replayer.startMicros(), true, QString()).first(27))));
        return false;
    }
    return replayer.seekToUtc(*t + 1);   // a line at exactly T is shown
}

} // namespace

int runDesktop(const CommandLine& line, const WindowCatalog& catalog)
{
    // Tested before a folder, key or window exists, so a refusal leaves nothing behind.
    if (const QString why = DesktopHistory::refusal(line); !why.isEmpty()) {
        refuse(QStringLiteral("--history: ") + why);
        return BatchJob::kBadArguments;
    }
    // Declared ahead of everything that uses it, so the temporary folder and the simulated server
    // last until the window, history and link are gone.
    std::unique_ptr<DemoInstallation> demo = line.demo ? std::make_unique<DemoInstallation>(line) : nullptr;
    // The demo may have replaced the interface with a private port, so its copy counts and not the
    // command line's.
    const std::optional<CanSettings> canAdapter = demo ? demo->canAdapter() : line.can;
    QString dir = SystemSettings::folder(line.settingsDir, QCoreApplication::applicationDirPath(),
                                         QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    SecretStoreOptions secretOptions;
    // The demo's folder replaces whatever folder was worked out above. It is empty when the
    // temporary folder could not be made, which the next check catches.
    if (demo) {
        dir = demo->settingsDir();
        demo->adjust(secretOptions);
    }
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        const QFileInfo info(dir);
        refuse(QStringLiteral("cannot use settings folder %1 (%2)")
                   .arg(dir, dir.isEmpty()                        ? QStringLiteral("no folder named")
                             : info.exists() && !info.isDir() ? QStringLiteral("not a folder: a file, pipe or device")
                                                              : QStringLiteral("it cannot be made")));
        return BatchJob::kBadArguments;
    }
    const SystemSettings system = SystemSettings::load(dir);
    // A batch run ends here, since nobody would see a warning. With windows the run goes on with
    // defaults, and the refused files are named in an error further down.
    if (!system.refusedFiles.isEmpty() && line.batch())
        return BatchJob::kBadArguments;   // stderr has said which and why
    SecretStore secrets(secretOptions);
    secrets.ensureKey();   // every keychain wait happens now, before any window exists
    // the user's own key signs the results, a demo's too (they say they are simulated)
    SecretStoreOptions signingOptions = SigningKey::userKeyOptions();
    // If the keychain has already given up on the first key, it is not tried for the second, which
    // could mean another wait.
    signingOptions.useKeychain = !secrets.keychainGaveUp();
    QString noSigningKey;
    std::optional<SigningKey> signingKey = SigningKey::ofUser(signingOptions, true, &noSigningKey);
    const std::shared_future<QString> build = executableDigest();
    // The server must be running before applyTo() fills in the connection, as its port is known
    // only then.
    if (QString error; demo && !demo->start(system, &error)) {
        refuse(QStringLiteral("the simulated installation did not start: %1").arg(error));
        return BatchJob::kFailed;
    }

    // Router, link and context are built in the order they depend on each other and so are
    // destroyed the other way round.
    ReplyRouter router;
    Link link(&router);
    AppContext context(link, router);
    context.setSettings(system);
    context.setSettingsDir(dir);
    context.setSecrets(&secrets);

    // The inner block ends the window, history and jobs while link, router and secrets still
    // exist; rc is declared outside to survive it.
    int rc = 0;
    {
        MainWindow window(context, catalog, secrets);
        // Without a key the signer is null, and the text saying why goes along with it.
        window.session().procedures().setSigner(signingKey ? std::make_shared<const SigningKey>(std::move(*signingKey)) : nullptr,
                                                noSigningKey);
        // Called when a result needs its facts, so transport and target are those of that moment.
        // build.get() waits if the executable's digest is not finished yet. A replay has no
        // target, because no device is connected.
        window.session().procedures().setFacts([&link, build, simulated = bool(demo)] {
            ProcedureResults::Facts f;
            f.build = build.get();
            f.transport = link.replaying() ? QStringLiteral("replay") : HistoryFeeder::transportText(link);
            f.target = link.replaying() ? QString() : HistoryFeeder::targetText(link);
            f.simulated = simulated;
            return f;
        });
        const QString demoDir = demo ? demo->settingsDir() : QString();
        // Declared after the window, so it is destroyed first and can still detach from the
        // session and context.
        DesktopHistory history(DesktopHistory::fileFor(line, demoDir, dir, QCoreApplication::applicationDirPath(),
                                                       QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)),
                               context, window.session(), !line.history.isEmpty());
        if (history.feeder())
            history.feeder()->setOperator(line.operatorName);   // the sessions name who commissioned
        if (history.feeder())
            history.feeder()->setDemo(bool(demo));   // never taken for a site visit
        if (!demo && !line.batch())   // the team's server: never a demo's rows, never in a batch's way
            history.followSettings(line, dir, secrets);
        BatchRun run;
        // All jobs are added before prepare(), so one that cannot run ends the program before the
        // window is shown.
        addSessionJobs(run, line, window, context);
        if (!run.prepare())
            return run.exitCode();
        run.takeBoxes(context);
        run.setBeforeSummary([&history] { history.commit(); });
        // The code given here comes back from exec() below and is then compared with the run's own
        // exit code.
        QObject::connect(&run, &BatchRun::finished, &window, [&window](int code) {
            window.close();
            QCoreApplication::exit(code);
        });

        if (line.language) {
            const bool zh = *line.language == UiLanguage::Chinese;
            zh ? window.onChineseClicked() : window.onEnglishClicked();   // its radio button too
        }
        if (demo)
            demo->applyTo(window, system);
        if (canAdapter)
            window.selectCanAdapter(*canAdapter);
        SessionParameterChanges changes(context);
        const QString baseline = line.baseline;
        // Each part is a function, not a finished text, so the report asks for it in its own
        // language and with the state at the time of writing. The captured objects are locals of
        // this block and outlive the event loop.
        std::vector<SummaryPartSource> parts{[&changes](UiLanguage l) { return changes.part(l); },
                                             [&window, baseline](UiLanguage l) { return baselinePart(window, baseline, l); },
                                             [&run](UiLanguage l) { return LinkJob::summaryPart(run, l); }};
        parts.insert(parts.begin(), [&window](UiLanguage l) {   // the procedure's table first
            return procedureSummaryPart(window.session().procedures(), l);
        });
        window.setReportWriter([&](const QString& path) {
            const QString error = writeReport({window, context, catalog, QString(), parts}, path);
            // An empty error means success; only a report that was really written enters the
            // history.
            if (error.isEmpty())
                history.reportWritten(path);
            return error;
        });
        // Installed before show(), or the first paint could be missed and the program would not
        // quit.
        if (line.exitWhenShown)
            window.installEventFilter(new FirstPaintExit(&window));
        window.show();
        for (const QString& name : line.openWindows)
            window.openWindow(name);
        // The pointer is null when no procedure window was opened, and then the operator and the
        // procedure to open are not passed on here.
        if (auto* procedures = dynamic_cast<ProcedureWindow*>(window.moduleWindow(WindowKind::Procedure))) {
            if (!line.operatorName.isEmpty())
                procedures->findChild<QLineEdit*>(QStringLiteral("操作员编辑框"))->setText(line.operatorName);
            if (!line.procedureToOpen.isEmpty())
                procedures->openProcedure(line.procedureToOpen);
        }
        window.activateWindow();
        for (const QString& problem : system.problems)   // stderr has them already
            context.logReceived(problem + QStringLiteral("\r\n"));
        if (!system.refusedFiles.isEmpty())
            context.raiseError(context.tr2(QStringLiteral("Settings files not read (no regular files; the defaults are used): "),
                                           QStringLiteral("设置文件未读取（不是普通文件，已使用默认设置）："))
                               + system.refusedFiles.join(QStringLiteral(", ")));
        run.start();
        // Set before startReplay(), so the recording is read with the right zone from its first
        // line.
        window.session().replayer().setLogTimeZone(logTimeZoneOf(line));   // for the Replay… dialog too
        if (!line.replay.isEmpty()) {
            if (QString error; !window.session().startReplay(line.replay, line.replaySpeed, &error)) {
                refuse(error);
                return BatchJob::kFailed;
            }
            // Possible only once the replay has started, since the start and end of the recording
            // come from the replayer.
            if (!line.replayAt.isEmpty() && !showReplayAt(window.session().replayer(), line.replayAt))
                return BatchJob::kBadArguments;
        }
        // Queued, so connecting begins when the event loop runs and the set-up here is complete. A
        // demo connects without being asked to.
        if (line.connect || line.demo)
            QTimer::singleShot(0, &window, &MainWindow::onStartStop);
        if (!line.screenshot.isEmpty()) {
            // The captures by reference hold because exec() runs inside this block, and the timer
            // is dropped if the window goes first.
            QTimer::singleShot(line.screenshotDelayMs, &window, [&] {
                sweepThenSaveScreenshots(window, catalog, line.screenshot, [&](const QStringList& failed) {
                    for (const QString& f : failed)
                        refuse(QStringLiteral("--screenshot: ") + f);
                    window.close();
                    QCoreApplication::exit(failed.isEmpty() ? 0 : BatchJob::kFailed);
                });
            });
        }
        rc = QCoreApplication::exec();
        run.wrapUp();
        window.session().stopRecording();
        // The larger code wins: a loop that ends with 0 while the jobs report 1 gives 1, and
        // closing the window by hand does not hide a failed job.
        rc = std::max(rc, run.exitCode());
        window.closeModuleWindows();
        // The event loop has ended, so objects waiting for deleteLater() would otherwise stay;
        // they are deleted now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Windows still alive end here, before the link and the router they use.
        for (int k = 0; k < int(WindowKind::Count); ++k)
            delete window.moduleWindow(WindowKind(k));
    }
    return rc;
}

} // namespace bms

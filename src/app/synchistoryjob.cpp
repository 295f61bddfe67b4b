/*
 * Syncs the history with the team's server once, in two stages. prepare() gathers path, server,
 * retention and secrets from the command line and the settings folder into members, and returns a
 * message as soon as one of them will not do. start() relies on those members, so prepare() must
 * have succeeded first. It opens and closes the history locally, then hands its path to the
 * syncer, whose signal ends the job through finish() or abort().
 */
#include "synchistoryjob.h"

#include "desktophistory.h"
#include "historystore.h"
#include "secretstore.h"
#include "systemsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <memory>

namespace bms {

SyncHistoryJob::SyncHistoryJob(const CommandLine& line) : BatchJob(QStringLiteral("--sync-history")), m_line(line) {}

QString SyncHistoryJob::prepare()
{
    // Checked first, so that a refused --history ends the job before mkpath() below can create a
    // settings folder.
    if (const QString why = DesktopHistory::refusal(m_line); !why.isEmpty())
        return QStringLiteral("--history: ") + why;
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString dir = SystemSettings::folder(m_line.settingsDir, programDir, QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return QStringLiteral("cannot use settings folder %1").arg(dir);
    const SystemSettings system = SystemSettings::load(dir);
    if (!system.refusedFiles.isEmpty())
        return QStringLiteral("settings files that are no regular files: %1").arg(system.refusedFiles.join(QStringLiteral(", ")));
    m_path = DesktopHistory::fileFor(m_line, QString(), dir, programDir, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    SecretStore secrets;
    QString problem;
    m_server = DesktopHistory::serverFor(m_line, system, dir, secrets, &problem);
    if (!problem.isEmpty())
        return problem;
    // Past this check m_server holds a value; the password line below and start() both dereference
    // it.
    if (!m_server)
        return QStringLiteral("no history server is named (--history-server URL, or history/server in %1)")
            .arg(QDir(dir).filePath(SystemSettings::fileName()));
    m_retentionDays = system.historyRetentionDays;
    m_secrets = system.factoryAccessCodes;
    m_secrets << system.defaultPassword << m_server->password;
    return {};
}

void SyncHistoryJob::start()
{
    {
        // opened (made, brought to this version, pruned) as the windows open it
        HistoryStore store;
        // Keeps the last problem the store reported, which becomes the abort text when the store
        // did not open.
        QString said;
        connect(&store, &HistoryStore::problem, this, [&said](const QString& message) { said = message; });
        HistoryOptions options;
        options.path = m_path;
        options.givenByName = !m_line.history.isEmpty();
        options.retentionDays = m_retentionDays;
        options.secrets = m_secrets;
        store.open(options);
        store.sync();
        // Asked before close(), so that it tells how the opening went.
        const bool usable = store.active();
        store.close();
        if (!usable)
            return abort(said, kBadArguments);
    }
    SyncOptions options;
    options.historyPath = m_path;
    options.server = *m_server;
    options.all = m_line.syncAll;
    // what it did so far, once a second at most, from the sync's thread
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // The callback outlives start(), so the clock and the last time are shared and live as long as
    // the callback does.
    auto lastSaid = std::make_shared<std::atomic<qint64>>(0);
    options.progress = [this, clock, lastSaid](const QString& table, qint64 sent, qint64 fetched) {
        const qint64 now = clock->elapsed();
        // Counted from 0, so the first second is silent: a call at 400 ms is dropped, one at 1200
        // ms is told, and the next one told comes at 2200 ms or later.
        if (now - lastSaid->load() < 1000)
            return;
        lastSaid->store(now);
        // Queued, so that progress() runs in this job's thread and not in the sync's; Qt drops the
        // call if the job is gone by then.
        QMetaObject::invokeMethod(this, [this, table, sent, fetched] {
            progress(QStringLiteral("%1 rows sent, %2 fetched (%3)").arg(sent).arg(fetched).arg(table));
        }, Qt::QueuedConnection);
    };
    connect(&m_syncer, &HistorySyncer::finished, this, [this](const SyncResult& r) {
        if (!r.ok)
            return abort(r.error.isEmpty() ? QStringLiteral("stopped") : r.error);
        finish(QStringLiteral("history %1 synced with %2: %3 rows sent, %4 fetched")
                   .arg(m_path, m_server->display())
                   .arg(r.sent)
                   .arg(r.fetched));
    });
    m_syncer.start(options);
}

} // namespace bms

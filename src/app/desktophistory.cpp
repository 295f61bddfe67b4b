/*
 * Connects the running program to its history file and, if one is named, to a history server. The
 * constructor wires signals from the context and session to a feeder that writes into the store,
 * then opens the store. A sync needs both an opened store and a known server; these can arrive in
 * either order, so the opened handler and setServer() each try one. Later changes of the server
 * settings pass through serverFor() and end in setServer() or clearServer(). An empty path leaves
 * the object without store or feeder, and the other methods allow for that.
 */
#include "desktophistory.h"

#include "appcontext.h"
#include "commandline.h"
#include "parametercompare.h"
#include "runningsession.h"
#include "secretstore.h"
#include "systemsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTimer>
#include <cstdio>

namespace bms {

QString DesktopHistory::fileFor(const CommandLine& line, const QString& demoDir, const QString& settingsDir,
                                const QString& programDir, const QString& dataDir)
{
    const QString name = QStringLiteral("history.sqlite");
    // The first match wins: history switched off, then a file named on the command line, then the
    // demo's folder, then the program's folder if the settings are kept there too, and last the
    // default place under the data folder. A demo therefore stays out of the user's own history
    // unless a file is named.
    if (line.noHistory)
        return QString();
    if (!line.history.isEmpty())
        return line.history;
    if (!demoDir.isEmpty())
        return QDir(demoDir).filePath(name);
    // Compared as folders and not as text, so a trailing slash makes no difference.
    if (!programDir.isEmpty() && QDir(settingsDir) == QDir(programDir))
        return QDir(programDir).filePath(name);
    return HistoryStore::defaultPath(dataDir);
}

QString DesktopHistory::refusal(const CommandLine& line)
{
    return line.noHistory || line.history.isEmpty() ? QString() : HistoryStore::fileProblem(line.history);
}

DesktopHistory::DesktopHistory(const QString& path, AppContext& context, RunningSession& session, bool givenByName)
    : m_context(&context)
{
    if (path.isEmpty())
        return;
    // The store comes first because the feeder is built on it, and the destructor takes them down
    // the other way round.
    m_store = std::make_unique<HistoryStore>();
    m_feeder = std::make_unique<HistoryFeeder>(context.link(), *m_store);
    m_feeder->setToolVersion(QCoreApplication::applicationVersion());
    HistoryFeeder* feeder = m_feeder.get();
    // Connected before open() at the end, so that neither a problem nor the opened signal is
    // missed.
    QObject::connect(m_store.get(), &HistoryStore::problem, &context, [this](const QString& message) { tell(message); });
    QObject::connect(m_store.get(), &HistoryStore::opened, &context, [this] {
        m_opened = true;
        syncNow();
    });
    QObject::connect(feeder, &HistoryFeeder::sessionEnded, &context, [this] { syncNow(); });
    QObject::connect(&context, &AppContext::errorRaised, feeder, &HistoryFeeder::errorNotice);
    QObject::connect(&context, &AppContext::languageChanged, m_store.get(), &HistoryStore::setLanguage);
    // One signal reports both start and stop. The path is remembered at the start so that the stop
    // names the same file, and a stop without a remembered path is ignored.
    QObject::connect(&session, &RunningSession::recordingChanged, feeder, [this, &session, feeder] {
        if (session.recording()) {
            m_recording = session.recorder().path();
            feeder->recordingStarted(m_recording);
        } else if (!m_recording.isEmpty()) {
            feeder->recordingStopped(m_recording);
            m_recording.clear();
        }
    });
    // every run in the history, as the result it wrote (its digest included)
    QObject::connect(&session.procedures(), &ProcedureResults::finished, feeder, [feeder](const ProcedureResult& result) {
        feeder->procedureRun(QString::fromUtf8(QJsonDocument(result.toJson()).toJson(QJsonDocument::Compact)));
    });
    QObject::connect(&context, &AppContext::parameterSaved, feeder, &HistoryFeeder::parameterSaved);
    QObject::connect(&context, &AppContext::parameterAnswered, feeder, &HistoryFeeder::parameterAnswered);
    QObject::connect(&context, &AppContext::parameterReadBack, feeder, &HistoryFeeder::parameterRead);
    QObject::connect(&context, &AppContext::parameterSetApplied, feeder, &HistoryFeeder::parameterSetApplied);
    QObject::connect(&context, &AppContext::parameterSetRead, feeder, [this](const QJsonObject& set) {
        m_feeder->snapshotTaken(QStringLiteral("parameter read"), parameterRowsOf(set));
    });

    HistoryOptions options;
    options.path = path;
    options.givenByName = givenByName;
    options.language = context.language();
    options.retentionDays = context.settings().historyRetentionDays;
    // Access codes and passwords are handed over before opening, so the store knows them before it
    // takes any text.
    options.secrets = context.settings().factoryAccessCodes;
    options.secrets << context.settings().defaultPassword << context.link().session().password();
    m_store->open(options);
    // the installation as the windows read it (its device number names the installation)
    ValueModel& model = context.link().values();
    const auto keepIdentity = [store = m_store.get()](const InstallationIdentity& id) { store->setIdentity(id.bmc, id.firmware, id.bicCount); };
    // Called once for the identity already known, then registered for later changes; without the
    // first call, values read earlier would not reach the store.
    keepIdentity(model.identity());
    m_identityWatch = model.watchIdentity(keepIdentity);
    context.setHistory(m_store.get());
}

void DesktopHistory::tell(const QString& message)
{
    std::fprintf(stderr, "bmsdesk: %s\n", qPrintable(message));
    m_context->link().logReceived(message + QStringLiteral("\r\n"));
    m_context->raiseError(message);
}

// Tells three outcomes apart: a server; no server and an empty problem when none is named; no
// server and a filled problem when the address or the stored password cannot be used. A command
// line address goes before the settings file, but the password comes from the settings in both
// cases.
std::optional<HistoryServer> DesktopHistory::serverFor(const CommandLine& line, const SystemSettings& system, const QString& settingsDir,
                                                       SecretStore& secrets, QString* problem, QString* sealedNow)
{
    problem->clear();
    const bool given = !line.historyServer.isEmpty();
    const QString url = given ? line.historyServer : system.historyServer;
    if (url.trimmed().isEmpty())
        return std::nullopt;
    QString why;
    std::optional<HistoryServer> server = HistoryServer::parse(url, &why);
    if (!server) {
        *problem = QStringLiteral("%1: %2").arg(given ? QStringLiteral("--history-server") : QStringLiteral("history/server in bmsdesk.ini"), why);
        return std::nullopt;
    }
    const QString stored = system.historyServerPassword;
    if (SecretStore::isProtected(stored)) {
        const std::optional<QString> plain = secrets.unprotect(stored);
        if (!plain) {
            *problem = QStringLiteral("history/serverPassword in bmsdesk.ini cannot be read with this user's key");
            return std::nullopt;
        }
        server->password = *plain;
    } else if (!stored.isEmpty()) {
        server->password = stored;
        // written in the clear by hand: kept protected from now on
        const QString path = QDir(settingsDir).filePath(SystemSettings::fileName());
        const QString sealed = secrets.protect(stored);
        // Written back only if sealing gave a result and the file exists, so no new settings file
        // is created just for this. Callers that do not need the sealed text pass no sealedNow.
        if (!sealed.isEmpty() && QFileInfo(path).isFile()) {
            QSettings ini(path, QSettings::IniFormat);
            ini.setValue(QStringLiteral("history/serverPassword"), sealed);
            if (sealedNow)
                *sealedNow = sealed;
        }
    }
    return server;
}

void DesktopHistory::setServer(const HistoryServer& server)
{
    // Without a store there is nothing to sync, so the server is not even remembered.
    if (!m_store)
        return;
    m_server = server;
    m_store->addSecret(server.password);   // never a text of the history
    if (m_syncer) {
        m_syncer->forget();   // a sync of the server before ends by itself; never waited for here
    } else {
        m_syncer = std::make_unique<HistorySyncer>();
        QObject::connect(m_syncer.get(), &HistorySyncer::problem, m_context, [this](const QString& message) { tell(message); });
    }
    // If the store is still opening, its opened handler does this sync instead.
    if (m_opened)
        syncNow();
}

void DesktopHistory::clearServer()
{
    // Clearing the server also stops a sync still waiting for its query, because the callback in
    // syncNow() looks at m_server again.
    m_server.reset();
    if (m_syncer)
        m_syncer->forget();
}

void DesktopHistory::followSettings(const CommandLine& line, const QString& settingsDir, SecretStore& secrets)
{
    QString why;
    QString sealed;
    const std::optional<HistoryServer> server = serverFor(line, m_context->settings(), settingsDir, secrets, &why, &sealed);
    if (!sealed.isEmpty()) {
        // the settings of the run hold it as the file does now: a later save never writes it in the clear
        SystemSettings s = m_context->settings();
        s.historyServerPassword = sealed;
        m_context->setSettings(s);
    }
    // An unusable server is reported through a zero timer, so the error appears once the event
    // loop runs and not in the middle of start-up.
    if (server)
        setServer(*server);
    else if (!why.isEmpty())
        QTimer::singleShot(0, m_context, [context = m_context, why] { context->raiseError(why); });
    if (!m_store || !line.historyServer.isEmpty())
        return;   // no history to sync, or the command line's server for the whole run
    m_context->setFollowsHistoryServer(true);
    m_following = QObject::connect(m_context, &AppContext::historyServerChanged, m_context, [this, settingsDir, &secrets] {
        QString problem;
        // An empty command line makes the settings decide; this handler is connected only when no
        // server was named there.
        if (const std::optional<HistoryServer> server = serverFor(CommandLine(), m_context->settings(), settingsDir, secrets, &problem)) {
            setServer(*server);
            return;
        }
        clearServer();
        if (!problem.isEmpty())
            tell(problem);
    });
}

void DesktopHistory::syncNow()
{
    // The order of the tests matters: a syncer exists only where there is a store, so m_store can
    // be used after the first test.
    if (!m_syncer || !m_server || !m_store->active())
        return;
    // after what is queued now is in the file (the session's end among it)
    m_store->query(QStringLiteral("SELECT 1"), {}, m_syncer.get(), [this](const HistoryStore::Rows&) {
        if (!m_server)
            return;   // no server named any more
        // Filled in when the query returns and not when it is queued, so the server and language
        // are the current ones.
        SyncOptions options;
        options.historyPath = m_store->path();
        options.server = *m_server;
        options.language = m_context->language();
        m_syncer->start(options);
    });
}

DesktopHistory::~DesktopHistory()
{
    // Settings changes are cut off first, then the context lets go of the store. The identity
    // watch must end here because its callback holds a plain pointer to the store. Syncer and
    // feeder go before the store is closed, as both work with it.
    QObject::disconnect(m_following);
    if (m_store) {
        m_context->setFollowsHistoryServer(false);
        m_context->setHistory(nullptr);
        m_context->link().values().unwatchIdentity(m_identityWatch);
    }
    m_syncer.reset();
    m_feeder.reset();
    if (m_store)
        m_store->close();
}

void DesktopHistory::commit()
{
    // Does nothing when no history is kept, so callers need not ask first.
    if (m_store)
        m_store->commit();
}

void DesktopHistory::reportWritten(const QString& path)
{
    if (m_feeder)
        m_feeder->reportWritten(path);
}

} // namespace bms

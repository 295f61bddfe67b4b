// The installation history of a run with windows: which file (--history, none with --no-history,
// the demo's temporary folder, beside a portable copy, or the user's data folder), the store on
// its thread, the feeder on the link, and the application's signals that feed it (error notices,
// recordings, reports, parameter saves and reads, parameter-set reads, the session's procedure
// runs). A history that cannot be kept is said once, in the error notice, the console and on
// stderr; the link goes on.
#pragma once

#include "historyfeeder.h"
#include "historystore.h"
#include "historysync.h"

#include <QString>
#include <memory>
#include <optional>

namespace bms {

struct CommandLine;
struct SystemSettings;
class AppContext;
class RunningSession;
class SecretStore;

class DesktopHistory {
public:
    // "" when no history is kept. `settingsDir` is the program's folder in a portable copy.
    static QString fileFor(const CommandLine& line, const QString& demoDir, const QString& settingsDir,
                           const QString& programDir, const QString& dataDir);

    // Why the file --history names cannot be a history (exit 2 before anything starts): a file
    // that is not an SQLite file is the user's own, never moved aside. Empty when it can.
    static QString refusal(const CommandLine& line);

    // `givenByName`: the user named the file (--history).
    DesktopHistory(const QString& path, AppContext& context, RunningSession& session, bool givenByName = false);
    ~DesktopHistory();

    // The team's history server --history-server or the settings name, with its password from
    // the secret store (one written in the clear in bmsdesk.ini is protected where it stands);
    // nothing, with `*problem` empty, when none is named; nothing with the reason when the one
    // named will not do. `*sealedNow`, when given, gets the protected form a password in the
    // clear was given in the file.
    static std::optional<HistoryServer> serverFor(const CommandLine& line, const SystemSettings& system, const QString& settingsDir,
                                                  SecretStore& secrets, QString* problem, QString* sealedNow = nullptr);

    // Syncs the history with `server` on a thread of its own once the file is open and after
    // each session; a server that fails is said once (the error notice) until a sync goes through.
    // A server named anew takes over from the one before at once (a sync of that one that still
    // runs ends by itself); its failure is said again.
    void setServer(const HistoryServer& server);
    // No server any more: no sync is started from now on.
    void clearServer();
    // Syncs with the server serverFor names, and, unless the command line named it, with the
    // one the settings name whenever it is saved anew (AppContext::historyServerChanged): a
    // server that will not do is said and none is used. `secrets` outlives this.
    void followSettings(const CommandLine& line, const QString& settingsDir, SecretStore& secrets);
    HistorySyncer* syncer() { return m_syncer.get(); }
    const std::optional<HistoryServer>& server() const { return m_server; }

    HistoryStore* store() { return m_store.get(); }
    HistoryFeeder* feeder() { return m_feeder.get(); }
    // A report was written (the Report button, --report).
    void reportWritten(const QString& path);
    // What is queued goes into the file now (before a batch run prints what it did); bounded.
    void commit();

private:
    void syncNow();
    void tell(const QString& message);

    std::unique_ptr<HistorySyncer> m_syncer;   // ended before the store
    std::optional<HistoryServer> m_server;
    bool m_opened = false;
    std::unique_ptr<HistoryStore> m_store;
    std::unique_ptr<HistoryFeeder> m_feeder;
    QString m_recording;
    AppContext* m_context = nullptr;
    int m_identityWatch = 0;
    QMetaObject::Connection m_following;
};

} // namespace bms

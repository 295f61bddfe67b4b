// One history for a service team: the local history file stays the working store (it works on a
// site with no network) and a PostgreSQL server, reached through Qt's QPSQL driver, holds every
// laptop's rows. A sync sends the rows of this file the server lacks, then fetches the rows other
// laptops sent for the installations this file knows (or for all of them).
//
// Rows are only ever added on the server, each under its global id, so a sync that is repeated,
// killed halfway or run from two laptops at once never makes a row twice or loses one:
// - sending goes table by table (installations, sessions, events, parameter changes, snapshots,
//   their rows, facts) in chunks, oldest first; each chunk is one server transaction that adds
//   what is not there yet, and the file keeps how far it got (`sync_marks`) only after the server
//   committed it, so a chunk cut short is sent again and finds its rows there;
// - the chunks of all laptops are taken one after the other (an advisory lock), so the server's
//   sequence numbers become visible in their order and a laptop that fetches up to a number has
//   every row below it;
// - fetching reads one consistent view of the server and adds each chunk with the mark it
//   reached in one transaction of the file; facts (a session's end, a fold's count…) are applied
//   to the rows they name.
// The server's tables are made and brought forward by the tool (their version in
// `bmsdesk_schema`); a server of a newer version is refused and not touched. Nothing is sent
// that the file does not hold, and the file holds no secret; the server's password is never
// part of a text the tool says.
#pragma once

#include "uilanguage.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace bms {

inline constexpr int kServerSchemaVersion = 3;

// The team server: `postgresql://USER@HOST:PORT/DATABASE[?OPTION=VALUE&…]` with libpq's options
// (sslmode, sslrootcert, sslcert, sslkey, sslcrl, connect_timeout, host for a socket folder…).
struct HistoryServer {
    QString user;
    QString host;
    int port = 5432;
    QString database;
    QStringList options;   // "key=value", as libpq takes them
    QString password;      // from the secret store; never in the address
    int connectTimeoutS = 10;
    int statementTimeoutMs = 60000;

    // Empty `*error` and the server, or the reason the address will not do (in `language`).
    static std::optional<HistoryServer> parse(const QString& url, QString* error, UiLanguage language = UiLanguage::English);
    // The address without any secret, as messages name the server.
    QString display() const;
};

struct SyncOptions {
    QString historyPath;
    HistoryServer server;
    bool all = false;          // fetch every installation's rows, not only those this file knows
    int chunkRows = 5000;      // rows a server transaction
    UiLanguage language = UiLanguage::English;
    // Called on the sync's thread after each chunk ("events" sent, "fetched events"; what it did
    // so far); may be empty.
    std::function<void(const QString& table, qint64 sent, qint64 fetched)> progress;
};

struct SyncResult {
    bool ok = false;
    QString error;             // why not, as said to the user (no secret)
    bool refused = false;      // a server of a newer schema, or an address that will not do
    qint64 sent = 0;
    qint64 fetched = 0;
};

// What a try of the server found: connected (and the version of its tables), or why not.
struct ServerProbe {
    enum class Outcome { Connected, NewerSchema, LoginRefused, TimedOut, Unreachable, NoDriver };
    Outcome outcome = Outcome::Unreachable;
    int version = 0;   // of the server's tables; 0: it has none yet
    QString server;    // the address as messages name it (no secret)
    QString detail;    // the driver's own words, on a failure
    bool connected() const { return outcome == Outcome::Connected; }
    // What it found, as said to the user.
    QString text(UiLanguage language) const;
};

// Connects to the server as a sync does (its connect time-out, its statement time-out) and reads
// the version of its tables; changes nothing there. Runs where it is called: a worker thread.
ServerProbe probeHistoryServer(const HistoryServer& server);

// Runs one sync where it is called (a thread of its own: it waits for the server and the file).
// Stops between chunks when `cancel` is set.
SyncResult syncHistory(const SyncOptions& options, const std::atomic<bool>* cancel = nullptr);

// Runs syncs on a thread of its own, one at a time; a sync asked for while one runs runs once
// after it. Says a failure once: no failure is said again until a sync has gone through.
class HistorySyncer : public QObject {
    Q_OBJECT
public:
    explicit HistorySyncer(QObject* parent = nullptr);
    ~HistorySyncer() override;   // stops a running sync between chunks, waits for it (bounded)

    void start(const SyncOptions& options);
    bool running() const { return m_running; }
    // The server was named anew: the sync asked for after the running one is dropped, and the
    // next failure is said again. A sync that runs goes on to its end.
    void forget();

Q_SIGNALS:
    void finished(const bms::SyncResult& result);
    // A failure to say (once, until a sync goes through).
    void problem(const QString& message);

private:
    void done(const SyncResult& result);

    QThread* m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_running = false;
    std::optional<SyncOptions> m_again;
    bool m_told = false;
};

} // namespace bms

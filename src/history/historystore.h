// The installation history file. Everything that touches the file runs on the store's own thread
// with its own connection: the caller's thread only appends to a queue, which goes over as one
// transaction every `flushMs`, so a flood of events never waits on the disk. Reads are queued
// the same way and answered on the caller's thread.
//
// A file another program (a second instance of the tool) holds locked is waited for: a batch that
// cannot be written is rolled back and tried again, oldest first, and only a file that stays
// unusable for `retryForMs` (locked, read-only, a full disk) is said once through `problem`;
// then the history stops and the link and the tool go on. A file that is read-only, of a newer
// version or (given by name) no history at all is refused at open and left byte for byte as it
// was. A history that is damaged (no database at the default place, or a database that fails
// its check) is moved aside as `<file>.corrupt-<UTC time>` (never overwritten) and a new one is
// started, said once too. The check reads the whole file, so it runs only when the last run on
// the file did not end cleanly: every open store keeps a marker beside the file.
//
// Repeated edges of one indicator bit are folded: an edge that comes within `coalesceSeconds`
// of the last edge of the same bit adds to that row (count, last time, last text) instead of
// adding one, so a bit flapping every 100 ms for an hour is one row. The same error notice
// repeated folds the same way; which kinds fold is said by their table (historykinds.h). Events older than
// `retentionDays` are deleted from when the file is opened, a short transaction at a time.
//
// Texts listed as secrets (the password, the factory access codes) are replaced by "***" in
// every text written, whatever column it goes to.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <QStringList>
#include <QVariant>

#include "historykinds.h"
#include "uilanguage.h"
#include <atomic>
#include <functional>
#include <vector>

class QThread;
class QTimer;

namespace bms {

class HistoryWorker;

struct HistoryOptions {
    QString path;
    int retentionDays = 365;
    int coalesceSeconds = 10;
    int flushMs = 250;
    QStringList secrets{};
    // Above zero: the file may not grow beyond this many pages (the way a full disk is tried).
    qint64 maxPageCount = 0;
    // How long one statement waits for a lock another program holds, and how long a file may
    // stay unusable (each batch tried again meanwhile) before the history ends.
    int busyTimeoutMs = 1000;
    int retryForMs = 30000;
    // The file was named by the user (--history): one that is not an SQLite file is refused, not
    // moved aside.
    bool givenByName = false;
    UiLanguage language = UiLanguage::English;
};

struct HistorySession {
    QString transport;     // "serial", "network", "can", "replay"
    QString target;        // port, host:port or adapter, never a password
    QString operatorName;
    QString toolVersion;
    bool replay = false;
};

struct HistoryParameterSave {
    QString window;
    QString object;
    QString caption;
    QString before;        // the last value the device gave for the row, empty when it gave none
    QString sent;
    QString answer;        // empty: waiting for the answer; "refused" when it did not leave
    // How old `before` was at the Save (-1: not known, or no value); a row with no value has no
    // before and is kept as never read.
    qint64 beforeAgeMs = -1;
};

struct HistorySnapshotRow {
    QString object;
    QString caption;
    QString value;
};

// What a snapshot is: a read of the set (kept as read), or the rows a write of many rows was
// about to change, read just before it started (the backup that writing it back undoes).
enum class SnapshotKind { Read, BeforeWrite };
// "read", "before write" (as stored in the snapshots table)
QString snapshotKindId(SnapshotKind kind);

class HistoryStore : public QObject {
    Q_OBJECT
public:
    using Rows = QList<QVariantList>;
    using Work = std::function<void(HistoryWorker&)>;

    explicit HistoryStore(QObject* parent = nullptr);
    ~HistoryStore() override;   // writes what is queued, then closes

    // Opens (creates, migrates, prunes) the file on the store's thread; `problem` tells when it
    // would not do. Further calls are queued behind it.
    void open(const HistoryOptions& options);
    // Writes what is queued, closes the file and ends the thread.
    void close();
    // Until close or a failure.
    bool active() const { return m_open && !m_failed.load(); }
    QString path() const { return m_options.path; }
    static qint64 nowMicros();
    // The default file: DATA/bmsdesk/history.sqlite.
    static QString defaultPath(const QString& dataDir);

    // --- writes ---------------------------------------------------------------------------------
    void beginSession(const HistorySession& session);
    void endSession();
    void setInstallation(const QString& deviceNumber);
    // Empty texts and a negative BIC count leave what the installation has.
    void setIdentity(const QString& bmc, const QString& firmware, int bicCount = -1);
    // A text never to be written from now on (a password typed after the store opened).
    void addSecret(const QString& secret);
    // A kind that folds (historykinds.h) folds on `foldKey` (an indicator bit), else on `detail`;
    // the key of any other kind is not used.
    void addEvent(EventKind kind, const QString& detail, const QString& foldKey = QString(), qint64 timeUs = 0);
    void addParameterSave(const HistoryParameterSave& save);
    // The answer to the last save of that row ("Done", "Error").
    void answerParameter(const QString& window, const QString& object, const QString& answer);
    // A row read after a save: settles the last accepted save of it that is not verified yet,
    // `verified` when the row held what was sent (as the row compares its read-back with it).
    void readParameter(const QString& window, const QString& object, bool verified);
    // A snapshot of rows. A "before write" one names the write it was taken for (`writeId`, a
    // UUID the caller makes); the changes saved between beginWrite(writeId) and endWrite() carry
    // the same id, so the snapshot and the rows written after it are found together.
    void addSnapshot(const QString& source, const QList<HistorySnapshotRow>& rows, SnapshotKind kind = SnapshotKind::Read,
                     const QString& writeId = QString());
    void beginWrite(const QString& writeId) { m_writeId = writeId; }
    void endWrite() { m_writeId.clear(); }
    QString currentWrite() const { return m_writeId; }
    // A new id for a write of many rows.
    static QString newWriteId();

    // --- reads ----------------------------------------------------------------------------------
    // Runs `sql` on the store's thread and hands the rows to `done` on this thread (not when
    // `receiver` is gone by then, nor when the history is off: then `done` gets nothing at once).
    void query(const QString& sql, const QVariantList& binds, QObject* receiver, std::function<void(const Rows&)> done);
    // Waits until everything queued so far has run (tests, shutdown).
    void sync();
    // Writes what is queued now and waits until it is in the file, at most `timeoutMs` (a lock
    // another program holds is waited for that long): true when it is. A batch run calls this
    // before it prints what it did, so that a kill right after leaves it in the history.
    bool commit(int timeoutMs = 3000);
    // The language of what `problem` says from now on.
    void setLanguage(UiLanguage language) { m_language = language; }
    // Why `path`, named by the user, cannot be a history (a folder, a device, a file that is not
    // an SQLite file); empty when it can (a new name too).
    static QString fileProblem(const QString& path, UiLanguage language = UiLanguage::English);
    // Whether the history at `path` keeps a procedure run whose result has this signature value:
    // read only, on the caller's thread; nullopt (with the reason) when there is no history to ask.
    static std::optional<bool> holdsProcedureSignature(const QString& path, const QString& signature, QString* error);
    // Records waiting for the next transaction, and records dropped because the thread fell
    // far behind.
    int pending() const { return int(m_pending.size()); }
    quint64 dropped() const { return m_dropped; }

Q_SIGNALS:
    void problem(const QString& message);
    void opened(const QString& path);

private:
    friend class HistoryWorker;
    void queue(Work work);
    void flush();
    void fail(const QString& message);   // on the store's thread: told once, the history stops
    void tell(const QString& message);   // on the store's thread
    QString clean(const QString& text) const;
    QString say(const QString& english, const QString& chinese) const { return tr2(m_language.load(), english, chinese); }
    void tellDropped();

    HistoryOptions m_options;
    QThread* m_thread = nullptr;
    HistoryWorker* m_worker = nullptr;
    std::vector<Work> m_pending;
    QTimer* m_flushTimer = nullptr;
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_inFlight{0};
    quint64 m_dropped = 0;
    quint64 m_droppedTold = 0;   // of m_dropped, what the notice has said
    std::atomic<UiLanguage> m_language{UiLanguage::English};
    bool m_open = false;
    QString m_writeId;   // the write of many rows the changes saved now belong to
};

} // namespace bms

// Fills the history from the running session: what the link does (sessions, link up and lost,
// reconnects, login refusals, the device number, the BMS's fault and warning edges) it takes from
// the link's signals itself; what windows and jobs do (error notices, recordings, reports,
// parameter saves and reads, snapshots, procedure runs) comes in through the calls below, which the application
// connects to the signals that carry them.
#pragma once

#include "historystore.h"

#include <QObject>
#include <QString>

namespace bms {

class Link;
struct CanMessage;
enum class LinkState;

class HistoryFeeder : public QObject {
    Q_OBJECT
public:
    HistoryFeeder(Link& link, HistoryStore& store, QObject* parent = nullptr);
    ~HistoryFeeder() override;

    void setToolVersion(const QString& version) { m_toolVersion = version; }
    void setOperator(const QString& name) { m_operator = name; }
    // The link goes to the simulated installation of a demo: its sessions are kept as "demo".
    void setDemo(bool demo) { m_demo = demo; }

    // The target of the link as it is configured, never its password.
    static QString targetText(const Link& link);
    static QString transportText(const Link& link);
    // The name of bit `bit` (0..7) of the status frame's fault and warning bytes.
    static QString indicatorName(int bit);

    void errorNotice(const QString& reason);
    void recordingStarted(const QString& path);
    void recordingStopped(const QString& path);
    void reportWritten(const QString& path);
    void parameterSaved(const QString& window, const QString& object, const QString& caption, const QString& before,
                        const QString& sent, bool left, qint64 beforeAgeMs = -1);
    void parameterAnswered(const QString& window, const QString& object, bool done);
    void parameterRead(const QString& window, const QString& object, const QString& value, bool verified);
    void snapshotTaken(const QString& source, const QList<HistorySnapshotRow>& rows);
    void parameterSetApplied(const QString& summary);
    // A finished procedure run, as the result it wrote (compact JSON, its digest included).
    void procedureRun(const QString& result);

Q_SIGNALS:
    // The session ended (the link stopped for good, a replay ended).
    void sessionEnded();

private:
    void onState(LinkState state);
    void onFrame(const CanMessage& msg);
    void begin(bool replay);

    Link& m_link;
    HistoryStore& m_store;
    QString m_toolVersion;
    QString m_operator;
    bool m_demo = false;
    bool m_inSession = false;
    bool m_wasRunning = false;
    bool m_lost = false;
    quint64 m_losses = 0;
    bool m_haveBits = false;
    quint8 m_faults = 0;
    quint8 m_warnings = 0;
    int m_pressedObserver = 0;
};

} // namespace bms

// A pseudo-terminal on which the installation serves the serial side of the link. The slave
// path is what the tool opens as its serial port. Each opening of the slave by a client is one
// connection: opens and closes are watched with inotify, so a close followed at once by a new
// open still counts as two events (where inotify is not available, a master read failing with
// EIO while no one holds the slave tells the same more coarsely). Writes while the slave is
// closed are dropped, and the queue of bytes waiting for the client is capped.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace bms::sim {

class PtyPort : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxPending = 64 * 1024;
    static constexpr int kProbeMs = 100;

    explicit PtyPort(QObject* parent = nullptr);
    ~PtyPort() override;

    bool open(QString* error);
    QString path() const { return m_path; }
    bool clientAttached() const { return m_attached; }
    // False when the line was dropped (no client, or the client is not reading).
    bool write(const QByteArray& line);

signals:
    void attached();
    void detached();
    void received(const QByteArray& bytes);

private:
    void readAvailable();
    void probe();
    void flush();
    void setDetached();
    void setAttached();
    void readWatchEvents();

    int m_master = -1;
    QString m_path;
    bool m_attached = false;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    int m_watch = -1;                    // inotify descriptor, -1 when probing instead
    int m_openers = 0;                   // opens of the slave not yet closed
    QSocketNotifier* m_watchNotifier = nullptr;
    QTimer m_probe;
    QByteArray m_pending;
};

} // namespace bms::sim

// A pseudo-terminal on which the installation serves the serial side of the link. The slave
// path is what the tool opens as its serial port. Opening and closing of the slave by the
// client are noticed (a master read fails with EIO while no one holds the slave), so each
// opening is one connection. Writes while the slave is closed are dropped, and the queue of
// bytes waiting for the client is capped.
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

    int m_master = -1;
    QString m_path;
    bool m_attached = false;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer m_probe;
    QByteArray m_pending;
};

} // namespace bms::sim

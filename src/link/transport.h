// The byte pipes under the link: a serial port or a TCP connection. A transport knows nothing
// of lines or login; it opens, closes, writes and reports received bytes and a lost peer.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSerialPort;
class QTcpSocket;
class QTimer;

namespace bms {

class Transport : public QObject {
    Q_OBJECT
public:
    // A peer that stops reading must not make the tool buffer without bound: past this many
    // unsent bytes a write is refused, and a peer that stays that far behind for the stall
    // timeout without taking a byte is lost (stalledReason()).
    static constexpr qint64 kMaxUnsent = 1 << 20;
    static constexpr int kDefaultStallMs = 5000;
    static QString stalledReason() { return QStringLiteral("the installation stopped reading"); }

    explicit Transport(QObject* parent = nullptr);
    ~Transport() override = default;
    void setStallTimeoutMs(int ms) { m_stallMs = ms; }

    // Starts opening. The result arrives as opened() or openFailed(); a transport that can tell
    // at once (serial) emits before open() returns.
    virtual void open() = 0;
    // Closes without emitting lost().
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // False when the bytes did not leave: not open, or the unsent cap is full.
    virtual bool write(const QByteArray& bytes) = 0;

Q_SIGNALS:
    void opened();
    void openFailed(const QString& reason);
    void received(const QByteArray& bytes);
    // The peer went away while open: remote disconnect, vanished device, read error.
    void lost(const QString& reason);

protected:
    // For write(): whether `unsent` bytes still leave room; when not, the stall clock starts.
    bool roomFor(qint64 unsent);
    // The peer took bytes (`unsent` are left): the stall clock stops once there is room again.
    void tookBytes(qint64 unsent);
    void stopStallClock();

private:
    QTimer* m_stallTimer;
    int m_stallMs = kDefaultStallMs;
};

struct SerialSettings {
    QString portName;          // system name (ttyUSB0) or a device path (/dev/pts/3)
    int baudRate = 9600;
    bool twoStopBits = true;   // the installation's gateways expect 8N2
};

class SerialTransport : public Transport {
    Q_OBJECT
public:
    explicit SerialTransport(QObject* parent = nullptr);
    ~SerialTransport() override;
    void setSettings(const SerialSettings& settings) { m_settings = settings; }
    void open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray& bytes) override;
    // Why the last open failed in a form the user can act on (permission, busy, missing).
    bool lastFailureWasPermission() const { return m_permissionDenied; }

private:
    void onError(int error);
    QSerialPort* m_port;
    SerialSettings m_settings;
    bool m_permissionDenied = false;
};

struct TcpSettings {
    QString host;
    quint16 port = 8000;
    int connectTimeoutMs = 5000;
    qint64 readBufferSize = 16 * 1024;
};

class TcpTransport : public Transport {
    Q_OBJECT
public:
    explicit TcpTransport(QObject* parent = nullptr);
    ~TcpTransport() override;
    void setSettings(const TcpSettings& settings) { m_settings = settings; }
    void open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray& bytes) override;

private:
    void fail(const QString& reason);
    QTcpSocket* m_socket;
    QTimer* m_connectTimer;
    TcpSettings m_settings;
    bool m_open = false;
    bool m_closing = false;
};

} // namespace bms

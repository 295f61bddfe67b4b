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
    using QObject::QObject;
    ~Transport() override = default;

    // Starts opening. The result arrives as opened() or openFailed(); a transport that can tell
    // at once (serial) emits before open() returns.
    virtual void open() = 0;
    // Closes without emitting lost().
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void write(const QByteArray& bytes) = 0;

Q_SIGNALS:
    void opened();
    void openFailed(const QString& reason);
    void received(const QByteArray& bytes);
    // The peer went away while open: remote disconnect, vanished device, read error.
    void lost(const QString& reason);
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
    void write(const QByteArray& bytes) override;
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
    void write(const QByteArray& bytes) override;

private:
    void fail(const QString& reason);
    QTcpSocket* m_socket;
    QTimer* m_connectTimer;
    TcpSettings m_settings;
    bool m_open = false;
    bool m_closing = false;
};

} // namespace bms

/*
 * Carries raw bytes over a serial port or a TCP socket behind one set of calls and signals: opened
 * or openFailed answers open(), received delivers input, and lost reports a link that ended
 * without a close() from the caller. Both kinds share a cap on unsent bytes. A write that finds
 * too much queued is refused and starts a timer, which progress in sending stops or restarts; if
 * it runs out, the link is closed and reported lost.
 */
#include "transport.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>

namespace bms {

namespace {
constexpr qint64 kReadBuffer = 16 * 1024;
} // namespace

// ---- the unsent cap -----------------------------------------------------------------------------

Transport::Transport(QObject* parent) : QObject(parent), m_stallTimer(new QTimer(this))
{
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, [this] {
        // The link may have ended while the clock ran, as in SerialTransport::onError(), which
        // leaves the timer alone; lost has then been emitted already.
        if (!isOpen())
            return;
        // Closing comes before the signal, so a slot connected to lost finds the link down and may
        // open it again.
        close();
        Q_EMIT lost(stalledReason());
    });
}

// Looks only at what was queued before the new write, so a single write can take the queue past
// kMaxUnsent; the next one is then refused.
bool Transport::roomFor(qint64 unsent)
{
    if (unsent <= kMaxUnsent)
        return true;
    // A running clock is left alone: if each refusal restarted it, a caller that keeps trying
    // would postpone the timeout for ever.
    if (!m_stallTimer->isActive())
        m_stallTimer->start(m_stallMs);
    return false;
}

void Transport::tookBytes(qint64 unsent)
{
    if (unsent <= kMaxUnsent)
        m_stallTimer->stop();
    else if (m_stallTimer->isActive())
        m_stallTimer->start(m_stallMs);   // still full, but the peer reads: it has not stopped
}

void Transport::stopStallClock() { m_stallTimer->stop(); }

// ---- serial -----------------------------------------------------------------------------------

SerialTransport::SerialTransport(QObject* parent) : Transport(parent), m_port(new QSerialPort(this))
{
    m_port->setReadBufferSize(kReadBuffer);
    connect(m_port, &QSerialPort::readyRead, this, [this] {
        const QByteArray bytes = m_port->readAll();
        if (!bytes.isEmpty())
            Q_EMIT received(bytes);
    });
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onError(int(e)); });
    connect(m_port, &QSerialPort::bytesWritten, this, [this] { tookBytes(m_port->bytesToWrite()); });
}

SerialTransport::~SerialTransport() = default;

void SerialTransport::open()
{
    m_permissionDenied = false;
    if (m_port->isOpen())
        m_port->close();
    m_port->setPortName(m_settings.portName);
    m_port->setBaudRate(m_settings.baudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(m_settings.twoStopBits ? QSerialPort::TwoStop : QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (m_settings.portName.isEmpty() || !m_port->open(QIODevice::ReadWrite)) {
        m_permissionDenied = m_port->error() == QSerialPort::PermissionError;
        // The text is copied before close(), which can replace the port's error string.
        const QString reason = m_settings.portName.isEmpty() ? QStringLiteral("no serial port")
                                                             : m_port->errorString();
        m_port->close();
        Q_EMIT openFailed(reason);
        return;
    }
    // Some drivers only accept the line settings once the port is open.
    m_port->setBaudRate(m_settings.baudRate);
    m_port->setStopBits(m_settings.twoStopBits ? QSerialPort::TwoStop : QSerialPort::OneStop);
    Q_EMIT opened();
}

void SerialTransport::close()
{
    stopStallClock();
    if (m_port->isOpen())
        m_port->close();
}

bool SerialTransport::isOpen() const { return m_port->isOpen(); }

bool SerialTransport::write(const QByteArray& bytes)
{
    if (!m_port->isOpen() || !roomFor(m_port->bytesToWrite()))
        return false;
    return m_port->write(bytes) == bytes.size();
}

void SerialTransport::onError(int error)
{
    // A vanished device (unplugged adapter, closed pty) shows as resource or read errors while
    // the port stays open, often as a flood: treat the first one as a lost link.
    const auto e = QSerialPort::SerialPortError(error);
    // A failed open() can raise errorOccurred too; the port is not open then, so only openFailed
    // reports it. The same test drops the rest of a flood once the first error has closed the
    // port.
    if (!m_port->isOpen())
        return;
    if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError) {
        const QString reason = m_port->errorString();
        m_port->close();
        Q_EMIT lost(reason);
    }
}

// ---- TCP --------------------------------------------------------------------------------------

TcpTransport::TcpTransport(QObject* parent)
    : Transport(parent), m_socket(new QTcpSocket(this)), m_connectTimer(new QTimer(this))
{
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("connect timed out")); });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_connectTimer->stop();
        // Set only once connected, so isOpen() and write() return false during name lookup and
        // connecting.
        m_open = true;
        // Turns off Nagle's algorithm, so short messages are not held back to be merged.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Q_EMIT opened();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { tookBytes(m_socket->bytesToWrite()); });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        const QByteArray bytes = m_socket->readAll();
        if (!bytes.isEmpty())
            Q_EMIT received(bytes);
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_closing)
            return;
        // Only a failed connection attempt is reported here. On an established link the
        // disconnected handler below emits lost, so one failure does not give two signals.
        if (!m_open && m_connectTimer->isActive())
            fail(m_socket->errorString());
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_closing || !m_open)
            return;
        m_open = false;
        Q_EMIT lost(QStringLiteral("remote host closed the connection"));
    });
}

TcpTransport::~TcpTransport()
{
    m_closing = true;
}

void TcpTransport::open()
{
    // Drops an earlier link or attempt. It also stops the connect timer, so it must come before
    // the start() below.
    close();
    m_socket->setReadBufferSize(m_settings.readBufferSize);
    m_connectTimer->start(m_settings.connectTimeoutMs);
    m_socket->connectToHost(m_settings.host, m_settings.port);
}

void TcpTransport::fail(const QString& reason)
{
    m_connectTimer->stop();
    // abort() can emit socket signals at once; the flag mutes their handlers. It is cleared before
    // openFailed, so a slot may call open() again.
    m_closing = true;
    m_socket->abort();
    m_closing = false;
    Q_EMIT openFailed(reason);
}

void TcpTransport::close()
{
    stopStallClock();
    m_connectTimer->stop();
    m_closing = true;
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        // flush() hands over what the system takes without waiting, and abort() discards the rest,
        // so close() does not block on a slow peer.
        m_socket->flush();
        m_socket->abort();
    }
    m_open = false;
    m_closing = false;
}

bool TcpTransport::isOpen() const { return m_open; }

bool TcpTransport::write(const QByteArray& bytes)
{
    if (!m_open || !roomFor(m_socket->bytesToWrite()))
        return false;
    // True means that the socket has queued all the bytes, not that the peer has received them.
    return m_socket->write(bytes) == bytes.size();
}

} // namespace bms

/*
 * Runs one of three transports, picked by m_kind, and turns their signals into the states Stopped,
 * Connecting and Running. open() enters Connecting, and the transport's opened, openFailed or lost
 * report moves on from there. Framed lines go to the line sink, CAN frames to the frame sink.
 * After a loss, or a retry that failed, a one-shot timer can emit reconnectDue; the owner then
 * does the opening, so this class never reopens by itself.
 */
#include "linktransport.h"

#include "checkedinput.h"
#include "serialports.h"

#include <QTimer>

#include <algorithm>

namespace bms {

namespace {

const QString kRemoteDisconnectedEn = QStringLiteral("Remote connection disconnected!\r\n");
const QString kRemoteDisconnectedZh = QStringLiteral("远程连接被断开！\r\n");

} // namespace

LinkTransport::LinkTransport(QObject* parent)
    : QObject(parent),
      m_serialTransport(new SerialTransport(this)),
      m_tcpTransport(new TcpTransport(this)),
      m_canTransport(new CanTransport(this)),
      m_reconnectTimer(new QTimer(this))
{
    // The flag is the sink's countFirst: Link raises its receive count before handling a serial
    // line, but after handling a network line.
    m_serialFramer.setSink([this](const QString& line) {
        if (m_lineSink)
            m_lineSink(line, true);
    });
    m_networkFramer.setSink([this](const QString& line) {
        if (m_lineSink)
            m_lineSink(line, false);
    });
    const auto overlong = [this](qint64 bytes) {
        Q_EMIT logLine(QStringLiteral("dropped %1 bytes without a line end\r\n").arg(bytes));
    };
    m_serialFramer.setOverlongSink(overlong);
    m_networkFramer.setOverlongSink(overlong);

    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, [this] {
        // The user may have started the link or switched to serial while the timer ran; either
        // makes this retry void.
        if (m_state != LinkState::Stopped || m_kind == TransportKind::Serial)
            return;
        // Set before the signal, since the open it triggers can fail before the emit returns, and
        // onTransportOpenFailed reads the flag to decide on another try.
        m_reconnecting = true;
        Q_EMIT reconnectDue();
    });

    // Each report carries the kind of the transport it came from, fixed at wiring, and not m_kind,
    // which tells only what is selected now.
    const auto wire = [this](Transport* t, TransportKind kind) {
        connect(t, &Transport::opened, this, [this, kind] { onTransportOpened(kind); });
        connect(t, &Transport::openFailed, this, [this, kind](const QString& why) { onTransportOpenFailed(kind, why); });
        connect(t, &Transport::lost, this, [this, kind](const QString& why) { onTransportLost(kind, why); });
    };
    wire(m_serialTransport, TransportKind::Serial);
    wire(m_tcpTransport, TransportKind::Network);
    connect(m_canTransport, &CanTransport::opened, this, [this] { onTransportOpened(TransportKind::Can); });
    connect(m_canTransport, &CanTransport::openFailed, this,
            [this](const QString& why) { onTransportOpenFailed(TransportKind::Can, why); });
    connect(m_canTransport, &CanTransport::lost, this,
            [this](const QString& why) { onTransportLost(TransportKind::Can, why); });
    connect(m_canTransport, &CanTransport::frameReceived, this, [this](const QCanBusFrame& frame) {
        // Frames arriving while connecting or after a stop are dropped, so they are neither routed
        // nor counted.
        if (m_state == LinkState::Running && m_frameSink)
            m_frameSink(frame);
    });
    connect(m_serialTransport, &Transport::received, this, &LinkTransport::onSerialData);
    connect(m_tcpTransport, &Transport::received, this, &LinkTransport::onNetworkData);
}

// Closes while the framers and sinks still exist; the transports are child objects, which QObject
// deletes only after these members are gone.
LinkTransport::~LinkTransport() { closeTransports(); }

void LinkTransport::closeTransports()
{
    m_serialTransport->close();
    m_tcpTransport->close();
    m_canTransport->close();
}

quint64 LinkTransport::canErrorFrames() const { return m_canTransport->errorFrames(); }

quint64 LinkTransport::canMalformedInput() const { return m_canTransport->malformedInput(); }

quint64 LinkTransport::overlongLinesDropped() const
{
    return m_serialFramer.overlongDropped() + m_networkFramer.overlongDropped();
}

void LinkTransport::setStallTimeoutMs(int ms)
{
    m_serialTransport->setStallTimeoutMs(ms);
    m_tcpTransport->setStallTimeoutMs(ms);
}

void LinkTransport::setState(LinkState state)
{
    if (m_state == state)
        return;
    // Stored before the signal, so a slot that asks for the state reads the new one.
    m_state = state;
    Q_EMIT stateChanged(state);
}

void LinkTransport::clearOpenLamps()
{
    Q_EMIT serialOpenChanged(false);
    Q_EMIT networkOpenChanged(false);
    Q_EMIT canOpenChanged(false);
}

bool LinkTransport::write(const QByteArray& bytes)
{
    // Every kind but Serial lands on the TCP transport; Link::sendLine turns CAN away before
    // calling this, and CAN frames take writeFrame.
    Transport* transport = m_kind == TransportKind::Serial ? static_cast<Transport*>(m_serialTransport) : m_tcpTransport;
    return transport->write(bytes);
}

// ---- reconnect ----------------------------------------------------------------------------------

void LinkTransport::setReconnect(bool on)
{
    // Switching off also cancels a retry already waiting. Switching on starts nothing until the
    // next loss or failed retry.
    m_reconnect = on;
    if (!on)
        m_reconnectTimer->stop();
}

bool LinkTransport::reconnectPending() const { return m_reconnectTimer->isActive(); }

void LinkTransport::userStartStop()
{
    m_reconnectTimer->stop();
    m_reconnecting = false;
    m_backoffMs = m_backoffFirstMs;
    // Must run before the state changes: a press while Stopped is a start and arms the retries, a
    // press in any other state is a stop and disarms them.
    m_reconnectArmed = m_state == LinkState::Stopped;
}

// Called when the gateway accepts the login, or at once for an open CAN adapter. A network peer
// that accepts connections but drops them before the login therefore keeps lengthening the wait.
void LinkTransport::confirmGood()
{
    m_backoffMs = m_backoffFirstMs;
    m_reconnecting = false;
}

void LinkTransport::scheduleReconnect()
{
    const int wait = m_backoffMs;
    // Doubles the wait for next time up to the cap: with a first wait of 2000 ms and a cap of 5000
    // ms, the tries wait 2, 4, 5 and then 5 s.
    m_backoffMs = std::min(m_backoffMs * 2, m_backoffMaxMs);
    m_reconnectTimer->start(wait);
    Q_EMIT logLine(tr2(m_language, QStringLiteral("Link lost; reconnecting in %1 s\r\n"),
                       QStringLiteral("连接中断，%1 秒后重新连接\r\n"))
                       .arg(wait / 1000.0, 0, 'g', 3));
}

// ---- opening and closing ------------------------------------------------------------------------

void LinkTransport::close()
{
    // Closes all three, so nothing stays open if the selected kind changed since the link was
    // opened.
    closeTransports();
    setState(LinkState::Stopped);
}

void LinkTransport::open()
{
    if (m_kind == TransportKind::Serial)
        openSerial();
    else if (m_kind == TransportKind::Can)
        openCan();
    else
        openNetwork();
}

void LinkTransport::openSerial()
{
    // Works on a copy: two stop bits are forced for the port while the stored settings keep what
    // was chosen.
    SerialSettings s = m_serial;
    s.twoStopBits = true;
    m_serialTransport->setSettings(s);
    m_serialFramer.reset();
    // Connecting has to be set before the open, because the report comes during that call and is
    // ignored in any other state.
    setState(LinkState::Connecting);
    m_serialTransport->open();   // reports synchronously
}

void LinkTransport::openNetwork()
{
    // The whole port text must be a number from 1 to 65535 ("4294975296" is not port 8000).
    const Checked<qint64> port = checkedUnsigned(m_portText, 1, 65535);
    m_networkFramer.reset();
    setState(LinkState::Connecting);
    // Checked only after entering Connecting, so that a bad port takes the normal failure path;
    // from Stopped the report would be ignored.
    if (!port) {
        onTransportOpenFailed(TransportKind::Network, QStringLiteral("invalid port"));
        return;
    }
    TcpSettings t;
    t.host = m_host;
    t.port = quint16(port.value);
    t.connectTimeoutMs = m_connectTimeoutMs;
    m_tcpTransport->setSettings(t);
    m_tcpTransport->open();
}

void LinkTransport::openCan()
{
    m_canTransport->setSettings(m_can);
    setState(LinkState::Connecting);
    m_canTransport->open();   // a missing plugin or device reports before open() returns
}

void LinkTransport::onTransportOpened(TransportKind kind)
{
    // A report that comes after close() must not bring the link back to Running.
    if (m_state != LinkState::Connecting)
        return;
    if (kind == TransportKind::Can)
        Q_EMIT canOpenChanged(true);
    else if (kind == TransportKind::Serial)
        Q_EMIT serialOpenChanged(true);
    else
        Q_EMIT networkOpenChanged(true);
    // Sent while still Connecting, so Link can prepare the session before anyone hears of Running.
    // Polling starts from opened(), when connected() is already true.
    Q_EMIT opening(kind);
    setState(LinkState::Running);
    ++m_connects;
    if (kind == TransportKind::Can)
        confirmGood();   // no gateway on the bus: the adapter being up is the whole login
    Q_EMIT opened(kind);
}

void LinkTransport::onTransportOpenFailed(TransportKind kind, const QString& reason)
{
    if (m_state != LinkState::Connecting)
        return;
    setState(LinkState::Stopped);
    // Only a failed automatic retry is tried again. A first open by hand that fails leaves
    // m_reconnecting false, so the user gets the error and no timer starts.
    const bool retried = m_reconnecting && m_reconnect && m_reconnectArmed;
    QString told;   // what the error notice says besides its advice
    if (kind == TransportKind::Can) {
        told = tr2(m_language, QStringLiteral("Failed to open the CAN adapter %1: %2"),
                   QStringLiteral("CAN 适配器 %1 未能打开：%2"))
                   .arg(canSpecText(m_can), reason);
        Q_EMIT logLine(told + QStringLiteral("\r\n"));
        if (retried)
            scheduleReconnect();   // the adapter is not back yet: the next try waits longer
    } else if (kind == TransportKind::Serial) {
        Q_EMIT logLine(tr2(m_language,
                           QStringLiteral("Failed to open serial port, please check if it is occupied or exists!\r\n"),
                           QStringLiteral("串口未能打开，请检查是这个串口否占用或者存在！\r\n")));
        if (m_serialTransport->lastFailureWasPermission())
            Q_EMIT logLine(serialPermissionHint(m_language == UiLanguage::Chinese) + QStringLiteral("\r\n"));
    } else {
        Q_EMIT logLine(tr2(m_language,
                           QStringLiteral("Failed to connect to the remote server, please check your network!\r\n"),
                           QStringLiteral("未能连接远程服务器，请检查您的网络设置！\r\n")));
        if (retried)
            scheduleReconnect();   // the retry failed: the next one waits longer
    }
    Q_EMIT errorRaised(told);
}

void LinkTransport::onTransportLost(TransportKind kind, const QString& reason)
{
    // A second report of the same loss, or one after a stop, ends here and is neither counted nor
    // announced.
    if (m_state == LinkState::Stopped)
        return;
    closeTransports();
    Q_EMIT networkOpenChanged(false);
    Q_EMIT serialOpenChanged(false);
    Q_EMIT canOpenChanged(false);
    // Sent before the state changes, so Link has stopped polling, and dropped the CAN login, by
    // the time observers hear of Stopped.
    Q_EMIT lost(kind);
    ++m_losses;   // counted before the state changes, so whoever the change tells sees it
    setState(LinkState::Stopped);
    // What the error notice says besides its advice: why, where the transport knows more than
    // that the peer went.
    const bool can = kind == TransportKind::Can;
    // A CAN loss always gives its reason, a network or serial loss only when the peer stopped
    // reading. Otherwise the text stays empty and the log gets the general message for that kind.
    const QString told =
        can ? tr2(m_language, QStringLiteral("CAN adapter lost: %1"), QStringLiteral("CAN 适配器连接丢失：%1")).arg(reason)
        : reason == Transport::stalledReason()
            ? tr2(m_language, QStringLiteral("Link lost: the installation stopped reading"), QStringLiteral("连接中断：装置不再接收数据"))
            : QString();
    Q_EMIT errorRaised(told);
    if (!told.isEmpty())
        Q_EMIT logLine(told + QStringLiteral("\r\n"));
    else if (kind == TransportKind::Serial)
        Q_EMIT logLine(tr2(m_language,
                           QStringLiteral("Serial port lost, please check the cable and the adapter!\r\n"),
                           QStringLiteral("串口连接丢失，请检查线缆和适配器！\r\n")));
    else
        Q_EMIT logLine(tr2(m_language, kRemoteDisconnectedEn, kRemoteDisconnectedZh));
    // Unlike a failed open, a loss needs no earlier retry to be retried, only an armed start. It
    // comes last, when the state is Stopped, which the timer's handler requires. Serial links wait
    // for the user.
    if (kind != TransportKind::Serial && m_reconnect && m_reconnectArmed)
        scheduleReconnect();
}

} // namespace bms

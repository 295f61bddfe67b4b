#include "link.h"

#include "recording.h"

#include "checkedinput.h"
#include "codec.h"
#include "router.h"
#include "serialports.h"

#include <QCanBusFrame>
#include <QDateTime>
#include <QMetaMethod>

#include <algorithm>
#include <QTimer>

namespace bms {

namespace {

const QString kRemoteDisconnectedEn = QStringLiteral("Remote connection disconnected!\r\n");
const QString kRemoteDisconnectedZh = QStringLiteral("远程连接被断开！\r\n");

} // namespace

Link::Link(ReplyRouter* router, QObject* parent)
    : QObject(parent),
      m_router(router),
      m_serialTransport(new SerialTransport(this)),
      m_tcpTransport(new TcpTransport(this)),
      m_canTransport(new CanTransport(this)),
      m_pollTimer(new QTimer(this))
{
    m_values.setUtcClock([this] { return messageTimeMs(); });
    m_values.identity().device = m_deviceNumber;
    m_serialFramer.setSink([this](const QString& line) { onLineReceived(line, true); });
    m_networkFramer.setSink([this](const QString& line) { onLineReceived(line, false); });
    const auto overlong = [this](qint64 bytes) {
        logReceived(QStringLiteral("dropped %1 bytes without a line end\r\n").arg(bytes));
    };
    m_serialFramer.setOverlongSink(overlong);
    m_networkFramer.setOverlongSink(overlong);
    connect(m_pollTimer, &QTimer::timeout, this, &Link::pollTick);
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (m_state != LinkState::Stopped || m_transportKind == TransportKind::Serial)
            return;
        m_reconnecting = true;
        resetForStop();
        startTransport();
    });

    for (Transport* t : {static_cast<Transport*>(m_serialTransport),
                         static_cast<Transport*>(m_tcpTransport)}) {
        connect(t, &Transport::opened, this, &Link::onTransportOpened);
        connect(t, &Transport::openFailed, this, &Link::onTransportOpenFailed);
        connect(t, &Transport::lost, this, &Link::onTransportLost);
    }
    connect(m_canTransport, &CanTransport::opened, this, &Link::onTransportOpened);
    connect(m_canTransport, &CanTransport::openFailed, this, &Link::onTransportOpenFailed);
    connect(m_canTransport, &CanTransport::lost, this, &Link::onTransportLost);
    connect(m_canTransport, &CanTransport::frameReceived, this, &Link::onCanFrame);
    connect(m_serialTransport, &Transport::received, this, &Link::onSerialData);
    connect(m_tcpTransport, &Transport::received, this, &Link::onNetworkData);
}

Link::~Link()
{
    m_pollTimer->stop();
    closeTransports();
}

void Link::closeTransports()
{
    m_serialTransport->close();
    m_tcpTransport->close();
    m_canTransport->close();
}

quint64 Link::canErrorFrames() const { return m_canTransport->errorFrames(); }

void Link::setStallTimeoutMs(int ms)
{
    m_serialTransport->setStallTimeoutMs(ms);
    m_tcpTransport->setStallTimeoutMs(ms);
}

void Link::setDeviceNumber(const QString& text)
{
    m_lastDeviceField.clear();   // an edit by hand is overwritten by the next received line
    if (text == m_deviceNumber)
        return;
    m_deviceNumber = text;
    m_values.identity().device = text;
    Q_EMIT deviceNumberChanged(text);
}

int Link::pollIntervalMs() const { return m_pollTimer->isActive() ? m_pollTimer->interval() : 0; }

quint64 Link::overlongLinesDropped() const
{
    return m_serialFramer.overlongDropped() + m_networkFramer.overlongDropped();
}

void Link::setState(LinkState state)
{
    if (m_state == state)
        return;
    m_state = state;
    m_values.markStale();   // lost, or a new connection: nothing shown came over it yet
    Q_EMIT stateChanged(state);
}

// ---- start / stop -------------------------------------------------------------------------------

void Link::resetForStop()
{
    Q_EMIT serialOpenChanged(false);
    Q_EMIT networkOpenChanged(false);
    Q_EMIT canOpenChanged(false);
    m_pollTimer->stop();
    if (m_loggedIn) {
        m_loggedIn = false;
        Q_EMIT loggedInChanged(false);
    }
    m_awaitingRelay = false;
}

void Link::setReconnect(bool on)
{
    m_reconnect = on;
    if (!on)
        m_reconnectTimer->stop();
}

bool Link::reconnectPending() const { return m_reconnectTimer->isActive(); }

void Link::scheduleReconnect()
{
    const int wait = m_backoffMs;
    m_backoffMs = std::min(m_backoffMs * 2, m_backoffMaxMs);
    m_reconnectTimer->start(wait);
    logReceived(tr2(m_language, QStringLiteral("Link lost; reconnecting in %1 s\r\n"),
                     QStringLiteral("连接中断，%1 秒后重新连接\r\n"))
                    .arg(wait / 1000.0, 0, 'g', 3));
}

void Link::startStop()
{
    // What the user asks for ends any retry: Stop disarms it, Start arms it anew.
    m_reconnectTimer->stop();
    m_reconnecting = false;
    m_backoffMs = m_backoffFirstMs;
    m_reconnectArmed = m_state == LinkState::Stopped;
    resetForStop();
    if (m_state != LinkState::Stopped) {
        closeTransports();
        setState(LinkState::Stopped);
        return;
    }
    startTransport();
}

void Link::startTransport()
{
    m_stallTold = false;
    if (m_transportKind == TransportKind::Serial)
        startSerial();
    else if (m_transportKind == TransportKind::Can)
        startCan();
    else
        startNetwork();
}

void Link::startSerial()
{
    SerialSettings s = m_serial;
    s.twoStopBits = true;
    m_serialTransport->setSettings(s);
    m_serialFramer.reset();
    setState(LinkState::Connecting);
    m_serialTransport->open();   // reports synchronously
}

void Link::startNetwork()
{
    bool ok = isSignedInteger(m_deviceNumber);
    const qint64 value = ok ? m_deviceNumber.toLongLong(&ok) : 0;
    if (!ok || value < 100000000 || value > 999999999) {
        Q_EMIT deviceNumberRejected();
        return;
    }
    setDeviceNumber(QString::number(value));

    // The whole port text must be a number from 1 to 65535 ("4294975296" is not port 8000).
    const Checked<qint64> port = checkedUnsigned(m_portText, 1, 65535);
    m_networkFramer.reset();
    setState(LinkState::Connecting);
    if (!port) {
        onTransportOpenFailed(QStringLiteral("invalid port"));
        return;
    }
    TcpSettings t;
    t.host = m_host;
    t.port = quint16(port.value);
    t.connectTimeoutMs = m_connectTimeoutMs;
    m_tcpTransport->setSettings(t);
    m_tcpTransport->open();
}

void Link::startCan()
{
    m_canTransport->setSettings(m_can);
    setState(LinkState::Connecting);
    m_canTransport->open();   // a missing plugin or device reports before open() returns
}

void Link::onTransportOpened()
{
    if (m_state != LinkState::Connecting)
        return;
    const bool can = sender() == m_canTransport;
    if (can) {
        Q_EMIT canOpenChanged(true);
    } else if (sender() == m_serialTransport) {
        Q_EMIT serialOpenChanged(true);
    } else {
        Q_EMIT networkOpenChanged(true);
        m_awaitingRelay = m_networkMode == kRemoteNetwork;
    }
    setState(LinkState::Running);
    ++m_connects;
    if (can) {
        // No gateway on the bus: the adapter being up is the whole login.
        m_backoffMs = m_backoffFirstMs;
        m_reconnecting = false;
        m_loggedIn = true;
        Q_EMIT loggedInChanged(true);
        logReceived(tr2(m_language, QStringLiteral("CAN adapter %1 open\r\n"), QStringLiteral("CAN 适配器 %1 已打开\r\n"))
                        .arg(canSpecText(m_can)));
    } else {
        m_pollTimer->start(m_intervals.firstMs);
    }
    Q_EMIT started();
}

void Link::onTransportOpenFailed(const QString& reason)
{
    if (m_state != LinkState::Connecting)
        return;
    setState(LinkState::Stopped);
    const bool retried = m_reconnecting && m_reconnect && m_reconnectArmed;
    QString told;   // what the error notice says besides its advice
    if (sender() == m_canTransport) {
        told = tr2(m_language, QStringLiteral("Failed to open the CAN adapter %1: %2"),
                    QStringLiteral("CAN 适配器 %1 未能打开：%2"))
                   .arg(canSpecText(m_can), reason);
        logReceived(told + QStringLiteral("\r\n"));
        if (retried)
            scheduleReconnect();   // the adapter is not back yet: the next try waits longer
    } else if (sender() == m_serialTransport) {
        logReceived(tr2(m_language,
                         QStringLiteral("Failed to open serial port, please check if it is occupied or exists!\r\n"),
                         QStringLiteral("串口未能打开，请检查是这个串口否占用或者存在！\r\n")));
        if (m_serialTransport->lastFailureWasPermission())
            logReceived(serialPermissionHint(m_language == UiLanguage::Chinese) + QStringLiteral("\r\n"));
    } else {
        logReceived(tr2(m_language,
                         QStringLiteral("Failed to connect to the remote server, please check your network!\r\n"),
                         QStringLiteral("未能连接远程服务器，请检查您的网络设置！\r\n")));
        if (retried)
            scheduleReconnect();   // the retry failed: the next one waits longer
    }
    Q_EMIT errorRaised(told);
}

void Link::onTransportLost(const QString& reason)
{
    if (m_state == LinkState::Stopped)
        return;
    const bool serial = sender() == m_serialTransport;
    const bool can = sender() == m_canTransport;
    closeTransports();
    Q_EMIT networkOpenChanged(false);
    Q_EMIT serialOpenChanged(false);
    Q_EMIT canOpenChanged(false);
    if (can && m_loggedIn) {   // the adapter was the login (a gateway link keeps its flags, as a drop does)
        m_loggedIn = false;
        Q_EMIT loggedInChanged(false);
    }
    ++m_losses;   // counted before the state changes, so whoever the change tells sees it
    setState(LinkState::Stopped);
    m_pollTimer->stop();
    // What the error notice says besides its advice: why, where the transport knows more than
    // that the peer went.
    const QString told =
        can ? tr2(m_language, QStringLiteral("CAN adapter lost: %1"), QStringLiteral("CAN 适配器连接丢失：%1")).arg(reason)
        : reason == Transport::stalledReason()
            ? tr2(m_language, QStringLiteral("Link lost: the installation stopped reading"), QStringLiteral("连接中断：装置不再接收数据"))
            : QString();
    Q_EMIT errorRaised(told);
    if (!told.isEmpty())
        logReceived(told + QStringLiteral("\r\n"));
    else if (serial)
        logReceived(tr2(m_language,
                         QStringLiteral("Serial port lost, please check the cable and the adapter!\r\n"),
                         QStringLiteral("串口连接丢失，请检查线缆和适配器！\r\n")));
    else
        logReceived(tr2(m_language, kRemoteDisconnectedEn, kRemoteDisconnectedZh));
    if (!serial && m_reconnect && m_reconnectArmed)
        scheduleReconnect();
}

// ---- counters and lamps -------------------------------------------------------------------------

void Link::clearRx()
{
    m_rxCount = 0;
    Q_EMIT rxCountChanged(0);
}

void Link::clearTx()
{
    m_txCount = 0;
    Q_EMIT txCountChanged(0);
}

void Link::tickLamps()
{
    if (m_txFlash) {
        m_txLampWhite = true;
        m_txFlash = false;
    } else {
        m_txLampWhite = false;
    }
    if (m_rxFlash) {
        m_rxLampWhite = true;
        m_rxFlash = false;
    } else {
        m_rxLampWhite = false;
    }
}

void Link::tickTxCount()
{
    if (!m_txActivity)
        return;
    ++m_txCount;
    Q_EMIT txCountChanged(m_txCount);
    m_txFlash = true;
    m_txActivity = false;
}

// ---- sending ------------------------------------------------------------------------------------

void Link::setReplaying(bool on)
{
    if (m_replaying == on)
        return;
    m_replaying = on;
    m_replayRefusalTold = false;
    m_values.markStale();
    Q_EMIT replayingChanged(on);
}

bool Link::sendLine(const QString& line)
{
    if (m_replaying || m_transportKind == TransportKind::Can)
        return false;   // a replay talks to nobody; on a bare CAN bus there is no gateway to talk to
    const bool serial = m_transportKind == TransportKind::Serial;
    if (!serial && m_networkMode != kRemoteNetwork && m_networkMode != kDirectNetwork)
        return false;   // no such network mode: nothing leaves, nothing is logged
    const QString sent = !serial && m_networkMode == kRemoteNetwork ? insertRelayMarker(line) : line;
    Transport* transport = serial ? static_cast<Transport*>(m_serialTransport) : m_tcpTransport;
    if (!transport->write(sent.toLatin1())) {
        // Down, or a peer that has stopped reading: the line did not go, so it is not logged,
        // recorded or counted as sent.
        if (connected() && !m_stallTold) {
            m_stallTold = true;
            logReceived(tr2(m_language, QStringLiteral("The installation does not read what is sent: lines are not sent\r\n"),
                             QStringLiteral("装置没有接收发送的数据：数据未发送\r\n")));
        }
        return false;
    }
    m_stallTold = false;
    ++m_sentLines;
    if (isSignalConnected(QMetaMethod::fromSignal(&Link::logSentLine)))
        Q_EMIT logSentLine(maskPasswordGroups(sent));
    if (m_tap)
        m_tap->sent(sent);
    m_txActivity = true;
    return true;
}

bool Link::sendCan(const QString& canId, const QString& word1, const QString& word2)
{
    if (m_replaying) {
        if (!m_replayRefusalTold) {
            m_replayRefusalTold = true;
            logReceived(tr2(m_language, QStringLiteral("Replaying a recording: requests are not sent"),
                                        QStringLiteral("正在回放记录：请求不会发送")));
        }
        return false;
    }
    if (!connected()) {
        Q_EMIT errorRaised();
        return false;
    }
    if (m_transportKind == TransportKind::Can)
        return sendCanFrame(CanMessage{canId, word1, word2});
    if (!sendLine(buildCanLine(m_deviceNumber, CanMessage{canId, word1, word2}))) {
        Q_EMIT errorRaised(m_stallTold ? tr2(m_language, QStringLiteral("The installation does not read what is sent: the request was not sent"),
                                              QStringLiteral("装置没有接收发送的数据：请求未发送"))
                                       : QString());
        return false;
    }
    return true;
}

bool Link::sendCanFrame(const CanMessage& msg)
{
    QString why;
    const std::optional<QCanBusFrame> frame = frameFromMessage(msg, &why);
    if (frame && !m_canTransport->write(*frame))
        why = QStringLiteral("the CAN adapter did not take the frame (its queue is full or the bus is off)");
    if (!why.isEmpty()) {
        logReceived(QStringLiteral("CAN: ") + why + QStringLiteral("\r\n"));
        Q_EMIT errorRaised();
        return false;
    }
    ++m_sentLines;
    m_txActivity = true;
    if (isSignalConnected(QMetaMethod::fromSignal(&Link::logSentLine)))
        Q_EMIT logSentLine(QStringLiteral("CAN ") + buildCanLine(m_deviceNumber, msg));
    if (m_tap)
        m_tap->sent(canRecordText(*frame));   // the frame as it went: format, length and bytes
    return true;
}

void Link::onCanFrame(const QCanBusFrame& frame)
{
    if (m_state == LinkState::Running)
        takeFrame(frame);
}

qint64 Link::messageTimeMs() const
{
    return m_replaying ? m_replayTimeMs : QDateTime::currentMSecsSinceEpoch();
}

void Link::replayLine(const QString& line)
{
    if (const std::optional<QCanBusFrame> frame = canFrameOfRecord(line))
        takeFrame(*frame);   // recorded on a CAN adapter: routed as the live frame was
    else
        onLineReceived(line, false);
}

void Link::routeHeldLine(const QString& line)
{
    if (!m_router)
        return;
    if (const std::optional<QCanBusFrame> frame = canFrameOfRecord(line)) {
        routeReply(messageFromFrame(*frame));
        return;
    }
    const ParsedLine parsed(line);
    if (parsed.fieldView(1) == u"T" && parsed.fieldView(3) == u"7")
        routeReply(CanMessage{parsed.fieldView(4).toString(), parsed.fieldView(5).toString(), parsed.fieldView(6).toString()});
}

void Link::takeFrame(const QCanBusFrame& frame)
{
    const CanMessage msg = messageFromFrame(frame);
    if (m_tap)
        m_tap->received(canRecordText(frame));
    if (isSignalConnected(QMetaMethod::fromSignal(&Link::logReceivedLine)))
        Q_EMIT logReceivedLine(QStringLiteral("CAN ") + buildForwardedCanLine(m_deviceNumber, msg));
    if (m_router)
        routeReply(msg);
    Q_EMIT canReceived(msg);
    countReceived();
}

void Link::countReceived()
{
    ++m_rxCount;
    m_rxFlash = true;
    Q_EMIT rxCountChanged(m_rxCount);
}

void Link::pollTick()
{
    sendLine(buildPollLine(m_deviceNumber, m_awaitingRelay));
    const int next = (m_loggedIn && !m_awaitingRelay) ? m_intervals.loggedInMs : m_intervals.waitingMs;
    if (m_pollTimer->interval() != next)
        m_pollTimer->setInterval(next);
}

void Link::sendPassword()
{
    if (m_password.toUtf8().size() > 11) {
        logReceived(QStringLiteral("The password is too long"));
        Q_EMIT errorRaised();
        return;
    }
    sendLine(buildPasswordLine(m_deviceNumber, m_password));
}

void Link::savePassword(const QString& newPassword, const QString& repeat)
{
    if (!connected()) {
        logReceived(QStringLiteral("Device not connected!\r\n"));
        Q_EMIT errorRaised();
        return;
    }
    if (m_transportKind == TransportKind::Can) {
        logReceived(tr2(m_language, QStringLiteral("A CAN adapter has no gateway password to change\r\n"),
                         QStringLiteral("CAN 适配器直连没有网关密码可修改\r\n")));
        Q_EMIT errorRaised();
        return;
    }
    const bool equal = newPassword == repeat;
    const bool shortEnough = newPassword.toUtf8().size() < 12;
    if (equal && shortEnough) {
        Q_EMIT passwordChangeStatus(QStringLiteral("Wait"));
        sendLine(buildPasswordChangeLine(m_deviceNumber, newPassword));
        return;
    }
    if (equal)
        logReceived(QStringLiteral("The password is too long"));
    Q_EMIT errorRaised();
    logReceived(tr2(m_language, QStringLiteral("Please input correctly!\r\n"),
                     QStringLiteral("请正确输入！\r\n")));
}

// ---- receiving ----------------------------------------------------------------------------------

void Link::onSerialData(const QByteArray& bytes) { m_serialFramer.feed(bytes); }

void Link::onNetworkData(const QByteArray& bytes) { m_networkFramer.feed(bytes); }

void Link::onLineReceived(const QString& line, bool countFirst)
{
    if (m_tap)
        m_tap->received(line);
    // Serial lines are counted before they are handled, network lines after.
    if (countFirst)
        countReceived();
    handleLine(line);
    if (!countFirst)
        countReceived();
}

void Link::handleLine(const QString& line)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&Link::logReceivedLine)))
        Q_EMIT logReceivedLine(maskPasswordGroups(line));   // a WiFi password read back is masked too

    const ParsedLine parsed(line);
    const auto fields = [&parsed](int n) { return parsed.fieldView(n); };
    if (fields(1) != u"T") {
        ++m_malformedCount;
        return;
    }

    // The peer's device number becomes ours; most lines repeat the last one. Only a field of
    // 1 to 8 hex digits is a device number: a garbled one would send the password, the polls
    // and every command (the main contactor's included) to device 00000000.
    const QStringView device = fields(2);
    if (device != m_lastDeviceField) {
        const QString field = device.toString();
        if (const Checked<qint64> number = checkedHex(field, 8)) {
            setDeviceNumber(QString::number(number.value));
            m_lastDeviceField = field;
        } else {
            ++m_malformedCount;
        }
    }

    const QStringView type = fields(3);
    if (type == u"1") {
        sendLine(buildRelayAnswerLine(fields(2).toString().toUpper()));
    } else if (type == u"S2") {
        m_awaitingRelay = false;
    } else if (type == u"B") {
        sendPassword();
    } else if (type == u"D") {
        onLoginResult(fields(4).toString());
    } else if (type == u"F") {
        onPasswordChangeResult(fields(4).toString());
    } else if (type == u"7") {
        const CanMessage msg{fields(4).toString(), fields(5).toString(), fields(6).toString()};
        if (m_router)
            routeReply(msg);
        Q_EMIT canReceived(msg);
    }
}

void Link::routeReply(const CanMessage& msg)
{
    // every value the windows set from it carries this message's time, read once
    const ValueModel::Reply reply(m_values);
    m_router->route(msg);
}

void Link::onLoginResult(const QString& result)
{
    if (result == u"0") {
        Q_EMIT loginRefused();
        Q_EMIT errorRaised();
        logReceived(QStringLiteral("Password error!"));
        // Drop the link; a further refusal in the same burst must not start it again.
        if (m_state != LinkState::Stopped)
            startStop();
    } else if (result == u"1") {
        m_backoffMs = m_backoffFirstMs;   // a good link again: the next loss retries soon
        m_reconnecting = false;
        if (!m_loggedIn) {
            m_loggedIn = true;
            Q_EMIT loggedInChanged(true);
        }
    }
}

void Link::onPasswordChangeResult(const QString& result)
{
    if (result == u"0") {
        Q_EMIT errorRaised();
        logReceived(QStringLiteral("Failed to change the password!"));
        Q_EMIT passwordChangeStatus(QStringLiteral("Error"));
        return;
    }
    Q_EMIT passwordChangeStatus(QStringLiteral("Done"));
    if (m_state != LinkState::Stopped)
        startStop();
}

} // namespace bms

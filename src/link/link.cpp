#include "link.h"

#include "recording.h"

#include "checkedinput.h"
#include "codec.h"
#include "router.h"
#include "serialports.h"

#include <QCanBusFrame>
#include <QDateTime>
#include <QMetaMethod>


namespace bms {

Link::Link(ReplyRouter* router, QObject* parent)
    : QObject(parent),
      m_router(router),
      m_transport(new LinkTransport(this)),
      m_session(new GatewaySession({[this](const QString& line) { return sendLine(line); },
                                    [this] { return m_deviceNumber; }, [this] { return connected(); },
                                    [this] { return m_transport->transportKind() != TransportKind::Can; }},
                                   this))
{
    m_values.setUtcClock([this] { return messageTimeMs(); });
    m_values.identity().device = m_deviceNumber;
    m_transport->setLineSink([this](const QString& line, bool countFirst) { onLineReceived(line, countFirst); });
    m_transport->setFrameSink([this](const QCanBusFrame& frame) { takeFrame(frame); });
    connect(m_transport, &LinkTransport::stateChanged, this, [this](LinkState state) {
        m_values.markStale();   // lost, or a new connection: nothing shown came over it yet
        Q_EMIT stateChanged(state);
    });
    connect(m_transport, &LinkTransport::opening, this, &Link::onOpening);
    connect(m_transport, &LinkTransport::opened, this, &Link::onOpened);
    connect(m_transport, &LinkTransport::lost, this, &Link::onLost);
    connect(m_transport, &LinkTransport::reconnectDue, this, [this] {
        resetForStart();
        startTransport();
    });
    connect(m_transport, &LinkTransport::logLine, this, &Link::logReceived);
    connect(m_transport, &LinkTransport::errorRaised, this, &Link::errorRaised);
    connect(m_session, &GatewaySession::logLine, this, &Link::logReceived);
    connect(m_session, &GatewaySession::errorRaised, this, &Link::errorRaised);
    connect(m_session, &GatewaySession::loginAccepted, m_transport, &LinkTransport::confirmGood);
    connect(m_session, &GatewaySession::endWanted, this, [this] {
        if (state() != LinkState::Stopped)
            startStop();
    });
}

Link::~Link()
{
    // Closed here, while what their sinks reach is still whole.
    delete m_session;
    delete m_transport;
}

void Link::setLanguage(UiLanguage language)
{
    m_language = language;
    m_transport->setLanguage(language);
    m_session->setLanguage(language);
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

// ---- start / stop -------------------------------------------------------------------------------

void Link::resetForStart()
{
    m_transport->clearOpenLamps();
    m_session->reset();
}

void Link::startStop()
{
    // What the user asks for ends any retry: Stop disarms it, Start arms it anew.
    m_transport->userStartStop();
    resetForStart();
    if (state() != LinkState::Stopped) {
        m_transport->close();
        return;
    }
    startTransport();
}

void Link::startTransport()
{
    m_stallTold = false;
    if (m_transport->transportKind() == TransportKind::Network) {
        bool ok = isSignedInteger(m_deviceNumber);
        const qint64 value = ok ? m_deviceNumber.toLongLong(&ok) : 0;
        if (!ok || value < 100000000 || value > 999999999) {
            Q_EMIT deviceNumberRejected();
            return;
        }
        setDeviceNumber(QString::number(value));
    }
    m_transport->open();
}

void Link::onOpening(TransportKind kind)
{
    if (kind != TransportKind::Can)
        m_session->linkOpening(kind == TransportKind::Network);
}

void Link::onOpened(TransportKind kind)
{
    if (kind == TransportKind::Can) {
        // No gateway on the bus: the adapter being up is the whole login.
        m_session->setLoggedIn(true);
        logReceived(tr2(m_language, QStringLiteral("CAN adapter %1 open\r\n"), QStringLiteral("CAN 适配器 %1 已打开\r\n"))
                        .arg(canSpecText(m_transport->canSettings())));
    } else {
        m_session->startPolling();
    }
    Q_EMIT started();
}

void Link::onLost(TransportKind kind)
{
    if (kind == TransportKind::Can)
        m_session->setLoggedIn(false);   // the adapter was the login (a gateway link keeps its flags, as a drop does)
    m_session->stopPolling();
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
    const TransportKind kind = m_transport->transportKind();
    if (m_replaying || kind == TransportKind::Can)
        return false;   // a replay talks to nobody; on a bare CAN bus there is no gateway to talk to
    const bool serial = kind == TransportKind::Serial;
    const NetworkMode mode = m_session->networkMode();
    if (!serial && mode == NetworkMode::Unset)
        return false;   // no network mode chosen: nothing leaves, nothing is logged
    const QString sent = !serial && mode == NetworkMode::Relay ? insertRelayMarker(line) : line;
    if (!m_transport->write(sent.toLatin1())) {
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
    if (m_transport->transportKind() == TransportKind::Can)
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
    if (frame && !m_transport->writeFrame(*frame))
        why = QStringLiteral("the CAN adapter did not take the frame (its queue is full or the bus is off)");
    if (!why.isEmpty()) {
        logReceived(QStringLiteral("CAN: ") + why + QStringLiteral("\r\n"));
        Q_EMIT errorRaised();
        return false;
    }
    ++m_sentLines;
    if (isSignalConnected(QMetaMethod::fromSignal(&Link::logSentLine)))
        Q_EMIT logSentLine(QStringLiteral("CAN ") + buildCanLine(m_deviceNumber, msg));
    if (m_tap)
        m_tap->sent(canRecordText(*frame));   // the frame as it went: format, length and bytes
    return true;
}

qint64 Link::messageTimeMs() const
{
    return m_replaying ? m_replayTimeMs : QDateTime::currentMSecsSinceEpoch();
}

// Recorded gateway lines take the same way through handleLine() as live ones. The answers it would
// send, such as a password or a relay reply, are dropped by sendLine() while replaying.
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
        Q_EMIT logReceivedLine(buildForwardedCanLine(m_deviceNumber, msg, QLatin1StringView("CAN ")));
    if (m_router)
        routeReply(msg);
    Q_EMIT canReceived(msg);
    ++m_rxCount;
}

void Link::onLineReceived(const QString& line, bool countFirst)
{
    if (m_tap)
        m_tap->received(line);
    // Serial lines are counted before they are handled, network lines after.
    if (countFirst)
        ++m_rxCount;
    handleLine(line);
    if (!countFirst)
        ++m_rxCount;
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

    if (fields(3) == u"7") {
        const CanMessage msg{fields(4).toString(), fields(5).toString(), fields(6).toString()};
        if (m_router)
            routeReply(msg);
        Q_EMIT canReceived(msg);
    } else {
        m_session->take(parsed);   // relay, login and password answers
    }
}

void Link::routeReply(const CanMessage& msg)
{
    // every value the windows set from it carries this message's time, read once
    const ValueModel::Reply reply(m_values);
    m_router->route(msg);
}

} // namespace bms

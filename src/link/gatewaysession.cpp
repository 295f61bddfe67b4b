/*
 * Conducts the login and keep-alive dialogue with a gateway. After linkOpening and startPolling,
 * each timer tick sends a poll, while take sorts received lines by their type field and answers
 * them or passes on the result. The login and relay-wait flags set the pace of the poll, and
 * outcomes leave as signals for the owner to act on.
 */
#include "gatewaysession.h"

#include <QTimer>

namespace bms {

QString networkModeName(NetworkMode mode)
{
    switch (mode) {
    case NetworkMode::Relay: return QStringLiteral("relay");
    case NetworkMode::Direct: return QStringLiteral("direct");
    case NetworkMode::Unset: break;
    }
    return QStringLiteral("unset");
}

GatewaySession::GatewaySession(Wire wire, QObject* parent)
    : QObject(parent), m_wire(std::move(wire)), m_pollTimer(new QTimer(this))
{
    connect(m_pollTimer, &QTimer::timeout, this, &GatewaySession::pollTick);
}

int GatewaySession::pollIntervalMs() const { return m_pollTimer->isActive() ? m_pollTimer->interval() : 0; }

// Assigns the flag either way, so a serial or direct link also clears a wait left by an earlier
// one.
void GatewaySession::linkOpening(bool network) { m_awaitingRelay = network && m_mode == NetworkMode::Relay; }

void GatewaySession::startPolling() { m_pollTimer->start(m_intervals.firstMs); }

void GatewaySession::stopPolling() { m_pollTimer->stop(); }

void GatewaySession::reset()
{
    // loggedInChanged goes out from here only if the session was logged in.
    m_pollTimer->stop();
    setLoggedIn(false);
    m_awaitingRelay = false;
}

void GatewaySession::setLoggedIn(bool on)
{
    if (m_loggedIn == on)
        return;
    m_loggedIn = on;
    Q_EMIT loggedInChanged(on);
}

void GatewaySession::pollTick()
{
    m_wire.send(buildPollLine(m_wire.device(), m_awaitingRelay));
    const int next = (m_loggedIn && !m_awaitingRelay) ? m_intervals.loggedInMs : m_intervals.waitingMs;
    // Setting the interval of a running timer restarts its count, so it is done only on a change.
    // By default the first poll comes after 300 ms, the next ones every 1000 ms, and every 3000 ms
    // once logged in with no relay wait.
    if (m_pollTimer->interval() != next)
        m_pollTimer->setInterval(next);
}

// Field 3 holds the type. A false return means the line was not used and changed nothing here.
bool GatewaySession::take(const ParsedLine& line)
{
    const QStringView type = line.fieldView(3);
    if (type == u"1")
        m_wire.send(buildRelayAnswerLine(line.fieldView(2).toString().toUpper()));
    else if (type == u"S2")
        m_awaitingRelay = false;
    else if (type == u"B")
        sendPassword();
    else if (type == u"D")
        onLoginResult(line.fieldView(4));
    else if (type == u"F")
        onPasswordChangeResult(line.fieldView(4));
    else
        return false;
    return true;
}

void GatewaySession::sendPassword()
{
    // The limit counts UTF-8 bytes, not characters: four Chinese characters of three bytes each
    // make 12 and are refused.
    if (m_password.toUtf8().size() > 11) {
        Q_EMIT logLine(QStringLiteral("The password is too long"));
        Q_EMIT errorRaised();
        return;
    }
    m_wire.send(buildPasswordLine(m_wire.device(), m_password));
}

void GatewaySession::onLoginResult(QStringView result)
{
    if (result == u"0") {
        Q_EMIT loginRefused();
        Q_EMIT errorRaised();
        Q_EMIT logLine(QStringLiteral("Password error!"));
        // Drop the link; a further refusal in the same burst must not start it again.
        Q_EMIT endWanted();
    } else if (result == u"1") {
        Q_EMIT loginAccepted();   // a good link again: the next loss retries soon
        setLoggedIn(true);
    }
}

// An answer other than "0" counts as success and ends the link; a refusal leaves it up.
void GatewaySession::onPasswordChangeResult(QStringView result)
{
    if (result == u"0") {
        Q_EMIT errorRaised();
        Q_EMIT logLine(QStringLiteral("Failed to change the password!"));
        Q_EMIT passwordChangeStatus(QStringLiteral("Error"));
        return;
    }
    Q_EMIT passwordChangeStatus(QStringLiteral("Done"));
    Q_EMIT endWanted();
}

void GatewaySession::savePassword(const QString& newPassword, const QString& repeat)
{
    if (!m_wire.running()) {
        Q_EMIT logLine(QStringLiteral("Device not connected!\r\n"));
        Q_EMIT errorRaised();
        return;
    }
    if (!m_wire.viaGateway()) {
        Q_EMIT logLine(tr2(m_language, QStringLiteral("A CAN adapter has no gateway password to change\r\n"),
                           QStringLiteral("CAN 适配器直连没有网关密码可修改\r\n")));
        Q_EMIT errorRaised();
        return;
    }
    const bool equal = newPassword == repeat;
    // The same limit of 11 bytes as in sendPassword. The new password is only sent, not stored:
    // logins go on using m_password until setPassword is called.
    const bool shortEnough = newPassword.toUtf8().size() < 12;
    if (equal && shortEnough) {
        Q_EMIT passwordChangeStatus(QStringLiteral("Wait"));
        m_wire.send(buildPasswordChangeLine(m_wire.device(), newPassword));
        return;
    }
    // Two equal but overlong entries get both messages; entries that differ get only the general
    // one.
    if (equal)
        Q_EMIT logLine(QStringLiteral("The password is too long"));
    Q_EMIT errorRaised();
    Q_EMIT logLine(tr2(m_language, QStringLiteral("Please input correctly!\r\n"), QStringLiteral("请正确输入！\r\n")));
}

} // namespace bms

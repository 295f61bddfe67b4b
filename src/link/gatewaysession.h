// The session with the gateway on a serial or network link: the relay's handshake, the
// keep-alive poll, the login with the stored password and the password change. It writes its
// lines through a sender it is given (the link's, on whichever transport runs) and reads the
// lines the link hands it; no transport, no widget.
#pragma once

#include "messageline.h"
#include "uilanguage.h"

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace bms {

// How a network link reaches the gateway: through a relay server (sent types carry "S") or
// straight. Unset: none was chosen (a settings file may name a mode the main window does not
// have): nothing is sent over the network then.
enum class NetworkMode { Relay, Direct, Unset };

// "relay", "direct" or "unset", as the report names it.
QString networkModeName(NetworkMode mode);

struct PollIntervals {
    int firstMs = 300;       // first poll after a successful start
    int waitingMs = 1000;    // until logged in (and while waiting for the relay)
    int loggedInMs = 3000;   // logged in, relay answered
};

class GatewaySession : public QObject {
    Q_OBJECT
public:
    // Where the session's lines go (false: the line did not leave), the device number they are
    // addressed to, whether the link runs, and whether it runs to a gateway (not a CAN adapter).
    struct Wire {
        std::function<bool(const QString& line)> send;
        std::function<QString()> device;
        std::function<bool()> running;
        std::function<bool()> viaGateway;
    };

    explicit GatewaySession(Wire wire, QObject* parent = nullptr);

    void setNetworkMode(NetworkMode mode) { m_mode = mode; }
    NetworkMode networkMode() const { return m_mode; }
    void setPassword(const QString& password) { m_password = password; }
    QString password() const { return m_password; }
    void setPollIntervals(const PollIntervals& intervals) { m_intervals = intervals; }
    void setLanguage(UiLanguage language) { m_language = language; }

    // Set by the gateway's login (or, through setLoggedIn, by an open CAN adapter) and, as the
    // gateway protocol has it, left as it was by a dropped link until the next start.
    bool loggedIn() const { return m_loggedIn; }
    bool awaitingRelay() const { return m_awaitingRelay; }
    int pollIntervalMs() const;   // 0 while not polling

    // --- driven by the link ------------------------------------------------------------------
    // A link to a gateway opened: through the relay it waits for the relay's answer first.
    void linkOpening(bool network);
    // ... and runs: the keep-alive poll starts.
    void startPolling();
    void stopPolling();
    // Before a start or a retry, and on the user's Stop: polls stop, login and relay wait end.
    void reset();
    // The link has no gateway (a CAN adapter): its being open is the login.
    void setLoggedIn(bool on);
    // A received line of the session's own types (relay, login, password): true when it was one.
    bool take(const ParsedLine& line);

    // --- the password page -------------------------------------------------------------------
    void savePassword(const QString& newPassword, const QString& repeat);

Q_SIGNALS:
    void loggedInChanged(bool loggedIn);
    // Every good login answer (the link is good again; the reconnect resets its wait).
    void loginAccepted();
    // The gateway answered the login with a refusal (the link stops).
    void loginRefused();
    void passwordChangeStatus(const QString& status);   // "Wait", "Done", "Error"
    // The link is to stop: after a refused login, and after a changed password (the gateway
    // wants a new login).
    void endWanted();
    void logLine(const QString& text);
    void errorRaised(const QString& reason = QString());

private:
    void pollTick();
    void sendPassword();
    void onLoginResult(QStringView result);
    void onPasswordChangeResult(QStringView result);

    Wire m_wire;
    QTimer* m_pollTimer;
    NetworkMode m_mode = NetworkMode::Relay;
    QString m_password;
    PollIntervals m_intervals;
    UiLanguage m_language = UiLanguage::Chinese;
    bool m_loggedIn = false;
    bool m_awaitingRelay = false;
};

} // namespace bms

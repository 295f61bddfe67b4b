// The one link to the installation: transports, connection state, keep-alive poll, login,
// password change, the RX/TX counters and activity flags, sendLine and sendCan.
// The main window binds its controls to this object; it knows no widget.
#pragma once

#include "cantransport.h"
#include "messageline.h"
#include "transport.h"
#include "uilanguage.h"
#include "valuemodel.h"

#include <QObject>
#include <QString>

class QTimer;

namespace bms {

class ReplyRouter;

enum class TransportKind { Serial, Network, Can };
enum class LinkState { Stopped, Connecting, Running };

// Network modes by their index in the main window's combo box.
inline constexpr int kRemoteNetwork = 0;   // through a relay server: sent types carry "S"
inline constexpr int kDirectNetwork = 1;   // straight to the gateway

struct PollIntervals {
    int firstMs = 300;       // first poll after a successful start
    int waitingMs = 1000;    // until logged in (and while waiting for the relay)
    int loggedInMs = 3000;   // logged in, relay answered
};

class Link : public QObject {
    Q_OBJECT
public:
    explicit Link(ReplyRouter* router, QObject* parent = nullptr);
    ~Link() override;

    // --- configuration, bound to the main window's connection controls ----------------------
    void setTransportKind(TransportKind kind) { m_transportKind = kind; }
    TransportKind transportKind() const { return m_transportKind; }
    void setSerialPortName(const QString& name) { m_serial.portName = name; }
    QString serialPortName() const { return m_serial.portName; }
    void setBaud115200(bool on) { m_serial.baudRate = on ? 115200 : 9600; }
    int baudRate() const { return m_serial.baudRate; }
    void setNetworkMode(int index) { m_networkMode = index; }
    int networkMode() const { return m_networkMode; }
    void setHost(const QString& host) { m_host = host; }
    QString host() const { return m_host; }
    void setPortText(const QString& port) { m_portText = port; }
    QString portText() const { return m_portText; }
    void setPassword(const QString& password) { m_password = password; }
    QString password() const { return m_password; }
    // The decimal device number as typed; every sent line carries decToHex8 of it.
    void setDeviceNumber(const QString& text);
    QString deviceNumber() const { return m_deviceNumber; }
    void setLanguage(UiLanguage language) { m_language = language; }
    UiLanguage language() const { return m_language; }
    // The CAN adapter of TransportKind::Can (no gateway: no login, relay or keep-alive).
    void setCanSettings(const CanSettings& settings) { m_can = settings; }
    const CanSettings& canSettings() const { return m_can; }
    void setPollIntervals(const PollIntervals& intervals) { m_intervals = intervals; }
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    // How long a peer may leave the unsent cap full before the link counts as lost.
    void setStallTimeoutMs(int ms);

    // --- state -------------------------------------------------------------------------------
    LinkState state() const { return m_state; }
    bool connected() const { return m_state == LinkState::Running; }
    // Lines reach the windows: the link runs, or a recording is replayed through it. What the
    // windows call "link down" is the opposite, for every transport (a CAN adapter has no
    // keep-alive poll to go by).
    bool up() const { return connected() || m_replaying; }
    // Set by the gateway's login (or an open CAN adapter) and, as the gateway protocol has it,
    // left as it was by a dropped link until the next start; loggedInNow() is false then.
    bool loggedIn() const { return m_loggedIn; }
    bool loggedInNow() const { return connected() && m_loggedIn; }
    bool awaitingRelay() const { return m_awaitingRelay; }
    int pollIntervalMs() const;          // 0 while stopped
    quint64 rxCount() const { return m_rxCount; }
    quint64 txCount() const { return m_txCount; }
    quint64 overlongLinesDropped() const;
    // Lines that are not "T" lines or whose device field is not 1 to 8 hex digits.
    quint64 malformedLines() const { return m_malformedCount; }
    // Activity lamps as the last status refresh left them.
    bool txLampWhite() const { return m_txLampWhite; }
    bool rxLampWhite() const { return m_rxLampWhite; }

    // --- actions -----------------------------------------------------------------------------
    // The start/stop button: stops when running (or connecting), otherwise starts.
    void startStop();
    void clearRx();
    void clearTx();
    // Lamp half of the 100 ms status refresh (TX lamp, then RX lamp) and its counting half.
    // The main window calls tickLamps, then the error notice, then tickTxCount.
    void tickLamps();
    void tickTxCount();
    // Sends one complete line (ending CR LF) on the selected transport. False when it did not
    // leave (replaying, no such transport, or a peer that stopped reading): such a line is not
    // logged, recorded or counted.
    bool sendLine(const QString& line);
    // Sends a CAN frame as a type-6 line (or a frame on a CAN adapter); refuses with errorRaised
    // while not connected or when the line cannot leave. Returns whether the frame left.
    bool sendCan(const QString& canId, const QString& word1, const QString& word2);
    bool sendCan(const CanMessage& msg) { return sendCan(msg.canId, msg.word1, msg.word2); }
    // The password-change group's Save button.
    void savePassword(const QString& newPassword, const QString& repeat);

    // --- input (the transports call these; tests may too) -----------------------------------
    void onSerialData(const QByteArray& bytes);
    void onNetworkData(const QByteArray& bytes);
    void handleLine(const QString& line);

    // --- reconnect and health ------------------------------------------------------------------
    // A lost network link or CAN adapter is retried after first, 2 x first ... at most `maxMs`
    // (1, 2, 4 ... 30 s); armed by a start the user asked for, disarmed by the user's Stop, reset
    // by a login (for a CAN adapter: by its opening again).
    void setReconnect(bool on);
    bool reconnect() const { return m_reconnect; }
    void setReconnectBackoff(int firstMs, int maxMs) { m_backoffFirstMs = firstMs; m_backoffMaxMs = maxMs; }
    bool reconnectPending() const;
    int nextReconnectMs() const { return m_backoffMs; }
    quint64 connects() const { return m_connects; }
    quint64 losses() const { return m_losses; }
    quint64 sentLines() const { return m_sentLines; }
    // Error frames a CAN adapter reported (counted, never routed).
    quint64 canErrorFrames() const;
    CanTransport& canTransport() { return *m_canTransport; }

    // --- recording and replay --------------------------------------------------------------------
    // Every received line (as framed) and every sent line (as it left) goes to `tap` too; a frame
    // on a CAN adapter as canRecordText writes it.
    void setTap(class LineTap* tap) { m_tap = tap; }
    // In replay nothing is sent: sendLine drops, sendCan refuses (saying so once in the console
    // log); the replayer feeds recorded lines through replayLine, which takes a recorded CAN
    // adapter frame the way a live one goes.
    void setReplaying(bool on);
    bool replaying() const { return m_replaying; }
    void replayLine(const QString& line);
    // A CAN line a paused replay shows again: to the windows only (not logged, counted, tapped).
    void routeHeldLine(const QString& line);
    // The time of the line being handled, for windows that keep values over time (trends): the
    // recorded time while replaying (the replayer sets it line by line), the wall clock otherwise.
    void setReplayTimeMs(qint64 utcMs) { m_replayTimeMs = utcMs; }
    qint64 messageTimeMs() const;
    // What the windows show, as values (valuemodel.h): stamped with messageTimeMs, made stale
    // whenever the link's state changes, a replay starts or ends, or the replayer seeks.
    ValueModel& values() { return m_values; }
    const ValueModel& values() const { return m_values; }

    // Writes a message into the console's receive log (if the console is open).
    void logReceived(const QString& text) { Q_EMIT logReceivedLine(text); }

Q_SIGNALS:
    void stateChanged(bms::LinkState state);
    void serialOpenChanged(bool open);      // serial lamp
    void networkOpenChanged(bool open);     // network lamp
    void canOpenChanged(bool open);         // CAN adapter lamp
    void deviceNumberChanged(const QString& text);
    void rxCountChanged(quint64 count);
    void txCountChanged(quint64 count);
    void loggedInChanged(bool loggedIn);
    // The gateway answered the login with a refusal (the link stops).
    void loginRefused();
    // The one error signal; `reason` (may be empty) is what the error notice shows with its advice.
    void errorRaised(const QString& reason = QString());
    // The network device number was not a 9-digit number: the window shows its message box.
    void deviceNumberRejected();
    // After a successful start: the main window writes its settings file.
    void started();
    void passwordChangeStatus(const QString& status);   // "Wait", "Done", "Error"
    // The register console's two logs.
    void logReceivedLine(const QString& text);
    void logSentLine(const QString& text);
    void replayingChanged(bool replaying);
    // A CAN frame arrived (after routing); for observers such as benchmarks.
    void canReceived(const bms::CanMessage& msg);

private:
    void stopLink();                    // step 1 + 2 of the start/stop button
    void resetForStop();
    void startSerial();
    void startNetwork();
    void startCan();
    void onCanFrame(const QCanBusFrame& frame);
    void takeFrame(const QCanBusFrame& frame);   // a received frame: log, tap, route, count
    void startTransport();
    void onStall();
    void countReceived();   // the RX counter and its lamp
    bool sendCanFrame(const CanMessage& msg);
    void closeTransports();
    void onTransportOpened();
    void onTransportOpenFailed(const QString& reason);
    void onTransportLost(const QString& reason);
    void setState(LinkState state);
    void routeReply(const CanMessage& msg);
    void pollTick();
    void onLineReceived(const QString& line, bool countFirst);
    void onLoginResult(const QString& result);
    void onPasswordChangeResult(const QString& result);
    void sendPassword();

    ReplyRouter* m_router;
    SerialTransport* m_serialTransport;
    TcpTransport* m_tcpTransport;
    CanTransport* m_canTransport;
    LineFramer m_serialFramer{LineFramer::Mode::Serial};
    LineFramer m_networkFramer{LineFramer::Mode::Network};
    QTimer* m_pollTimer;

    TransportKind m_transportKind = TransportKind::Serial;
    SerialSettings m_serial;
    CanSettings m_can;
    int m_networkMode = kRemoteNetwork;
    QString m_host;
    QString m_portText = QStringLiteral("8000");
    QString m_password;
    QString m_deviceNumber = QStringLiteral("100000000");
    QString m_lastDeviceField;   // device field of the last received line
    UiLanguage m_language = UiLanguage::Chinese;
    PollIntervals m_intervals;
    int m_connectTimeoutMs = 5000;

    LinkState m_state = LinkState::Stopped;
    LineTap* m_tap = nullptr;
    void scheduleReconnect();
    QTimer* m_reconnectTimer = nullptr;
    bool m_reconnect = false;
    bool m_reconnectArmed = false;   // the user started the link; only then is a loss retried
    bool m_reconnecting = false;     // the current attempt is a retry
    int m_backoffFirstMs = 1000;
    int m_backoffMaxMs = 30000;
    int m_backoffMs = 1000;
    quint64 m_connects = 0;
    quint64 m_losses = 0;
    quint64 m_sentLines = 0;
    bool m_replaying = false;
    qint64 m_replayTimeMs = 0;
    ValueModel m_values;
    bool m_replayRefusalTold = false;
    bool m_stallTold = false;   // said once per stall that lines are not leaving
    bool m_loggedIn = false;
    bool m_awaitingRelay = false;
    quint64 m_rxCount = 0;
    quint64 m_txCount = 0;
    quint64 m_malformedCount = 0;
    bool m_rxFlash = false;
    bool m_txActivity = false;
    bool m_txFlash = false;
    bool m_txLampWhite = false;
    bool m_rxLampWhite = false;
};

} // namespace bms

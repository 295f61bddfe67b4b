// The link's transport: the serial port, the TCP connection or the CAN adapter, whichever is
// chosen, with its settings, its state (stopped, connecting, running), the framing of received
// bytes into lines and the reconnect after a lost network link or adapter. It knows nothing of
// the gateway's login or of what the lines say (gatewaysession.h, link.h).
#pragma once

#include "cantransport.h"
#include "messageline.h"
#include "transport.h"
#include "uilanguage.h"

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace bms {

enum class TransportKind { Serial, Network, Can };
enum class LinkState { Stopped, Connecting, Running };

class LinkTransport : public QObject {
    Q_OBJECT
public:
    explicit LinkTransport(QObject* parent = nullptr);
    ~LinkTransport() override;

    // --- configuration, bound to the main window's connection controls ----------------------
    void setTransportKind(TransportKind kind) { m_kind = kind; }
    TransportKind transportKind() const { return m_kind; }
    void setSerialPortName(const QString& name) { m_serial.portName = name; }
    QString serialPortName() const { return m_serial.portName; }
    void setBaud115200(bool on) { m_serial.baudRate = on ? 115200 : 9600; }
    int baudRate() const { return m_serial.baudRate; }
    void setHost(const QString& host) { m_host = host; }
    QString host() const { return m_host; }
    void setPortText(const QString& port) { m_portText = port; }
    QString portText() const { return m_portText; }
    // The CAN adapter of TransportKind::Can (no gateway: no login, relay or keep-alive).
    void setCanSettings(const CanSettings& settings) { m_can = settings; }
    const CanSettings& canSettings() const { return m_can; }
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    // How long a peer may leave the unsent cap full before the link counts as lost.
    void setStallTimeoutMs(int ms);
    // The language of what it writes into the console's receive log and the error notice.
    void setLanguage(UiLanguage language) { m_language = language; }

    LinkState state() const { return m_state; }

    // --- opening and closing -------------------------------------------------------------------
    // Opens the chosen transport (state Connecting); opened or a failure follow, for a serial
    // port or a missing CAN plugin before this returns.
    void open();
    // Closes every transport and stops (what the user's Stop does).
    void close();
    // The three open lamps go out (before a start or a retry, and on a loss).
    void clearOpenLamps();
    // Writes bytes on the serial port or the TCP connection (by the kind chosen): false when they
    // did not leave (down, or a peer that stopped reading).
    bool write(const QByteArray& bytes);
    bool writeFrame(const QCanBusFrame& frame) { return m_canTransport->write(frame); }

    // --- what arrives ------------------------------------------------------------------------------
    // Each complete line (serial lines counted before they are handled, network lines after: the
    // flag says which) and each CAN frame of a running adapter. Plain calls, not signals: they
    // run once per line.
    void setLineSink(std::function<void(const QString& line, bool countFirst)> sink) { m_lineSink = std::move(sink); }
    void setFrameSink(std::function<void(const QCanBusFrame&)> sink) { m_frameSink = std::move(sink); }
    // The transports call these; tests and benchmarks may too.
    void onSerialData(const QByteArray& bytes) { m_serialFramer.feed(bytes); }
    void onNetworkData(const QByteArray& bytes) { m_networkFramer.feed(bytes); }
    quint64 overlongLinesDropped() const;
    // Input of the CAN adapter that was no frame (lines of the virtual bus).
    quint64 canMalformedInput() const;

    // --- reconnect and health ------------------------------------------------------------------
    // A lost network link or CAN adapter is retried after first, 2 x first ... at most `maxMs`
    // (1, 2, 4 ... 30 s); armed by a start the user asked for, disarmed by the user's Stop, reset
    // by a login (for a CAN adapter: by its opening again).
    void setReconnect(bool on);
    bool reconnect() const { return m_reconnect; }
    void setReconnectBackoff(int firstMs, int maxMs) { m_backoffFirstMs = firstMs; m_backoffMaxMs = maxMs; }
    bool reconnectPending() const;
    int nextReconnectMs() const { return m_backoffMs; }
    // The user pressed Start or Stop: any retry ends; a start arms the next ones.
    void userStartStop();
    // The link is good again (the gateway's login): the next loss retries soon.
    void confirmGood();
    quint64 connects() const { return m_connects; }
    quint64 losses() const { return m_losses; }
    // Error frames a CAN adapter reported (counted, never routed).
    quint64 canErrorFrames() const;
    CanTransport& canTransport() { return *m_canTransport; }

Q_SIGNALS:
    void stateChanged(bms::LinkState state);
    void serialOpenChanged(bool open);      // serial lamp
    void networkOpenChanged(bool open);     // network lamp
    void canOpenChanged(bool open);         // CAN adapter lamp
    // The transport opened: `opening` before the state turns Running, `opened` after.
    void opening(bms::TransportKind kind);
    void opened(bms::TransportKind kind);
    // The transport went away (its lamps are out, the state not yet Stopped).
    void lost(bms::TransportKind kind);
    // A retry is due: the link resets its session and starts the transport again.
    void reconnectDue();
    // What goes into the console's receive log, and the link's one error signal.
    void logLine(const QString& text);
    void errorRaised(const QString& reason);

private:
    void setState(LinkState state);
    void openSerial();
    void openNetwork();
    void openCan();
    void closeTransports();
    void onTransportOpened(TransportKind kind);
    void onTransportOpenFailed(TransportKind kind, const QString& reason);
    void onTransportLost(TransportKind kind, const QString& reason);
    void scheduleReconnect();

    SerialTransport* m_serialTransport;
    TcpTransport* m_tcpTransport;
    CanTransport* m_canTransport;
    LineFramer m_serialFramer{LineFramer::Mode::Serial};
    LineFramer m_networkFramer{LineFramer::Mode::Network};
    std::function<void(const QString&, bool)> m_lineSink;
    std::function<void(const QCanBusFrame&)> m_frameSink;

    TransportKind m_kind = TransportKind::Serial;
    SerialSettings m_serial;
    CanSettings m_can;
    QString m_host;
    QString m_portText = QStringLiteral("8000");
    int m_connectTimeoutMs = 5000;
    UiLanguage m_language = UiLanguage::Chinese;
    LinkState m_state = LinkState::Stopped;

    QTimer* m_reconnectTimer = nullptr;
    bool m_reconnect = false;
    bool m_reconnectArmed = false;   // the user started the link; only then is a loss retried
    bool m_reconnecting = false;     // the current attempt is a retry
    int m_backoffFirstMs = 1000;
    int m_backoffMaxMs = 30000;
    int m_backoffMs = 1000;
    quint64 m_connects = 0;
    quint64 m_losses = 0;
};

} // namespace bms

// The one link to the installation: its transport (linktransport.h), the gateway session
// (gatewaysession.h), the device number, sendLine and sendCan, routing what arrives to the
// windows, recording and replay, and the value model the windows publish to. The RX/TX counts
// and lamps the main window shows are the shell's (linkcounters.h), sampled from the counts
// kept here. It knows no widget.
#pragma once

#include "cantransport.h"
#include "gatewaysession.h"
#include "linktransport.h"
#include "messageline.h"
#include "uilanguage.h"
#include "valuemodel.h"

#include <QObject>
#include <QString>

namespace bms {

class ReplyRouter;

class Link : public QObject {
    Q_OBJECT
public:
    explicit Link(ReplyRouter* router, QObject* parent = nullptr);
    ~Link() override;

    // The transport with its settings and reconnect, and the gateway session with the network
    // mode, password and keep-alive poll.
    LinkTransport& transport() { return *m_transport; }
    const LinkTransport& transport() const { return *m_transport; }
    GatewaySession& session() { return *m_session; }
    const GatewaySession& session() const { return *m_session; }

    // The decimal device number as typed; every sent line carries decToHex8 of it.
    void setDeviceNumber(const QString& text);
    QString deviceNumber() const { return m_deviceNumber; }
    void setLanguage(UiLanguage language);
    UiLanguage language() const { return m_language; }

    // --- state -------------------------------------------------------------------------------
    LinkState state() const { return m_transport->state(); }
    bool connected() const { return state() == LinkState::Running; }
    // Lines reach the windows: the link runs, or a recording is replayed through it. What the
    // windows call "link down" is the opposite, for every transport (a CAN adapter has no
    // keep-alive poll to go by).
    bool up() const { return connected() || m_replaying; }
    // Logged in to the gateway (or an open CAN adapter); left as it was by a dropped link until
    // the next start, when loggedInNow() is false.
    bool loggedIn() const { return m_session->loggedIn(); }
    bool loggedInNow() const { return connected() && loggedIn(); }
    // Lines received (as framed, or frames of a CAN adapter) and sent since the link was made;
    // never cleared (the main window's counters start from them).
    quint64 rxCount() const { return m_rxCount; }
    quint64 sentLines() const { return m_sentLines; }
    quint64 overlongLinesDropped() const { return m_transport->overlongLinesDropped(); }
    // Lines that are not "T" lines or whose device field is not 1 to 8 hex digits.
    quint64 malformedLines() const { return m_malformedCount + m_transport->canMalformedInput(); }

    // --- actions -----------------------------------------------------------------------------
    // The start/stop button: stops when running (or connecting), otherwise starts.
    void startStop();
    // Sends one complete line (ending CR LF) on the selected transport. False when it did not
    // leave (replaying, no such transport, or a peer that stopped reading): such a line is not
    // logged, recorded or counted.
    bool sendLine(const QString& line);
    // Sends a CAN frame as a type-6 line (or a frame on a CAN adapter); refuses with errorRaised
    // while not connected or when the line cannot leave. Returns whether the frame left.
    bool sendCan(const QString& canId, const QString& word1, const QString& word2);
    bool sendCan(const CanMessage& msg) { return sendCan(msg.canId, msg.word1, msg.word2); }

    // A received line, as framed (tests may call it).
    void handleLine(const QString& line);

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
    void deviceNumberChanged(const QString& text);
    // The one error signal; `reason` (may be empty) is what the error notice shows with its advice.
    void errorRaised(const QString& reason = QString());
    // The network device number was not a 9-digit number: the window shows its message box.
    void deviceNumberRejected();
    // After a successful start: the main window writes its settings file.
    void started();
    // The register console's two logs.
    void logReceivedLine(const QString& text);
    void logSentLine(const QString& text);
    void replayingChanged(bool replaying);
    // A CAN frame arrived (after routing); for observers such as benchmarks.
    void canReceived(const bms::CanMessage& msg);

private:
    void resetForStart();   // lamps out, session reset: before a start, a retry or a stop
    void startTransport();
    void onOpening(TransportKind kind);
    void onOpened(TransportKind kind);
    void onLost(TransportKind kind);
    void takeFrame(const QCanBusFrame& frame);   // a received frame: log, tap, route, count
    bool sendCanFrame(const CanMessage& msg);
    void routeReply(const CanMessage& msg);
    void onLineReceived(const QString& line, bool countFirst);

    ReplyRouter* m_router;
    LinkTransport* m_transport;
    GatewaySession* m_session;

    QString m_deviceNumber = QStringLiteral("100000000");
    QString m_lastDeviceField;   // device field of the last received line
    UiLanguage m_language = UiLanguage::Chinese;

    LineTap* m_tap = nullptr;
    quint64 m_sentLines = 0;
    bool m_replaying = false;
    qint64 m_replayTimeMs = 0;
    ValueModel m_values;
    bool m_replayRefusalTold = false;
    bool m_stallTold = false;   // said once per stall that lines are not leaving
    quint64 m_rxCount = 0;
    quint64 m_malformedCount = 0;
};

} // namespace bms

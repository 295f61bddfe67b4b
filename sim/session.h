// One client of the installation: the gateway's side of the login and of the CAN exchange on
// one connection (TCP, relayed or direct) or on the serial line (pty).
//
// Relay framing: the client's lines carry "S" before their type; each "S1" poll with this
// installation's device number is answered with "S2", and the first one starts the login.
// Direct framing: no "S"; the login starts when the connection opens.
// Serial framing: as direct, but a serial line has no connection, so the login starts with the
// first line received and the session falls idle when the client stays silent.
// Login: "B" once a second until a "C" arrives; "D,1" for the right password, "D,0" for a wrong
// one, after which the connection is closed. "E" from a logged-in client with a valid new
// password stores it and answers "F,1"; anything else answers "F,0". Only a logged-in client
// gets CAN replies and the live broadcasts.
#pragma once

#include "canframe.h"
#include "floodpacer.h"
#include "simline.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <functional>

namespace bms::sim {

class Installation;

struct SessionOptions {
    int floodRate = 0;             // extra live frames per second
    double dropAfterSeconds = 0;   // 0: never
    double garbleRate = 0;         // fraction of CAN lines sent garbled
    bool refusePassword = false;
    quint32 seed = 0;
};

class Session : public QObject {
    Q_OBJECT
public:
    enum class Framing { Relay, Direct, Serial };
    enum class Stage { Idle, AwaitRelay, AwaitPassword, LoggedIn, Closing };

    static constexpr int kPasswordAskMs = 1000;
    static constexpr int kSerialIdleMs = 10000;
    static constexpr int kMaxFloodRate = 100000;   // ten full CAN buses and some
    static constexpr int kFloodTickMs = 20;

    // Where the session's lines go. `write` returns false when the line was dropped because
    // the client is not reading (the transport's backlog is full). `close` ends the connection
    // after pending data; `abort` drops it at once. Both may be empty (serial).
    struct Output {
        std::function<bool(const QByteArray& line)> write;
        std::function<void()> close;
        std::function<void()> abort;
    };

    Session(Framing framing, Installation& installation, const SessionOptions& options, Output output,
            QObject* parent = nullptr);

    void open();                          // the connection is up
    void receive(const QByteArray& bytes);

    Stage stage() const { return m_stage; }
    quint64 linesSent() const { return m_sent; }
    quint64 linesDropped() const { return m_dropped; }
    quint64 overlongDropped() const { return m_splitter.overlongDropped(); }

signals:
    void loggedIn();
    void closed();                        // the session asked its transport to close

private:
    void handleLine(const QByteArray& raw);
    void beginLogin();
    void onPassword(const QList<QByteArray>& groups);
    void onPasswordChange(const QList<QByteArray>& groups);
    void onCan(const QList<QByteArray>& args);
    void goIdle();
    void send(const QByteArray& line);
    void sendFrame(const CanFrame& frame);
    void sendFrames(const QList<CanFrame>& frames);
    void floodTick();
    void closeConnection(bool hard);
    QByteArray garble(const QByteArray& line);

    Framing m_framing;
    Installation& m_installation;
    SessionOptions m_options;
    Output m_output;
    Stage m_stage = Stage::Idle;
    LineSplitter m_splitter;
    QTimer m_askTimer;
    QTimer m_dropTimer;
    QTimer m_idleTimer;
    QTimer m_floodTimer;
    FloodPacer m_flood;
    QMetaObject::Connection m_broadcast;
    QRandomGenerator m_rng;
    quint64 m_sent = 0;
    quint64 m_dropped = 0;
};

} // namespace bms::sim

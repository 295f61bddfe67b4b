// The simulated installation as a server: a TCP listener (relay or direct mode) and, on
// request, a pseudo-terminal for the serial side, each connection a fresh Session in front of
// one shared Installation. Runs on the caller's event loop, so the tool can host it in-process.
#pragma once

#include <QStringList>
#include <optional>

#include "installation.h"
#include "session.h"

#include <QHash>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace bms::sim {

class PtyPort;

struct SimOptions {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 8000;                 // 0 = any free port
    enum class Mode { Relay, Direct } mode = Mode::Relay;
    QString password = QStringLiteral("870913");
    quint32 device = 100000000;
    int bics = 4;
    int floodRate = 0;                   // extra live frames per second (bounded)
    double dropAfterSeconds = 0;         // 0 = never
    double garbleRate = 0;               // fraction of lines garbled (0..1)
    bool refusePassword = false;
    bool pty = false;
    // Further shape of the pack and its state at start.
    int cellsPerBic = 16;
    int sensorsPerBic = 8;
    quint8 faultBits = 0;                // bits 0..7: BIC, Cell-V, Cell-T, PCC, INSUL, Contact, Set, Other
    quint8 warningBits = 0;
    quint32 seed = 0;                    // 0: random
    int emsUnits = 4;                    // storage units that report to the EMS (1..16, unit 0 the BMS)
    bool emsBigUnit = false;             // and one numbered above 15
    bool listenTcp = true;               // false: no TCP listener (a CAN bus only)
    // "PLUGIN:INTERFACE[@BITRATE]": also serve every module on that CAN bus, without a gateway.
    QString canBus;
    std::vector<ChannelOffset> cellOffsets;     // --weak-cell BIC:CELL:MV
    std::vector<ChannelOffset> sensorOffsets;   // --hot-sensor BIC:SENSOR:DEGREES
    bool stuckContactor = false;                // --stuck-contactor: open, and it will not close
};

// The BMS fault/warning indicator names, bit 0 first: "bic", "cell-v", "cell-t", "pcc",
// "insul", "contact", "set", "other".
QStringList indicatorBitNames();
// "bic,cell-v" or "0,1" (several values may each hold a list) -> bits; nullopt on an unknown name.
std::optional<quint8> parseIndicatorBits(const QStringList& values);

class SimServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxClients = 8;
    static constexpr qint64 kMaxBacklog = 256 * 1024;   // bytes queued for a client that does not read
    static constexpr int kCloseGraceMs = 3000;

    struct Stats {
        quint64 connections = 0;
        quint64 logins = 0;
        quint64 rejectedConnections = 0;   // beyond kMaxClients
        quint64 linesDropped = 0;          // not sent because a client did not read
        quint64 linesSent = 0;
    };

    explicit SimServer(QObject* parent = nullptr);
    ~SimServer() override;

    bool start(const SimOptions& options, QString* error = nullptr);
    void stop();
    quint16 port() const;
    QString ptyPath() const;
    // The CAN bus side, when SimOptions::canBus asked for one.
    class CanBusPort* canBus() const { return m_canBus; }
    Installation& installation() { return *m_installation; }
    const SimOptions& options() const { return m_options; }
    int clientCount() const { return int(m_clients.size()); }
    Stats stats() const;

signals:
    void clientConnected();
    void clientLoggedIn();
    void clientDisconnected();

private:
    void acceptClients();
    void attachPty();
    void detachPty();
    SessionOptions sessionOptions() const;

    SimOptions m_options;
    Installation* m_installation;
    QTcpServer* m_server = nullptr;
    PtyPort* m_pty = nullptr;
    CanBusPort* m_canBus = nullptr;
    Session* m_ptySession = nullptr;
    QHash<QTcpSocket*, Session*> m_clients;
    Stats m_stats;
    quint32 m_sessionSeed = 0;
};

} // namespace bms::sim

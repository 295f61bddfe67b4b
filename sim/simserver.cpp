/*
 * Owns the simulated installation and the ways to reach it: a CAN bus port, a TCP server and a
 * pseudo-terminal. start() configures the installation, opens what the options ask for and starts
 * the clock last; a failure on the way is undone through stop(). Each accepted socket is paired
 * with a Session in m_clients, while the pseudo-terminal has one session at a time, made when a
 * client attaches. Sessions write back through the function objects given to them, and their line
 * counters are added to m_stats when their client disconnects.
 */
#include "simserver.h"

#include "canbusport.h"

#include "ptyport.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace bms::sim {

QStringList indicatorBitNames()
{
    // The position in this list is the bit number, so "bic" is bit 0 and "other" bit 7; reordering
    // changes what the options mean.
    return {QStringLiteral("bic"), QStringLiteral("cell-v"), QStringLiteral("cell-t"), QStringLiteral("pcc"),
            QStringLiteral("insul"), QStringLiteral("contact"), QStringLiteral("set"), QStringLiteral("other")};
}

// Accepts names and bit numbers, mixed and comma-separated: "bic,cell-t" and "7" give bits 0, 2
// and 7, or 0x85. One unknown item fails the whole call, repeats have no further effect, and an
// empty list gives 0.
std::optional<quint8> parseIndicatorBits(const QStringList& values)
{
    const QStringList names = indicatorBitNames();
    quint8 bits = 0;
    for (const QString& value : values) {
        for (const QString& item : value.split(u',', Qt::SkipEmptyParts)) {
            const QString name = item.trimmed().toLower();
            int bit = int(names.indexOf(name));
            if (bit < 0) {
                bool ok = false;
                bit = name.toInt(&ok);
                if (!ok || bit < 0 || bit > 7)
                    return std::nullopt;
            }
            bits |= quint8(1u << bit);
        }
    }
    return bits;
}

SimServer::SimServer(QObject* parent) : QObject(parent), m_installation(new Installation(this)) {}

SimServer::~SimServer()
{
    stop();
}

SessionOptions SimServer::sessionOptions() const
{
    SessionOptions s;
    s.floodRate = m_options.floodRate;
    s.dropAfterSeconds = m_options.dropAfterSeconds;
    s.garbleRate = m_options.garbleRate;
    s.refusePassword = m_options.refusePassword;
    // Seed 0 is passed on as 0, which makes the session pick a random one. Otherwise the counter
    // raised for each accepted socket is added, so seed 100 with the counter at 3 gives 103:
    // clients differ from each other, yet a run can be repeated.
    s.seed = m_options.seed ? m_options.seed + m_sessionSeed : 0;
    return s;
}

bool SimServer::start(const SimOptions& options, QString* error)
{
    // Starting again first tears down whatever an earlier start opened.
    stop();
    m_options = options;
    InstallationConfig config;
    config.device = options.device;
    config.password = options.password.toUtf8();
    config.bics = options.bics;
    config.cellsPerBic = options.cellsPerBic;
    config.sensorsPerBic = options.sensorsPerBic;
    config.faultBits = options.faultBits;
    config.warningBits = options.warningBits;
    config.seed = options.seed;
    config.emsUnits = options.emsUnits;
    config.emsBigUnit = options.emsBigUnit;
    config.cellOffsets = options.cellOffsets;
    config.sensorOffsets = options.sensorOffsets;
    config.stuckContactor = options.stuckContactor;
    m_installation->configure(config);

    if (!options.canBus.isEmpty()) {
        CanBusOptions can;
        can.floodRate = options.floodRate;
        QString why;
        // Stored in the member before it is opened, so that stop() also releases a port that
        // failed to open.
        m_canBus = new CanBusPort(*m_installation, this);
        // The port is opened only when the specification parsed, and "why" holds the reason of
        // whichever step failed.
        if (!CanBusPort::parseSpec(options.canBus, &can, &why) || !m_canBus->open(can, &why)) {
            if (error)
                *error = QStringLiteral("CAN bus %1: %2").arg(options.canBus, why);
            stop();
            return false;
        }
    }
    // Without TCP, start() is finished here, and the pseudo-terminal below is not opened either.
    if (!options.listenTcp) {
        m_installation->startClock();
        return true;
    }
    // Apart from "localhost", only literal IP addresses are accepted; host names are not looked
    // up.
    QHostAddress address;
    if (options.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(options.host)) {
        if (error)
            *error = QStringLiteral("not an address to listen on: %1").arg(options.host);
        stop();
        return false;
    }
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(kMaxClients);
    connect(m_server, &QTcpServer::newConnection, this, &SimServer::acceptClients);
    if (!m_server->listen(address, options.port)) {
        // The message has to be built before the server is deleted, as errorString() belongs to
        // it.
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2: %3")
                         .arg(options.host).arg(options.port).arg(m_server->errorString());
        delete m_server;
        m_server = nullptr;
        stop();
        return false;
    }
    if (options.pty) {
        m_pty = new PtyPort(this);
        QString ptyError;
        if (!m_pty->open(&ptyError)) {
            if (error)
                *error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(ptyError);
            stop();
            return false;
        }
        connect(m_pty, &PtyPort::attached, this, &SimServer::attachPty);
        connect(m_pty, &PtyPort::detached, this, &SimServer::detachPty);
        connect(m_pty, &PtyPort::received, this, [this](const QByteArray& bytes) {
            // A session exists only between attached and detached; bytes outside that span are
            // ignored.
            if (m_ptySession)
                m_ptySession->receive(bytes);
        });
    }
    // Reached only when everything asked for is open, so a failed start leaves the clock stopped.
    m_installation->startClock();
    return true;
}

void SimServer::stop()
{
    // Everything goes through deleteLater: stop() may be called from a handler of one of this
    // server's own signals, while a session or socket is still on the stack.
    m_installation->stopClock();
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        // Disconnected first, because abort() can emit disconnected() at once, and that handler
        // would take the entry out of m_clients in the middle of this loop.
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
        it.value()->deleteLater();
    }
    m_clients.clear();
    if (m_ptySession)
        m_ptySession->deleteLater();
    m_ptySession = nullptr;
    if (m_pty) {
        // The signals are cut before the deferred deletion, so a late detached() no longer reaches
        // this object.
        m_pty->disconnect(this);
        m_pty->deleteLater();
    }
    m_pty = nullptr;
    if (m_canBus) {
        m_canBus->close();
        m_canBus->deleteLater();
        m_canBus = nullptr;
    }
    if (m_server) {
        m_server->disconnect(this);
        m_server->close();
        m_server->deleteLater();
    }
    m_server = nullptr;
}

// The port actually bound, which matters when port 0 was asked for and the system chose one; 0
// when not listening.
quint16 SimServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString SimServer::ptyPath() const
{
    return m_pty ? m_pty->path() : QString();
}

// Adds live sessions to the totals of disconnected ones: 500 lines stored plus 20 and 30 from two
// open clients give 550. The disconnect handlers remove a session as they store its counts, so
// none is counted twice.
SimServer::Stats SimServer::stats() const
{
    Stats s = m_stats;
    for (const Session* session : m_clients) {
        s.linesDropped += session->linesDropped();
        s.linesSent += session->linesSent();
    }
    if (m_ptySession) {
        s.linesDropped += m_ptySession->linesDropped();
        s.linesSent += m_ptySession->linesSent();
    }
    return s;
}

void SimServer::acceptClients()
{
    // A handler of clientConnected() may call stop(), which sets m_server to null; the loop
    // therefore works on its own guarded pointer.
    const QPointer<QTcpServer> server = m_server;
    while (server) {
        QTcpSocket* socket = server->nextPendingConnection();
        if (!socket)
            break;
        // Connections over the limit are taken and aborted rather than left waiting in the
        // server's queue. They count as rejected, not as connections.
        if (m_clients.size() >= kMaxClients) {
            ++m_stats.rejectedConnections;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_stats.connections;
        ++m_sessionSeed;
        Session::Output out;
        // Refuses a line as a whole when it would push the unsent bytes above kMaxBacklog, so a
        // slow reader loses complete lines. The false result becomes the session's dropped count.
        out.write = [socket = QPointer<QTcpSocket>(socket)](const QByteArray& line) {
            if (!socket || socket->state() != QAbstractSocket::ConnectedState
                || socket->bytesToWrite() + line.size() > kMaxBacklog)
                return false;
            return socket->write(line) == line.size();
        };
        // disconnectFromHost() still sends the pending data. The socket is the timer's context, so
        // the cut-off is cancelled if the socket is deleted earlier.
        out.close = [socket] {
            socket->disconnectFromHost();
            // A client that neither reads nor closes is cut off after a grace period.
            QTimer::singleShot(kCloseGraceMs, socket, [socket] { socket->abort(); });
        };
        out.abort = [socket = QPointer<QTcpSocket>(socket)] {
            if (socket)
                socket->abort();
        };
        const auto framing = m_options.mode == SimOptions::Mode::Relay ? Session::Framing::Relay
                                                                       : Session::Framing::Direct;
        auto* session = new Session(framing, *m_installation, sessionOptions(), out, this);
        // Stored before the session is opened: a direct session writes inside open(), and if the
        // socket disconnects, the handler must find the pair.
        m_clients.insert(socket, session);
        connect(session, &Session::loggedIn, this, [this] {
            ++m_stats.logins;
            emit clientLoggedIn();
        });
        connect(socket, &QTcpSocket::readyRead, this, [socket, session] {
            session->receive(socket->readAll());
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // take() removes the entry before anything else, so a second pass finds nothing and
            // returns. The counters are saved before the session is let go.
            Session* s = m_clients.take(socket);
            if (!s)
                return;
            m_stats.linesDropped += s->linesDropped();
            m_stats.linesSent += s->linesSent();
            s->deleteLater();
            socket->deleteLater();
            emit clientDisconnected();
        });
        // Comes after the connects, so nothing the session or socket signals from here on is
        // missed.
        session->open();
        emit clientConnected();
    }
}

void SimServer::attachPty()
{
    // Normally deletes nothing, because PtyPort reports a detach before the next attach and
    // detachPty() has already cleared the pointer.
    delete m_ptySession;
    ++m_stats.connections;
    // Close and abort stay empty: the serial session falls idle after a refused password and lives
    // until the client closes the slave.
    Session::Output out;
    out.write = [pty = QPointer<PtyPort>(m_pty)](const QByteArray& line) { return pty && pty->write(line); };
    m_ptySession = new Session(Session::Framing::Serial, *m_installation, sessionOptions(), out, this);
    connect(m_ptySession, &Session::loggedIn, this, [this] {
        ++m_stats.logins;
        emit clientLoggedIn();
    });
    m_ptySession->open();
    emit clientConnected();
}

void SimServer::detachPty()
{
    if (!m_ptySession)
        return;
    m_stats.linesDropped += m_ptySession->linesDropped();
    m_stats.linesSent += m_ptySession->linesSent();
    // Deletion is deferred because the detach can come from the session's own write: the
    // pseudo-terminal meets EIO while flushing and emits detached() with the session still on the
    // stack.
    m_ptySession->deleteLater();
    m_ptySession = nullptr;
    emit clientDisconnected();
}

} // namespace bms::sim

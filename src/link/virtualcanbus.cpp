/*
 * Carries CAN frames as text lines over local TCP, with a node side (VirtualCanDevice) and a hub
 * side (VirtualCanHub). A node's open() first tries to serve the hub in this process, then
 * connects to it like any other peer. A written frame becomes a line, the hub checks it and relays
 * its text to the joined nodes, and each of them parses it back into a frame. Both sides split
 * their input with VirtualCanLineReader and check it with parseVirtualCanLine. Work runs on the
 * event loop without locks, and much is deferred because a listener may close the device from
 * inside a signal.
 */
#include "virtualcanbus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cstring>

namespace bms {

namespace {

// The largest identifiers of 29 and 11 bits; parseVirtualCanLine picks the limit by the X flag.
constexpr quint32 kMaxExtendedId = 0x1FFFFFFF;
constexpr quint32 kMaxStandardId = 0x7FF;
// Read from a socket at a time; the socket itself buffers no more than kSocketBuffer.
constexpr qsizetype kReadChunk = 16 * 1024;
// With the buffer full the socket stops taking bytes, so TCP holds the sender back instead of
// memory growing here.
constexpr qint64 kSocketBuffer = 64 * 1024;

// Takes '\r' too, so lines ended with "\r\n" read the same. A line of blanks comes back empty,
// which the callers skip without counting it as malformed.
QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\r'))
        v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
        v.chop(1);
    return v;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

template <typename NodeT>
bool joined(const NodeT& node, QByteArrayView channel)
{
    return std::any_of(node.channels.cbegin(), node.channels.cend(), [channel](const QByteArray& c) { return c == channel; });
}

// The hubs of this process by port. The table has no lock and serve() makes each hub a child of
// the application object, so use it from the application's thread.
QHash<quint16, VirtualCanHub*>& hubs()
{
    static QHash<quint16, VirtualCanHub*> served;
    return served;
}

} // namespace

// ---- addresses and lines ------------------------------------------------------------------------

bool VirtualCanAddress::local() const
{
    // Compares spellings and resolves nothing: another name or address of this same machine counts
    // as remote, so open() connects to it but starts no hub for it.
    return host.isEmpty() || host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}

// Takes a bare channel name or a tcp URL. `error` is written only on failure.
std::optional<VirtualCanAddress> parseVirtualCanInterface(const QString& interface, QString* error)
{
    const auto bad = [&] {
        if (error)
            *error = QStringLiteral("Invalid interface '%1' (the virtual bus has can0 and can1, e.g. "
                                    "tcp://127.0.0.1:35468/can0)")
                         .arg(interface);
        return std::nullopt;
    };
    const QUrl url(interface);
    if (!url.isValid() || (!url.scheme().isEmpty() && url.scheme() != QLatin1String("tcp")))
        return bad();
    // A bare "can1" parses as a URL without a scheme, so the text itself is the name; in a tcp URL
    // the name is the last part of the path.
    const QString name = url.scheme().isEmpty() ? interface : url.fileName();
    if (name != QLatin1String("can0") && name != QLatin1String("can1"))
        return bad();
    VirtualCanAddress a;
    a.channel = name.back().digitValue();
    if (!url.scheme().isEmpty()) {
        a.host = url.host();
        // The path must be the channel alone: "/x/can0" also has the file name can0 but is refused
        // here. Port 0 is refused because nothing can be reached on it.
        if (url.path() != u'/' + name || (url.port() == 0))
            return bad();
        // A URL without a port keeps the struct's default.
        a.port = quint16(url.port(a.port));
    }
    return a;
}

std::optional<QCanBusFrame> parseVirtualCanLine(QByteArrayView line)
{
    line = trimmed(line);
    const qsizetype first = line.indexOf('#');
    // An identifier has 1 to 10 digits. The bound also keeps the sum below far from overflowing
    // its 64 bits.
    if (first <= 0 || first > 10)
        return std::nullopt;
    // Counted from after the first '#'. In "256#X#0a1b" first is 3 and second is 1, so the data
    // starts at 3 + 2 + 1 = 6; with no flags, as in "256##0a1b", second is 0 and the data starts
    // at 5.
    const qsizetype second = line.sliced(first + 1).indexOf('#');
    if (second < 0)
        return std::nullopt;
    const QByteArrayView id = line.first(first);
    const QByteArrayView flags = line.sliced(first + 1, second);
    const QByteArrayView data = line.sliced(first + 2 + second);

    quint64 value = 0;
    for (const char c : id) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    bool remote = false, extended = false, fd = false, brs = false, esi = false, echo = false;
    for (const char c : flags) {
        bool* flag = c == 'R' ? &remote : c == 'X' ? &extended : c == 'F' ? &fd : c == 'B' ? &brs
                   : c == 'E' ? &esi : c == 'L' ? &echo : nullptr;
        if (!flag || *flag)
            return std::nullopt;   // unknown, or twice
        *flag = true;
    }
    // Checked after the flags because X decides the limit: 2048 is refused on its own and accepted
    // with X.
    if (value > (extended ? kMaxExtendedId : kMaxStandardId))
        return std::nullopt;
    if (data.size() % 2 || data.size() / 2 > 64)
        return std::nullopt;
    QByteArray payload(data.size() / 2, Qt::Uninitialized);
    // Two digits make a byte, the high half first: "1b" gives 1 << 4 | 11 = 0x1b.
    for (qsizetype i = 0; i < payload.size(); ++i) {
        const int hi = hexDigit(data[2 * i]), lo = hexDigit(data[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        payload[i] = char(hi << 4 | lo);
    }
    QCanBusFrame frame(QCanBusFrame::FrameId(value), payload);
    if (remote)
        frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
    // Set from the flag, not from the size of the identifier: 5 with X stays an extended frame.
    frame.setExtendedFrameFormat(extended);
    // B and E exist only in CAN FD, so either of them implies F. A payload above 8 bytes with none
    // of the three is left a classic frame and fails isValid() below.
    frame.setFlexibleDataRateFormat(fd || brs || esi);
    frame.setBitrateSwitch(brs);
    frame.setErrorStateIndicator(esi);
    frame.setLocalEcho(echo);
    if (!frame.isValid())   // more than 8 bytes outside CAN FD, an FD length no frame has, ...
        return std::nullopt;
    return frame;
}

// Channel 0, standard identifier 0x123 and the bytes 0a ff give "can0:291##0aff" and a newline.
// The channel is written as one character, so it must be 0 to 9.
QByteArray virtualCanLine(int channel, const QCanBusFrame& frame)
{
    static constexpr char digits[] = "0123456789abcdef";
    const QByteArray payload = frame.payload();
    QByteArray line;
    line.reserve(32 + 2 * payload.size());
    line += "can";
    line += char('0' + channel);
    line += ':';
    line += QByteArray::number(frame.frameId());
    line += '#';
    if (frame.frameType() == QCanBusFrame::RemoteRequestFrame)
        line += 'R';
    if (frame.hasExtendedFrameFormat())
        line += 'X';
    if (frame.hasFlexibleDataRateFormat())
        line += 'F';
    if (frame.hasBitrateSwitch())
        line += 'B';
    if (frame.hasErrorStateIndicator())
        line += 'E';
    if (frame.hasLocalEcho())
        line += 'L';
    line += '#';
    for (const char c : payload) {
        line += digits[(uchar(c) >> 4) & 0xF];
        line += digits[uchar(c) & 0xF];
    }
    line += '\n';
    return line;
}

// ---- lines out of a socket ----------------------------------------------------------------------

std::optional<QByteArrayView> VirtualCanLineReader::next(QIODevice* from)
{
    // Each pass either takes a line already in the buffer or moves the unfinished rest to the
    // front and reads another chunk behind it. The loop ends with a line, or when the source has
    // nothing more to give.
    for (;;) {
        const char* base = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        if (const void* nl = m_start < size ? std::memchr(base + m_start, '\n', size_t(size - m_start)) : nullptr) {
            const qsizetype begin = m_start, end = static_cast<const char*>(nl) - base;
            // Moved past the newline before the length checks, so a dropped line is not found
            // again on the next pass.
            m_start = end + 1;
            if (m_skipping) {   // the tail of an overlong line
                m_skipping = false;
                continue;
            }
            if (end - begin > kVirtualCanMaxLine) {   // an overlong line that arrived whole
                ++m_overlong;
                continue;
            }
            return QByteArrayView(base + begin, end - begin);
        }
        // No whole line: keep the start of the next one (unless it is already too long), read on.
        qsizetype kept = size - m_start;
        // The rest is already too long without its newline. It is counted once here and thrown
        // away; m_skipping then makes the code above drop the remainder up to the next newline
        // without counting it again. With 300 bytes and no newline, kept becomes 0.
        if (!m_skipping && kept > kVirtualCanMaxLine) {
            m_skipping = true;
            ++m_overlong;
        }
        if (m_skipping)
            kept = 0;
        // Moving the bytes invalidates the view returned by the last call. At most 256 bytes are
        // kept, so the buffer never exceeds that plus one chunk.
        if (kept > 0 && m_start > 0)
            std::memmove(m_buffer.data(), base + m_start, size_t(kept));
        m_start = 0;
        if (!from) {
            m_buffer.resize(kept);
            return std::nullopt;
        }
        m_buffer.resize(kept + kReadChunk);
        const qint64 n = from->read(m_buffer.data() + kept, kReadChunk);
        // A failed read returns -1; the buffer then shrinks back to the kept bytes, and a later
        // call continues the same line.
        m_buffer.resize(kept + std::max<qint64>(n, 0));
        if (n <= 0)
            return std::nullopt;
    }
}

bool VirtualCanLineReader::pending(const QIODevice* from) const
{
    const qsizetype rest = m_buffer.size() - m_start;
    // Unread bytes in the source may be no whole line yet, so true means only that calling next()
    // is worthwhile.
    return (rest > 0 && std::memchr(m_buffer.constData() + m_start, '\n', size_t(rest))) || (from && from->bytesAvailable() > 0);
}

// The overlong count is left alone, so a device's malformed total goes on across reconnects.
void VirtualCanLineReader::clear()
{
    m_buffer.clear();
    m_start = 0;
    m_skipping = false;
}

// ---- the node -----------------------------------------------------------------------------------

VirtualCanDevice::VirtualCanDevice(const QString& interface, QObject* parent)
    : QCanBusDevice(parent)
{
    // A bad interface is not reported here: the reason is kept until open(), which fails with it.
    m_address = parseVirtualCanInterface(interface, &m_addressError);
}

VirtualCanDevice::~VirtualCanDevice() { delete m_socket; }

// Other keys are dropped silently, so reading them back does not show what was set.
void VirtualCanDevice::setConfigurationParameter(ConfigurationKey key, const QVariant& value)
{
    if (key == QCanBusDevice::ReceiveOwnKey || key == QCanBusDevice::CanFdKey)
        QCanBusDevice::setConfigurationParameter(key, value);
}

bool VirtualCanDevice::open()
{
    if (!m_address) {
        setError(m_addressError, QCanBusDevice::ConnectionError);
        return false;
    }
    // Before connecting, so that a listener exists. If another program holds the port, serve()
    // does nothing and we join that one.
    if (m_address->local())
        VirtualCanHub::serve(m_address->port);
    // A connection that ended by itself leaves its socket behind. The reader is cleared as well,
    // or half a line of the old connection would be joined to the first line of the new one.
    delete m_socket;
    m_lines.clear();
    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(kSocketBuffer);
    connect(m_socket, &QTcpSocket::connected, this, &VirtualCanDevice::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &VirtualCanDevice::queueRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &VirtualCanDevice::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &VirtualCanDevice::onSocketError);
    // The hub listens on the IPv4 loopback only, while "localhost" might resolve to IPv6, so the
    // local spellings all become the number.
    m_socket->connectToHost(m_address->local() ? QStringLiteral("127.0.0.1") : m_address->host, m_address->port);
    return true;   // connected or refused later
}

void VirtualCanDevice::close()
{
    if (m_socket) {
        if (m_socket->state() == QAbstractSocket::ConnectedState) {
            m_socket->write(channelLine("disconnect") + '\n');
            // abort() below discards unsent bytes, so the goodbye is pushed out first.
            m_socket->flush();
        }
        // Cut off first, or abort() would report our own closing through onSocketError(). The
        // socket is deleted later because close() can be reached from one of its signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_lines.clear();
    m_ending = false;
    setState(UnconnectedState);
}

QByteArray VirtualCanDevice::channelLine(const char* verb) const
{
    return verb + QByteArrayLiteral(":can") + char('0' + m_address->channel);
}

void VirtualCanDevice::onConnected()
{
    // Joining goes out before the state changes: a listener may write a frame as soon as we are
    // connected, and an answer reaches only nodes that have joined.
    m_socket->write(channelLine("connect") + '\n');
    setState(ConnectedState);
}

void VirtualCanDevice::onSocketError()
{
    // Told once the socket is done with its own signal (it may not be closed from inside it).
    if (!m_socket || state() == UnconnectedState || m_ending)
        return;
    // A lost connection can raise both errorOccurred and disconnected; this lets one report
    // through.
    m_ending = true;
    // UnknownSocketError is what a socket holds when no error occurred, as after an orderly
    // disconnect.
    const QString why = m_socket->error() == QAbstractSocket::RemoteHostClosedError || m_socket->error() == QAbstractSocket::UnknownSocketError
                            ? QStringLiteral("the virtual bus's hub closed the connection")
                            : m_socket->errorString();
    QMetaObject::invokeMethod(
        this,
        [this, why, socket = m_socket.data()] {
            m_ending = false;
            if (socket != m_socket || state() == UnconnectedState)
                return;   // closed or opened anew meanwhile
            setError(why, QCanBusDevice::ConnectionError);   // whoever listens may close us
            if (socket == m_socket && state() != UnconnectedState)
                setState(UnconnectedState);
        },
        Qt::QueuedConnection);
}

bool VirtualCanDevice::writeFrame(const QCanBusFrame& frame)
{
    if (state() != ConnectedState || !m_socket)
        return false;
    // The wire has no flag for error frames, and CAN FD frames need CanFdKey switched on.
    if (!frame.isValid() || frame.frameType() == QCanBusFrame::ErrorFrame
        || (frame.hasFlexibleDataRateFormat() && !configurationParameter(QCanBusDevice::CanFdKey).toBool()))
        return false;
    if (m_socket->bytesToWrite() > kMaxUnsent)
        return false;
    m_socket->write(virtualCanLine(m_address->channel, frame));
    // The hub never returns a frame to its sender, so the echo is made here.
    if (configurationParameter(QCanBusDevice::ReceiveOwnKey).toBool()) {
        QCanBusFrame echo = frame;
        echo.setLocalEcho(true);
        echo.setTimeStamp(QCanBusFrame::TimeStamp::fromMicroSeconds(QDateTime::currentMSecsSinceEpoch() * 1000));
        enqueueReceivedFrames({echo});
    }
    return true;
}

// However many readyRead signals arrive, one turn is waiting at a time, and other events run
// between turns.
void VirtualCanDevice::queueRead()
{
    if (m_readQueued)
        return;
    m_readQueued = true;
    QMetaObject::invokeMethod(this, &VirtualCanDevice::readSome, Qt::QueuedConnection);
}

void VirtualCanDevice::readSome()
{
    m_readQueued = false;
    if (!m_socket || state() != ConnectedState)
        return;
    // Tested before reading, so the queue can pass the limit by one slice: 511 waiting frames plus
    // 128 make 639. While reading pauses, the flag stays set so that queueRead() adds no second
    // turn.
    if (framesAvailable() >= kMaxQueued) {
        // nobody took the last slices yet: look again shortly rather than pile frames up
        m_readQueued = true;
        QTimer::singleShot(1, this, &VirtualCanDevice::readSome);
        return;
    }
    QList<QCanBusFrame> frames;
    frames.reserve(kLinesPerTurn);
    // One time for the whole slice: its frames differ in order, not in timestamp.
    const auto stamp = QCanBusFrame::TimeStamp::fromMicroSeconds(QDateTime::currentMSecsSinceEpoch() * 1000);
    for (qsizetype lines = 0; lines < kLinesPerTurn; ++lines) {
        const std::optional<QByteArrayView> read = m_lines.next(m_socket);
        if (!read)
            break;
        const QByteArrayView line = trimmed(*read);
        if (line.isEmpty())
            continue;
        if (std::optional<QCanBusFrame> frame = parseVirtualCanLine(line)) {
            frame->setTimeStamp(stamp);
            frames.append(std::move(*frame));
        } else if (line == QByteArrayView(channelLine("disconnect"))) {
            m_socket->disconnectFromHost();   // the hub sends us away
            break;
        } else {
            ++m_malformed;
        }
    }
    // The listener may close or reopen the device during the call, so the socket is compared
    // afterwards.
    QPointer<QTcpSocket> socket = m_socket;
    if (!frames.isEmpty())
        enqueueReceivedFrames(frames);   // whoever takes them may close us
    // readyRead does not come again for bytes that have already arrived, so lines beyond this
    // slice would wait for new traffic without another turn.
    if (socket && socket == m_socket && state() == ConnectedState && m_lines.pending(socket))
        queueRead();
}

// ---- the hub ------------------------------------------------------------------------------------

VirtualCanHub::VirtualCanHub(QObject* parent) : QObject(parent) {}

VirtualCanHub* VirtualCanHub::serving(quint16 port) { return hubs().value(port); }

// The hub belongs to the application, not to the device that asked for it, and goes on serving
// after that device closes.
void VirtualCanHub::serve(quint16 port)
{
    if (hubs().contains(port) || !QCoreApplication::instance())
        return;
    auto* hub = new VirtualCanHub(QCoreApplication::instance());
    if (!hub->listen(port)) {   // another program serves it
        delete hub;
        return;
    }
    hubs().insert(port, hub);
    // Connected after the insert, so a hub that failed to listen never touches the table.
    connect(hub, &QObject::destroyed, [port] { hubs().remove(port); });
}

bool VirtualCanHub::listen(quint16 port)
{
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    connect(m_server, &QTcpServer::newConnection, this, &VirtualCanHub::onConnection);
    return true;
}

// Overlong lines are counted in each node's reader; those of nodes that have left were added to
// m_malformed as they went.
quint64 VirtualCanHub::malformedLines() const
{
    quint64 n = m_malformed;
    for (const auto& node : m_nodes)
        n += node->lines.overlong();
    return n;
}

void VirtualCanHub::onConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto node = std::make_unique<Node>();
        node->socket = socket;
        // The handlers keep this pointer. Each node has its own allocation, so the pointer holds
        // when the vector grows or erases others.
        Node* n = node.get();
        m_nodes.push_back(std::move(node));
        socket->setReadBufferSize(kSocketBuffer);
        connect(socket, &QTcpSocket::readyRead, this, [this, n] { readFrom(n); });
        connect(socket, &QTcpSocket::disconnected, this, [this, n] {
            const auto it = std::find_if(m_nodes.begin(), m_nodes.end(), [n](const auto& p) { return p.get() == n; });
            if (it == m_nodes.end())
                return;
            m_malformed += n->lines.overlong();
            // We are inside the socket's own signal, so it must outlive this call; the node itself
            // goes at once, and `n` is not to be used after the erase.
            n->socket->deleteLater();
            m_nodes.erase(it);
        });
    }
}

void VirtualCanHub::readFrom(Node* node)
{
    // A node's lines are taken as they come: each is short, and the socket holds no more than
    // kSocketBuffer, so one turn does a bounded amount of work.
    while (const std::optional<QByteArrayView> read = node->lines.next(node->socket)) {
        const QByteArrayView line = trimmed(*read);
        if (line.isEmpty())
            continue;
        if (line.startsWith("connect:")) {
            const QByteArray channel = line.sliced(8).toByteArray();
            // Joining twice has no further effect, and past 8 channels a join is ignored, which
            // bounds what one peer can make us store.
            if (!joined(*node, channel) && node->channels.size() < 8)
                node->channels << channel;
            continue;
        }
        if (line.startsWith("disconnect:")) {
            node->channels.removeAll(line.sliced(11).toByteArray());
            node->socket->disconnectFromHost();   // may end the node: read no further
            return;
        }
        const qsizetype colon = line.indexOf(':');
        // The parse serves as a check and its frame is discarded. "can0:291##0aff" has its colon
        // at 4, so "can0" picks the receivers and "291##0aff" is relayed as it came.
        if (colon <= 0 || !parseVirtualCanLine(line.sliced(colon + 1))) {
            ++m_malformed;   // never handed on: some nodes would take it apart on trust
            continue;
        }
        relay(node, line.first(colon), line.sliced(colon + 1));
    }
}

// Both views point into the sender's line buffer and hold until its next read.
void VirtualCanHub::relay(const Node* from, QByteArrayView channel, QByteArrayView frame)
{
    QByteArray line;
    for (const auto& node : m_nodes) {
        if (node.get() == from || !joined(*node, channel))
            continue;
        if (node->socket->bytesToWrite() > kMaxUnsent) {
            // Counted per receiver: one frame lost to two slow nodes adds 2.
            ++m_dropped;   // a node that does not read loses frames, as on a bus it could not keep up with
            continue;
        }
        // Built for the first node that takes it and reused for the rest, so a frame nobody
        // listens to costs no copy.
        if (line.isEmpty()) {
            line.reserve(frame.size() + 1);
            line.append(frame);
            line.append('\n');
        }
        node->socket->write(line);
    }
}

} // namespace bms

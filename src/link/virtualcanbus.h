// The virtual CAN bus, spoken by ourselves: a bus over local TCP on which each node's frames
// reach every other node that joined the same channel, for trying the tool without an adapter.
// The wire is the one other Qt programs speak on such a bus (the simulator among them), a line
// of ASCII per message:
//   node to hub   "connect:can0", "disconnect:can0", "can0:ID#FLAGS#DATA"
//   hub to node   "ID#FLAGS#DATA"
// with ID in decimal, FLAGS any of R (remote request), X (extended identifier), F (CAN FD),
// B (bit rate switch), E (error state), L (local echo), DATA the payload in hex. The first node
// of the machine to open a local bus serves its hub; the others join it.
//
// A line that is not exactly one frame (any peer may write to the port) is dropped and counted,
// never taken apart on trust; lines are read in slices so that a burst leaves the event loop
// running; what waits to be read or written is bounded.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QIODevice;
class QTcpServer;
class QTcpSocket;

namespace bms {

struct VirtualCanAddress {
    QString host;   // empty: this machine
    quint16 port = 35468;
    int channel = 0;
    // Whether the hub may be served here (the bus is on this machine's loopback).
    bool local() const;
};
// "can0", "can1", "tcp://127.0.0.1:35999/can1": the bus and channel, or nothing with why.
std::optional<VirtualCanAddress> parseVirtualCanInterface(const QString& interface, QString* error = nullptr);

// The longest line either side takes (a CAN FD frame of 64 bytes needs some 160).
inline constexpr qsizetype kVirtualCanMaxLine = 256;

// One line from the hub ("ID#FLAGS#DATA", surrounding blanks allowed) as a frame, or nothing
// when it is not exactly one: a decimal identifier that fits its format, known flags, each at
// most once, and whole bytes of hex, as many as the format allows.
std::optional<QCanBusFrame> parseVirtualCanLine(QByteArrayView line);
// The line that puts a frame on `channel`, with its newline.
QByteArray virtualCanLine(int channel, const QCanBusFrame& frame);

// Lines out of a socket, each at most kVirtualCanMaxLine bytes; a longer one is dropped up to
// its end and counted.
class VirtualCanLineReader {
public:
    // The next whole line without its newline (valid up to the next call), or nothing when no
    // whole line has arrived; reads from `from` as needed.
    std::optional<QByteArrayView> next(QIODevice* from);
    // Whether a line may be ready without waiting for more input.
    bool pending(const QIODevice* from) const;
    quint64 overlong() const { return m_overlong; }
    void clear();

private:
    QByteArray m_buffer;   // read and not yet taken: [m_start, size())
    qsizetype m_start = 0;
    bool m_skipping = false;   // inside an overlong line
    quint64 m_overlong = 0;
};

// A node on a virtual bus, in place of the bus plugin's own.
class VirtualCanDevice : public QCanBusDevice {
    Q_OBJECT
public:
    // Lines read per turn of the event loop.
    static constexpr qsizetype kLinesPerTurn = 128;
    // Frames at most waiting to be taken before reading stops for the turn.
    static constexpr qsizetype kMaxQueued = 4 * kLinesPerTurn;
    // Bytes at most waiting to be sent: past them a frame is refused, as a full adapter queue.
    static constexpr qint64 kMaxUnsent = 1 << 20;

    explicit VirtualCanDevice(const QString& interface, QObject* parent = nullptr);
    ~VirtualCanDevice() override;

    bool writeFrame(const QCanBusFrame& frame) override;
    QString interpretErrorFrame(const QCanBusFrame&) override { return {}; }
    void setConfigurationParameter(ConfigurationKey key, const QVariant& value) override;

    // Lines from the hub that were no frame (overlong ones included).
    quint64 malformedLines() const { return m_malformed + m_lines.overlong(); }

protected:
    bool open() override;
    void close() override;

private:
    void onConnected();
    void onSocketError();
    void readSome();
    void queueRead();
    // "connect:can0", "disconnect:can1": the hub's word for joining or leaving our channel.
    QByteArray channelLine(const char* verb) const;

    std::optional<VirtualCanAddress> m_address;
    QString m_addressError;
    QPointer<QTcpSocket> m_socket;
    VirtualCanLineReader m_lines;
    bool m_readQueued = false;
    bool m_ending = false;   // the end of the connection is being told
    quint64 m_malformed = 0;
};

// The hub of a local virtual bus: it hands every node's well-formed frame to the other nodes of
// its channel. At most one per port in a process; none when another program serves the port.
class VirtualCanHub : public QObject {
    Q_OBJECT
public:
    // Bytes at most waiting for a node that does not read: past them its frames are dropped.
    static constexpr qint64 kMaxUnsent = 4 << 20;

    // Serves the bus on 127.0.0.1:port unless this process or another one serves it already.
    static void serve(quint16 port);
    // The hub this process serves on the port, or null.
    static VirtualCanHub* serving(quint16 port);

    quint64 dropped() const { return m_dropped; }
    quint64 malformedLines() const;

    struct Node {
        QTcpSocket* socket = nullptr;
        VirtualCanLineReader lines;
        QList<QByteArray> channels;   // joined, by name
    };

private:
    explicit VirtualCanHub(QObject* parent);
    bool listen(quint16 port);
    void onConnection();
    void readFrom(Node* node);
    void relay(const Node* from, QByteArrayView channel, QByteArrayView frame);

    QTcpServer* m_server = nullptr;
    std::vector<std::unique_ptr<Node>> m_nodes;
    quint64 m_dropped = 0;
    quint64 m_malformed = 0;
};

} // namespace bms

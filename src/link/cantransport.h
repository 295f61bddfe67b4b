// The direct CAN transport: a CAN adapter on the installation's bus through a QCanBus plugin
// (socketcan, peakcan, virtualcan, ...), with no gateway in between. A message is one
// extended-identifier data frame of 8 bytes, word 1 then word 2, both big-endian; a received
// frame of another form reaches the windows as such a message and is recorded as it was.
#pragma once

#include "messageline.h"

#include <QCanBusFrame>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QCanBusDevice;

namespace bms {

struct CanSettings {
    QString plugin = QStringLiteral("socketcan");
    QString interface = QStringLiteral("can0");
    int bitrate = 500000;    // used where the plugin lets it be set
    friend bool operator==(const CanSettings&, const CanSettings&) = default;
};

// The bitrates offered in the connection group.
inline constexpr int kCanBitrates[] = {125000, 250000, 500000, 1000000};

// "PLUGIN:INTERFACE[@BITRATE]": "socketcan:can0@500k", "virtualcan:can0",
// "virtualcan:tcp://127.0.0.1:35999/can0". The bitrate takes a k or M suffix and must be one of
// kCanBitrates; without it `defaults.bitrate` stays. Nothing on a malformed text (with why).
std::optional<CanSettings> parseCanSpec(const QString& text, const CanSettings& defaults, QString* error = nullptr);
QString canSpecText(const CanSettings& settings);

// What to do about an adapter that would not open, for the plugins where we can tell; empty when
// there is nothing to add. For socketcan it follows the interface's flags under `sysNet` (missing,
// down; a vcan interface gets the commands that make one) and `reason`, what the plugin said (a
// kernel without CAN sockets). bmsdesk-sim gives the same advice from its own copy of this
// function (sim/canhint.h: the simulator shares no code with the tool); a test keeps them equal.
QString canOpenHint(const QString& plugin, const QString& interface, int bitrate, const QString& reason,
                    const QString& sysNet = QStringLiteral("/sys/class/net"));

// Whether the plugin takes its bitrate from us; socketcan's is set on the interface (ip link),
// the virtual bus has none.
bool canPluginSetsBitrate(const QString& plugin);
QStringList canPlugins();
// The interfaces a plugin reports (empty when it reports none or is missing).
QStringList canInterfaces(const QString& plugin);

// A message as a frame and back. A frame needs an identifier of at most 29 bits and words of
// at most 8 hex digits; a received frame shorter than 8 bytes is padded with zero bytes.
std::optional<QCanBusFrame> frameFromMessage(const CanMessage& msg, QString* error = nullptr);
CanMessage messageFromFrame(const QCanBusFrame& frame);
// 8 upper-case hex digits, as the gateway writes identifiers and words.
QString hex8(quint32 value);

// A data frame in the notation of candump logs, upper case: "123#0102" (a standard identifier
// is 3 hex digits, an extended one 8, then the data bytes as they are, 0 to 8), a CAN FD frame
// "ID##F..." with its flags digit (1 bit rate switch, 2 error state) and up to 64 bytes.
QString canFrameText(const QCanBusFrame& frame);
// The frame of such a text, or nothing when the text is not exactly one.
std::optional<QCanBusFrame> parseCanFrameText(QStringView text);

class CanTransport : public QObject {
    Q_OBJECT
public:
    // Received frames handed on per turn of the event loop.
    static constexpr qsizetype kFramesPerTurn = 256;
    // Received frames at most waiting to be handed on (some 13 ms of a flooded 1 Mbit/s bus).
    static constexpr qsizetype kMaxBacklog = 4 * kFramesPerTurn;

    explicit CanTransport(QObject* parent = nullptr);
    ~CanTransport() override;

    void setSettings(const CanSettings& settings) { m_settings = settings; }
    const CanSettings& settings() const { return m_settings; }
    // Starts connecting; opened() or openFailed() follows (possibly before open() returns).
    void open();
    // Disconnects without emitting lost().
    void close();
    bool isOpen() const { return m_open; }
    // False when the adapter refused the frame (its queue full, bus-off, ...).
    bool write(const QCanBusFrame& frame);

    quint64 errorFrames() const { return m_errorFrames; }
    // Lines of the virtual bus that were no frame, over every device this transport opened.
    quint64 malformedInput() const;
    quint64 writeErrors() const { return m_writeErrors; }

    // Makes the device instead of QCanBus (tests hand in a device of their own); null restores
    // QCanBus. The factory gives the device or nothing with why.
    using DeviceFactory = std::function<QCanBusDevice*(const CanSettings&, QString* error)>;
    void setDeviceFactory(DeviceFactory factory) { m_factory = std::move(factory); }

    // Where canOpenHint looks up socketcan interfaces (tests hand in a folder of their own).
    void setSysNet(const QString& root) { m_sysNet = root; }

Q_SIGNALS:
    void opened();
    void openFailed(const QString& reason);
    void lost(const QString& reason);
    // One data frame from the bus.
    void frameReceived(const QCanBusFrame& frame);
    void errorFrameReceived(quint64 total);

private:
    void onStateChanged(int state);
    void onError(int error);
    void onFrames();
    void takeFrames();
    void fail(const QString& reason);
    // The device went away: lost() when it was open, openFailed() while it was opening.
    void end(const QString& why);
    void drop();

    CanSettings m_settings;
    DeviceFactory m_factory;
    QString m_sysNet = QStringLiteral("/sys/class/net");
    QCanBusDevice* m_device = nullptr;
    bool m_open = false;
    // Frames taken from the device and not yet handed on, and the next one to hand on.
    QList<QCanBusFrame> m_frames;
    qsizetype m_taken = 0;
    bool m_takeQueued = false;
    bool m_inTake = false;   // handing on a slice the device told of
    quint64 m_errorFrames = 0;
    quint64 m_writeErrors = 0;
    quint64 m_malformedBefore = 0;   // of devices dropped
};

} // namespace bms

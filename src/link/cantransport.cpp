/*
 * Opens a CAN adapter through QCanBusDevice, hands its frames to listeners as signals, and
 * converts between frames, messages, log notation and adapter texts. open() makes the device and
 * hooks its signals; state changes and errors then end in opened(), openFailed() or lost(), and
 * received frames go through onFrames() to takeFrames(), which emits them in slices. Every way out
 * passes through drop(), which resets m_open, m_frames and m_device before a failure is signalled.
 * Device signals can arrive inside calls made here, and listeners can call back, so m_device is
 * tested again after such calls.
 */
#include "cantransport.h"

#include "checkedinput.h"
#include "virtualcanbus.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QFile>
#include <QRegularExpression>
#include <QVariant>
#include <QtEndian>

#include <algorithm>

namespace bms {

namespace {

// The largest 29-bit identifier; 8 hex digits could hold more, so the digit count alone does not
// bound it.
constexpr quint32 kMaxExtendedId = 0x1FFFFFFF;

// Reads plain digits with an optional k or M in either case: "500k" gives 500 * 1000 = 500000,
// which is in kCanBitrates. "1000k" and "1M" are the same rate, while "0.5M" fails because the
// number must be all digits.
std::optional<int> parseBitrate(QString text)
{
    int scale = 1;
    if (text.endsWith(u'k') || text.endsWith(u'K')) {
        scale = 1000;
        text.chop(1);
    } else if (text.endsWith(u'M') || text.endsWith(u'm')) {
        scale = 1000000;
        text.chop(1);
    }
    const Checked<qint64> n = checkedUnsigned(text, 1, 1000000);
    if (!n)
        return std::nullopt;
    // Multiplied in 64 bits: the largest input, 1000000 with an M, gives 10^12, which an int could
    // not hold. The list check below then leaves a value that fits one.
    const qint64 rate = n.value * scale;
    if (std::find(std::begin(kCanBitrates), std::end(kCanBitrates), rate) == std::end(kCanBitrates))
        return std::nullopt;
    return int(rate);
}

// Reads one attribute file of a network interface, without its trailing newline. A file that
// cannot be opened gives an empty text, which canOpenHint takes as a missing interface.
QString readSysNet(const QString& root, const QString& iface, const char* name)
{
    QFile f(QStringLiteral("%1/%2/%3").arg(root, iface, QLatin1StringView(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).trimmed();
}

} // namespace

std::optional<CanSettings> parseCanSpec(const QString& text, const CanSettings& defaults, QString* error)
{
    const auto bad = [error](const QString& why) -> std::optional<CanSettings> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const qsizetype colon = text.indexOf(u':');
    // Refuses an empty plugin (":can0") and an empty interface ("socketcan:"). An interface
    // emptied later by cutting the bitrate, as in "socketcan:@500k", is caught by the check on
    // rest.
    if (colon <= 0 || colon == text.size() - 1)
        return bad(QStringLiteral("a CAN adapter is PLUGIN:INTERFACE[@BITRATE], e.g. socketcan:can0@500k"));
    // Plugin and interface are both overwritten below, so the bitrate is what can remain of the
    // defaults.
    CanSettings s = defaults;
    s.plugin = text.left(colon);
    QString rest = text.mid(colon + 1);
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at >= 0) {
        const std::optional<int> rate = parseBitrate(rest.mid(at + 1));
        if (!rate)
            return bad(QStringLiteral("the bitrate is one of 125k, 250k, 500k, 1M"));
        s.bitrate = *rate;
        rest.truncate(at);
    }
    static const QRegularExpression pluginName(QStringLiteral("^[a-z0-9_]+$"));
    if (!pluginName.match(s.plugin).hasMatch() || rest.isEmpty() || rest.contains(QRegularExpression(QStringLiteral("\\s"))))
        return bad(QStringLiteral("a CAN adapter is PLUGIN:INTERFACE[@BITRATE], e.g. socketcan:can0@500k"));
    s.interface = rest;
    return s;
}

// Writes the bitrate as plain digits ("@500000"), which parseBitrate reads back. It is left out
// where the plugin does not take one from us.
QString canSpecText(const CanSettings& settings)
{
    QString text = settings.plugin + u':' + settings.interface;
    if (canPluginSetsBitrate(settings.plugin) && settings.bitrate > 0)
        text += u'@' + QString::number(settings.bitrate);
    return text;
}

bool canPluginSetsBitrate(const QString& plugin)
{
    return plugin != QLatin1String("socketcan") && plugin != QLatin1String("virtualcan");
}

namespace {
// The virtual bus is spoken by VirtualCanDevice, not by its plugin.
const QString kVirtualBus = QStringLiteral("virtualcan");
} // namespace

// The virtual bus is listed even without its Qt plugin, because open() makes a VirtualCanDevice
// for it directly.
QStringList canPlugins()
{
    QStringList plugins = QCanBus::instance()->plugins();
    if (!plugins.contains(kVirtualBus))
        plugins << kVirtualBus;
    return plugins;
}

QStringList canInterfaces(const QString& plugin)
{
    QStringList names;
    // A fixed offer, made without contacting the bus; other channels can still be named in a CAN
    // spec.
    if (plugin == kVirtualBus)
        return {QStringLiteral("can0"), QStringLiteral("can1")};
    if (!canPlugins().contains(plugin))
        return names;
    QString error;
    // The error text is dropped: a plugin that cannot list its devices looks the same as one that
    // has none.
    for (const QCanBusDeviceInfo& info : QCanBus::instance()->availableDevices(plugin, &error))
        names << info.name();
    return names;
}

// Fills the digits from the last place backwards, the lowest four bits first, so leading zeros
// come by themselves: 0x123 gives "00000123".
QString hex8(quint32 value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    QChar out[8];
    for (int i = 7; i >= 0; --i) {
        out[i] = QLatin1Char(digits[value & 0xF]);
        value >>= 4;
    }
    return QString(out, 8);
}

QString canFrameText(const QCanBusFrame& frame)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const bool extended = frame.hasExtendedFrameFormat();
    // A standard identifier is at most 7FF, so the five digits cut off are zeros.
    QString text = extended ? hex8(frame.frameId()) : hex8(frame.frameId()).right(3);
    text += u'#';
    if (frame.hasFlexibleDataRateFormat()) {
        text += u'#';
        // The two flags share one digit: bit rate switch alone gives 1, error state alone 2, both
        // 3. A frame 123 with the switch and the byte AB becomes "123##1AB".
        text += QLatin1Char(digits[(frame.hasBitrateSwitch() ? 1 : 0) | (frame.hasErrorStateIndicator() ? 2 : 0)]);
    }
    text += QString::fromLatin1(frame.payload().toHex().toUpper());
    return text;
}

// The inverse of canFrameText: the position of the first # decides the identifier's form, and the
// rest must be whole bytes. "123#" is a valid frame without data; "123#012" is refused for its odd
// digit.
std::optional<QCanBusFrame> parseCanFrameText(QStringView text)
{
    const qsizetype hash = text.indexOf(u'#');
    if (hash != 3 && hash != 8)
        return std::nullopt;
    const bool extended = hash == 8;
    const qint64 id = hexValue(text.first(hash), int(hash));
    // Three digits can spell up to FFF and eight up to FFFFFFFF, so both forms need a limit below
    // what their digits allow.
    if (id < 0 || id > (extended ? qint64(kMaxExtendedId) : 0x7FF))
        return std::nullopt;
    QStringView rest = text.sliced(hash + 1);
    const bool fd = rest.startsWith(u'#');
    qint64 flags = 0;
    if (fd) {
        // rest still starts with the second #, so the flags digit is at index 1. A text that ends
        // there gives -1 and is refused.
        flags = rest.size() >= 2 ? hexValue(rest.sliced(1, 1), 1) : -1;
        if (flags < 0 || flags > 3)
            return std::nullopt;
        rest = rest.sliced(2);
    }
    const qsizetype bytes = rest.size() / 2;
    if (rest.size() % 2 || bytes > (fd ? 64 : 8))
        return std::nullopt;
    QByteArray payload(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i) {
        const qint64 byte = hexValue(rest.sliced(2 * i, 2), 2);
        if (byte < 0)
            return std::nullopt;
        payload[i] = char(byte);
    }
    QCanBusFrame frame(QCanBusFrame::FrameId(id), payload);
    frame.setExtendedFrameFormat(extended);
    frame.setFlexibleDataRateFormat(fd);
    frame.setBitrateSwitch(flags & 1);
    frame.setErrorStateIndicator(flags & 2);
    if (!frame.isValid())   // an FD length no frame has (9 to 11 bytes, ...)
        return std::nullopt;
    return frame;
}

// Fewer than 8 digits are taken as a smaller number, so word 1 "1A" is sent as the bytes 00 00 00
// 1A. If both the identifier and a word are bad, the error names the identifier.
std::optional<QCanBusFrame> frameFromMessage(const CanMessage& msg, QString* error)
{
    const Checked<qint64> id = checkedHex(msg.canId, 8, 0, kMaxExtendedId);
    const Checked<qint64> w1 = checkedHex(msg.word1, 8);
    const Checked<qint64> w2 = checkedHex(msg.word2, 8);
    if (!id || !w1 || !w2) {
        if (error)
            *error = !id ? QStringLiteral("identifier %1 does not fit a CAN frame (29 bits)").arg(msg.canId)
                         : QStringLiteral("data %1 %2 is not two words of 8 hex digits").arg(msg.word1, msg.word2);
        return std::nullopt;
    }
    QByteArray payload(8, Qt::Uninitialized);
    qToBigEndian(quint32(w1.value), payload.data());
    qToBigEndian(quint32(w2.value), payload.data() + 4);
    QCanBusFrame frame(QCanBusFrame::FrameId(id.value), payload);
    // Set explicitly, since an identifier up to 7FF would otherwise leave as a standard frame,
    // which is a different identifier on the bus.
    frame.setExtendedFrameFormat(true);
    return frame;
}

// Bytes 01 02 03 become the words "01020300" and "00000000"; of a longer CAN FD payload the first
// 8 bytes are kept. The identifier is written with 8 digits for both forms, so the message no
// longer tells a standard frame from an extended one.
CanMessage messageFromFrame(const QCanBusFrame& frame)
{
    unsigned char bytes[8] = {};
    const QByteArray payload = frame.payload();
    std::copy_n(payload.constData(), std::min<qsizetype>(payload.size(), 8), reinterpret_cast<char*>(bytes));
    return CanMessage{hex8(frame.frameId()), hex8(qFromBigEndian<quint32>(bytes)), hex8(qFromBigEndian<quint32>(bytes + 4))};
}

// ---- the transport ------------------------------------------------------------------------------

CanTransport::CanTransport(QObject* parent) : QObject(parent) {}

CanTransport::~CanTransport() { drop(); }

// Lets go of the device without emitting anything of its own; callers signal afterwards if there
// is something to tell. Harmless when there is no device.
void CanTransport::drop()
{
    m_open = false;
    m_frames.clear();   // what the adapter received is gone with it
    m_taken = 0;
    if (!m_device)
        return;
    QCanBusDevice* device = m_device;
    // Must come before m_device is cleared: malformedInput() adds the current device's count to
    // the earlier total, and that sum is carried over to the next device.
    m_malformedBefore = malformedInput();
    m_device = nullptr;
    // Cut before disconnecting, or the change to UnconnectedState would come back through
    // onStateChanged and be reported as a loss or a failed opening.
    device->disconnect(this);
    if (device->state() != QCanBusDevice::UnconnectedState)
        device->disconnectDevice();
    device->deleteLater();   // we may be inside one of its signals
}

// Drops first, so a listener of openFailed() finds the transport closed and can call open() again.
// The hint, where there is one, follows the reason in parentheses.
void CanTransport::fail(const QString& reason)
{
    drop();
    QString text = reason;
    const QString hint = canOpenHint(m_settings.plugin, m_settings.interface, m_settings.bitrate, reason, m_sysNet);
    if (!hint.isEmpty())
        text += QStringLiteral(" (") + hint + u')';
    Q_EMIT openFailed(text);
}

void CanTransport::open()
{
    // Opening again replaces a running connection, without lost() for the old one.
    drop();
    // A factory makes the device itself, so the plugin need not be installed then.
    if (!m_factory && !canPlugins().contains(m_settings.plugin)) {
        fail(QStringLiteral("the CAN plugin \"%1\" is not installed (installed: %2)")
                 .arg(m_settings.plugin, canPlugins().join(QStringLiteral(", "))));
        return;
    }
    QString error;
    if (m_factory)
        m_device = m_factory(m_settings, &error);
    else if (m_settings.plugin == kVirtualBus)
        m_device = new VirtualCanDevice(m_settings.interface);
    else
        m_device = QCanBus::instance()->createDevice(m_settings.plugin, m_settings.interface, &error);
    if (!m_device) {
        fail(error.isEmpty() ? QStringLiteral("the CAN plugin could not make a device") : error);
        return;
    }
    m_device->setParent(this);
    if (canPluginSetsBitrate(m_settings.plugin) && m_settings.bitrate > 0)
        m_device->setConfigurationParameter(QCanBusDevice::BitRateKey, QVariant(m_settings.bitrate));
    // Asks for every class of error frame; takeFrames() counts them and learns of a bus-off from
    // them.
    if (m_settings.plugin == QLatin1String("socketcan"))
        m_device->setConfigurationParameter(QCanBusDevice::ErrorFilterKey,
                                            QVariant::fromValue(QCanBusFrame::FrameErrors(QCanBusFrame::AnyError)));
    // Connected before connectDevice(), because a device may change state or report an error while
    // that call is still running.
    connect(m_device, &QCanBusDevice::stateChanged, this, [this](QCanBusDevice::CanBusDeviceState s) { onStateChanged(int(s)); });
    connect(m_device, &QCanBusDevice::errorOccurred, this, [this](QCanBusDevice::CanBusError e) { onError(int(e)); });
    connect(m_device, &QCanBusDevice::framesReceived, this, &CanTransport::onFrames);
    if (!m_device->connectDevice()) {
        // a plugin that says why while it refuses has been told already (its error dropped the
        // device): a second, reasonless failure would bury that reason
        if (m_device)
            fail(m_device->errorString().isEmpty() ? QStringLiteral("the adapter did not open") : m_device->errorString());
        return;
    }
    if (m_device && m_device->state() == QCanBusDevice::ConnectedState)
        onStateChanged(QCanBusDevice::ConnectedState);   // a device that opened at once
}

void CanTransport::close() { drop(); }

// With no device the cast gives null and the total of the dropped devices remains.
quint64 CanTransport::malformedInput() const
{
    const auto* bus = qobject_cast<const VirtualCanDevice*>(m_device);
    return m_malformedBefore + (bus ? bus->malformedLines() : 0);
}

// True means that the device took the frame, not that it reached the bus; a later failure arrives
// through onError(). Writing while closed is refused without counting as a write error.
bool CanTransport::write(const QCanBusFrame& frame)
{
    if (!m_open || !m_device)
        return false;
    if (m_device->writeFrame(frame))
        return true;
    ++m_writeErrors;
    return false;
}

void CanTransport::onStateChanged(int state)
{
    if (!m_device)
        return;
    // The m_open test keeps opened() to one emission per connection: open() calls this again for a
    // device already connected, whose signal may have been handled before.
    if (state == QCanBusDevice::ConnectedState && !m_open) {
        m_open = true;
        Q_EMIT opened();
    } else if (state == QCanBusDevice::UnconnectedState) {
        // Copied before end(), which lets go of the device that holds it.
        const QString why = m_device->errorString();
        end(!why.isEmpty() ? why : m_open ? QStringLiteral("the adapter closed") : QStringLiteral("the adapter did not open"));
    }
}

// m_open has to be read before drop() clears it, since it decides which of the two signals is due.
// Both are emitted after the drop, so listeners see a closed transport.
void CanTransport::end(const QString& why)
{
    if (m_open) {
        drop();
        Q_EMIT lost(why);
    } else {
        fail(why);
    }
}

void CanTransport::onError(int error)
{
    if (!m_device)
        return;
    switch (error) {
    case QCanBusDevice::WriteError:
        ++m_writeErrors;   // a full queue or one refused frame; the bus may well go on
        return;
    case QCanBusDevice::ReadError:
    case QCanBusDevice::ConnectionError:
    case QCanBusDevice::UnknownError:
        // end() also disconnects the device's signals, so the UnconnectedState that usually
        // follows such an error does not report the same loss twice.
        end(m_device->errorString());
        return;
    default:
        return;   // configuration and operation errors leave the connection as it is
    }
}

// Decides when waiting frames are handed on: at once for a virtual bus with nothing left over, at
// once past the backlog limit, otherwise by one queued take that further signals share.
void CanTransport::onFrames()
{
    // A plugin tells of its frames one at a time while it reads its input dry (the virtual bus
    // does so for each line of a burst): they are taken once it is done, in slices of
    // kFramesPerTurn, so that a burst holds the event loop no longer than a slice and costs one
    // lock of the device's queue instead of three a frame.
    // A bus faster than the windows leaves no pile of frames behind: past kMaxBacklog they are
    // handed on as the plugin reads, as fast as the windows take them, and the plugin reads on
    // only when they have.
    // The virtual bus's node reads in slices of its own: each is handed on as it comes.
    if (!m_inTake && m_taken >= m_frames.size() && qobject_cast<VirtualCanDevice*>(m_device)) {
        // While this is set, the call at the end of takeFrames() skips this branch, so what is
        // left of a slice goes by the rules below.
        m_inTake = true;
        takeFrames();
        m_inTake = false;
        return;
    }
    // Counts both the frames already read into m_frames and those still in the device. With 1100
    // waiting, one slice of 256 is handed on at once; the 844 left are under the limit of 1024 and
    // wait for a queued take.
    if (m_device && m_frames.size() - m_taken + m_device->framesAvailable() > kMaxBacklog) {
        takeFrames();
        return;
    }
    if (m_takeQueued)
        return;
    m_takeQueued = true;
    QMetaObject::invokeMethod(this, &CanTransport::takeFrames, Qt::QueuedConnection);
}

// Hands on at most kFramesPerTurn frames and arranges for the rest. A batch of 600 goes out as
// 256, 256 and 88.
void CanTransport::takeFrames()
{
    m_takeQueued = false;   // (a take queued before still runs: it finds what is left, or nothing)
    // The device is read again once the earlier batch is used up, which keeps the frames in the
    // order of arrival.
    if (m_taken >= m_frames.size()) {
        m_frames.clear();
        m_taken = 0;
        if (m_device)
            m_frames = m_device->readAllFrames();
    }
    const qsizetype end = std::min<qsizetype>(m_frames.size(), m_taken + kFramesPerTurn);
    while (m_device && m_taken < end) {
        // A copy, and m_taken moves on before any signal: a listener may call close(), which
        // clears m_frames while this frame is still in use. The loop then ends because m_device is
        // null.
        const QCanBusFrame frame = m_frames.at(m_taken++);
        if (frame.frameType() == QCanBusFrame::ErrorFrame) {
            ++m_errorFrames;
            Q_EMIT errorFrameReceived(m_errorFrames);
            if (frame.error() & QCanBusFrame::BusOffError) {
                // Frames behind the bus-off in the batch are discarded with the device.
                drop();
                Q_EMIT lost(QStringLiteral("the adapter went bus-off (check the bitrate, the wiring and the terminating resistors)"));
                return;
            }
            continue;
        }
        // Remote request frames and other kinds are passed over here without a signal or a count.
        if (frame.frameType() == QCanBusFrame::DataFrame)
            Q_EMIT frameReceived(frame);
    }
    if (m_device && (m_taken < m_frames.size() || m_device->framesAvailable()))
        onFrames();   // the rest on the next turn
}

// Looks at the interface as it is now, after the failure. The kernel hint and the interface hint
// are independent and can both appear; a socketcan interface that is up adds nothing.
QString canOpenHint(const QString& plugin, const QString& interface, int bitrate, const QString& reason,
                    const QString& sysNet)
{
    if (plugin == QLatin1String("peakcan"))
        return QStringLiteral("the PEAK plugin needs the vendor's PCAN-Basic library installed");
    if (plugin != QLatin1String("socketcan"))
        return {};
    const QString& i = interface;
    const bool vcan = i.startsWith(QLatin1String("vcan"));
    QStringList hints;
    if (reason.contains(QLatin1String("Address family not supported")))
        hints << QStringLiteral("this kernel has no CAN sockets loaded: `sudo modprobe can_raw`");
    const QString flags = readSysNet(sysNet, i, "flags");
    bool ok = false;
    // The flags are a hex text with a 0x prefix, which base 16 accepts. Bit 0 means up: 0x1002 is
    // down, 0x1003 is up. A text that is no number leaves ok false and gives no advice about the
    // interface.
    const uint value = flags.toUInt(&ok, 16);
    if (flags.isEmpty() && vcan)
        hints << QStringLiteral("there is no interface %1 (`ip link show type vcan` lists the virtual ones): make it with "
                                "`sudo modprobe vcan`, `sudo ip link add dev %1 type vcan` and `sudo ip link set %1 up`")
                     .arg(i);
    else if (flags.isEmpty())
        hints << QStringLiteral("there is no interface %1: is the adapter plugged in and its driver loaded? "
                                "`ip -details link show type can` lists the CAN interfaces")
                     .arg(i);
    else if (ok && !(value & 0x1) && vcan)   // IFF_UP clear; a virtual bus has no bitrate
        hints << QStringLiteral("%1 is down: bring it up with `sudo ip link set %1 up`").arg(i);
    else if (ok && !(value & 0x1))
        hints << QStringLiteral("%1 is down: bring it up with `sudo ip link set %1 up type can bitrate %2`")
                     .arg(i)
                     .arg(bitrate > 0 ? bitrate : 500000);
    // No hints join to an empty text, on which fail() leaves out the parentheses.
    return hints.join(QStringLiteral("; "));
}

} // namespace bms

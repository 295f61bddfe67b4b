/*
 * Connects the simulated installation to a QCanBus device. open() creates the device and starts
 * connecting; once it reports the connected state, the installation's broadcasts are routed to
 * send() and the flood timer starts if a rate is set. Incoming data frames go through onFrames()
 * to the installation, and the answers leave by the same send(). Losing the connection stops
 * broadcasts and flooding and emits failed(), whereas close() detaches from the device first and
 * so ends quietly.
 */
#include "canbusport.h"

#include "installation.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QVariant>
#include <QtEndian>

namespace bms::sim {

CanBusPort::CanBusPort(Installation& installation, QObject* parent) : QObject(parent), m_installation(installation)
{
    // Only the interval is set here; the timer runs while the device is connected and a flood rate
    // was asked for.
    m_floodTimer.setInterval(kFloodTickMs);
    connect(&m_floodTimer, &QTimer::timeout, this, &CanBusPort::floodTick);
}

CanBusPort::~CanBusPort() { close(); }

// Both pointers must be valid, unlike the optional error of open(). The plugin name is stored
// before the bitrate is checked, so a false return can leave the options partly changed.
bool CanBusPort::parseSpec(const QString& text, CanBusOptions* options, QString* error)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0 || colon == text.size() - 1) {
        *error = QStringLiteral("--can wants PLUGIN:INTERFACE[@BITRATE], e.g. virtualcan:can0");
        return false;
    }
    options->plugin = text.left(colon);
    QString rest = text.mid(colon + 1);
    // The last @ splits off the bitrate: "vcan0@500000" gives the interface vcan0 and 500000. An @
    // in first place counts as part of the name.
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at > 0) {
        bool ok = false;
        const int rate = rest.mid(at + 1).toInt(&ok);
        if (!ok || rate < 10000 || rate > 1000000) {
            *error = QStringLiteral("--can: the bitrate is 10000..1000000");
            return false;
        }
        options->bitrate = rate;
        rest.truncate(at);
    }
    options->interface = rest;
    return true;
}

bool CanBusPort::open(const CanBusOptions& options, QString* error)
{
    // Lets open() be called again: the former device and its connections go first.
    close();
    m_options = options;
    if (!QCanBus::instance()->plugins().contains(options.plugin)) {
        if (error)
            *error = QStringLiteral("no CAN plugin %1 (there are: %2)")
                         .arg(options.plugin, QCanBus::instance()->plugins().join(QStringLiteral(", ")));
        return false;
    }
    QString why;
    m_device = QCanBus::instance()->createDevice(options.plugin, options.interface, &why);
    if (!m_device) {
        if (error)
            *error = why;
        return false;
    }
    m_device->setParent(this);
    if (options.bitrate > 0)
        m_device->setConfigurationParameter(QCanBusDevice::BitRateKey, QVariant(options.bitrate));
    // The signals are connected before connectDevice(), so a state change during that call is not
    // missed.
    connect(m_device, &QCanBusDevice::framesReceived, this, &CanBusPort::onFrames);
    connect(m_device, &QCanBusDevice::stateChanged, this, [this](QCanBusDevice::CanBusDeviceState state) {
        // Broadcasts are hooked up only now, since frames sent earlier would be dropped by send().
        if (state == QCanBusDevice::ConnectedState) {
            m_broadcast = connect(&m_installation, &Installation::broadcast, this, &CanBusPort::send,
                                  Qt::UniqueConnection);
            if (m_options.floodRate > 0) {
                m_flood.start(m_options.floodRate);
                m_floodTimer.start();
            }
            emit connected();
        } else if (state == QCanBusDevice::UnconnectedState) {
            disconnect(m_broadcast);
            m_floodTimer.stop();
            emit failed(m_device ? m_device->errorString() : QString());
        }
    });
    // Success means only that connecting has begun; connected() tells when the bus is up.
    if (!m_device->connectDevice()) {
        // The text is read before close(), which clears m_device.
        if (error)
            *error = m_device->errorString();
        close();
        return false;
    }
    return true;
}

void CanBusPort::close()
{
    m_floodTimer.stop();
    disconnect(m_broadcast);
    if (!m_device)
        return;
    QCanBusDevice* device = m_device;
    // Clearing the member first makes isConnected() false and ends a running loop in onFrames().
    // Dropping the signals next keeps the disconnect below from being reported as failed().
    m_device = nullptr;
    device->disconnect(this);
    if (device->state() != QCanBusDevice::UnconnectedState)
        device->disconnectDevice();
    // Deferred, because close() may run inside one of the device's own signals.
    device->deleteLater();
}

bool CanBusPort::isConnected() const { return m_device && m_device->state() == QCanBusDevice::ConnectedState; }

void CanBusPort::onFrames()
{
    // One signal can stand for several frames, so the queue is drained. The pointer is tested each
    // round because handling a frame may lead to close().
    while (m_device && m_device->framesAvailable()) {
        const QCanBusFrame frame = m_device->readFrame();
        if (frame.frameType() != QCanBusFrame::DataFrame)
            continue;
        // Short payloads are padded with zeros: a single byte 01 gives word 1 = 0x01000000.
        unsigned char bytes[8] = {};
        const QByteArray payload = frame.payload();
        for (qsizetype i = 0; i < qMin<qsizetype>(payload.size(), 8); ++i)
            bytes[i] = quint8(payload[i]);
        ++m_requests;
        send(m_installation.handleRequest(
            {frame.frameId(), qFromBigEndian<quint32>(bytes), qFromBigEndian<quint32>(bytes + 4)}));
    }
}

void CanBusPort::send(const QList<CanFrame>& frames)
{
    if (!isConnected())
        return;
    for (const CanFrame& f : frames) {
        // Identifiers beyond 29 bits exist only behind a gateway; a bus cannot carry them.
        if (f.id > 0x1FFFFFFF) {
            ++m_writeFailures;
            continue;
        }
        // It may start uninitialized because the two writes below fill all eight bytes.
        QByteArray payload(8, Qt::Uninitialized);
        qToBigEndian(f.word1, payload.data());
        qToBigEndian(f.word2, payload.data() + 4);
        QCanBusFrame frame(f.id, payload);
        // Set explicitly so that an identifier small enough for 11 bits also goes out in the
        // extended format.
        frame.setExtendedFrameFormat(true);
        if (m_device->writeFrame(frame))
            ++m_sent;
        else
            ++m_writeFailures;
    }
}

void CanBusPort::floodTick()
{
    const QList<CanFrame> frames = m_installation.bmsModule().allBroadcasts();
    // There must be at least one frame for the pacer's index to point at.
    if (frames.isEmpty())
        return;
    QList<CanFrame> due;
    // The pacer decides how many frames are owed at this tick and which comes next; at 100 frames
    // per second a 20 ms tick averages two.
    for (int n = m_flood.due(); n > 0; --n)
        due << frames[m_flood.next(frames.size())];
    send(due);
}

} // namespace bms::sim

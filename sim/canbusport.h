// The simulated installation on a CAN bus (any QCanBus plugin; tests use virtualcan): every
// module's broadcasts go out as extended data frames of 8 bytes (word 1, then word 2, big-endian)
// and each request frame on the bus is answered by the module it addresses. There is no gateway,
// so no login: the bus is live as soon as the adapter is.
#pragma once

#include "canframe.h"
#include "floodpacer.h"

#include <QObject>
#include <QString>
#include <QTimer>

class QCanBusDevice;

namespace bms::sim {

class Installation;

struct CanBusOptions {
    QString plugin = QStringLiteral("virtualcan");
    QString interface = QStringLiteral("can0");
    int bitrate = 0;     // 0: leave the adapter's as it is
    int floodRate = 0;   // extra BMS live frames per second
};

class CanBusPort : public QObject {
    Q_OBJECT
public:
    static constexpr int kFloodTickMs = 20;

    explicit CanBusPort(Installation& installation, QObject* parent = nullptr);
    ~CanBusPort() override;

    // "virtualcan:can0", "socketcan:vcan0@500000": the options, or false with why.
    static bool parseSpec(const QString& text, CanBusOptions* options, QString* error);

    // Starts connecting; false with why when the plugin or the device cannot be had at all.
    bool open(const CanBusOptions& options, QString* error = nullptr);
    void close();
    bool isConnected() const;
    quint64 framesSent() const { return m_sent; }
    quint64 framesAnswered() const { return m_requests; }
    quint64 writeFailures() const { return m_writeFailures; }

signals:
    void connected();
    void failed(const QString& reason);

private:
    void onFrames();
    void send(const QList<CanFrame>& frames);
    void floodTick();

    Installation& m_installation;
    CanBusOptions m_options;
    QCanBusDevice* m_device = nullptr;
    QTimer m_floodTimer;
    FloodPacer m_flood;
    QMetaObject::Connection m_broadcast;
    quint64 m_sent = 0;
    quint64 m_requests = 0;
    quint64 m_writeFailures = 0;
};

} // namespace bms::sim

// The simulated installation behind the gateway: the modules on its CAN bus, the gateway's
// device number and access password, and the 200 ms clock that advances the module models
// and produces their broadcasts.
#pragma once

#include "bmsmodel.h"
#include "canframe.h"
#include "module.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace bms::sim {

struct InstallationConfig {
    quint32 device = 100000000;
    QByteArray password = "870913";
    int bics = 4;
    int cellsPerBic = 16;
    int sensorsPerBic = 8;
    quint8 faultBits = 0;
    quint8 warningBits = 0;
    quint32 seed = 0;          // 0: a fresh random seed
    int emsUnits = 4;          // storage units reporting to the EMS (1..16, unit 0 the BMS)
    bool emsBigUnit = false;   // one more numbered above 15
    std::vector<ChannelOffset> cellOffsets;     // weak cells (mV)
    bool stuckContactor = false;
    std::vector<ChannelOffset> sensorOffsets;   // hot sensors (°C)
};

class Installation : public QObject {
    Q_OBJECT
public:
    static constexpr int kBroadcastPeriodMs = Module::kTickMs;

    explicit Installation(QObject* parent = nullptr);
    ~Installation() override;

    // Rebuilds the modules from `config` (the clock keeps its state).
    void configure(const InstallationConfig& config);
    const InstallationConfig& config() const { return m_config; }

    quint32 device() const { return m_config.device; }
    // The gateway's access password; a change through the link replaces it for later logins.
    bool passwordMatches(const QByteArray& candidate) const;
    void setPassword(const QByteArray& password) { m_config.password = password; }

    BmsModel& bms() { return *m_bms; }
    Module& bmsModule() { return *m_modules.front(); }
    Module* module(const QString& name) const;
    const std::vector<std::unique_ptr<Module>>& modules() const { return m_modules; }
    void addModule(std::unique_ptr<Module> module) { m_modules.push_back(std::move(module)); }

    // A request from the link: the replies of the module that it addresses (none when no
    // module answers that identifier).
    QList<CanFrame> handleRequest(const CanFrame& request);
    // A fault to inject: a request this takes (returns true) is answered with what it put in
    // the list instead of by its module.
    using RequestFault = std::function<bool(const CanFrame& request, QList<CanFrame>* replies)>;
    void setRequestFault(RequestFault fault) { m_fault = std::move(fault); }
    // Steps every module's model.
    void advance(double seconds);
    // The frames of every broadcast as they would be sent now (whatever their period).
    QList<CanFrame> broadcastFrames() const;
    // One tick of the clock: advance 200 ms, then the broadcasts due at this tick.
    QList<CanFrame> tick();

    void startClock();
    void stopClock() { m_clock.stop(); }

signals:
    // Every 200 ms while the clock runs: the broadcast frames of all modules.
    void broadcast(const QList<bms::sim::CanFrame>& frames);

private:
    InstallationConfig m_config;
    std::unique_ptr<BmsModel> m_bms;
    quint64 m_tick = 0;
    std::vector<std::unique_ptr<Module>> m_modules;
    QTimer m_clock;
    RequestFault m_fault;
};

} // namespace bms::sim

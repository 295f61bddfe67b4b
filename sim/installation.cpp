/*
 * Builds the simulated modules around one shared pack model and drives them. configure() replaces
 * the pack and the module list together. From then on each timer tick steps the modules and
 * collects the broadcasts due, while handleRequest() offers a request to them in list order.
 */
#include "installation.h"

#include "auxmodules.h"
#include "bmsmodule.h"
#include "ccmmodule.h"
#include "emsmodule.h"
#include "hcmmodule.h"
#include "insulationmodule.h"
#include "metermodules.h"
#include "powermodules.h"

namespace bms::sim {

Installation::Installation(QObject* parent) : QObject(parent)
{
    m_clock.setInterval(kBroadcastPeriodMs);
    connect(&m_clock, &QTimer::timeout, this, [this] { emit broadcast(tick()); });
    // bms() and bmsModule() dereference unchecked, so a default pack and module list must exist
    // before the constructor returns.
    configure(InstallationConfig{});
}

Installation::~Installation() = default;

void Installation::configure(const InstallationConfig& config)
{
    m_config = config;
    // The old modules refer to the old pack, so they go before it is replaced. Pointers from
    // module() dangle after this, and modules added with addModule() are gone.
    m_modules.clear();
    m_bms = std::make_unique<BmsModel>(config.bics, config.cellsPerBic, config.sensorsPerBic, config.seed);
    m_bms->setForcedBits(config.faultBits, config.warningBits);
    for (const ChannelOffset& o : config.cellOffsets)
        m_bms->setCellOffset(o.bic, o.channel, o.amount);
    for (const ChannelOffset& o : config.sensorOffsets)
        m_bms->setSensorOffset(o.bic, o.channel, o.amount);
    if (config.stuckContactor)
        m_bms->setContactorStuckOpen();
    // Stays first, because bmsModule() returns the front of the list.
    m_modules.push_back(makeBmsModule(*m_bms));
    m_modules.push_back(makeHcmModule(*m_bms));
    m_modules.push_back(makeInsulationModule(*m_bms));
    m_modules.push_back(makeCcmModule(*m_bms));
    m_modules.push_back(makeEmsModule(*m_bms, config.emsUnits, config.emsBigUnit));
    m_modules.push_back(makePcsModule(*m_bms));
    m_modules.push_back(makeMpptModule(*m_bms));
    m_modules.push_back(makeChargingModule(*m_bms));
    m_modules.push_back(makeAcMeterModule(*m_bms));
    m_modules.push_back(makeDcMeterModule(*m_bms));
    for (auto make : {makeParallelModule, makeDataLoggerModule, makeWifiModule, makeRadioModule, makeSensorModule,
                      makeSwitchModule, makeGpsModule, makeRoomModule})
        m_modules.push_back(make());
}

Module* Installation::module(const QString& name) const
{
    for (const auto& m : m_modules)
        if (m->name() == name)
            return m.get();
    return nullptr;
}

QList<CanFrame> Installation::tick()
{
    advance(kBroadcastPeriodMs / 1000.0);
    // Incremented before use, so the first tick passed on is 1, not 0; configure() leaves the
    // count running.
    ++m_tick;
    QList<CanFrame> frames;
    for (const auto& module : m_modules)
        frames.append(module->broadcast(m_tick));
    return frames;
}

bool Installation::passwordMatches(const QByteArray& candidate) const
{
    return candidate == m_config.password;
}

QList<CanFrame> Installation::handleRequest(const CanFrame& request)
{
    QList<CanFrame> replies;
    // Returning true with an empty list leaves the request unanswered; after false, anything
    // already appended stays ahead of the module's replies.
    if (m_fault && m_fault(request, &replies))
        return replies;
    // The first module to take the request ends the search, so an earlier one wins a shared
    // identifier.
    for (const auto& module : m_modules)
        if (module->handle(request, &replies))
            break;
    return replies;
}

void Installation::advance(double seconds)
{
    for (const auto& module : m_modules)
        module->step(seconds);
}

QList<CanFrame> Installation::broadcastFrames() const
{
    QList<CanFrame> frames;
    for (const auto& module : m_modules)
        frames.append(module->allBroadcasts());
    return frames;
}

void Installation::startClock()
{
    // Starting a running QTimer again would restart its interval and delay the next tick.
    if (!m_clock.isActive())
        m_clock.start();
}

} // namespace bms::sim

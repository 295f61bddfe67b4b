#include "installation.h"

#include "bmsmodule.h"

namespace bms::sim {

Installation::Installation(QObject* parent) : QObject(parent)
{
    m_clock.setInterval(kBroadcastPeriodMs);
    connect(&m_clock, &QTimer::timeout, this, [this] {
        advance(kBroadcastPeriodMs / 1000.0);
        emit broadcast(broadcastFrames());
    });
    configure(InstallationConfig{});
}

Installation::~Installation() = default;

void Installation::configure(const InstallationConfig& config)
{
    m_config = config;
    m_modules.clear();
    m_bms = std::make_unique<BmsModel>(config.bics, config.cellsPerBic, config.sensorsPerBic, config.seed);
    m_bms->setForcedBits(config.faultBits, config.warningBits);
    m_modules.push_back(makeBmsModule(*m_bms));
}

bool Installation::passwordMatches(const QByteArray& candidate) const
{
    return candidate == m_config.password;
}

QList<CanFrame> Installation::handleRequest(const CanFrame& request)
{
    QList<CanFrame> replies;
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
        frames.append(module->broadcast());
    return frames;
}

void Installation::startClock()
{
    if (!m_clock.isActive())
        m_clock.start();
}

} // namespace bms::sim

#include "hcmmodule.h"

namespace bms::sim {

namespace {

// A module with its on/off state beside it, for tests and the demo to reach.
class HcmModule : public Module {
public:
    HcmModule() : Module(QStringLiteral("HCM")) {}
    HcmState state;
};

quint8 statusByte(const HcmState& s)
{
    return quint8((s.fault ? 1 : 0) | (s.cooling ? 2 : 0) | (s.heating ? 4 : 0));
}

} // namespace

std::unique_ptr<Module> makeHcmModule(BmsModel& pack)
{
    auto module = std::make_unique<HcmModule>();
    HcmState* state = &module->state;
    BmsModel* m = &pack;
    module->setStepper([state, m](double) {
        if (m->sensorsPerBic() == 0)
            return;
        const int warmest = m->sensorTemperature(m->maxSensor().bic, m->maxSensor().index);
        const int coolest = m->sensorTemperature(m->minSensor().bic, m->minSensor().index);
        if (warmest > hcmid::kCoolAboveC)
            state->cooling = true;
        else if (warmest <= hcmid::kCoolAboveC - 2)
            state->cooling = false;
        if (coolest < hcmid::kHeatBelowC)
            state->heating = true;
        else if (coolest >= hcmid::kHeatBelowC + 2)
            state->heating = false;
    });
    module->addBroadcast([state]() -> Module::Replies {
        return {{hcmid::kStatus, packBytes(statusByte(*state), 0xFF, 0xFF, 0xFF), 0xFFFFFFFFu}};
    }, hcmid::kStatusPeriodMs);
    return module;
}

HcmState* hcmState(Module& module)
{
    auto* hcm = dynamic_cast<HcmModule*>(&module);
    return hcm ? &hcm->state : nullptr;
}

} // namespace bms::sim

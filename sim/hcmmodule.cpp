/*
 * Works as a two-point thermostat with a small settings protocol around it. The stepper, the two
 * command handlers and the broadcast share one HcmState through a raw pointer, which stays valid
 * because the state lives inside the heap-allocated module that owns the lambdas. A setting
 * written by command takes effect at the next step, and the resulting flags go out with the next
 * status frame.
 */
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
        // Without sensors there is no temperature to judge, so both flags keep their last values.
        if (m->sensorsPerBic() == 0)
            return;
        const int warmest = m->sensorTemperature(m->maxSensor().bic, m->maxSensor().index);
        const int coolest = m->sensorTemperature(m->minSensor().bic, m->minSensor().index);
        const HcmState& s = *state;
        // The stop test comes first, so disabling item 5 wins at any temperature. With the
        // defaults, cooling starts at 28, holds at 26 and stops at 25.
        if (!s.effective(5) || warmest <= s.effective(1))
            state->cooling = false;
        else if (warmest > s.effective(0))
            state->cooling = true;
        // Mirrors cooling: by default heating starts at 9, holds at 11 and stops at 12.
        if (!s.effective(6) || coolest >= s.effective(3))
            state->heating = false;
        else if (coolest < s.effective(2))
            state->heating = true;
    });
    // Settings: "00 II FF FF" reads item II, "01 II 00 HH" writes it; the answer is
    // "OP II AA value" on the request's identifier + 0x10001.
    for (const bool memory : {true, false}) {
        const quint32 request = memory ? hcmid::kMemoryRequest : hcmid::kTemporaryRequest;
        module->addCommand(request, [state, memory, request](const CanFrame& r) -> Module::Replies {
            const quint8 op = wordByte(r.word1, 1);
            const quint8 item = wordByte(r.word1, 2);
            // Guards the array index below.
            if (item >= hcmid::kItems || (!memory && item == hcmid::kStoredOnlyItem))
                return {};
            // For example, 0x09A0FE10 becomes 0x09A1FE10, then 0x09A1FE11.
            const quint32 answer = (request | 0x00010000u) + 1;
            auto& values = memory ? state->stored : state->temporary;
            if (op == 0x00)
                return {{answer, packBytes(0x00, item, 0xAA, quint8(values[item])), 0xFFFFFFFFu}};
            if (op != 0x01)
                return {};
            // The byte is signed: 0xFB sets -5.
            const qint8 value = qint8(wordByte(r.word1, 4));
            values[item] = value;
            if (memory)
                state->temporary[item] = value;   // a stored setting replaces any adjustment
            return {{answer, packBytes(0x01, item, 0xAA, quint8(value)), 0xFFFFFFFFu}};
        });
    }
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

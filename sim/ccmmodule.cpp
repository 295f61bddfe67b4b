/*
 * Builds the simulated CCM module, which answers requests about charger settings, current
 * measurement and socket state. Settings live in the CcmState inside the module, where write
 * handlers change them and read handlers pick them up again. Voltage, current and temperature are
 * taken from the battery model at the moment of the request, so they agree with what the BMS
 * module reports. This module only reads the pack and sets no stepper of its own. Requests with an
 * unknown item or a non-finite number get no reply and change nothing.
 */
#include "ccmmodule.h"

#include <cmath>

namespace bms::sim {

namespace {

// Fills a word that has no content in a reply.
constexpr quint32 kFiller = 0xFFFFFFFFu;
// For example, a request on 0x09A0FA10 is answered on 0x09A1FA11.
constexpr quint32 answerId(quint32 request) { return (request | 0x00010000u) + 1; }

// Keeps the state next to the handlers that point into it, so both live exactly as long as the
// module.
class CcmModule : public Module {
public:
    CcmModule() : Module(QStringLiteral("CCM"))
    {
        // The register values are fixed starting points, stored as the bit patterns of floats
        // except for the running byte.
        setRegisterIds(ccmid::kRegisterRequest, ccmid::kRegisterReply);
        RegisterStore& r = registers();
        r.write(0, 0x00, 4, floatBits(6600.0f));   // temporary charge power, W
        r.write(2, 0x00, 4, floatBits(1.0f));      // gun resistor factor
        r.write(2, 0x04, 4, floatBits(1.0f));      // PWM peak voltage factor
        r.write(1, 4, 4, floatBits(8.9f));         // PWM peak voltage
        r.write(1, 8, 4, floatBits(0.53f));        // duty cycle
        r.write(1, 12, 4, floatBits(680.0f));      // plug resistor
        r.write(1, 16, 4, floatBits(1000.0f));     // PWM frequency
        r.write(1, 32, 4, floatBits(380.0f));      // target voltage
        r.write(1, 36, 4, floatBits(32.0f));       // target current
        r.setByte(1, 40, 1);                       // running
    }
    CcmState state;
};

} // namespace

CcmState* ccmState(Module& module)
{
    // Gives nullptr for a module of another kind, so callers can probe any module.
    auto* ccm = dynamic_cast<CcmModule*>(&module);
    return ccm ? &ccm->state : nullptr;
}

std::unique_ptr<Module> makeCcmModule(BmsModel& pack)
{
    auto module = std::make_unique<CcmModule>();
    // Both pointers are kept by the handlers. The state is part of the module and lives with it;
    // the pack belongs to the caller and must outlive the module.
    CcmState* s = &module->state;
    BmsModel* m = &pack;
    // Captures nothing, so each handler can hold its own copy after this function has returned.
    const auto reply = [](quint32 request, quint32 w1, quint32 w2 = kFiller) -> Module::Replies {
        return {{answerId(request), w1, w2}};
    };

    // Settings by item byte.
    module->addCommand(0x09A0FA10, [s, reply](const CanFrame& r) -> Module::Replies {
        const quint8 item = wordByte(r.word1, 1);
        // The item is an index sent by the requester, so it is checked against the table before
        // use.
        if (item >= s->settings.size())
            return {};
        return reply(0x09A0FA10, packBytes(item, s->settings[item], 0xFF, 0xFF));
    });
    module->addCommand(0x09A0FA12, [s, reply](const CanFrame& r) -> Module::Replies {
        const quint8 item = wordByte(r.word1, 1);
        if (item >= s->settings.size())
            return {};
        // Byte 1 selects the setting and byte 2 is its new value; the reply repeats the item but
        // not the value.
        s->settings[item] = wordByte(r.word1, 2);
        return reply(0x09A0FA12, packBytes(item, 0xAA, 0xFF, 0xFF));
    });
    // Singles with an item byte: the socket current limit and the present charge's adjustment.
    for (const auto& [read, value] : {std::pair{0x09A0FA14u, &s->currentLimit}, std::pair{0x09A0FA34u, &s->currentAdjust}}) {
        // Plain locals for the lambdas to copy, as structured bindings could not be captured
        // before C++20. Each pass registers a pair: 0x09A0FA14 reads and 0x09A0FA16 writes the
        // limit, 0x09A0FA34 and 0x09A0FA36 do so for the adjustment.
        float* stored = value;
        const quint32 id = read;
        module->addCommand(id, [stored, id, reply](const CanFrame&) -> Module::Replies {
            return reply(id, 0x00FFFFFF, floatBits(*stored));
        });
        module->addCommand(id + 2, [stored, id, reply](const CanFrame& r) -> Module::Replies {
            const float v = bitsFloat(r.word2);
            // NaN and infinity are refused, otherwise every later read would return them.
            if (!std::isfinite(v))
                return {};
            *stored = v;
            return reply(id + 2, packBytes(0x00, 0xAA, 0xFF, 0xFF));
        });
    }
    // Its own current measurement: range, scale, zero.
    module->addCommand(0x09A0FA18, [s, reply](const CanFrame&) -> Module::Replies {
        return reply(0x09A0FA18, floatBits(s->range));
    });
    module->addCommand(0x09A0FA1A, [s, reply](const CanFrame& r) -> Module::Replies {
        const float v = bitsFloat(r.word2);
        if (!std::isfinite(v))
            return {};
        // Item 0 sets the range from a value per count, item 1 corrects the present range by a
        // factor. With 0.01 the range becomes 327.67; a following factor of 1.02 makes it about
        // 334.22.
        if (wordByte(r.word1, 1) == 0x00)
            s->range = float(double(v) * 32767.0);
        else if (wordByte(r.word1, 1) == 0x01)
            s->range *= v;
        else
            return {};
        return reply(0x09A0FA1A, 0xAAFFFFFF);
    });
    module->addCommand(0x09A0FA1C, [s, reply](const CanFrame&) -> Module::Replies {
        return reply(0x09A0FA1C, packHalves(s->zero, 0xFFFF));
    });
    module->addCommand(0x09A0FA1E, [s, reply](const CanFrame& r) -> Module::Replies {
        // Item 0 restores the zero to 32770 whatever else the frame holds. Item 1 takes bytes 2
        // and 3: word 1 = 0x01800500 gives 0x8005, which is 32773.
        if (wordByte(r.word1, 1) == 0x00)
            s->zero = 32770;
        else if (wordByte(r.word1, 1) == 0x01)
            s->zero = quint16((r.word1 >> 8) & 0xFFFF);
        else
            return {};
        return reply(0x09A0FA1E, 0xAAFFFFFF);
    });
    // What the charger reported, by row; the present output follows the pack.
    module->addCommand(0x09A0FA20, [m, reply](const CanFrame& r) -> Module::Replies {
        const quint8 nn = wordByte(r.word1, 1);
        // The row number indexes this list, so the order matters. The last two rows follow the
        // pack, and the current is cut off at 0 because a charger delivers nothing while the pack
        // discharges.
        const float values[] = {750.0f, 200.0f, 250.0f, 0.0f, float(m->packVoltage()), float(qMax(0.0, m->current()))};
        if (nn >= std::size(values))
            return {};
        return reply(0x09A0FA20, packBytes(nn, 0x01, 0xFF, 0xFF), floatBits(values[nn]));
    });
    module->addCommand(0x09A0FA22, [s, reply](const CanFrame&) -> Module::Replies {
        // Byte 2 is 0 while paused and 1 otherwise.
        return reply(0x09A0FA22, packBytes(0x01, s->paused ? 0x00 : 0x01, 0xFF, 0xFF));
    });
    module->addCommand(0x09A0FA24, [s, reply](const CanFrame& r) -> Module::Replies {
        // Only a zero in byte 2 pauses; any other value resumes.
        s->paused = wordByte(r.word1, 2) == 0x00;
        return reply(0x09A0FA24, 0xAAFFFFFF);
    });
    module->addCommand(0x09A0FA26, [reply](const CanFrame&) -> Module::Replies {
        return reply(0x09A0FA26, floatBits(12.6f));
    });
    module->addCommand(0x09A0FA30, [m, reply](const CanFrame&) -> Module::Replies {
        // Derived from the BMC temperature: 33 °C there gives 30 and 31 here. Adding 1 to the byte
        // also works across zero, as 0xFF (-1) wraps to 0x00.
        const quint8 t = signedByte(m->bmcTemperature() - 3);
        return reply(0x09A0FA30, packBytes(0x02, t, quint8(t + 1), 0xFF));
    });
    module->addCommand(0x09A0FA32, [m, reply](const CanFrame&) -> Module::Replies {
        // Unlike the charger's output row above, this keeps its sign, so it is negative while
        // discharging.
        return reply(0x09A0FA32, 0x01FFFFFF, floatBits(float(m->current())));
    });
    module->addCommand(0x09A0FA38, [reply](const CanFrame&) -> Module::Replies {
        return reply(0x09A0FA38, 0x00FFFFFF, ccmid::kVersion);
    });
    module->addCommand(0x09A0FA0E, [s, reply](const CanFrame&) -> Module::Replies {
        // The request is only recorded in the state; settings and registers keep their values.
        s->resetSeen = true;
        return reply(0x09A0FA0E, packBytes(0x00, 0xAA, 0xFF, 0xFF));
    });
    // The socket: a plug in, connected.
    module->addBroadcast([]() -> Module::Replies {
        // The content is fixed, so pausing or the pack's phase does not alter it.
        return {{ccmid::kSocketState, packBytes(0x00, 0x83, 0xFF, 0xFF), kFiller}};
    }, ccmid::kSocketPeriodMs);
    return module;
}

} // namespace bms::sim

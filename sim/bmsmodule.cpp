/*
 * Turns the state of a BmsModel into CAN frames and turns request frames into calls on that model.
 * The frame builders are pure readers of the model, while makeBmsModule wires them into a Module
 * as command handlers, register write handlers, a broadcast and a stepper. The handlers hold a
 * plain pointer to the model, so a write that commands the contactor or clears a subtotal shows in
 * later replies and live frames without any copying. Time moves only through the stepper, which
 * advances the model. The counters are driven by one table of identifiers, which links each read
 * or clear request to its model value.
 */
#include "bmsmodule.h"

#include <cmath>

namespace bms::sim {

namespace {

// Fills a data word that carries nothing, so every reply still has two words.
constexpr quint32 kFiller = 0xFFFFFFFFu;
// Word 1 of the reply to a clear request, sent once the subtotal has been set to zero.
constexpr quint32 kClearDone = 0xAAFFFFFFu;

// Requests on 09A0xxxx are answered on 09A1xxxx with the tail one higher.
constexpr quint32 answerId(quint32 request) { return (request | 0x00010000u) + 1; }

// The data record counters: read and clear requests, the answer on the identifier one higher.
enum class Counter { RunThis, RunTotal, RunSub, ChargeTotal, ChargeSub, DischargeTotal, DischargeSub };
// One row drives both handlers of a counter. The model maps subtotal 1 to array index 0 and 2 to
// index 1; rows with subtotal 0 belong to counters that never read the field.
struct CounterRow {
    quint32 readId;
    quint32 clearId;   // 0: not clearable
    Counter counter;
    int subtotal;      // 1 or 2 for the clearable ones
};
// For example 0x09A00026 reads run subtotal 1 and is answered on 0x09A10027; 0x09A00028 clears it
// and is answered on 0x09A10029. A new row is registered by makeBmsModule without further code,
// unless it needs a new Counter value.
constexpr CounterRow kCounters[] = {
    {0x09A00022, 0, Counter::RunThis, 0},
    {0x09A00024, 0, Counter::RunTotal, 0},
    {0x09A00026, 0x09A00028, Counter::RunSub, 1},
    {0x09A0002A, 0x09A0002C, Counter::RunSub, 2},
    {0x09A0002E, 0, Counter::ChargeTotal, 0},
    {0x09A00030, 0x09A00032, Counter::ChargeSub, 1},
    {0x09A00034, 0x09A00036, Counter::ChargeSub, 2},
    {0x09A00038, 0, Counter::DischargeTotal, 0},
    {0x09A0003A, 0x09A0003C, Counter::DischargeSub, 1},
    {0x09A0003E, 0x09A00040, Counter::DischargeSub, 2},
};

// Energy: whole kWh in word 1, the remaining Wh as a float in word 2.
CanFrame energyFrame(quint32 id, double wh)
{
    // The split keeps the fraction that one float of the whole amount would lose: 12345678.9 Wh
    // becomes 12345 in word 1 and 678.9 in word 2. A negative amount is sent as zero.
    const double kwh = std::floor(qMax(0.0, wh) / 1000.0);
    const double rest = qMax(0.0, wh) - kwh * 1000.0;
    // The cap keeps the conversion to quint32 defined when the kWh exceed 32 bits.
    return {id, quint32(qMin(kwh, 4294967295.0)), floatBits(float(rest))};
}

// The run counters go out as whole seconds in word 1, the energy counters through energyFrame.
CanFrame counterReply(const BmsModel& m, const CounterRow& row)
{
    const quint32 id = answerId(row.readId);
    switch (row.counter) {
    case Counter::RunThis: return {id, m.runSeconds(), kFiller};
    case Counter::RunTotal: return {id, m.cumulativeRunSeconds(), kFiller};
    case Counter::RunSub: return {id, m.runSubtotal(row.subtotal), kFiller};
    case Counter::ChargeTotal: return energyFrame(id, m.chargedWh());
    case Counter::ChargeSub: return energyFrame(id, m.chargedSubtotalWh(row.subtotal));
    case Counter::DischargeTotal: return energyFrame(id, m.dischargedWh());
    case Counter::DischargeSub: return energyFrame(id, m.dischargedSubtotalWh(row.subtotal));
    }
    // Reached only with a value outside the enumeration, since each named counter returns above.
    return {id, kFiller, kFiller};
}

// Only subtotals can be cleared. The other counters have clearId 0, so no clear handler is
// registered for them and the default branch is just a guard.
void clearCounter(BmsModel& m, const CounterRow& row)
{
    switch (row.counter) {
    case Counter::RunSub: m.clearRunSubtotal(row.subtotal); break;
    case Counter::ChargeSub: m.clearChargedSubtotal(row.subtotal); break;
    case Counter::DischargeSub: m.clearDischargedSubtotal(row.subtotal); break;
    default: break;
    }
}

// Clamps before narrowing, so a negative voltage becomes 0 instead of wrapping to a large one.
quint16 mv(int milliVolts) { return quint16(qBound(0, milliVolts, 0xFFFF)); }

} // namespace

quint8 bmsSupplyRaw(double volts)
{
    // Tenths of a volt above 6.5 V, so one byte spans 6.5 to 32 V: 13.3 V gives 133 - 65 = 68.
    // Values outside that span stick at 0 or 255.
    return quint8(qBound(0L, std::lround(volts * 10.0 - 65.0), 255L));
}

quint16 bmsEstimateField(const BmsModel& m)
{
    const int minutes = m.estimateMinutes();
    // At rest the model returns -1, and the whole field stays 0, with the valid bit clear.
    if (minutes < 0)
        return 0;
    // The minutes are capped at 14 bits so that they cannot spill into the two flag bits. For
    // example 90 minutes while charging gives 0x005A | 0x4000 | 0x8000 = 0xC05A.
    quint16 field = quint16(qMin(minutes, 0x3FFF)) | 0x4000;
    if (m.current() > 0)
        field |= 0x8000;
    return field;
}

QList<CanFrame> bmsLiveFrames(const BmsModel& m)
{
    const auto hi = m.maxCell();
    const auto lo = m.minCell();
    const auto tHi = m.maxSensor();
    const auto tLo = m.minSensor();
    // Without sensors there is no extreme to look up, so both temperatures fall back to that of
    // board 1.
    const int hiTemp = m.sensorsPerBic() ? m.sensorTemperature(tHi.bic, tHi.index) : m.boardTemperature(1);
    const int loTemp = m.sensorsPerBic() ? m.sensorTemperature(tLo.bic, tLo.index) : m.boardTemperature(1);
    const int soc = int(std::lround(m.soc() * 10.0));
    // SOC in tenths of a percent fits the low ten bits, and bit 15 is the contactor: 55.0 % with
    // the contactor closed is 550 | 0x8000 = 0x8226.
    const quint16 status = quint16((m.contactorClosed() ? 0x8000 : 0) | (qBound(0, soc, 1023)));
    const quint16 estimate = bmsEstimateField(m);
    using namespace bmsid;
    // Frame order sets the identifiers, kLiveFirst + 0 to + 5. The two temperatures share a half
    // word, highest first: 40 and -5 °C give 0x28FB. The estimate straddles two bytes of the fifth
    // frame, high byte first.
    return {
        {kLiveFirst + 0, floatBits(float(m.chargeAcceptance())), floatBits(float(m.maxChargeVoltage()))},
        {kLiveFirst + 1, floatBits(float(m.dischargeOutput())), floatBits(float(m.minDischargeVoltage()))},
        {kLiveFirst + 2, floatBits(float(m.current())), floatBits(float(m.packVoltage()))},
        {kLiveFirst + 3, packHalves(status, mv(m.cellMilliVolts(hi.bic, hi.index))),
         packHalves(mv(m.cellMilliVolts(lo.bic, lo.index)), quint16((signedByte(hiTemp) << 8) | signedByte(loTemp)))},
        {kLiveFirst + 4,
         packBytes(m.faultBits(), m.warningBits(), signedByte(m.bmcTemperature()),
                   signedByte(m.boardTemperature(m.hottestBoard()))),
         packBytes(signedByte(m.boardTemperature(m.coolestBoard())), quint8(estimate >> 8), quint8(estimate),
                   bmsSupplyRaw(m.supplyVolts()))},
        {kLiveFirst + 5, floatBits(float(m.chargeRemainingKWh())), floatBits(float(m.remainingEnergyKWh()))},
    };
}

QList<CanFrame> bmsCellFrames(const BmsModel& m, int bic, bool voltageMaskForm)
{
    // The number comes straight from the request identifier, so it is checked before any model
    // lookup.
    if (bic < 1 || bic > m.bicCount())
        return {};
    const quint32 base = bmsid::kCellReplyBase + quint32(bic);
    // The frame number sits in the third hex digit from the right: frame 1 of BIC 3 has the
    // identifier 0x09A11103.
    auto id = [base](int frame) { return base + quint32(frame) * 0x100; };
    // The top bit is set in the voltage form. In the temperature form it is clear, because that
    // mask has only eight bits.
    const quint16 mask = voltageMaskForm ? quint16(0x8000 | m.voltageMask(bic)) : quint16(m.temperatureMask(bic));
    QList<CanFrame> frames;
    frames.append({id(1),
                   packBytes(quint8(m.cellsPerBic()), quint8(m.sensorsPerBic()), quint8(m.balanceBits(bic) >> 8),
                             quint8(m.balanceBits(bic))),
                   packBytes(signedByte(m.boardTemperature(bic)), 0, quint8(mask >> 8), quint8(mask))});
    for (int k = 2; k <= 5; ++k) {
        // Frames 2 to 5 start at cells 1, 5, 9 and 13.
        const int first = 4 * (k - 2) + 1;
        auto v = [&](int i) { return mv(m.cellMilliVolts(bic, first + i)); };
        frames.append({id(k), packHalves(v(0), v(1)), packHalves(v(2), v(3))});
    }
    for (int k = 6; k <= 7; ++k) {
        const int first = 4 * (k - 6) + 1;
        auto t = [&](int i) {
            // Frames 6 and 7 start at sensors 1 and 5. Positions past the last sensor are sent as
            // 0 and the model is not asked for them.
            return first + i <= m.sensorsPerBic() ? signedByte(m.sensorTemperature(bic, first + i)) : quint8(0);
        };
        frames.append({id(k), packBytes(t(0), 0, t(1), 0), packBytes(t(2), 0, t(3), 0)});
    }
    return frames;
}

namespace {
// The BMS with the parameters its BMC stores.
class BmsModule : public Module {
public:
    BmsModule() : Module(QStringLiteral("BMS")) {}
    BmcParameters parameters;
};
} // namespace

BmcParameters* bmcParameters(Module& module)
{
    // BmsModule is local to this source file, so other code reaches its parameters through this
    // function.
    auto* bms = dynamic_cast<BmsModule*>(&module);
    return bms ? &bms->parameters : nullptr;
}

std::unique_ptr<Module> makeBmsModule(BmsModel& model)
{
    using namespace bmsid;
    auto module = std::make_unique<BmsModule>();
    addBmcParameterCommands(*module, module->parameters, model);
    BmsModel* m = &model;

    module->setRegisterIds(kRegisterRequest, kRegisterReply);
    RegisterStore& regs = module->registers();
    // The registers start from the model's state at creation.
    regs.setByte(kBicCountGroup, kBicCountAddress, quint8(model.bicCount()));
    regs.write(kVersionGroup, kVersionAddress, 4, BmsModel::kFirmwareVersion);
    regs.setByte(kContactorGroup, kContactorAddress, model.contactorClosed() ? 1 : 2);

    module->onRegisterWrite(kContactorGroup, kContactorAddress, [m](const RegisterCommand&, quint32 value) {
        // Code 1 closes and 2 opens, the same codes the register is seeded with. Any other value
        // leaves the contactor alone.
        const quint8 command = wordByte(value, 1);
        if (command == 1)
            m->commandContactor(true);
        else if (command == 2)
            m->commandContactor(false);
    });
    module->onRegisterWrite(kBicCountGroup, kBicCountAddress, [m](const RegisterCommand& c, quint32 value) {
        // A write may start below this register, so the byte is picked by its distance from the
        // start address: a write from address 0 carries the count in byte 2, one from address 1 in
        // byte 1.
        m->setConfiguredBicCount(wordByte(value, int(kBicCountAddress - c.address) + 1));
    });

    module->addCommand(kBicCountRequest, [m](const CanFrame&) -> Module::Replies {
        return {{kBicCountReply, packBytes(quint8(m->configuredBicCount()), 0xFF, 0xFF, 0xFF), kFiller}};
    });
    // The plain pointer stays good after the unique_ptr is returned, as the module itself does not
    // move.
    Module* self = module.get();
    module->addCommand(kVersionRequest, [self](const CanFrame&) -> Module::Replies {
        return {{kVersionReply, self->registers().read(kVersionGroup, kVersionAddress, 4), kFiller}};
    });
    // Frame 1 alternates between the voltage mask and the temperature mask form.
    auto maskPhase = std::make_shared<bool>(true);
    // The mask leaves the low byte out of the match, so one handler serves all BIC numbers. The
    // flag is held by shared_ptr so that copies of the handler share it.
    module->addCommand(kCellRequestBase, [m, maskPhase](const CanFrame& request) -> Module::Replies {
        const int bic = int(request.id & 0xFF);
        const Module::Replies frames = bmsCellFrames(*m, bic, *maskPhase);
        // An absent BIC gets no answer and does not use up a turn.
        if (!frames.isEmpty())
            *maskPhase = !*maskPhase;
        return frames;
    }, 0xFFFFFF00u);
    module->addCommand(kRemainingEnergyRequest, [m](const CanFrame&) -> Module::Replies {
        return {{answerId(kRemainingEnergyRequest), floatBits(float(m->remainingEnergyKWh())), kFiller}};
    });
    module->addCommand(kPositionsRequest, [m](const CanFrame&) -> Module::Replies {
        const auto hi = m->maxCell(), lo = m->minCell(), tHi = m->maxSensor(), tLo = m->minSensor();
        return {{answerId(kPositionsRequest),
                 packBytes(quint8(hi.bic), quint8(hi.index), quint8(lo.bic), quint8(lo.index)),
                 packBytes(quint8(tHi.bic), quint8(tHi.index), quint8(tLo.bic), quint8(tLo.index))}};
    });
    module->addCommand(kBoardsRequest, [m](const CanFrame&) -> Module::Replies {
        return {{answerId(kBoardsRequest), packBytes(quint8(m->hottestBoard()), quint8(m->coolestBoard()), 0xFF, 0xFF),
                 kFiller}};
    });
    for (const CounterRow& row : kCounters) {
        // The handler captures its own copy of the row.
        module->addCommand(row.readId, [m, row](const CanFrame&) -> Module::Replies {
            return {counterReply(*m, row)};
        });
        if (row.clearId) {
            module->addCommand(row.clearId, [m, row](const CanFrame&) -> Module::Replies {
                clearCounter(*m, row);
                return {{answerId(row.clearId), kClearDone, kFiller}};
            });
        }
    }

    module->addBroadcast([m] { return bmsLiveFrames(*m); });
    // This is what moves the simulated battery on.
    module->setStepper([m](double seconds) { m->advance(seconds); });
    return module;
}

} // namespace bms::sim

#include "emsmodule.h"

#include "bmsmodule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace bms::sim {

namespace {

class EmsModule : public Module {
public:
    EmsModule() : Module(QStringLiteral("EMS"))
    {
        RegisterStore& r = registers();
        r.write(0, 0x00, 4, floatBits(50000.0f));
        r.write(0, 0x04, 4, floatBits(50000.0f));
        r.setByte(0, 0x08, 1);
        r.setByte(0, 0x09, 2);
        r.write(2, 0x00, 4, floatBits(100000.0f));
        r.write(2, 0x04, 4, floatBits(100000.0f));
        r.write(2, 0x08, 4, floatBits(2000.0f));
        r.setByte(2, 0x14, 1);
        r.setByte(2, 0x15, 1);
        r.write(2, 0x16, 4, floatBits(250000.0f));
        r.setByte(2, 0x20, 2);
        r.setByte(2, 0x2F, 0);
        r.write(7, 0x00, 4, 100000000u);
        r.write(7, 0x04, 4, 0x00020003u);
    }
    EmsState state;
    std::vector<std::unique_ptr<BmsModel>> units;   // units 1.. (and 16 when asked)
};

// The size of a register: the EMS answers by what it holds, whatever length a read asks.
int registerSize(int group, quint32 address)
{
    switch (group) {
    case 0: return (address == 0x08 || address == 0x09 || address == 0x30 || address == 0x31) ? 1 : 4;
    case 2: return (address == 0x14 || address == 0x15 || address == 0x1F || address == 0x20 || address == 0x2F) ? 1 : 4;
    case 6: return 1;
    default: return 4;
    }
}


CanFrame clockReport(const EmsState& s)
{
    const QDateTime t = s.clock.now();
    const quint8 m = quint8((s.clockFault ? 0x80 : 0) | ((t.date().dayOfWeek() & 7) << 4) | (t.date().month() & 15));
    return {emsid::kStatus, packBytes(0x03, 0x00, m, quint8(t.date().day())),
            packBytes(quint8(t.date().year() % 100), quint8(t.time().hour()), quint8(t.time().minute()),
                      quint8(t.time().second()))};
}

// A storage unit is a BMS of its own: it reports with the frames of its live broadcast, moved to
// its unit's identifiers (unit 0 is the simulated pack itself, whose BMS already sends them).
Module::Replies unitFrames(const BmsModel& m, int u)
{
    Module::Replies out;
    for (const CanFrame& f : bmsLiveFrames(m))
        out.append({unitFrameId(u, int(f.id - bmsid::kLiveFirst) + 1), f.word1, f.word2});
    return out;
}

// The EMS's summary of the installation: 24 bytes in four sub-frames of six.
Module::Replies summaryFrames(const std::vector<const BmsModel*>& units)
{
    double soc = 0, charge = 0, discharge = 0, power = 0, chargeAccept = 0, dischargeAccept = 0;
    for (const BmsModel* m : units) {
        const double v = m->packVoltage();
        soc += m->soc() / double(units.size());
        charge += m->chargeRemainingKWh();
        discharge += m->remainingEnergyKWh();
        power += m->current() * v;
        chargeAccept += m->chargeAcceptance() * v;
        dischargeAccept += m->dischargeOutput() * v;
    }
    std::array<quint8, 24> g{};
    const quint16 s = quint16(std::lround(soc * 10.0)) & 0x3FF;
    g[0] = quint8(s >> 8);
    g[1] = quint8(s);
    size_t at = 2;
    for (double x : {discharge, charge, power, chargeAccept, dischargeAccept}) {
        const quint32 bits = floatBits(float(x));
        for (int k = 0; k < 4; ++k)
            g[at++] = quint8(bits >> (24 - 8 * k));
    }
    Module::Replies out;
    for (size_t k = 0; k < 4; ++k)
        out.append({emsid::kStatus, packBytes(0x01, quint8(k), g[6 * k], g[6 * k + 1]),
                    packBytes(g[6 * k + 2], g[6 * k + 3], g[6 * k + 4], g[6 * k + 5])});
    return out;
}

} // namespace

EmsState* emsState(Module& module)
{
    auto* ems = dynamic_cast<EmsModule*>(&module);
    return ems ? &ems->state : nullptr;
}

std::unique_ptr<Module> makeEmsModule(BmsModel& pack, int units, bool bigUnit)
{
    auto module = std::make_unique<EmsModule>();
    EmsModule* self = module.get();
    EmsState* s = &module->state;
    BmsModel* m = &pack;
    module->addCommand(emsid::kRequest, [self, s](const CanFrame& r) -> Module::Replies {
        const RegisterCommand c = RegisterCommand::fromWord(r.word1);
        RegisterStore& regs = self->registers();
        const int size = registerSize(c.group, c.address);
        Module::Replies replies;
        if (c.group == 3 && (c.address == 0x00 || c.address == 0x04)) {
            const bool date = c.address == 0x04;
            if (c.write)
                return s->clock.write(date, r.word2) ? Module::Replies{{emsid::kReply, r.word1, r.word2}} : Module::Replies{};
            return {{emsid::kReply, r.word1, date ? s->clock.dateWord() : s->clock.timeWord()}};
        }
        if (c.write) {
            regs.write(c.group, c.address, size, r.word2);
            replies.append({emsid::kReply, r.word1, r.word2});
            if (c.group == 0 && c.address == 0x30 && wordByte(r.word2, 1) == 1)
                replies.append(clockReport(*s));
            if (c.group == 0 && c.address == 0x31 && wordByte(r.word2, 1) == 1)
                s->clockFault = false;
            if (c.group == 0 && c.address == 0x0A)
                s->countdown = r.word2;
            return replies;
        }
        if (c.group == 0 && c.address == 0x0A)
            return {{emsid::kReply, r.word1, s->countdown}};
        return {{emsid::kReply, r.word1, regs.read(c.group, c.address, size)}};
    });
    // Once a second: the alarm flags, the three control targets and the power of meters 1 and 2
    // (meter 0 is the AC meter module, which reports for itself).
    module->addBroadcast([s, m]() -> Module::Replies {
        const bool running = s->countdown > 0;
        const quint16 soc = quint16(std::lround(m->soc() * 10.0)) & 0x3FF;
        const quint8 state = quint8((running ? 1 : 0) | 2);
        const double power = -m->current() * m->packVoltage();
        return {
            {emsid::kStatus, packBytes(0x00, 0x00, 0xFF, 0xFF), 0xFFFFFFFFu},
            {emsid::kGlobalTarget, packBytes(state, 0x02, quint8(soc >> 8), quint8(soc)), floatBits(1.0f)},
            {emsid::kLocalTarget, packBytes(state, 0x02, quint8(soc >> 8), quint8(soc)), floatBits(float(power))},
            {emsid::kMpptTarget, packBytes(0x02, 0xFF, 0xFF, 0xFF), floatBits(30000.0f)},
            {emsid::kMeterFirst + 1, 0x33000000u, floatBits(1500.0f)},
            {emsid::kMeterFirst + 2, 0x33000000u, floatBits(0.0f)},
        };
    }, emsid::kPeriodMs);
    // Every five seconds the EMS reports its clock of its own accord.
    module->addBroadcast([s]() -> Module::Replies { return {clockReport(*s)}; }, 5 * emsid::kPeriodMs);
    // The other storage units: packs of their own, a little apart from the first.
    const int count = std::clamp(units, 0, 16);
    std::vector<int> numbers;
    for (int u = 1; u < count; ++u)
        numbers.push_back(u);
    if (bigUnit)
        numbers.push_back(16);
    for (int u : numbers) {
        auto unit = std::make_unique<BmsModel>(pack.bicCount(), pack.cellsPerBic(), pack.sensorsPerBic(), quint32(1000 + u));
        unit->setSoc(std::clamp(pack.soc() - 4.0 * u, 5.0, 100.0));
        if (u == 3)
            unit->setForcedBits(0, 0x04);   // a standing warning, so the table shows one
        self->units.push_back(std::move(unit));
    }
    module->setStepper([s, self](double seconds) {
        if (s->countdown > 0)
            s->countdown = quint32(std::max(0.0, double(s->countdown) - seconds));
        for (const auto& unit : self->units)
            unit->advance(seconds);
    });
    // Once a second: the other units' reports and the EMS's summary of all of them.
    if (count > 0 || bigUnit)
        module->addBroadcast([self, m, count, numbers]() -> Module::Replies {
            Module::Replies out;
            std::vector<const BmsModel*> all;
            if (count > 0)
                all.push_back(m);
            for (size_t i = 0; i < numbers.size(); ++i) {
                out.append(unitFrames(*self->units[i], numbers[i]));
                if (numbers[i] < 16)
                    all.push_back(self->units[i].get());
            }
            if (!all.empty())
                out.append(summaryFrames(all));
            return out;
        }, emsid::kPeriodMs);
    return module;
}

} // namespace bms::sim

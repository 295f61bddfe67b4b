#include "emsmodule.h"

#include <cmath>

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

quint32 timeWord(const QDateTime& t)
{
    return packBytes(quint8(t.time().second()), quint8(t.time().minute()), quint8(t.time().hour()), 0);
}
quint32 dateWord(const QDateTime& t)
{
    return packBytes(quint8(t.date().dayOfWeek()), quint8(t.date().day()), quint8(t.date().month()),
                     quint8(t.date().year() % 100));
}

CanFrame clockReport(const EmsState& s)
{
    const QDateTime t = s.clock();
    const quint8 m = quint8((s.clockFault ? 0x80 : 0) | ((t.date().dayOfWeek() & 7) << 4) | (t.date().month() & 15));
    return {emsid::kStatus, packBytes(0x03, 0x00, m, quint8(t.date().day())),
            packBytes(quint8(t.date().year() % 100), quint8(t.time().hour()), quint8(t.time().minute()),
                      quint8(t.time().second()))};
}

} // namespace

EmsState* emsState(Module& module)
{
    auto* ems = dynamic_cast<EmsModule*>(&module);
    return ems ? &ems->state : nullptr;
}

std::unique_ptr<Module> makeEmsModule(BmsModel& pack)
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
            QDateTime t = s->clock();
            if (c.write) {
                const QTime time = c.address == 0x00 ? QTime(wordByte(r.word2, 3), wordByte(r.word2, 2), wordByte(r.word2, 1))
                                                     : t.time();
                const QDate date = c.address == 0x04 ? QDate(2000 + wordByte(r.word2, 4), wordByte(r.word2, 3), wordByte(r.word2, 2))
                                                     : t.date();
                if (!time.isValid() || !date.isValid())
                    return {};
                s->clockOffsetSeconds = QDateTime::currentDateTime().secsTo(QDateTime(date, time));
                return {{emsid::kReply, r.word1, r.word2}};
            }
            return {{emsid::kReply, r.word1, c.address == 0x00 ? timeWord(t) : dateWord(t)}};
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
    module->setStepper([s](double seconds) {
        if (s->countdown > 0)
            s->countdown = quint32(std::max(0.0, double(s->countdown) - seconds));
    });
    // Once a second: the alarm flags, the three control targets and the meters' power.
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
            {emsid::kMeterFirst, 0x33000000u, floatBits(float(power + 1500.0))},
            {emsid::kMeterFirst + 1, 0x33000000u, floatBits(1500.0f)},
            {emsid::kMeterFirst + 2, 0x33000000u, floatBits(0.0f)},
        };
    }, emsid::kPeriodMs);
    return module;
}

} // namespace bms::sim

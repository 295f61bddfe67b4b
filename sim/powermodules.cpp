/*
 * Builds three power modules from tables of registers, with one helper that fills the store, sets
 * the read sizes and adds the status broadcast. Register writes are only stored, as no hooks are
 * attached. The charging module adds a command handler whose record chargerCommand() exposes. The
 * pack is captured by pointer and must outlive the modules.
 */
#include "powermodules.h"

#include "canframe.h"

namespace bms::sim {

namespace {

class PowerModule : public Module {
public:
    using Module::Module;
    // Only the charging module's handler updates this; in the other modules it keeps its initial
    // zeros.
    ChargerCommand command;
};

struct Register {
    int group;
    quint32 address;
    int size;
    quint32 value;   // left-aligned
};

// A module with `registers` (group 1 address 0 is the firmware), its status once a second.
std::unique_ptr<PowerModule> makeModule(const char* name, quint32 request, quint32 reply, quint32 status,
                                        std::initializer_list<Register> registers, const BmsModel& pack)
{
    auto module = std::make_unique<PowerModule>(QString::fromLatin1(name));
    module->setRegisterIds(request, reply);
    // The lambda below needs its own copy, because the array behind an initializer_list is gone
    // once the factory's call ends.
    std::vector<Register> sizes(registers);
    for (const Register& r : registers)
        module->registers().write(r.group, r.address, r.size, r.value);
    // Only the exact start address finds its size. In the PCS table 0x03 answers with four bytes,
    // while 0x04, inside the same value, falls back to one.
    module->setReadSize([sizes](int group, quint32 address) {
        for (const Register& r : sizes)
            if (r.group == group && r.address == address)
                return r.size;
        return 1;
    });
    const BmsModel* m = &pack;
    module->addBroadcast([status, m]() -> Module::Replies {
        // Any pack fault sets the same bit; the status does not tell which one it is.
        const quint8 fault = m->faultBits() ? 0x80 : 0x00;
        return {{status, packBytes(fault, 0x00, 0x00, 0x00), 0}};
    }, 1000);
    return module;
}

constexpr quint32 f(float v) { return std::bit_cast<quint32>(v); }
// A single byte goes to the top of the word because the store takes left-aligned values: b(10) is
// 0x0A000000.
constexpr quint32 b(quint8 v) { return quint32(v) << 24; }

} // namespace

std::unique_ptr<Module> makePcsModule(const BmsModel& pack)
{
    using namespace powerid;
    return makeModule("PCS", kPcsRequest, kPcsReply, kPcsStatus,
                      {{1, 0x00, 4, 0x00010004}, {2, 0x00, 1, b(2)}, {2, 0x01, 1, b(10)}, {2, 0x02, 1, b(0)},
                       {2, 0x03, 4, f(60000)}, {2, 0x07, 4, f(60000)}, {2, 0x0B, 1, b(0)}, {2, 0x0C, 1, b(1)},
                       {0, 0x00, 4, f(30000)}, {0, 0x04, 4, f(30000)}},
                      pack);
}

std::unique_ptr<Module> makeMpptModule(const BmsModel& pack)
{
    using namespace powerid;
    return makeModule("MPPT", kMpptRequest, kMpptReply, kMpptStatus,
                      {{1, 0x00, 4, 0x00010002}, {2, 0x00, 1, b(2)}, {2, 0x01, 1, b(10)}, {2, 0x02, 1, b(1)},
                       {2, 0x03, 4, f(80)}, {0, 0x00, 4, f(40)}},
                      pack);
}

std::unique_ptr<Module> makeChargingModule(const BmsModel& pack)
{
    using namespace powerid;
    auto module = makeModule("Charger", kChargerRequest, kChargerReply, kChargerStatus,
                             {{1, 0x00, 4, 0x00010001}, {2, 0x00, 1, b(1)}, {2, 0x01, 1, b(10)}, {2, 0x02, 1, b(0)},
                              {2, 0x03, 4, f(50)}, {2, 0x07, 4, f(150)}, {2, 0x0B, 4, f(750)}, {0, 0x00, 4, f(25)}},
                             pack);
    PowerModule* self = module.get();
    // The words are kept as received, without decoding. The empty result means no reply is sent,
    // but handle() still returns true.
    module->addCommand(kChargerCommand, [self](const CanFrame& r) -> Module::Replies {
        ++self->command.count;
        self->command.current = r.word1;
        self->command.voltage = r.word2;
        return {};
    });
    return module;
}

// Null for a module not built here. The PCS and MPPT modules share the class, so they give a valid
// pointer whose count stays 0.
ChargerCommand* chargerCommand(Module& module)
{
    auto* m = dynamic_cast<PowerModule*>(&module);
    return m ? &m->command : nullptr;
}

} // namespace bms::sim

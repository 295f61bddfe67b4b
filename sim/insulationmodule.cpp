/*
 * Derives a leakage report from the pack's fault and warning bits, and sends the same report
 * periodically and on request. The registers form a separate path: reads and writes reach the
 * store, but the report does not consult it, so changing a threshold leaves the reported current
 * and flags as they were.
 */
#include "insulationmodule.h"

namespace bms::sim {

namespace {

class InsulationModule : public Module {
public:
    InsulationModule() : Module(QStringLiteral("Insulation"))
    {
        registers().write(2, 0x00, 4, floatBits(100.0f / 5.0f));   // a 100 mA transformer
        registers().write(2, 0x04, 4, floatBits(30.0f));
        registers().write(2, 0x08, 4, floatBits(50.0f));
        registers().write(1, 0x00, 4, insulationid::kFirmware);
    }
};

CanFrame report(const BmsModel& m)
{
    using namespace insulationid;
    // A fault implies general leakage too: fault bit 4 gives flags 0x81 and 62.5 mA, the warning
    // alone 0x01 and 34 mA, neither 0x00 and 1.5 mA.
    const bool serious = (m.faultBits() >> kInsulationBit) & 1;
    const bool general = serious || ((m.warningBits() >> kInsulationBit) & 1);
    const float milliAmps = serious ? 62.5f : general ? 34.0f : 1.5f;
    return {kReport, packBytes(quint8((general ? 0x01 : 0) | (serious ? 0x80 : 0)), 0x00, 0xFF, 0xFF),
            floatBits(milliAmps)};
}

} // namespace

std::unique_ptr<Module> makeInsulationModule(BmsModel& pack)
{
    using namespace insulationid;
    auto module = std::make_unique<InsulationModule>();
    BmsModel* m = &pack;
    // The unique_ptr is handed to the caller, but the module itself does not move, so the handler
    // can keep this pointer.
    Module* self = module.get();
    module->addBroadcast([m]() -> Module::Replies { return {report(*m)}; }, kReportPeriodMs);
    module->addCommand(kAskReport, [m](const CanFrame&) -> Module::Replies { return {report(*m)}; });
    // Its settings are 4-byte values whatever length a read asks for.
    module->addCommand(kRegisterRequest, [self](const CanFrame& r) -> Module::Replies {
        const RegisterCommand c = RegisterCommand::fromWord(r.word1);
        if (c.write)
            self->registers().write(c.group, c.address, 4, r.word2);
        // Reading after the write makes the answer carry what the store now holds.
        return {{kRegisterReply, r.word1, self->registers().read(c.group, c.address, 4)}};
    });
    return module;
}

} // namespace bms::sim

/*
 * Derives simulated meter readings from the shared pack model and answers for them over CAN
 * through the Module base. The factories register the request handlers, a stepper and a broadcast
 * generator on each module. Time enters only through step(), which integrates energy and advances
 * a report timer; periodic() sends frames and restarts that timer once it reaches the period held
 * in the registers. Without steps no periodic report comes due, though direct requests are still
 * answered. Both modules hold a reference to the pack, which must outlive them.
 */
#include "metermodules.h"

#include "canframe.h"

#include <algorithm>
#include <cmath>

namespace bms::sim {

namespace {

// The two default factors must equal the initial factors in DcMeterSim, so that a meter nobody has
// configured has a ratio of exactly 1 and shows its true values.
constexpr float kDefaultCurrentFactor = 0.025f;
constexpr float kDefaultVoltageFactor = 81.0f;
constexpr double kHouseLoadW = 1500;

// ---- AC meter -----------------------------------------------------------------------------------

class AcMeterModule : public Module {
public:
    explicit AcMeterModule(const BmsModel& pack) : Module(QStringLiteral("AC meter")), m_pack(pack)
    {
        setRegisterIds(meterid::kAcSettings, meterid::kAcSettingsReply);
        RegisterStore& r = registers();
        r.write(1, 0x00, 4, 0x00010003);
        r.setByte(2, 0x00, 0);
        // Two-byte values sit in the upper half of the word: 600u << 16 here, shifted back down to
        // 600 ms in periodic().
        r.write(2, 0x04, 2, 600u << 16);
        r.write(2, 0x06, 4, floatBits(1.0f));
        r.write(2, 0x0A, 4, floatBits(1.0f));
        r.setByte(2, 0x14, 2);
        r.setByte(2, 0x15, 0xFF);
        // The report list has one item code per byte, and 0xFF marks an empty slot. This fills the
        // first four slots with codes 0 to 3, and the loop below empties the other sixteen.
        r.write(2, 0x16, 4, 0x00010203u);
        for (quint32 a : {0x1Au, 0x1Eu, 0x22u, 0x26u})
            r.write(2, a, 4, 0xFFFFFFFFu);
        setReadSize([](int group, quint32 address) {
            if (group == 2 && (address == 0x00 || address == 0x14 || address == 0x15))
                return 1;
            if (group == 2 && address == 0x04)
                return 2;
            return 4;
        });
    }

    // Positive pack current adds to the house load and negative current offsets it. At -10 A and
    // 400 V the result is 1500 - 4000 = -2500 W, which counts as reverse energy.
    double power() const { return kHouseLoadW + m_pack.current() * m_pack.packVoltage(); }
    // For phases 0 to 2 this stays between 229.1 and 231.1 V, so the phase currents in item() can
    // divide by it.
    double phaseVoltage(int phase) const { return 229.5 + 0.6 * phase + 0.4 * std::sin(m_time * 0.3 + phase); }
    double frequency() const { return 50.0 + 0.02 * std::sin(m_time * 0.1); }

    void step(double seconds)
    {
        m_time += seconds;
        // Watts times seconds, divided by 3600 and 1000, give kWh. The sign picks the counter and
        // the magnitude is added, so neither counter ever runs backwards.
        const double kwh = power() * seconds / 3600.0 / 1000.0;
        (kwh >= 0 ? m_forward : m_reverse) += std::fabs(kwh);
        // Kept in milliseconds to match the unit of the period register.
        m_sinceReport += seconds * 1000.0;
    }

    // The reports of one item (00 powers, 01 voltages, 02 currents, 03 frequency, 14..16 energies).
    Replies item(int code) const
    {
        const auto report = [](int offset, quint32 value) {
            return CanFrame{meterid::kAcReport, 0x33000000u | quint32(offset), value};
        };
        // The ratios are read from the registers on each call, so a written ratio applies from the
        // next report without a write hook.
        const double ratioU = registersFloat(0x06), ratioI = registersFloat(0x0A);
        Replies out;
        switch (code) {
        case 0x00:
            out.append(report(0x00, floatBits(float(power() * ratioU * ratioI))));
            for (int p = 0; p < 3; ++p)
                out.append(report(0x04 + 4 * p, floatBits(float(power() / 3 * ratioU * ratioI))));
            break;
        case 0x01:
            for (int p = 0; p < 3; ++p)
                out.append(report(0x10 + 4 * p, floatBits(float(phaseVoltage(p) * ratioU))));
            break;
        case 0x02:
            // The phase current is a third of the power over the unscaled phase voltage, so only
            // the current ratio applies here.
            for (int p = 0; p < 3; ++p)
                out.append(report(0x1C + 4 * p, floatBits(float(power() / 3 / phaseVoltage(p) * ratioI))));
            break;
        case 0x03:
            out.append(report(0x28, floatBits(float(frequency()))));
            break;
        case 0x14:
        case 0x15:
        case 0x16: {
            const double kwh = code == 0x14 ? m_forward : code == 0x15 ? m_reverse : m_forward + m_reverse;
            // Energy travels as an integer in hundredths of a kWh: 1234.56 becomes 123456.
            // Rounding keeps a product just under the integer from losing a count. Codes 0x14,
            // 0x15 and 0x16 map to offsets 0x30, 0x34 and 0x38.
            out.append(report(0x30 + 4 * (code - 0x14), quint32(std::llround(kwh * 100.0))));
            out.append(report(0x2C, floatBits(1.0f)));
            break;
        }
        // An unknown code yields no frames, so a stray byte in the report list is harmlessly
        // skipped.
        default:
            break;
        }
        return out;
    }

    // Every report period: the items of the report list, the priority item first.
    Replies periodic()
    {
        // Read afresh each time, so a new period takes effect at once. Stored values below 100 ms,
        // zero included, count as 100.
        const quint32 period = std::max<quint32>(100, registers().read(2, 0x04, 2) >> 16);
        if (m_sinceReport < period)
            return {};
        // Restarting from zero drops any overshoot, so a long step leads to one report and not a
        // burst of late ones.
        m_sinceReport = 0;
        Replies out;
        const quint8 priority = registers().byte(2, 0x15);
        if (priority != 0xFF)
            out.append(item(priority));
        // Walks the twenty slots 0x16 to 0x29. The priority item is left out here because it has
        // already been sent; any other code listed twice is reported twice.
        for (quint32 a = 0x16; a < 0x2A; ++a) {
            const quint8 code = registers().byte(2, a);
            if (code != 0xFF && code != priority)
                out.append(item(code));
        }
        return out;
    }

private:
    // A ratio that is zero, negative, infinite or not a number is replaced by 1.0, which keeps
    // such values out of the reports.
    double registersFloat(quint32 address) const
    {
        const float f = bitsFloat(registers().read(2, address, 4));
        return std::isfinite(f) && f > 0 ? f : 1.0;
    }
    const BmsModel& m_pack;
    double m_time = 0;
    double m_forward = 1234.56;
    double m_reverse = 87.65;
    double m_sinceReport = 0;
};

// ---- DC meters ------------------------------------------------------------------------------------

class DcMeterModule : public Module {
public:
    explicit DcMeterModule(const BmsModel& pack) : Module(QStringLiteral("DC meters")), m_pack(pack)
    {
        // the common configuration, kept by meter 0
        setRegisterIds(meterid::kDcConfig, meterid::kDcConfigReply);
        RegisterStore& r = registers();
        r.write(1, 0x00, 4, 0x00010005);
        r.setByte(2, 0x00, 0);
        // The report period in whole seconds, unlike the AC meter's milliseconds.
        r.setByte(2, 0x04, 1);
        setReadSize([](int group, quint32 address) { return group == 2 && (address == 0x00 || address == 0x04) ? 1 : 4; });
        // These hooks carry configuration writes from the bus into meter 0, the only meter they
        // change; meters 1 and 2 keep their default factors and offsets.
        onRegisterWrite(2, 0x06, [this](const RegisterCommand&, quint32 v) { meters[0].currentFactor = bitsFloat(v); });
        onRegisterWrite(2, 0x0A, [this](const RegisterCommand&, quint32 v) { meters[0].currentZero = bitsFloat(v); });
        onRegisterWrite(2, 0x0E, [this](const RegisterCommand&, quint32 v) { meters[0].voltageFactor = bitsFloat(v); });
        onRegisterWrite(2, 0x12, [this](const RegisterCommand&, quint32 v) { meters[0].voltageZero = bitsFloat(v); });
        syncConfig();
        meters[1].forwardKWh = 812.345;
        meters[2].reverseKWh = 3.5;
        meters[0].forwardKWh = 100.5;
        meters[0].reverseKWh = 96.25;
    }

    // Copies in the opposite direction to the write hooks, from meter 0 to the registers, so that
    // a read returns the factors in use. It writes the store directly, and hooks run only from
    // Module::handle(), so it does not trigger them.
    void syncConfig()
    {
        RegisterStore& r = registers();
        r.write(2, 0x06, 4, floatBits(meters[0].currentFactor));
        r.write(2, 0x0A, 4, floatBits(meters[0].currentZero));
        r.write(2, 0x0E, 4, floatBits(meters[0].voltageFactor));
        r.write(2, 0x12, 4, floatBits(meters[0].voltageZero));
    }

    void step(double seconds)
    {
        m_time += seconds;
        meters[0].trueVoltage = m_pack.packVoltage();
        meters[0].trueCurrent = m_pack.current();
        // Meter 1 stays within 376 to 384 V and 4.5 to 5.5 A, so only its forward counter grows.
        // Meter 2 has a constant negative current, so only its reverse counter grows.
        meters[1].trueVoltage = 380.0 + 4.0 * std::sin(m_time * 0.05);
        meters[1].trueCurrent = 5.0 + 0.5 * std::sin(m_time * 0.2);
        meters[2].trueVoltage = 48.2;
        meters[2].trueCurrent = -2.0;
        for (DcMeterSim& m : meters) {
            // Energy comes from the true values, so factors and offsets change the reported
            // voltage and current but not the counters. Meter 2, at -96.4 W, gains 0.0964 kWh of
            // reverse energy in an hour.
            const double kwh = m.trueVoltage * m.trueCurrent * seconds / 3600.0 / 1000.0;
            (kwh >= 0 ? m.forwardKWh : m.reverseKWh) += std::fabs(kwh);
        }
        m_sinceReport += seconds;
    }

    Replies data(const CanFrame& r)
    {
        // The low four bits of the identifier select the meter. The command mask lets through more
        // numbers than there are meters, and those without one get no reply.
        const int n = int(r.id & 0xF);
        if (n >= meterid::kDcMeters)
            return {};
        DcMeterSim& m = meters[size_t(n)];
        const RegisterCommand c = RegisterCommand::fromWord(r.word1);
        if (c.group != 4)
            return {};
        const quint32 reply = meterid::kDcReply + quint32(n);
        // An energy counter is read as two registers: the lower address gives the Wh below one kWh
        // as float bits, the higher one the whole kWh as an integer. For 812.345 kWh, 0x08 gives
        // about 345.0 and 0x0C gives 812.
        const auto pairValue = [](double kwh, bool fraction) {
            const double whole = std::floor(kwh);
            return fraction ? floatBits(float((kwh - whole) * 1000.0)) : quint32(whole);
        };
        // Replaces one half and keeps the other. From 100.5 kWh, writing 250.0 to the fraction
        // gives 100.25, and then writing 7 to the whole part gives 7.25.
        const auto setHalf = [](double& kwh, bool fraction, quint32 word) {
            const double whole = std::floor(kwh);
            kwh = fraction ? whole + double(bitsFloat(word)) / 1000.0 : double(word) + (kwh - whole);
        };
        const quint32 a = c.address;
        // Baselines are raw words in four pairs from 0x18 to 0x34. Address 0x2C is 20 bytes in, so
        // 20 / 8 picks pair 2 and 20 / 4 % 2 picks its second word. Voltage and current cannot be
        // written; such a write gets no reply.
        if (c.write) {
            if (a == 0x08 || a == 0x0C)
                setHalf(m.forwardKWh, a == 0x08, r.word2);
            else if (a == 0x10 || a == 0x14)
                setHalf(m.reverseKWh, a == 0x10, r.word2);
            else if (a >= 0x18 && a <= 0x34 && a % 4 == 0)
                m.baselines[(a - 0x18) / 8][((a - 0x18) / 4) % 2] = r.word2;
            else
                return {};
            return {{reply, r.word1, r.word2}};
        }
        quint32 value = 0;
        if (a == 0x00)
            value = floatBits(float(m.voltage()));
        else if (a == 0x04)
            value = floatBits(float(m.current()));
        else if (a == 0x08 || a == 0x0C)
            value = pairValue(m.forwardKWh, a == 0x08);
        else if (a == 0x10 || a == 0x14)
            value = pairValue(m.reverseKWh, a == 0x10);
        else if (a >= 0x18 && a <= 0x34 && a % 4 == 0)
            value = m.baselines[(a - 0x18) / 8][((a - 0x18) / 4) % 2];
        else
            return {};
        return {{reply, r.word1, value}};
    }

    Replies periodic()
    {
        // A stored period of zero counts as one second; otherwise the check below would pass on
        // every call.
        const int period = std::max(1, int(registers().byte(2, 0x04)));
        if (m_sinceReport < period)
            return {};
        m_sinceReport = 0;
        Replies out;
        for (int n = 0; n < meterid::kDcMeters; ++n) {
            const quint32 reply = meterid::kDcReply + quint32(n);
            out.append({reply, 0x34000000u, floatBits(float(meters[size_t(n)].voltage()))});
            out.append({reply, 0x34000004u, floatBits(float(meters[size_t(n)].current()))});
        }
        return out;
    }

    // Public because dcMeter() hands out pointers to its elements, which are valid only while the
    // module exists.
    std::array<DcMeterSim, meterid::kDcMeters> meters{};

private:
    const BmsModel& m_pack;
    double m_time = 0;
    double m_sinceReport = 0;
};

} // namespace

// The factor acts relative to its default, and the offset is added afterwards. With a factor of
// 162, a true 400 V reads as 800 V plus the offset.
double DcMeterSim::voltage() const { return trueVoltage * (voltageFactor / kDefaultVoltageFactor) + voltageZero; }
double DcMeterSim::current() const { return trueCurrent * (currentFactor / kDefaultCurrentFactor) + currentZero; }

std::unique_ptr<Module> makeAcMeterModule(const BmsModel& pack)
{
    auto module = std::make_unique<AcMeterModule>(pack);
    // The callbacks are stored inside the module they point to, so the raw pointer lives as long
    // as they do. It also stays valid when the unique_ptr is moved.
    AcMeterModule* self = module.get();
    module->addCommand(meterid::kAcItemRequest, [self](const CanFrame& r) -> Module::Replies {
        // A request with another first word gets no frames, yet handle() still reports it as
        // taken.
        if (r.word1 != 0x80000000u)
            return {};
        return self->item(wordByte(r.word2, 1));
    });
    module->setStepper([self](double seconds) { self->step(seconds); });
    module->addBroadcast([self]() { return self->periodic(); });
    return module;
}

std::unique_ptr<Module> makeDcMeterModule(const BmsModel& pack)
{
    auto module = std::make_unique<DcMeterModule>(pack);
    DcMeterModule* self = module.get();
    // 09A210C0..09A210CE: the meters' data (09A210CF, the configuration, is taken first)
    module->addCommand(meterid::kDcData, [self](const CanFrame& r) { return self->data(r); }, 0xFFFFFFF0u);
    module->setStepper([self](double seconds) { self->step(seconds); });
    module->addBroadcast([self]() { return self->periodic(); });
    return module;
}

// Returns null for a module of another kind or a meter number outside the range. The pointer is
// borrowed from the module.
DcMeterSim* dcMeter(Module& module, int meter)
{
    auto* m = dynamic_cast<DcMeterModule*>(&module);
    return m && meter >= 0 && meter < meterid::kDcMeters ? &m->meters[size_t(meter)] : nullptr;
}

} // namespace bms::sim

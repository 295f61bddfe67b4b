/*
 * Attaches to a module the handlers that read, change and calibrate the BMC's parameters. Many
 * commands come in pairs, a read at one id and its write at that id + 2, and answerId turns either
 * into the id of the answer. Handlers usually take an index or method from the first byte of word
 * 1, then work on BmcParameters or, for the pack's own state, on BmsModel. Parameter writes are
 * held back by writesAllowed(), through the register write guard, the guarded wrapper or a check
 * inside the handler. Setting mode and protection live in BmcParameters and are mirrored in
 * registers, so both copies have to change together.
 */
#include "bmcparameters.h"

#include "bmsmodel.h"

#include <cmath>

namespace bms::sim {

namespace {

constexpr quint32 kFiller = 0xFFFFFFFFu;
// Sets bit 16 and adds one, so 0x09A02000 would be answered on 0x09A12001. A write at read + 2
// therefore answers two above the read's answer.
constexpr quint32 answerId(quint32 request) { return (request | 0x00010000u) + 1; }
// The first word of a plain acknowledgement: AA, then filler.
inline quint32 done() { return packBytes(0xAA, 0xFF, 0xFF, 0xFF); }

} // namespace

// The handlers keep plain pointers to params and model and a reference to the module's registers,
// so params and model must outlive the module.
void addBmcParameterCommands(Module& module, BmcParameters& params, BmsModel& model)
{
    using namespace bmcid;
    BmcParameters* p = &params;
    RegisterStore& regs = module.registers();
    regs.setByte(kSettingGroup, kSettingStatus, 0);
    regs.setByte(kProtectionGroup, kProtectionAddress, params.protection ? 1 : 0);

    // Register writes: the command registers of group 0 always go through; the rest are
    // parameters.
    module.setWriteGuard([p](const RegisterCommand& c) {
        // Group 0 holds the command that switches setting mode, so it is let through before
        // writesAllowed() is asked and is not counted as refused.
        if (c.group == kSettingGroup)
            return true;
        if (!p->writesAllowed()) {
            ++p->refusedWrites;
            return false;
        }
        return true;
    });
    module.onRegisterWrite(kSettingGroup, kSettingCommand, [p, &regs](const RegisterCommand& c, quint32 value) {
        // The write may start below the command register, so the byte is picked by its distance
        // from the start, counting from 1: a write that starts one address lower has the command
        // in byte 2.
        const quint8 command = wordByte(value, int(kSettingCommand - c.address) + 1);
        if (command == 1)
            p->settingMode = true;
        else if (command == 2)
            p->settingMode = false;
        // Written after every command, known or not, so the status register keeps agreeing with
        // settingMode.
        regs.setByte(kSettingGroup, kSettingStatus, p->settingMode ? 1 : 0);
    });
    module.onRegisterWrite(kProtectionGroup, kProtectionAddress, [p, &regs](const RegisterCommand&, quint32) {
        // Takes the byte from the store and not from the written value, so it depends on the store
        // being updated before this handler runs. Any non-zero byte counts as on.
        p->protection = regs.byte(kProtectionGroup, kProtectionAddress) != 0;
    });
    // The older way into setting mode. It sets the same flag and status register as command 1, and
    // has an answer id of its own in place of answerId.
    module.addCommand(kLegacySettingMode, [p, &regs](const CanFrame&) -> Module::Replies {
        p->settingMode = true;
        regs.setByte(kSettingGroup, kSettingStatus, 1);
        return {{kLegacySettingAnswer, packBytes(0x00, 0xAA, 0xFF, 0xFF), kFiller}};
    });

    // A write that protection refuses gets no answer at all.
    const auto guarded = [p](auto apply) {
        // apply is copied into the returned handler, because the parameter of guarded is gone by
        // the time a request arrives. A refusal is counted and apply does not run.
        return [p, apply](const CanFrame& request) -> Module::Replies {
            if (!p->writesAllowed()) {
                ++p->refusedWrites;
                return {};
            }
            return apply(request);
        };
    };

    // Cell voltages: eight run parameters by index, two limits of their own.
    module.addCommand(kCellRunRead, [p](const CanFrame& r) -> Module::Replies {
        const quint8 index = wordByte(r.word1, 1);
        // An index past the end gets no answer; the same goes for the other indexed parameters
        // below.
        if (index >= p->cellRun.size())
            return {};
        const quint16 v = p->cellRun[index];
        return {{answerId(kCellRunRead), packBytes(index, quint8(v >> 8), quint8(v), 0xFF), kFiller}};
    });
    module.addCommand(kCellRunRead + 2, guarded([p](const CanFrame& r) -> Module::Replies {
        const quint8 index = wordByte(r.word1, 1);
        if (index >= p->cellRun.size())
            return {};
        // The value sits in bytes 2 and 3, after the index: 0x030E1000 stores 0x0E10, or 3600, at
        // index 3.
        p->cellRun[index] = quint16((r.word1 >> 8) & 0xFFFF);
        return {{answerId(kCellRunRead + 2), packBytes(index, 0xAA, 0xFF, 0xFF), kFiller}};
    }));
    // One read and one write handler for each limit. They copy the id and the pointer to the
    // field, so nothing depends on this list after the loop.
    for (const auto& [read, value] : {std::pair{kCellMaxRead, &p->cellMax}, std::pair{kCellMinRead, &p->cellMin}}) {
        quint16* stored = value;
        module.addCommand(read, [stored, read](const CanFrame&) -> Module::Replies {
            return {{answerId(read), packHalves(*stored, 0xFFFF), kFiller}};
        });
        // There is no index byte here, so the value fills the upper half of word 1, unlike the run
        // parameters.
        module.addCommand(read + 2, guarded([stored, read](const CanFrame& r) -> Module::Replies {
            *stored = quint16(r.word1 >> 16);
            return {{answerId(read + 2), done(), kFiller}};
        }));
    }

    // Temperatures: twelve signed bytes by index.
    module.addCommand(kTemperatureRead, [p](const CanFrame& r) -> Module::Replies {
        const quint8 index = wordByte(r.word1, 1);
        if (index >= p->temperatures.size())
            return {};
        return {{answerId(kTemperatureRead), packBytes(index, quint8(p->temperatures[index]), 0xFF, 0xFF), kFiller}};
    });
    module.addCommand(kTemperatureRead + 2, guarded([p](const CanFrame& r) -> Module::Replies {
        const quint8 index = wordByte(r.word1, 1);
        if (index >= p->temperatures.size())
            return {};
        // The byte is taken as two's complement: 0xF6 is stored as -10, and the read handler turns
        // it back into 0xF6.
        p->temperatures[index] = qint8(wordByte(r.word1, 2));
        return {{answerId(kTemperatureRead + 2), packBytes(index, 0xAA, 0xFF, 0xFF), kFiller}};
    }));

    // Calibration: method 1 sets the scale from the hardware, method 2 multiplies it.
    struct Scale { quint32 read; float* range; double fullScaleCounts; };
    // fullScaleCounts is the largest count of the range: 65535 for the voltage and 32767 for the
    // current. s is copied into the handlers, while range keeps pointing at the field in params.
    for (const Scale& s : {Scale{kVoltageRangeRead, &p->voltageRange, 65535.0},
                           Scale{kCurrentRangeRead, &p->currentRange, 32767.0}}) {
        module.addCommand(s.read, [s](const CanFrame&) -> Module::Replies {
            return {{answerId(s.read), floatBits(*s.range), kFiller}};
        });
        module.addCommand(s.read + 2, guarded([s](const CanFrame& r) -> Module::Replies {
            const float value = bitsFloat(r.word2);
            // Checked before anything is stored, because a NaN in the range would survive every
            // later multiplication by method 2.
            if (!std::isfinite(value))
                return {};
            // Method 1 is sent as 00 and method 2 as 01. With method 1 a value of 0.01 gives a
            // voltage range of 655.35; with method 2 a value of 1.02 raises the present range by 2
            // %. Any other method gets no answer.
            if (wordByte(r.word1, 1) == 0x00)
                *s.range = float(double(value) * s.fullScaleCounts);
            else if (wordByte(r.word1, 1) == 0x01)
                *s.range = *s.range * value;
            else
                return {};
            return {{answerId(s.read + 2), done(), kFiller}};
        }));
    }
    // BIC settings: the count's old save form and the thermistor type.
    module.addCommand(kLegacyBicCountSave, guarded([pack = &model](const CanFrame& r) -> Module::Replies {
        const quint8 count = wordByte(r.word1, 1);
        // A count outside 1..253 is answered with 55 in place of AA, so the sender can tell a
        // rejected count from a write that protection refused, which stays silent.
        if (count < 1 || count > 253)
            return {{answerId(kLegacyBicCountSave), packBytes(0x55, 0xFF, 0xFF, 0xFF), kFiller}};
        pack->setConfiguredBicCount(count);
        return {{answerId(kLegacyBicCountSave), done(), kFiller}};
    }));
    module.addCommand(kThermistorRead, [p](const CanFrame&) -> Module::Replies {
        return {{answerId(kThermistorRead), packBytes(p->thermistorType, 0xFF, 0xFF, 0xFF), kFiller}};
    });
    module.addCommand(kThermistorRead + 2, guarded([p](const CanFrame& r) -> Module::Replies {
        p->thermistorType = wordByte(r.word1, 1);
        return {{answerId(kThermistorRead + 2), done(), kFiller}};
    }));
    // Requests to the BICs: OP, ITEM (2 bytes), FF; every present BIC answers a request to 00.
    for (int bic = 1; bic <= model.bicCount(); ++bic) {
        // Indexed by BIC number, which starts at 1. The model's figures are only starting values;
        // writes to items 0101 and 0102 change these copies and not the model.
        p->bicCells[size_t(bic)] = quint8(model.cellsPerBic());
        p->bicSensors[size_t(bic)] = quint8(model.sensorsPerBic());
    }
    // The mask leaves out the low byte of the id, so one handler serves all targets and reads the
    // BIC number from that byte.
    module.addCommand(kBicRequest, [p, pack = &model](const CanFrame& r) -> Module::Replies {
        const int target = int(r.id & 0xFF);
        const quint8 op = wordByte(r.word1, 1);
        const quint16 item = quint16((r.word1 >> 8) & 0xFFFF);
        // op 0 reads and op 1 writes. Both arrive on the same id, so guarded cannot be used: it
        // would hold back the reads too.
        if (op > 1 || (op == 1 && !p->writesAllowed()))
            return {};
        Module::Replies replies;
        for (int bic = 1; bic <= pack->bicCount(); ++bic) {
            // Target 0 matches every BIC, and each then adds a reply of its own; a number above
            // the BIC count matches none and gets no answer.
            if (target != 0 && target != bic)
                continue;
            const quint32 answer = kBicAnswer + quint32(bic);
            // Echoes the operation and item with AA in the last byte: a write of item 0101 gives
            // 0x010101AA.
            const quint32 head = packBytes(op, quint8(item >> 8), quint8(item), 0xAA);
            const quint8 value = wordByte(r.word2, 1);
            quint32 word2 = kFiller;
            switch (item) {
            case 0x0000:
                word2 = kBicFirmware;
                break;
            case 0x0101:
                if (op == 1)
                    p->bicCells[size_t(bic)] = value;
                word2 = packBytes(p->bicCells[size_t(bic)], 0xFF, 0xFF, 0xFF);
                break;
            case 0x0102:
                if (op == 1)
                    p->bicSensors[size_t(bic)] = value;
                word2 = packBytes(p->bicSensors[size_t(bic)], 0xFF, 0xFF, 0xFF);
                break;
            case 0x0100:
                // setMasks() takes both masks, so the voltage mask is passed back as it stands.
                // The temperature mask keeps 7 bits; item 0200 does the reverse with 15 voltage
                // bits.
                if (op == 1)
                    pack->setMasks(bic, pack->voltageMask(bic), quint8(value & 0x7F));
                word2 = packBytes(pack->temperatureMask(bic), 0xFF, 0xFF, 0xFF);
                break;
            case 0x0200:
                if (op == 1)
                    pack->setMasks(bic, quint16((r.word2 >> 16) & 0x7FFF), pack->temperatureMask(bic));
                word2 = packHalves(pack->voltageMask(bic), 0xFFFF);
                break;
            default:
                return {};
            }
            // A write is confirmed by the head alone and carries filler where a read has the
            // value.
            replies.append({answer, head, op == 1 ? kFiller : word2});
        }
        return replies;
    }, 0xFFFFFF00u);
    // Factory: the mode command (only with the words it knows) and the starting counters.
    module.addCommand(kFactoryMode, [p](const CanFrame& r) -> Module::Replies {
        // An assignment, not a one-way switch: any other pair of words turns factory mode off
        // again. Neither case is answered.
        p->factoryMode = r.word1 == p->factoryWord1 && r.word2 == p->factoryWord2;
        return {};
    });
    module.addCommand(kFactoryWorkingTime, [p](const CanFrame& r) -> Module::Replies {
        p->workingSeconds = r.word1;
        return {{answerId(kFactoryWorkingTime), done(), kFiller}};
    });
    // Charge and discharge differ only in id and fields. Word 1 is the whole kWh and word 2 the
    // remaining Wh as a float.
    for (const bool charge : {true, false}) {
        const quint32 id = charge ? kFactoryCharge : kFactoryDischarge;
        module.addCommand(id, [p, charge, id](const CanFrame& r) -> Module::Replies {
            (charge ? p->chargeKWh : p->dischargeKWh) = r.word1;
            (charge ? p->chargeRestWh : p->dischargeRestWh) = bitsFloat(r.word2);
            return {{answerId(id), done(), kFiller}};
        });
    }

    // BIC calibration: the reference voltage, and a cell's measured voltage.
    module.addCommand(kBicRefRead, [p, pack = &model](const CanFrame& r) -> Module::Replies {
        const int bic = int(r.id & 0xFF);
        if (bic < 1 || bic > pack->bicCount())
            return {};
        // This answer id carries the BIC number in its low byte, so BIC 3 answers on 0x09A12D03.
        return {{0x09A12D00u + quint32(bic), packHalves(p->bicRef[size_t(bic)], 0x0000), kFiller}};
    }, 0xFFFFFF00u);
    module.addCommand(kBicRefWrite, [p, pack = &model](const CanFrame& r) -> Module::Replies {
        const int bic = int(r.id & 0xFF);
        if (bic < 1 || bic > pack->bicCount() || !p->writesAllowed())
            return {};
        const quint16 value = quint16((r.word1 >> 8) & 0xFFFF);
        // Kind 00 stores the reference voltage. Kind 01 only records a cell calibration, with the
        // cell counted from 0 on the bus and from 1 here: 0x010CE404 is cell 5 at 3300.
        if (wordByte(r.word1, 1) == 0x00)
            p->bicRef[size_t(bic)] = value;
        else if (wordByte(r.word1, 1) == 0x01)
            p->lastCellCalibration = {bic, int(wordByte(r.word1, 4)) + 1, int(value)};
        else
            return {};
        return {{0x09A12F00u + quint32(bic), done(), kFiller}};
    }, 0xFFFFFF00u);
    module.addCommand(kBicAddressRead, [p](const CanFrame&) -> Module::Replies {
        return {{0x09A12100u + quint32(p->addressedBic), packBytes(quint8(p->addressedBic), 0xFF, 0xFF, 0xFF), kFiller}};
    });
    module.addCommand(kBicAddressSave, guarded([p](const CanFrame& r) -> Module::Replies {
        const quint8 address = wordByte(r.word1, 1);
        // 0 is not an address for a single BIC, as BIC requests use it to reach all of them.
        if (address == 0)
            return {};
        p->addressedBic = address;
        // The answer already comes from the new address: saving 7 answers on 0x09A12307.
        return {{0x09A12300u + quint32(address), done(), kFiller}};
    }));

    // Pack parameters: singles by index in word 2.
    module.addCommand(kPackRead, [p](const CanFrame& r) -> Module::Replies {
        const quint8 index = wordByte(r.word1, 1);
        if (index >= p->pack.size())
            return {};
        return {{answerId(kPackRead), packBytes(index, 0xFF, 0xFF, 0xFF), floatBits(p->pack[index])}};
    });
    module.addCommand(kPackRead + 2, guarded([p](const CanFrame& r) -> Module::Replies {
        const quint8 index = wordByte(r.word1, 1);
        const float value = bitsFloat(r.word2);
        // Floats that are not finite are dropped without an answer, so the pack parameters keep
        // their previous value.
        if (index >= p->pack.size() || !std::isfinite(value))
            return {};
        p->pack[index] = value;
        return {{answerId(kPackRead + 2), packBytes(index, 0xAA, 0xFF, 0xFF), kFiller}};
    }));
    module.addCommand(kBatteryTypeRead, [p](const CanFrame&) -> Module::Replies {
        return {{answerId(kBatteryTypeRead), packBytes(p->batteryType, 0xFF, 0xFF, 0xFF), kFiller}};
    });
    module.addCommand(kBatteryTypeRead + 2, guarded([p](const CanFrame& r) -> Module::Replies {
        p->batteryType = wordByte(r.word1, 1);
        return {{answerId(kBatteryTypeRead + 2), done(), kFiller}};
    }));
    // Signal switches: 00 or 01 by index.
    module.addCommand(kSignalRead, [p](const CanFrame& r) -> Module::Replies {
        const quint8 index = wordByte(r.word1, 1);
        if (index >= p->signal.size())
            return {};
        return {{answerId(kSignalRead), packBytes(index, p->signal[index], 0xFF, 0xFF), kFiller}};
    });
    module.addCommand(kSignalRead + 2, guarded([p](const CanFrame& r) -> Module::Replies {
        const quint8 index = wordByte(r.word1, 1);
        const quint8 value = wordByte(r.word1, 2);
        // A switch holds only 0 or 1; any other value is ignored and gets no answer.
        if (index >= p->signal.size() || value > 1)
            return {};
        p->signal[index] = value;
        return {{answerId(kSignalRead + 2), packBytes(index, 0xAA, 0xFF, 0xFF), kFiller}};
    }));
    // A plain register with a starting value of 1; no handler is attached to it here.
    regs.setByte(kAutoHighVoltageGroup, kAutoHighVoltageAddress, 1);
    // SOC calibration: tenths of a percent; the pack takes it as its state of charge.
    BmsModel* pack = &model;
    module.addCommand(kSocCalibration, guarded([pack](const CanFrame& r) -> Module::Replies {
        // The upper half of word 1: 0x01F40000 is 500 tenths, so 50.0 %. Only values up to 1000,
        // or 100 %, reach the pack.
        const int tenths = int(r.word1 >> 16);
        if (tenths <= 1000)
            pack->setSoc(tenths / 10.0);
        return {{answerId(kSocCalibration), done(), kFiller}};
    }));

    module.addCommand(kZeroRead, [p](const CanFrame&) -> Module::Replies {
        return {{answerId(kZeroRead), packHalves(p->zero, 0xFFFF), kFiller}};
    });
    module.addCommand(kZeroRead + 2, guarded([p](const CanFrame& r) -> Module::Replies {
        // Method 00 takes over the zero point measured at present and ignores the rest of the
        // word. Method 01 takes the one sent in bytes 2 and 3, so 0x01800000 stores 0x8000.
        if (wordByte(r.word1, 1) == 0x00)
            p->zero = p->measuredZero;
        else if (wordByte(r.word1, 1) == 0x01)
            p->zero = quint16((r.word1 >> 8) & 0xFFFF);
        else
            return {};
        return {{answerId(kZeroRead + 2), done(), kFiller}};
    }));
}

} // namespace bms::sim

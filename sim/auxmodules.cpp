/*
 * Builds the simulated auxiliary modules and hands ownership of each to the caller. Modules that
 * are mainly a set of registers go through registerModule, which fills the store and fixes the
 * read sizes; the others attach their own command handlers. Steppers advance a module's simulated
 * time and countdowns, and broadcasts work out their frames from that state when they are due.
 * State that handlers share has to outlive the maker function, so it sits either in a Module
 * subclass reached through a raw self pointer or in a shared_ptr that the lambdas copy.
 */
#include "auxmodules.h"

#include "canframe.h"
#include "simclock.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace bms::sim {

namespace {

// One register's place and starting value. Left-aligned means that a one-byte register takes its
// value from the top byte of the word, which is why short values are written with b().
struct Register {
    int group;
    quint32 address;
    int size;
    quint32 value;   // left-aligned
};

// Registers on `request`, answered on `reply`; reads answer with each register's own size.
template <class M = Module>
std::unique_ptr<M> registerModule(const char* name, quint32 request, quint32 reply, std::initializer_list<Register> registers,
                                  int defaultSize = 1)
{
    // M may be a subclass, so that a module can carry extra state its handlers reach through the
    // returned pointer.
    auto module = std::make_unique<M>(QString::fromLatin1(name));
    module->setRegisterIds(request, reply);
    std::vector<Register> sizes(registers);
    for (const Register& r : registers)
        module->registers().write(r.group, r.address, r.size, r.value);
    // The lambda keeps its own copy of the list, because the initializer list is gone once this
    // function returns. An address that is not listed reads as defaultSize bytes.
    module->setReadSize([sizes, defaultSize](int group, quint32 address) {
        for (const Register& r : sizes)
            if (r.group == group && r.address == address)
                return r.size;
        return defaultSize;
    });
    return module;
}

// Puts a byte at the left end of a word: b(40) is 0x28000000.
constexpr quint32 b(quint8 v) { return quint32(v) << 24; }

// The text's bytes left-aligned over `words` registers from `start`.
void writeText(RegisterStore& r, quint32 start, int words, const QByteArray& text)
{
    // Unused bytes become zero and text beyond 4 * words bytes is cut off. "10000" over two words
    // is stored as 0x31303030 and 0x30000000, in group 2.
    for (int k = 0; k < words; ++k) {
        quint32 w = 0;
        for (int i = 0; i < 4; ++i) {
            const int at = 4 * k + i;
            w = (w << 8) | (at < text.size() ? quint8(text[at]) : 0);
        }
        r.write(2, start + 4 * quint32(k), 4, w);
    }
}

class SwitchModule : public Module {
public:
    using Module::Module;
    SwitchOutputs outputs;
};

class GpsModule : public Module {
public:
    using Module::Module;
    // Zero means stopped and a positive value counts down to zero, so the countdown must never
    // slip below zero: that would mean continuous reporting.
    double reportSeconds = -1;   // < 0: continuously (until asked to stop)
    double time = 0;
};

} // namespace

std::unique_ptr<Module> makeParallelModule()
{
    using namespace auxid;
    return registerModule("Parallel", kParallelRequest, kParallelReply,
                          {{1, 0x00, 4, 0x00010002}, {2, 0x00, 1, b(1)}, {2, 0x01, 1, b(1)}, {2, 0x02, 1, b(0)}});
}

std::unique_ptr<Module> makeDataLoggerModule()
{
    auto module = std::make_unique<Module>(QStringLiteral("Data logger"));
    auto clock = std::make_shared<SimClock>();
    // The handler's copy of the shared_ptr keeps the clock alive for as long as the handler
    // exists. Address 00 is the time and 04 the date; any other register, or a write the clock
    // rejects, gets no answer.
    module->addCommand(auxid::kLoggerRequest, [clock](const CanFrame& r) -> Module::Replies {
        const RegisterCommand c = RegisterCommand::fromWord(r.word1);
        if (c.group != 0 || (c.address != 0x00 && c.address != 0x04))
            return {};
        const bool date = c.address == 0x04;
        if (c.write)
            return clock->write(date, r.word2) ? Module::Replies{{auxid::kLoggerReply, r.word1, r.word2}} : Module::Replies{};
        return {{auxid::kLoggerReply, r.word1, date ? clock->dateWord() : clock->timeWord()}};
    });
    return module;
}

std::unique_ptr<Module> makeWifiModule()
{
    using namespace auxid;
    // The default size of 4 serves the text registers written below: they are not in this list,
    // yet have to be read a whole word at a time.
    auto module = registerModule("WiFi", kWifiRequest, kWifiReply,
                                 {{1, 0x00, 4, 0x00030001}, {2, 0x69, 1, b(1)}, {2, 0x6B, 1, b(0)}, {0, 0x00, 1, 0}}, 4);
    writeText(module->registers(), 0x00, 8, "site-ap");
    writeText(module->registers(), 0x20, 8, "");
    writeText(module->registers(), 0x40, 8, "relay.bmsdesk.local");
    writeText(module->registers(), 0x60, 2, "10000");
    return module;
}

std::unique_ptr<Module> makeRadioModule()
{
    using namespace auxid;
    // Groups 0 and 2 start with the same values at 00, 04 and 05.
    return registerModule("Radio", kRadioRequest, kRadioReply,
                          {{0, 0x00, 4, 100000000}, {0, 0x04, 1, b(1)}, {0, 0x05, 1, b(40)}, {0, 0x10, 4, 0x09A00000},
                           {0, 0x14, 4, 0x09A2FFFF}, {1, 0x00, 4, 0x00010001}, {2, 0x00, 4, 100000000}, {2, 0x04, 1, b(1)},
                           {2, 0x05, 1, b(40)}, {3, 0x00, 4, 0x00010001}});
}

std::unique_ptr<Module> makeSensorModule()
{
    using namespace auxid;
    auto module = registerModule("Sensors", kSensorRequest, kSensorReply, {{1, 0x00, 4, 0x00010003}, {2, 0x00, 1, b(0)}});
    Module* self = module.get();
    // Shared by the stepper, which advances it, and the broadcast, which reads it.
    auto time = std::make_shared<double>(0);
    module->setStepper([time](double seconds) { *time += seconds; });
    // Every two seconds each sensor reports, numbered from the start number.
    module->addBroadcast([self, time]() -> Module::Replies {
        Module::Replies out;
        const int start = self->registers().byte(2, 0x00);
        for (int i = 0; i < kSensors; ++i) {
            // Adding i shifts each sensor's curve by one radian so the readings differ. A full
            // temperature swing takes 2π * 300 s, about 31 minutes.
            const double t = *time / 300.0 + i;
            const int tenthsC = int(std::lround(10.0 * (22.0 + 3.0 * std::sin(t) - (i == 0 ? 6.0 : 0.0))));
            const int tenthsRh = int(std::lround(10.0 * (55.0 + 10.0 * std::sin(t * 0.7))));
            // Numbers wrap within a byte: with start number 250, sensor 6 reports as 0.
            const quint32 address = quint32(start + i) & 0xFF;
            // Humidity goes in the upper half and temperature in the lower. At time 0 sensor 0 has
            // 55.0 % and 16.0 °C, so 550 and 160 give 0x022600A0. The cast through quint16 stops
            // the sign bits of a negative temperature from spilling into the humidity.
            out.append({kSensorReply, 0x30000000u | address, (quint32(quint16(tenthsRh)) << 16) | quint16(qint16(tenthsC))});
        }
        return out;
    }, 2000);
    return module;
}

std::unique_ptr<Module> makeSwitchModule()
{
    using namespace auxid;
    auto module = registerModule<SwitchModule>("Switches", kSwitchRequest, kSwitchReply,
                                               {{1, 0x00, 4, 0x00010004}, {2, 0x00, 1, b(0)}, {2, 0x01, 1, b(0)}}, 4);
    SwitchModule* self = module.get();
    // Output n has its register at address 16 * n, so output 3 is at 0x30. Each handler copies its
    // own n.
    for (int n = 0; n < 256; ++n)
        module->onRegisterWrite(0, quint32(16 * n), [self, n](const RegisterCommand&, quint32 value) {
            // FFFFFFFF on, 0 off, anything else on for that many milliseconds
            self->outputs.on[size_t(n)] = value != 0;
            // 2500 gives 2.5 seconds. Both untimed values clear the countdown, otherwise an
            // earlier timed write would later switch off an output that was meant to stay on.
            self->outputs.secondsLeft[size_t(n)] = (value == 0 || value == 0xFFFFFFFFu) ? 0 : value / 1000.0;
        });
    module->setStepper([self](double seconds) {
        for (size_t n = 0; n < 256; ++n) {
            double& left = self->outputs.secondsLeft[n];
            // The subtraction runs only for a positive countdown, so outputs that are off or
            // permanently on are left alone.
            if (left > 0 && (left -= seconds) <= 0) {
                left = 0;
                self->outputs.on[n] = false;
            }
        }
    });
    return module;
}

std::unique_ptr<Module> makeGpsModule()
{
    using namespace auxid;
    auto module = std::make_unique<GpsModule>(QStringLiteral("GPS"));
    GpsModule* self = module.get();
    module->addCommand(kGpsRequest, [self](const CanFrame& r) -> Module::Replies {
        // The second byte of word 1 is the command; the request itself gets no answer, only the
        // reports change.
        const quint8 what = wordByte(r.word1, 2);
        self->reportSeconds = what == 0xFF ? -1 : what;   // FF continuously, 05 five seconds, 00 stop
        return {};
    });
    module->setStepper([self](double seconds) {
        self->time += seconds;
        if (self->reportSeconds > 0)
            self->reportSeconds = std::max(0.0, self->reportSeconds - seconds);
    });
    module->addBroadcast([self]() -> Module::Replies {
        if (self->reportSeconds == 0)
            return {};
        const QDateTime utc = QDateTime::currentDateTimeUtc();
        const QTime t = utc.time();
        // Decimal digits, not packed bytes: 14:05:09 becomes the number 140509.
        const quint32 hhmmss = quint32(t.hour() * 10000 + t.minute() * 100 + t.second());
        // a slow walk north-east from 22°54.5' N, 113°41.2' E
        const double lat = 22 * 60 + 54.5 + self->time * 0.0005;
        const double lon = 113 * 60 + 41.2 + self->time * 0.0003;
        // Splits minutes of arc into a whole part, degrees * 100 + minutes, and a float fraction
        // of a minute. The starting latitude of 1374.5 gives 2254 and 0.5.
        const auto position = [](double minutes, quint8 kind, bool positive) {
            const int degrees = int(minutes / 60);
            const double m = minutes - degrees * 60;
            const int whole = int(m);
            const quint16 v = quint16(degrees * 100 + whole);
            return CanFrame{kGpsReport, packBytes(kind, positive ? 0x80 : 0x00, quint8(v >> 8), quint8(v)), floatBits(float(m - whole))};
        };
        // The milliseconds travel in the low half of the time frame's first word.
        const quint16 ms = quint16(t.msec());
        return {{kGpsReport, packBytes(0x10, 0x80, quint8(ms >> 8), quint8(ms)), hhmmss}, position(lat, 0x11, true),
                position(lon, 0x12, true)};
    }, 1000);
    return module;
}

std::unique_ptr<Module> makeRoomModule()
{
    using namespace auxid;
    auto module = std::make_unique<Module>(QStringLiteral("Room"));
    auto time = std::make_shared<double>(0);
    module->setStepper([time](double seconds) { *time += seconds; });
    module->addBroadcast([time]() -> Module::Replies {
        const quint16 flow = quint16(std::lround(500 + 50 * std::sin(*time / 60)));          // ml/s
        const qint16 back = qint16(std::lround(3000 + 80 * std::sin(*time / 120)));          // 0.01 °C
        const qint16 outlet = qint16(std::lround(2600 + 60 * std::sin(*time / 90)));
        // Flow and return temperature share word 1, and the outlet temperature takes the upper
        // half of word 2. The quint16 casts keep a negative temperature within its own half.
        return {{kWaterLoop, (quint32(flow) << 16) | quint16(back), quint32(quint16(outlet)) << 16}};
    }, 2000);
    module->addBroadcast([time]() -> Module::Replies {
        // the expansion tank has water and is not full; the drinking-water tanks report the other way round
        return {{kTankExpansion, packBytes(0x01, 0, 0, 0), 0}, {kTankUpper, packBytes(0x02, 0, 0, 0), 0},
                {kTankPool, packBytes(0x00, 0, 0, 0), 0}};
    }, 2000);
    return module;
}

SwitchOutputs* switchOutputs(Module& module)
{
    // Gives null for a module that makeSwitchModule did not build. The pointer leads into the
    // module, so it is valid only while the module lives.
    auto* m = dynamic_cast<SwitchModule*>(&module);
    return m ? &m->outputs : nullptr;
}

} // namespace bms::sim

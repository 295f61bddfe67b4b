// The simulated BMS on its own: physical invariants of the model over long runs, and the
// frames it answers decoded here by hand, the way the tool reads them.
#include "bmsmodule.h"
#include "ccmmodule.h"
#include "auxmodules.h"
#include "emsmodule.h"
#include "metermodules.h"
#include "powermodules.h"
#include "hcmmodule.h"
#include "insulationmodule.h"
#include "installation.h"

#include <QtTest>
#include <cmath>

using namespace bms::sim;

namespace {

// Drives BmsModel, its module and a whole Installation without a network: time moves only through
// advance or tick, requests go in as frames, and the replies are taken apart bit by bit and
// compared with the model's own getters. The module works on the model it was made from, so a
// command sent through ask changes what the model does at the next advance. A test therefore sends
// a command, advances, and only then reads the result. The fixed seeds passed in let a failing run
// be repeated.
float asFloat(quint32 bits) { return std::bit_cast<float>(bits); }
// Bytes are numbered 1 to 4 from the most significant end, and this one is signed, for
// temperatures. For 0x12FE0000 and k = 2 the shift is 16, the byte is 0xFE and the result is -2.
int sbyte(quint32 word, int k) { return qint8(quint8(word >> (8 * (4 - k)))); }
// Same numbering as sbyte, but 0 to 255: the byte 0xFE gives 254.
int ubyte(quint32 word, int k) { return quint8(word >> (8 * (4 - k))); }

// Returns the first match. Without one it returns a default frame and no error, so a test that
// reads a word of it compares against that frame's values.
CanFrame findFrame(const QList<CanFrame>& frames, quint32 id)
{
    for (const CanFrame& f : frames)
        if (f.id == id)
            return f;
    return {};
}

// Sends one request and collects the replies; an empty list means that the module did not answer.
// Callers that take element [0] directly count on an answer.
QList<CanFrame> ask(Module& module, quint32 id, quint32 w1 = 0xFFFFFFFF, quint32 w2 = 0xFFFFFFFF)
{
    QList<CanFrame> replies;
    module.handle({id, w1, w2}, &replies);
    return replies;
}

} // namespace

class TestBmsModel : public QObject {
    Q_OBJECT
private slots:
    void staysPhysicalOverCycles_data();
    void staysPhysicalOverCycles();
    void liveFramesCarryTheModel();
    void countAndCellFramesAgreeWithBics_data();
    void countAndCellFramesAgreeWithBics();
    void registerWritesEchoAndReadBack_data();
    void registerWritesEchoAndReadBack();
    void contactorFollowsCommand();
    void countersCountAndClear();
    void faultsAndWarnings();
    void balancingFlagsHighCells();
    void estimateAndSupplyEncoding();
    void broadcastsKeepTheirPeriods();
    void hcmFollowsThePackTemperature();
};

// The rows start at both ends of the charge range and in between, so the limits at 0 and 100 % are
// met from the first steps on as well as in mid-cycle.
void TestBmsModel::staysPhysicalOverCycles_data()
{
    QTest::addColumn<int>("bics");
    QTest::addColumn<int>("cells");
    QTest::addColumn<double>("startSoc");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("1 BIC, empty") << 1 << 16 << 0.0 << 11u;
    QTest::newRow("4 BICs, half") << 4 << 16 << 50.0 << 12u;
    QTest::newRow("16 BICs x 12 cells, full") << 16 << 12 << 100.0 << 13u;
    QTest::newRow("3 BICs, nearly full") << 3 << 16 << 99.5 << 14u;
}

// Two simulated days in 10 s steps: SOC within 0..100 and through a whole cycle, cells
// within the LFP range, the current within the limits the BMS reports, the pack voltage the
// sum of its cells, temperatures plausible.
void TestBmsModel::staysPhysicalOverCycles()
{
    QFETCH(int, bics);
    QFETCH(int, cells);
    QFETCH(double, startSoc);
    QFETCH(quint32, seed);
    BmsModel m(bics, cells, 8, seed);
    m.setSoc(startSoc);
    // Each starts at the opposite end, so the first step already sets both.
    double lowest = 100, highest = 0;
    bool sawCharge = false, sawDischarge = false;
    // 2 * 24 * 360 = 17280 steps of 10 s make 172800 s, two days.
    for (int step = 0; step < 2 * 24 * 360; ++step) {
        m.advance(10);
        const double soc = m.soc();
        QVERIFY2(soc >= 0.0 && soc <= 100.0, qPrintable(QString::number(soc)));
        lowest = qMin(lowest, soc);
        highest = qMax(highest, soc);
        // Positive current charges and negative current discharges, so the discharge limit, a
        // positive number, is negated. The 1e-9 only allows for rounding.
        QVERIFY(m.current() <= m.chargeAcceptance() + 1e-9);
        QVERIFY(m.current() >= -m.dischargeOutput() - 1e-9);
        // More than 10 in either direction is asked for, so that a current close to zero does not
        // count as charging or discharging.
        sawCharge |= m.current() > 10;
        sawDischarge |= m.current() < -10;
        double sum = 0;
        for (int b = 1; b <= bics; ++b) {
            for (int c = 1; c <= cells; ++c) {
                const int mv = m.cellMilliVolts(b, c);
                QVERIFY2(mv >= 2500 && mv <= 3650, qPrintable(QStringLiteral("cell %1/%2: %3 mV").arg(b).arg(c).arg(mv)));
                sum += mv;
            }
            for (int s = 1; s <= 8; ++s)
                QVERIFY(m.sensorTemperature(b, s) >= 15 && m.sensorTemperature(b, s) <= 40);
        }
        // The cells are whole millivolts and the pack voltage is in volts, so both sides are
        // compared as rounded millivolts.
        QCOMPARE(std::lround(m.packVoltage() * 1000), std::lround(sum));
    }
    // Guards the checks above: a model that stood still would pass them, so the charge must have
    // gone both above 90 and below 20.
    QVERIFY2(highest > 90 && lowest < 20, qPrintable(QStringLiteral("%1..%2").arg(lowest).arg(highest)));
    QVERIFY(sawCharge && sawDischarge);
    QCOMPARE(m.faultBits(), quint8(0));
}

void TestBmsModel::liveFramesCarryTheModel()
{
    BmsModel m(4, 16, 8, 21);
    m.setSoc(63.4);
    m.advance(60);
    const QList<CanFrame> live = bmsLiveFrames(m);
    QCOMPARE(live.size(), 6);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(live[i].id, quint32(0x09A10001 + i));

    // The frame holds 32-bit floats, so the model's double is narrowed first; otherwise exact
    // equality would fail on the lost digits.
    QCOMPARE(asFloat(live[0].word1), float(m.chargeAcceptance()));
    // The limits are per cell, times 4 * 16 = 64 cells in series: 3.55 * 64 = 227.2 V here and 2.9
    // * 64 = 185.6 V in the next frame.
    QCOMPARE(asFloat(live[0].word2), float(3.55 * 64));
    QCOMPARE(asFloat(live[1].word2), float(2.9 * 64));
    QCOMPARE(asFloat(live[2].word1), float(m.current()));
    const float volts = asFloat(live[2].word2);
    QVERIFY(volts > 64 * 3.0 && volts < 64 * 3.5);

    // The upper half of the word packs the contactor in its top bit and the charge in tenths of a
    // percent in its low ten bits. 63.4 % is sent as 634, and 100 % as 1000 still fits below 1024.
    const quint32 status = live[3].word1 >> 16;
    QVERIFY(status & 0x8000);                                  // contactor closed
    QCOMPARE(int(status & 0x3FF), int(std::lround(m.soc() * 10)));
    // The extremes are worked out from the single cells, independently of the frame, which carries
    // the highest cell in the lower half of word 1 and the lowest in the upper half of word 2.
    int maxMv = 0, minMv = 99999;
    for (int b = 1; b <= 4; ++b)
        for (int c = 1; c <= 16; ++c) {
            maxMv = qMax(maxMv, m.cellMilliVolts(b, c));
            minMv = qMin(minMv, m.cellMilliVolts(b, c));
        }
    QCOMPARE(int(live[3].word1 & 0xFFFF), maxMv);
    QCOMPARE(int(live[3].word2 >> 16), minMv);
    QVERIFY(sbyte(live[3].word2, 3) >= sbyte(live[3].word2, 4));

    QCOMPARE(ubyte(live[4].word1, 1), 0);                      // no faults
    QCOMPARE(sbyte(live[4].word1, 3), m.bmcTemperature());
    QVERIFY(sbyte(live[4].word1, 4) >= sbyte(live[4].word2, 1)); // hottest board >= coolest
    // The supply is sent in tenths of a volt above 6.5 V: a raw 68 means (68 + 65) / 10 = 13.3 V.
    const double supply = (ubyte(live[4].word2, 4) + 65) / 10.0;
    QVERIFY(supply >= 12.9 && supply <= 13.7);

    // The two energies are what can still be charged and what can be discharged, so together they
    // give the capacity. The 1e-3 covers the precision of float.
    const float chargeCap = asFloat(live[5].word1), dischargeCap = asFloat(live[5].word2);
    QVERIFY(std::abs(chargeCap + dischargeCap - m.energyCapacityKWh()) < 1e-3);
    QVERIFY(std::abs(dischargeCap - m.energyCapacityKWh() * m.soc() / 100) < 1e-3);
}

void TestBmsModel::countAndCellFramesAgreeWithBics_data()
{
    QTest::addColumn<int>("bics");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("sensors");
    QTest::newRow("1") << 1 << 16 << 8;
    QTest::newRow("4") << 4 << 16 << 8;
    QTest::newRow("10 x 12 cells, 4 sensors") << 10 << 12 << 4;
    QTest::newRow("16") << 16 << 16 << 8;
    // 255 is the largest count that fits the single byte of the count reply.
    QTest::newRow("255") << 255 << 8 << 2;
}

void TestBmsModel::countAndCellFramesAgreeWithBics()
{
    QFETCH(int, bics);
    QFETCH(int, cells);
    QFETCH(int, sensors);
    BmsModel m(bics, cells, sensors, 5);
    m.advance(30);
    auto module = makeBmsModule(m);

    // The BIC count can be asked in two ways, by a register read and by the older identifier
    // 0x09A00100, and both must agree with the model. The register reply comes on the request's
    // identifier plus 0x10000 and repeats the first word.
    const auto count = ask(*module, 0x09A0000F, 0x06000001, 0);
    QCOMPARE(count.size(), 1);
    QCOMPARE(count[0].id, 0x09A1000Fu);
    QCOMPARE(count[0].word1, 0x06000001u);
    QCOMPARE(ubyte(count[0].word2, 1), bics);
    const auto legacy = ask(*module, 0x09A00100);
    QCOMPARE(legacy.size(), 1);
    QCOMPARE(legacy[0].id, 0x09A10101u);
    QCOMPARE(ubyte(legacy[0].word1, 1), bics);

    for (int bic = 1; bic <= bics; ++bic) {
        const auto frames = ask(*module, 0x09A01000 + quint32(bic));
        QCOMPARE(frames.size(), 7);
        // The reply identifier holds the frame number in the hundreds digit and the BIC in the
        // last two: frame 2 of BIC 3 is 0x09A11203.
        for (int k = 1; k <= 7; ++k)
            QCOMPARE(frames[k - 1].id, 0x09A11000u + quint32(k) * 0x100 + quint32(bic));
        QCOMPARE(ubyte(frames[0].word1, 1), cells);
        QCOMPARE(ubyte(frames[0].word1, 2), sensors);
        QCOMPARE(sbyte(frames[0].word2, 1), m.boardTemperature(bic));
        for (int c = 1; c <= 16; ++c) {
            // Four cells to a frame, two to a word, the first in the upper half. Cell 7: (7 - 1) /
            // 4 = 1 gives frames[2], 6 % 4 = 2 gives word 2, and 6 % 2 = 0 gives its upper 16
            // bits.
            const CanFrame& f = frames[1 + (c - 1) / 4];
            const quint32 half = ((c - 1) % 4) < 2 ? f.word1 : f.word2;
            const int mv = int(((c - 1) % 2 == 0 ? half >> 16 : half) & 0xFFFF);
            // The frames have room for 16 cells; places beyond the real number must read 0.
            QCOMPARE(mv, c <= cells ? m.cellMilliVolts(bic, c) : 0);
            if (c <= cells)
                QVERIFY(mv >= 2500 && mv <= 3650);
        }
        for (int s = 1; s <= 8; ++s) {
            // Sensors follow the cells in the last two frames, with the temperature in byte 1 or 3
            // of a word. Sensor 6: 5 / 4 = 1 gives frames[6], 5 % 4 = 1 gives word 1, and the odd
            // 5 gives byte 3.
            const CanFrame& f = frames[5 + (s - 1) / 4];
            const quint32 w = ((s - 1) % 4) < 2 ? f.word1 : f.word2;
            const int t = sbyte(w, (s - 1) % 2 == 0 ? 1 : 3);
            QCOMPARE(t, s <= sensors ? m.sensorTemperature(bic, s) : 0);
        }
    }
    // The number after the last BIC gets no answer. With 255 BICs the next number would run into
    // the frame digit of the identifier, so that row is exempt.
    QVERIFY(ask(*module, 0x09A01000 + quint32(bics) + 1).isEmpty() || bics == 255);
    // BICs are numbered from 1, so number 0 gets no answer.
    QVERIFY(ask(*module, 0x09A01000).isEmpty());
}

// In the first word the top bit marks a write, the rest of that hex digit is the byte count less
// one, the next digit is the group and the last six are the address. 0xB2000020 writes 4 bytes to
// group 2 at 0x20; 0x32000020 reads them back. Values start at the most significant byte of the
// second word.
void TestBmsModel::registerWritesEchoAndReadBack_data()
{
    QTest::addColumn<quint32>("writeWord");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<quint32>("readWord");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("4 bytes, group 2") << 0xB2000020u << 0x12345678u << 0x32000020u << 0x12345678u;
    QTest::newRow("1 byte, group 2") << 0x82000000u << 0x5A000000u << 0x02000000u << 0x5A000000u;
    // Two bytes, AB CD, are written but only one is read, so the reply holds AB and zeros.
    QTest::newRow("2 bytes, read first") << 0x95000100u << 0xABCD0000u << 0x05000100u << 0xAB000000u;
    QTest::newRow("2 bytes, read 4") << 0x95000100u << 0xABCD0000u << 0x35000100u << 0xABCD0000u;
    // Writes 01 02 03 from address 0xFFFFF0; the fourth byte, FF, lies outside the count. Reading
    // two bytes one address further on gives 02 03, which shows that registers are stored byte by
    // byte.
    QTest::newRow("3 bytes, read middle 2") << 0xA3FFFFF0u << 0x010203FFu << 0x13FFFFF1u << 0x02030000u;
    QTest::newRow("group 7 version overwritten") << 0xB7000004u << 0x00000063u << 0x37000004u << 0x00000063u;
}

void TestBmsModel::registerWritesEchoAndReadBack()
{
    QFETCH(quint32, writeWord);
    QFETCH(quint32, value);
    QFETCH(quint32, readWord);
    QFETCH(quint32, expected);
    BmsModel m(4, 16, 8, 1);
    auto module = makeBmsModule(m);
    const auto ack = ask(*module, 0x09A0000F, writeWord, value);
    QCOMPARE(ack.size(), 1);
    // A write is answered with an exact copy of both words on the reply identifier; a read, below,
    // repeats the first word and fills in the second.
    QCOMPARE(ack[0], (CanFrame{0x09A1000F, writeWord, value}));
    const auto read = ask(*module, 0x09A0000F, readWord, 0);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0], (CanFrame{0x09A1000F, readWord, expected}));
    // Nobody answers an identifier that no module owns.
    QVERIFY(ask(*module, 0x09A2000F, readWord, 0).isEmpty());
}

void TestBmsModel::contactorFollowsCommand()
{
    BmsModel m(2, 16, 8, 3);
    // Lets the model run until a current flows; the later check for zero current would prove
    // nothing if there had been none before.
    m.advance(120);
    auto module = makeBmsModule(m);
    QVERIFY(m.contactorClosed());
    QVERIFY(std::abs(m.current()) > 1);

    // A one-byte write to address 0x11 of group 0, where 02 opens the contactor and 01 closes it.
    // The echo only confirms the command: the contactor itself moves later, with model time.
    const auto ack = ask(*module, 0x09A0000F, 0x80000011, 0x02000000);
    QCOMPARE(ack, (QList<CanFrame>{{0x09A1000F, 0x80000011, 0x02000000}}));
    m.advance(0.1);
    QVERIFY(m.contactorClosed());                 // still releasing
    // Together with the step before, 0.5 s have passed since the command. The contactor must still
    // be closed at 0.1 s and be open by now.
    m.advance(0.4);
    QVERIFY(!m.contactorClosed());
    QCOMPARE(m.current(), 0.0);
    QCOMPARE(bmsLiveFrames(m)[3].word1 >> 31, 0u);
    const double soc = m.soc();
    m.advance(600);
    QCOMPARE(m.soc(), soc);                       // no current through an open contactor

    ask(*module, 0x09A0000F, 0x80000011, 0x07000000);   // neither close nor open: ignored
    m.advance(1);
    QVERIFY(!m.contactorClosed());
    ask(*module, 0x09A0000F, 0x80000011, 0x01000000);
    m.advance(0.5);
    QVERIFY(m.contactorClosed());
    QCOMPARE(bmsLiveFrames(m)[3].word1 >> 31, 1u);
    // The same address read without the write bit gives 01 in the first byte after the close
    // command.
    QCOMPARE(ask(*module, 0x09A0000F, 0x00000011, 0)[0].word2, 0x01000000u);
}

void TestBmsModel::countersCountAndClear()
{
    BmsModel m(4, 16, 8, 9);
    m.setSoc(40);
    m.advance(60);   // charging
    auto module = makeBmsModule(m);
    auto word1 = [&](quint32 id) { return ask(*module, id)[0].word1; };
    // Energy comes in two parts, whole kilowatt-hours in word 1 and the remaining watt-hours as a
    // float in word 2: 12 and 345.0 make 12.345 kWh. The remainder must therefore stay below 1000.
    auto kwh = [&](quint32 id) {
        const CanFrame f = ask(*module, id)[0];
        const float wh = asFloat(f.word2);
        // QVERIFY contains a plain return, which does not compile in a lambda that returns a
        // number, so it gets a void lambda of its own.
        [&] { QVERIFY(wh >= 0 && wh < 1000); }();
        return f.word1 + wh / 1000.0;
    };
    const quint32 run = word1(0x09A00022), total = word1(0x09A00024), sub1 = word1(0x09A00026);
    const double charged = kwh(0x09A0002E), chargedSub2 = kwh(0x09A00034), discharged = kwh(0x09A00038);
    // The run time counts just this model's 60 s, while the lifetime total already starts above
    // it.
    QCOMPARE(run, 60u);
    QVERIFY(total > run);
    QVERIFY(m.current() > 0);
    m.advance(100);
    QCOMPARE(word1(0x09A00022), run + 100);
    QCOMPARE(word1(0x09A00024), total + 100);
    QCOMPARE(word1(0x09A00026), sub1 + 100);
    // Volts times amperes times 100 s, divided by 3600 and 1000, gives kWh. Voltage and current
    // are taken at the end of the interval, though both may change during it, hence the 20 %
    // margin below.
    const double expectedKwh = m.packVoltage() * m.current() * 100 / 3600 / 1000;
    QVERIFY(std::abs(kwh(0x09A0002E) - charged - expectedKwh) < expectedKwh * 0.2);
    QVERIFY(std::abs(kwh(0x09A00034) - chargedSub2 - expectedKwh) < expectedKwh * 0.2);
    QCOMPARE(kwh(0x09A00038), discharged);        // not discharging

    // Replies come on the identifier one higher; clears answer "AA" and start the subtotal anew.
    QCOMPARE(ask(*module, 0x09A0002A)[0].id, 0x09A1002Bu);
    // Each pair names the request that clears a subtotal and the one that reads it, two lower.
    struct Clear { quint32 clear; quint32 read; } clears[] = {
        {0x09A00028, 0x09A00026}, {0x09A0002C, 0x09A0002A}, {0x09A00032, 0x09A00030},
        {0x09A00036, 0x09A00034}, {0x09A0003C, 0x09A0003A}, {0x09A00040, 0x09A0003E}};
    for (const Clear& c : clears) {
        const auto ack = ask(*module, c.clear);
        QCOMPARE(ack.size(), 1);
        // The clear identifiers are even, so setting the last bit adds one: 0x09A00028 is answered
        // on 0x09A10029.
        QCOMPARE(ack[0].id, c.clear | 0x00010000u | 1u);
        QCOMPARE(ubyte(ack[0].word1, 1), 0xAA);
        QCOMPARE(word1(c.read), 0u);
    }
    m.advance(5);
    QCOMPARE(word1(0x09A00026), 5u);
    QCOMPARE(word1(0x09A00024), total + 105);     // lifetime totals are not cleared
}

void TestBmsModel::faultsAndWarnings()
{
    Installation site;
    InstallationConfig config;
    config.bics = 2;
    // 0x81 sets bits 0 and 7. The codes must show up unchanged in the first two bytes of frame 5,
    // faults first and warnings second.
    config.faultBits = 0x81;      // BIC and Other
    config.warningBits = 0x02;    // Cell-V
    config.seed = 4;
    site.configure(config);
    site.advance(1);
    CanFrame status = findFrame(site.broadcastFrames(), 0x09A10005);
    QCOMPARE(ubyte(status.word1, 1), 0x81);
    QCOMPARE(ubyte(status.word1, 2), 0x02);
    // With a fault the BMS allows no current.
    QCOMPARE(asFloat(findFrame(site.broadcastFrames(), 0x09A10001).word1), 0.0f);
    // A minute later there is still no current, so the zero limit is obeyed and not just reported.
    site.advance(60);
    QVERIFY(std::abs(site.bms().current()) < 1e-6);

    // Clears both forced sets first, so that the next status shows warning bit 4 alone, 0x10. The
    // advance comes before the status is read again.
    site.bms().setForcedBits(0, 0);
    site.bms().setWarning(4, true);
    site.advance(1);
    status = findFrame(site.broadcastFrames(), 0x09A10005);
    QCOMPARE(ubyte(status.word1, 1), 0);
    QCOMPARE(ubyte(status.word1, 2), 0x10);

    // Configuring more BICs than answer is a BIC communication fault.
    QList<CanFrame> ack = site.handleRequest({0x09A0000F, 0x86000001, 0x03000000});
    QCOMPARE(ack.size(), 1);
    site.advance(1);
    QCOMPARE(ubyte(findFrame(site.broadcastFrames(), 0x09A10005).word1, 1), 0x01);
    // The count reply now gives the configured 3, although BIC 3 itself does not answer.
    QCOMPARE(ubyte(site.handleRequest({0x09A00100, 0xFFFFFFFF, 0xFFFFFFFF})[0].word1, 1), 3);
    QVERIFY(site.handleRequest({0x09A01003, 0xFFFFFFFF, 0xFFFFFFFF}).isEmpty());   // not there
}

void TestBmsModel::balancingFlagsHighCells()
{
    BmsModel m(4, 16, 8, 8);
    // Balancing is expected while charging near the top, so the charge is set to 95 % and the
    // phase is checked before the flags are.
    m.setSoc(95);
    m.advance(30);
    QCOMPARE(m.phase(), BmsModel::Phase::Charging);
    int flagged = 0;
    int lowest = 99999;
    for (int b = 1; b <= 4; ++b)
        for (int c = 1; c <= 16; ++c)
            lowest = qMin(lowest, m.cellMilliVolts(b, c));
    for (int b = 1; b <= 4; ++b) {
        const auto frames = bmsCellFrames(m, b, true);
        // The lower half of the first cell frame's word 1 holds one balancing flag per cell and
        // must match the model's own bits.
        QCOMPARE(quint16(frames[0].word1 & 0xFFFF), m.balanceBits(b));
        for (int c = 1; c <= 16; ++c) {
            if (m.balancing(b, c)) {
                ++flagged;
                QVERIFY(m.cellMilliVolts(b, c) > lowest);   // never the lowest cell
            }
        }
    }
    // Some of the 64 cells but not all of them: none would leave the check in the loop untried,
    // and the lowest cell must never be among them.
    QVERIFY(flagged > 0 && flagged < 64);
    // Discharging: no balancing.
    m.setSoc(50);
    BmsModel d(2, 16, 8, 8);
    d.setSoc(30);
    // The phase cannot be set directly, so the model runs in ten-minute steps until it discharges
    // by itself.
    while (d.phase() != BmsModel::Phase::Discharging)
        d.advance(600);
    d.advance(10);
    // Joining both BICs' flags with OR gives 0 only if no cell of either is being balanced.
    QCOMPARE(d.balanceBits(1) | d.balanceBits(2), 0);
}

void TestBmsModel::estimateAndSupplyEncoding()
{
    // Raw value = volts * 10 - 65, held within one byte: 13.3 V gives 68, 8.0 V gives 15, 3.0 V
    // would give -35 and becomes 0, and 40 V would give 335 and becomes 255.
    QCOMPARE(int(bmsSupplyRaw(13.3)), 68);
    QCOMPARE(int(bmsSupplyRaw(8.0)), 15);
    QCOMPARE(int(bmsSupplyRaw(3.0)), 0);
    QCOMPARE(int(bmsSupplyRaw(40.0)), 255);

    BmsModel m(4, 16, 8, 2);
    m.setSoc(50);
    m.advance(120);
    QVERIFY(m.current() > 1);
    quint16 e = bmsEstimateField(m);
    // Bits 14 and 15 are both set while charging; the 14 bits below them hold the time in minutes.
    QVERIFY(e & 0x4000);
    QVERIFY(e & 0x8000);
    // From 50 % half the capacity is left to fill: at 70 A, 0.5 * 280 / 70 * 60 = 120 minutes. The
    // 3 minutes allowed below cover rounding and the charge gained in the two minutes run so far.
    const double minutes = 0.5 * 280 / m.current() * 60;
    QVERIFY(std::abs((e & 0x3FFF) - minutes) <= 3);

    auto module = makeBmsModule(m);
    ask(*module, 0x09A0000F, 0x80000011, 0x02000000);
    m.advance(1);
    QCOMPARE(int(bmsEstimateField(m)), 0);             // at rest: no estimate
}

// Over 5 s of clock ticks: the six live frames every 200 ms, the HCM status, the insulation
// report, the charging socket's state, the EMS's status, targets and meters, and the reports of
// storage units 1..3 (unit 0 is the BMS itself) once a second.
void TestBmsModel::broadcastsKeepTheirPeriods()
{
    Installation site;
    QHash<quint32, int> seen;
    // 25 ticks of 200 ms make the 5 s, so a frame sent on every tick is seen 25 times and one sent
    // each second 5 times.
    for (int i = 0; i < 25; ++i)
        for (const CanFrame& f : site.tick())
            ++seen[f.id];
    for (quint32 id = 0x09A10001; id <= 0x09A10006; ++id)
        QCOMPARE(seen.value(id), 25);
    QCOMPARE(seen.value(hcmid::kStatus), 5);
    QCOMPARE(seen.value(insulationid::kReport), 5);
    QCOMPARE(seen.value(ccmid::kSocketState), 5);
    QCOMPARE(seen.value(emsid::kGlobalTarget), 5);
    for (int unit = 1; unit <= 3; ++unit)
        for (int frame = 1; frame <= 6; ++frame)
            QCOMPARE(seen.value(unitFrameId(unit, frame)), 5);
    QCOMPARE(seen.value(unitFrameId(4, 1)), 0);
    // the power modules' status once a second; DC meters 0..2 voltage and current once a second
    for (quint32 status : {powerid::kPcsStatus, powerid::kMpptStatus, powerid::kChargerStatus})
        QCOMPARE(seen.value(status), 5);
    // Voltage and current of a meter share one identifier, which doubles the count to 2 * 5 = 10.
    for (int meter = 0; meter < meterid::kDcMeters; ++meter)
        QCOMPARE(seen.value(meterid::kDcReply + quint32(meter)), 10);
    // the AC meter's report list (power 4, voltage 3, current 3, frequency 1) every 600 ms
    QVERIFY(seen.value(meterid::kAcReport) >= 8 * 11 && seen.value(meterid::kAcReport) <= 9 * 11);
    // the EMS: its status, three targets and meters 1, 2 (meter 0 is the AC meter's own);
    // three units of six frames; three power modules; the AC meter; three DC meters; the
    // environment sensors, the GPS, the water loop and three tanks
    QCOMPARE(seen.value(auxid::kSensorReply), 2 * auxid::kSensors);   // every two seconds
    // Counts distinct identifiers, 46 in all, so a broadcast added to the installation must be
    // added here too. The leading 9 is the six live frames plus HCM, insulation and socket.
    // QHash::value inserts nothing, so the lookups above do not raise the size.
    QCOMPARE(seen.size(), 9 + 6 + 3 * 6 + 3 + 1 + 3 + 1 + 1 + 4);
}

void TestBmsModel::hcmFollowsThePackTemperature()
{
    Installation site;
    InstallationConfig config;
    config.seed = 31;
    site.configure(config);
    Module* hcm = site.module(QStringLiteral("HCM"));
    QVERIFY(hcm);
    QVERIFY(hcmState(*hcm));
    // hcmState gives a null pointer for a module that is not the HCM.
    QCOMPARE(hcmState(site.bmsModule()), nullptr);
    // Takes a new set of broadcast frames at each call, so it shows the state of that moment. In
    // the status byte, 1 is fault, 2 is cooling and 4 is heating.
    auto status = [&] { return ubyte(findFrame(site.broadcastFrames(), hcmid::kStatus).word1, 1); };

    // Discharging at rest temperature: no cooling, no heating.
    site.bms().setSoc(60);
    site.advance(1);
    const int warmest = site.bms().sensorTemperature(site.bms().maxSensor().bic, site.bms().maxSensor().index);
    // The starting temperature depends on the model, so the expected cooling bit is worked out
    // from the warmest sensor and not fixed.
    QCOMPARE(status() & 2, warmest > hcmid::kCoolAboveC ? 2 : 0);
    QCOMPARE(status() & 4, 0);
    // Set directly in the module's state and visible in the next status without an advance. It
    // stays set from here on, which is why the checks below mask out the cooling bit.
    hcmState(*hcm)->fault = true;
    QCOMPARE(status() & 1, 1);

    // Hours at the highest current warm the pack past the cooling threshold.
    BmsModel& m = site.bms();
    m.setSoc(20);
    bool cooled = false;
    // At most 360 steps of 10 s, ending at the first step that reports cooling.
    for (int i = 0; i < 6 * 60 && !cooled; ++i) {
        site.advance(10);
        const int t = m.sensorTemperature(m.maxSensor().bic, m.maxSensor().index);
        cooled = (status() & 2) != 0;
        // Checked within the same step: as soon as the warmest sensor is above the threshold, the
        // status must already say cooling.
        if (t > hcmid::kCoolAboveC)
            QVERIFY(cooled);
    }
    QVERIFY(cooled);
}

QTEST_GUILESS_MAIN(TestBmsModel)
#include "tst_bmsmodel.moc"

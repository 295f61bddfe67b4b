/*
 * Simulates a battery pack over time: one pack-wide charge level, current and heat, with per-cell
 * and per-sensor offsets around them. advance() integrates in short steps through step() and then
 * calls sample(), which turns that state into the integer readings the getters return and ends in
 * findExtremes(), where limits are checked. Readings therefore stay frozen between samples, and
 * setters that change an injected offset or the charge resample themselves. The loop closes
 * through faultBits(): detected or forced faults bring both current limits to zero, and the next
 * step obeys them. BIC, cell and sensor numbers count from 1 in the interface and from 0 in the
 * vectors.
 */
#include "bmsmodel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace bms::sim {

namespace {

constexpr double kAmbientC = 24.0;
constexpr double kHeatAtMaxCurrentC = 8.0;
constexpr double kHeatTimeConstantS = 600.0;
constexpr double kCurrentTimeConstantS = 5.0;
constexpr double kRestSeconds = 600.0;
// Charging stops short of 100 because chargeAcceptance() tapers to zero there and the last
// percents would be approached ever more slowly. At 97 the limit is still 30 % of the maximum
// current.
constexpr double kChargeUntilSoc = 97.0;
constexpr double kDischargeUntilSoc = 12.0;
constexpr double kProfileCurrentA = 84.0;       // 0.3 C
constexpr double kProfilePeriodS = 300.0;       // slow swell of the current
constexpr double kBalanceThresholdV = 0.007;
constexpr double kBalanceRatePerHour = 0.5;     // SOC percent bled off a balancing cell per hour
constexpr double kNominalCellV = 3.2;

// Open-circuit voltage of an LFP cell over SOC (percent, volts).
constexpr std::array<std::pair<double, double>, 13> kOcv{{
    {0, 2.80}, {5, 3.05}, {10, 3.17}, {20, 3.22}, {30, 3.25}, {40, 3.27}, {50, 3.28},
    {60, 3.29}, {70, 3.31}, {80, 3.33}, {90, 3.35}, {95, 3.38}, {100, 3.45}}};

} // namespace

// Reads "bic:channel:amount", so "3:7:-50" is BIC 3, channel 7, amount -50. All three numbers must
// parse and lie in range, otherwise nothing is returned. An amount of 0 is accepted.
std::optional<ChannelOffset> parseChannelOffset(const QString& text, int maxChannel, int maxAmount)
{
    const QStringList parts = text.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    bool ok[3] = {};
    const ChannelOffset o{parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2])};
    if (!ok[0] || !ok[1] || !ok[2] || o.bic < 1 || o.bic > 255 || o.channel < 1 || o.channel > maxChannel
        || o.amount < -maxAmount || o.amount > maxAmount)
        return std::nullopt;
    return o;
}

// Returns an empty string on success and the expected format as text at the first bad value.
// Offsets ahead of the bad one have already been appended to `into` by then. A null `into` makes
// the call a pure check.
QString parseChannelOffsets(const QStringList& values, ChannelKind kind, int bics, int channels, std::vector<ChannelOffset>* into)
{
    const bool cell = kind == ChannelKind::Cell;
    const int range = cell ? 3000 : 100;
    for (const QString& v : values) {
        const auto offset = parseChannelOffset(v, channels, range);
        // The parser only knows the general limit of 255, so the size of this pack is checked
        // here. In the message each arg() call fills the lowest place numbers still open, so the
        // calls must stay in the order %1 to %6.
        if (!offset || offset->bic > bics)
            return QStringLiteral("BIC:%1:%2 within %3 BICs of %4 %5, %2 within ±%6")
                .arg(cell ? QStringLiteral("CELL") : QStringLiteral("SENSOR"), cell ? QStringLiteral("MV") : QStringLiteral("DEGREES"))
                .arg(bics)
                .arg(channels)
                .arg(cell ? QStringLiteral("cells") : QStringLiteral("sensors"))
                .arg(range);
        if (into)
            into->push_back(*offset);
    }
    return {};
}

// A non-zero seed repeats the same pack and noise, a zero seed draws a random one. Repeatability
// also depends on the order of the noise() calls, so adding or moving one changes what a given
// seed produces. Sizes are clamped before anything is allocated from them.
BmsModel::BmsModel(int bics, int cellsPerBic, int sensorsPerBic, quint32 seed)
    : m_rng(seed ? seed : QRandomGenerator::global()->generate())
    , m_bics(qBound(1, bics, 255))
    , m_cellsPerBic(qBound(1, cellsPerBic, kMaxCellsPerBic))
    , m_sensorsPerBic(qBound(0, sensorsPerBic, kMaxSensorsPerBic))
    , m_configuredBics(m_bics)
{
    m_board.resize(size_t(m_bics));
    for (Bic& b : m_board) {
        b.cells.resize(size_t(m_cellsPerBic));
        for (Cell& c : b.cells) {
            // ±1 % of charge: near the top of a charge a healthy pack spreads by 10 to 27 mV,
            // inside the 30 mV a site acceptance allows (±1.5 % went past it about once in a
            // hundred packs, so a healthy demo failed its own procedure now and then).
            c.socOffset = noise(1.0);
            c.resistance = 0.30e-3 * (1.0 + noise(0.2));
        }
        for (int s = 0; s < m_sensorsPerBic; ++s)
            b.sensorOffset.push_back(noise(1.5));
        b.sensorTemp.assign(size_t(m_sensorsPerBic), int(kAmbientC));
        b.sensorInjected.assign(size_t(m_sensorsPerBic), 0);
        b.boardOffset = noise(1.0);
    }
    // Near the top of a charge, where the cells spread apart and the high ones balance.
    m_soc = 88.0 + 6.0 * m_rng.generateDouble();
    // Fills the readings, so that the getters are valid before the first advance().
    sample();
}

double BmsModel::noise(double amplitude)
{
    return amplitude * (2.0 * m_rng.generateDouble() - 1.0);
}

// Interpolates linearly between the two table points around the charge: 97.5 % lies halfway
// between 3.38 V and 3.45 V and gives 3.415 V. The clamp is needed because a cell's charge plus
// its offset can leave 0 to 100.
double BmsModel::openCircuitVolts(double socPercent)
{
    const double s = qBound(0.0, socPercent, 100.0);
    for (size_t i = 1; i < kOcv.size(); ++i) {
        if (s <= kOcv[i].first) {
            const auto [s0, v0] = kOcv[i - 1];
            const auto [s1, v1] = kOcv[i];
            return v0 + (v1 - v0) * (s - s0) / (s1 - s0);
        }
    }
    return kOcv.back().second;
}

// Leaves the profile phase and the current alone; the next step reacts to the new charge. Set to
// 99 while charging with the contactor closed, the pack goes to rest on that step.
void BmsModel::setSoc(double percent)
{
    m_soc = qBound(0.0, percent, 100.0);
    sample();
}

// Full current below 90 %, then a straight line down to zero at 100 %: half the maximum at 95 %.
double BmsModel::chargeAcceptance() const
{
    if (faultBits() != 0)
        return 0;
    if (m_soc < 90.0)
        return kMaxCurrentA;
    return kMaxCurrentA * qMax(0.0, 100.0 - m_soc) / 10.0;
}

// Full current above 15 %, then linear down to zero when empty: half the maximum at 7.5 %. The
// result is a magnitude; callers negate it.
double BmsModel::dischargeOutput() const
{
    if (faultBits() != 0)
        return 0;
    if (m_soc > 15.0)
        return kMaxCurrentA;
    return kMaxCurrentA * qMax(0.0, m_soc) / 15.0;
}

double BmsModel::energyCapacityKWh() const
{
    return kCapacityAh * kNominalCellV * cellCount() / 1000.0;
}

double BmsModel::packVoltage() const
{
    double sum = 0;
    for (const Bic& b : m_board)
        for (const Cell& c : b.cells)
            sum += c.milliVolts;
    return sum / 1000.0;
}

// Minutes to 100 % while charging or to 0 % while discharging at the present current, not to the
// points where the profile turns. Returns -1 within ±1 A, which also keeps the division away from
// zero.
int BmsModel::estimateMinutes() const
{
    double minutes = -1;
    if (m_current > 1.0)
        minutes = (100.0 - m_soc) / 100.0 * kCapacityAh / m_current * 60.0;
    else if (m_current < -1.0)
        minutes = m_soc / 100.0 * kCapacityAh / -m_current * 60.0;
    if (minutes < 0)
        return -1;
    return int(qMin(minutes, 16383.0));
}

// Positive charges and negative discharges. The swell moves the profile current between 71.4 A and
// 96.6 A before the limit for the present charge cuts it.
double BmsModel::targetCurrent() const
{
    const double swell = 1.0 + 0.15 * std::sin(2.0 * std::numbers::pi * m_time / kProfilePeriodS);
    switch (m_phase) {
    case Phase::Charging:
        return qMin(kProfileCurrentA * swell, chargeAcceptance());
    case Phase::Discharging:
        return -qMin(kProfileCurrentA * swell, dischargeOutput());
    case Phase::RestFull:
    case Phase::RestEmpty:
        break;
    }
    return 0;
}

// Splits the time into steps of at most one second, so 2.5 s runs as 1, 1 and 0.5. Cell voltages,
// balancing flags and detected faults stay those of the previous sample throughout the call. With
// zero seconds nothing moves, but the readings get fresh noise.
void BmsModel::advance(double seconds)
{
    while (seconds > 1e-9) {
        const double dt = qMin(seconds, 1.0);
        step(dt);
        seconds -= dt;
    }
    sample();
}

void BmsModel::step(double dt)
{
    m_time += dt;
    m_runSeconds += dt;
    m_runSubtotal[0] += dt;
    m_runSubtotal[1] += dt;

    // The delay set by commandContactor() runs down only while the target differs from the state.
    // A stuck contactor never follows a close command.
    if (m_contactorTarget != m_contactor && !(m_contactorStuckOpen && m_contactorTarget)) {
        m_contactorDelay -= dt;
        if (m_contactorDelay <= 0)
            m_contactor = m_contactorTarget;
    }

    // The charge moved by the current of the last instant, then the new current within the
    // limits at the new SOC.
    m_soc = qBound(0.0, m_soc + m_current * dt / 3600.0 / kCapacityAh * 100.0, 100.0);

    // The profile only moves while power can flow.
    if (m_contactor) {
        // With the contactor open this clock stands still, so an interrupted rest resumes where it
        // stopped.
        m_phaseSeconds += dt;
        switch (m_phase) {
        case Phase::Charging:
            if (m_soc >= kChargeUntilSoc) { m_phase = Phase::RestFull; m_phaseSeconds = 0; }
            break;
        case Phase::RestFull:
            if (m_phaseSeconds >= kRestSeconds) { m_phase = Phase::Discharging; m_phaseSeconds = 0; }
            break;
        case Phase::Discharging:
            if (m_soc <= kDischargeUntilSoc) { m_phase = Phase::RestEmpty; m_phaseSeconds = 0; }
            break;
        case Phase::RestEmpty:
            if (m_phaseSeconds >= kRestSeconds) { m_phase = Phase::Charging; m_phaseSeconds = 0; }
            break;
        }
        const double target = targetCurrent();
        // First-order lag: a one-second step closes a fifth of the gap, so 0 A heading for 84 A
        // reaches 16.8 A. The factor is capped at 1 so that a long step cannot overshoot.
        m_current += (target - m_current) * qMin(1.0, dt / kCurrentTimeConstantS);
        // The limits apply without lag. A fault makes both zero and so cuts the current at once
        // instead of letting it decay.
        m_current = qBound(-dischargeOutput(), m_current, chargeAcceptance());
    } else {
        m_current = 0;
    }

    const double power = packVoltage() * m_current;
    const double wh = std::abs(power) * dt / 3600.0;
    if (power > 0) {
        m_chargedWh += wh;
        m_chargedSub[0] += wh;
        m_chargedSub[1] += wh;
    } else {
        m_dischargedWh += wh;
        m_dischargedSub[0] += wh;
        m_dischargedSub[1] += wh;
    }

    // Heating follows the square of the current, so its direction does not matter: half the
    // maximum current aims at 2 degrees, a quarter of the full 8.
    const double heatTarget = kHeatAtMaxCurrentC * std::pow(m_current / kMaxCurrentA, 2);
    m_heat += (heatTarget - m_heat) * qMin(1.0, dt / kHeatTimeConstantS);

    // Balancing bleeds the high cells towards the lowest one while charging or resting full.
    const bool mayBalance = m_phase == Phase::Charging || m_phase == Phase::RestFull;
    for (Bic& b : m_board) {
        for (Cell& c : b.cells) {
            if (c.balancing && mayBalance)
                c.socOffset -= kBalanceRatePerHour * dt / 3600.0;
        }
    }

    m_supply = qBound(13.0, m_supply + noise(0.02), 13.6);
}

// Needs two passes, because the lowest open-circuit voltage of the whole pack must be known before
// any cell can be judged for balancing.
void BmsModel::sample()
{
    double lowestOcv = 1e9;
    for (const Bic& b : m_board)
        for (const Cell& c : b.cells)
            lowestOcv = qMin(lowestOcv, openCircuitVolts(m_soc + c.socOffset));

    const bool mayBalance = m_phase == Phase::Charging || m_phase == Phase::RestFull;
    for (Bic& b : m_board) {
        double sensorSum = 0;
        for (Cell& c : b.cells) {
            const double ocv = openCircuitVolts(m_soc + c.socOffset);
            const double volts = ocv + m_current * c.resistance + noise(0.002);
            // The injected offset is added after rounding, and the sum is held at zero because
            // findExtremes() starts its maximum search from -1.
            c.milliVolts = std::max(0, int(std::lround(volts * 1000.0)) + c.injectedMilliVolts);
            // Compares open-circuit voltages, so current, noise and injected offsets do not
            // trigger balancing. One percent of extra charge is 14 mV between 95 and 100 % and
            // passes the 7 mV threshold, but only 1 mV between 50 and 60 %.
            c.balancing = mayBalance && ocv - lowestOcv > kBalanceThresholdV;
        }
        for (int s = 0; s < m_sensorsPerBic; ++s) {
            const double t = kAmbientC + b.sensorOffset[size_t(s)] + m_heat + noise(0.4);
            b.sensorTemp[size_t(s)] = int(std::lround(t)) + b.sensorInjected[size_t(s)];
            // Sums the temperature without the injected offset, so an injected sensor error does
            // not shift the board temperature.
            sensorSum += t;
        }
        const double mean = m_sensorsPerBic ? sensorSum / m_sensorsPerBic : kAmbientC + m_heat;
        b.boardTemp = int(std::lround(mean + 6.0 + b.boardOffset));
    }
    m_bmcTemp = int(std::lround(33.0 + m_heat / 4.0 + noise(0.3)));
    findExtremes();
}

// Numbers outside the pack read as 0, which a cell with a large negative injected offset can also
// read.
int BmsModel::cellMilliVolts(int bic, int cell) const
{
    if (bic < 1 || bic > m_bics || cell < 1 || cell > m_cellsPerBic)
        return 0;
    return m_board[size_t(bic - 1)].cells[size_t(cell - 1)].milliVolts;
}

bool BmsModel::balancing(int bic, int cell) const
{
    if (bic < 1 || bic > m_bics || cell < 1 || cell > m_cellsPerBic)
        return false;
    return m_board[size_t(bic - 1)].cells[size_t(cell - 1)].balancing;
}

// Cell 1 is bit 0, so cells 1 and 3 balancing give 0x0005. An unknown BIC gives 0.
quint16 BmsModel::balanceBits(int bic) const
{
    quint16 bits = 0;
    for (int c = 1; c <= m_cellsPerBic; ++c)
        if (balancing(bic, c))
            bits |= quint16(1u << (c - 1));
    return bits;
}

int BmsModel::sensorTemperature(int bic, int sensor) const
{
    if (bic < 1 || bic > m_bics || sensor < 1 || sensor > m_sensorsPerBic)
        return 0;
    return m_board[size_t(bic - 1)].sensorTemp[size_t(sensor - 1)];
}

int BmsModel::boardTemperature(int bic) const
{
    if (bic < 1 || bic > m_bics)
        return 0;
    return m_board[size_t(bic - 1)].boardTemp;
}

int BmsModel::bmcTemperature() const { return m_bmcTemp; }

// Works on the rounded readings, injected offsets included, so an injected error can raise a
// fault. Strict comparisons leave a tie with the lowest BIC and channel number. Without sensors
// the sensor positions keep their earlier values.
void BmsModel::findExtremes()
{
    int hiMv = -1, loMv = 1 << 30, hiT = -1000, loT = 1000;
    for (int b = 1; b <= m_bics; ++b) {
        for (int c = 1; c <= m_cellsPerBic; ++c) {
            const int mv = cellMilliVolts(b, c);
            if (mv > hiMv) { hiMv = mv; m_maxCell = {b, c}; }
            if (mv < loMv) { loMv = mv; m_minCell = {b, c}; }
        }
        for (int s = 1; s <= m_sensorsPerBic; ++s) {
            const int t = sensorTemperature(b, s);
            if (t > hiT) { hiT = t; m_maxSensor = {b, s}; }
            if (t < loT) { loT = t; m_minSensor = {b, s}; }
        }
    }
    m_hottestBoard = m_coolestBoard = 1;
    for (int b = 2; b <= m_bics; ++b) {
        if (boardTemperature(b) > boardTemperature(m_hottestBoard))
            m_hottestBoard = b;
        if (boardTemperature(b) < boardTemperature(m_coolestBoard))
            m_coolestBoard = b;
    }

    const double hi = hiMv / 1000.0, lo = loMv / 1000.0;
    // Detected bits are rebuilt on every sample and so clear themselves once the readings return
    // within limits. A sensor at 55 degrees sets only the warning, one at 61 both.
    m_detectedFaults = m_detectedWarnings = 0;
    if (hi > kCellMaxV || lo < kCellMinV)
        m_detectedFaults |= 1u << 1;
    if (hi > 3.60 || lo < 2.80)
        m_detectedWarnings |= 1u << 1;
    if (m_sensorsPerBic > 0) {
        if (hiT > 60 || loT < -20)
            m_detectedFaults |= 1u << 2;
        if (hiT > 50 || loT < 0)
            m_detectedWarnings |= 1u << 2;
    }
}

quint16 BmsModel::voltageMask(int bic) const
{
    return (bic >= 1 && bic <= m_bics) ? m_board[size_t(bic - 1)].voltageMask : 0;
}

quint8 BmsModel::temperatureMask(int bic) const
{
    return (bic >= 1 && bic <= m_bics) ? m_board[size_t(bic - 1)].temperatureMask : 0;
}

void BmsModel::setCellOffset(int bic, int cell, int milliVolts)
{
    if (bic < 1 || bic > m_bics || cell < 1 || cell > m_cellsPerBic)
        return;
    m_board[size_t(bic - 1)].cells[size_t(cell - 1)].injectedMilliVolts = milliVolts;
    sample();
}

void BmsModel::setSensorOffset(int bic, int sensor, int degrees)
{
    if (bic < 1 || bic > m_bics || sensor < 1 || sensor > m_sensorsPerBic)
        return;
    m_board[size_t(bic - 1)].sensorInjected[size_t(sensor - 1)] = degrees;
    sample();
}

// Keeps 15 voltage bits and 7 temperature bits, so 0xFFFF is stored as 0x7FFF.
void BmsModel::setMasks(int bic, quint16 voltageMask, quint8 temperatureMask)
{
    if (bic < 1 || bic > m_bics)
        return;
    m_board[size_t(bic - 1)].voltageMask = voltageMask & 0x7FFF;
    m_board[size_t(bic - 1)].temperatureMask = temperatureMask & 0x7F;
}

// Forced bits are kept apart from detected ones and merged in faultBits(). Switching one off
// therefore does not hide a fault the readings still show.
void BmsModel::setFault(int bit, bool on)
{
    if (bit < 0 || bit > 7)
        return;
    m_forcedFaults = on ? quint8(m_forcedFaults | (1u << bit)) : quint8(m_forcedFaults & ~(1u << bit));
}

void BmsModel::setWarning(int bit, bool on)
{
    if (bit < 0 || bit > 7)
        return;
    m_forcedWarnings = on ? quint8(m_forcedWarnings | (1u << bit)) : quint8(m_forcedWarnings & ~(1u << bit));
}

// Bit 0 is worked out on each call from the configured and present BIC counts, so it needs no
// sample to appear or clear.
quint8 BmsModel::faultBits() const
{
    quint8 bits = m_forcedFaults | m_detectedFaults;
    if (m_configuredBics > m_bics)
        bits |= 1u << 0;      // boards configured that do not answer
    return bits;
}

quint8 BmsModel::warningBits() const
{
    return m_forcedWarnings | m_detectedWarnings;
}

// Opens at once, without the delay. The target is reset too, so that a later close command is
// registered as a change, though step() will not carry it out.
void BmsModel::setContactorStuckOpen()
{
    m_contactorStuckOpen = true;
    m_contactor = false;
    m_contactorTarget = false;
}

// Repeating the current command returns early; otherwise a command sent periodically would restart
// the delay each time and the contactor would never move.
void BmsModel::commandContactor(bool close)
{
    if (close == m_contactorTarget)
        return;
    m_contactorTarget = close;
    m_contactorDelay = kContactorDelayS;
}

} // namespace bms::sim

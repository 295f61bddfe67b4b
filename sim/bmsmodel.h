// The battery behind the simulated BMS: a pack of BICs with cells and temperature sensors.
// The pack current follows a slow charge / rest / discharge / rest profile within the limits
// the BMS itself reports; SOC integrates that current; each cell's voltage comes from an LFP
// open-circuit curve at its own SOC (a fixed spread around the pack SOC) plus its IR drop and
// measurement noise; cells well above the lowest one balance. Temperatures follow the I²
// heating with a slow lag. Sign convention: charging current is positive.
#pragma once

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace bms::sim {

// A weak cell or hot sensor put into the pack: BIC, cell (or sensor), and the amount (mV or °C).
struct ChannelOffset {
    int bic = 0;
    int channel = 0;
    int amount = 0;
    bool operator==(const ChannelOffset&) const = default;
};
// "BIC:CHANNEL:AMOUNT" with BIC 1..255, CHANNEL 1..`maxChannel` and AMOUNT within ±`maxAmount`
// (whole numbers, the amount signed); nullopt otherwise.
std::optional<ChannelOffset> parseChannelOffset(const QString& text, int maxChannel, int maxAmount);
// Weak cells (mV, within ±3000) or hot sensors (°C, within ±100), as options give them, for a
// pack of `bics` BICs with `channels` cells or sensors each: into `into` (may be null), and the
// rule they broke ("BIC:CELL:MV within 4 BICs of 16 cells, MV within ±3000"), or empty.
enum class ChannelKind { Cell, Sensor };
QString parseChannelOffsets(const QStringList& values, ChannelKind kind, int bics, int channels, std::vector<ChannelOffset>* into);

class BmsModel {
public:
    static constexpr int kMaxCellsPerBic = 16;
    static constexpr int kMaxSensorsPerBic = 8;
    static constexpr double kCapacityAh = 280.0;
    static constexpr double kCellMinV = 2.5;    // LFP chemistry limits, volts
    static constexpr double kCellMaxV = 3.65;
    static constexpr double kChargeLimitPerCellV = 3.55;
    static constexpr double kDischargeLimitPerCellV = 2.9;
    static constexpr double kMaxCurrentA = 140.0;  // 0.5 C
    static constexpr quint32 kFirmwareVersion = 20240612;

    enum class Phase { Charging, RestFull, Discharging, RestEmpty };

    struct Position { int bic = 1; int index = 1; };

    BmsModel(int bics, int cellsPerBic = 16, int sensorsPerBic = 8, quint32 seed = 0);

    void advance(double seconds);            // sub-steps of at most 1 s

    // --- pack ---
    int bicCount() const { return m_bics; }   // boards physically present
    int cellsPerBic() const { return m_cellsPerBic; }
    int sensorsPerBic() const { return m_sensorsPerBic; }
    double soc() const { return m_soc; }      // percent 0..100
    void setSoc(double percent);
    double current() const { return m_current; }          // A, charge positive
    double packVoltage() const;                            // V, sum of the cells
    double chargeAcceptance() const;                       // A, >= 0
    double dischargeOutput() const;                        // A, >= 0
    double maxChargeVoltage() const { return kChargeLimitPerCellV * cellCount(); }
    double minDischargeVoltage() const { return kDischargeLimitPerCellV * cellCount(); }
    int cellCount() const { return m_bics * m_cellsPerBic; }
    Phase phase() const { return m_phase; }
    double energyCapacityKWh() const;                      // nominal
    double remainingEnergyKWh() const { return energyCapacityKWh() * m_soc / 100.0; }
    double chargeRemainingKWh() const { return energyCapacityKWh() * (100.0 - m_soc) / 100.0; }
    // Minutes to full (charging) or to empty (discharging); nullopt-like -1 at rest.
    int estimateMinutes() const;

    // --- cells, 1-based ---
    int cellMilliVolts(int bic, int cell) const;
    bool balancing(int bic, int cell) const;
    quint16 balanceBits(int bic) const;
    int sensorTemperature(int bic, int sensor) const;     // °C
    int boardTemperature(int bic) const;                  // °C
    int bmcTemperature() const;
    // Extremes of the last sample.
    Position maxCell() const { return m_maxCell; }
    Position minCell() const { return m_minCell; }
    Position maxSensor() const { return m_maxSensor; }
    Position minSensor() const { return m_minSensor; }
    int hottestBoard() const { return m_hottestBoard; }
    int coolestBoard() const { return m_coolestBoard; }
    // Channels the BIC reports as masked (bit i-1 hides cell / sensor i).
    quint16 voltageMask(int bic) const;
    quint8 temperatureMask(int bic) const;
    void setMasks(int bic, quint16 voltageMask, quint8 temperatureMask);
    // A weak (negative) or strong cell: `milliVolts` added to every sample of that cell; a hot
    // (or cold) sensor likewise in °C. A later call for the same channel replaces the first;
    // channels outside the pack are ignored.
    void setCellOffset(int bic, int cell, int milliVolts);
    void setSensorOffset(int bic, int sensor, int degrees);

    // --- supply ---
    double supplyVolts() const { return m_supply; }

    // --- faults and warnings: bits 0..7 (BIC, Cell-V, Cell-T, PCC, INSUL, Contact, Set, Other) ---
    void setFault(int bit, bool on);
    void setWarning(int bit, bool on);
    void setForcedBits(quint8 faults, quint8 warnings) { m_forcedFaults = faults; m_forcedWarnings = warnings; }
    quint8 faultBits() const;      // forced | detected
    quint8 warningBits() const;
    void setConfiguredBicCount(int count) { m_configuredBics = count; }
    int configuredBicCount() const { return m_configuredBics; }

    // --- main contactor ---
    bool contactorClosed() const { return m_contactor; }
    void commandContactor(bool close);   // takes effect after the precharge / release delay
    // A contactor that is open and will not close whatever it is told (a welded-open or unwired one).
    void setContactorStuckOpen();
    static constexpr double kContactorDelayS = 0.3;

    // --- counters ---
    quint32 runSeconds() const { return quint32(m_runSeconds); }
    quint32 cumulativeRunSeconds() const { return quint32(m_cumulativeRunBase + m_runSeconds); }
    quint32 runSubtotal(int n) const { return quint32(m_runSubtotal[qBound(0, n - 1, 1)]); }
    double chargedWh() const { return m_chargedWh; }
    double dischargedWh() const { return m_dischargedWh; }
    double chargedSubtotalWh(int n) const { return m_chargedSub[qBound(0, n - 1, 1)]; }
    double dischargedSubtotalWh(int n) const { return m_dischargedSub[qBound(0, n - 1, 1)]; }
    void clearRunSubtotal(int n) { m_runSubtotal[qBound(0, n - 1, 1)] = 0; }
    void clearChargedSubtotal(int n) { m_chargedSub[qBound(0, n - 1, 1)] = 0; }
    void clearDischargedSubtotal(int n) { m_dischargedSub[qBound(0, n - 1, 1)] = 0; }

private:
    struct Cell {
        double socOffset = 0;    // percent, relative to the pack SOC
        double resistance = 0;   // ohm
        int injectedMilliVolts = 0;
        int milliVolts = 0;      // last sample
        bool balancing = false;
    };
    struct Bic {
        std::vector<Cell> cells;
        std::vector<double> sensorOffset;
        std::vector<int> sensorTemp;
        std::vector<int> sensorInjected;   // °C
        double boardOffset = 0;
        int boardTemp = 25;
        quint16 voltageMask = 0;
        quint8 temperatureMask = 0;
    };

    void step(double dt);
    void sample();
    void findExtremes();
    double targetCurrent() const;
    double noise(double amplitude);
    static double openCircuitVolts(double socPercent);

    QRandomGenerator m_rng;
    int m_bics;
    int m_cellsPerBic;
    int m_sensorsPerBic;
    int m_configuredBics;
    std::vector<Bic> m_board;

    double m_soc = 55.0;
    double m_current = 0;
    Phase m_phase = Phase::Charging;
    double m_phaseSeconds = 0;
    double m_time = 0;
    double m_heat = 0;          // °C above ambient from I²R
    double m_supply = 13.3;
    int m_bmcTemp = 33;

    bool m_contactor = true;
    bool m_contactorTarget = true;
    bool m_contactorStuckOpen = false;
    double m_contactorDelay = 0;

    Position m_maxCell, m_minCell, m_maxSensor, m_minSensor;
    int m_hottestBoard = 1;
    int m_coolestBoard = 1;
    quint8 m_detectedFaults = 0;      // from the last sample
    quint8 m_detectedWarnings = 0;
    quint8 m_forcedFaults = 0;
    quint8 m_forcedWarnings = 0;

    double m_runSeconds = 0;
    double m_cumulativeRunBase = 3456789;
    double m_runSubtotal[2] = {86400 * 12 + 345, 7200};
    double m_chargedWh = 12345678.9;
    double m_dischargedWh = 11876543.2;
    double m_chargedSub[2] = {45678.5, 1234.5};
    double m_dischargedSub[2] = {43210.25, 987.75};
};

} // namespace bms::sim

// The state that the whole BMS debugging window shares: the decoder raises flags in it, the
// window's timers read and clear them, the handlers change the selection. It lives exactly as
// long as the window.
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace bms {

// The seven cell detail frames of the selected BIC.
struct CellFrameSet {
    static constexpr int kFrames = 7;
    static constexpr int kCells = 16;
    static constexpr int kSensors = 8;

    std::array<bool, kFrames> arrived{};     // frame k arrived (index k-1) since the last refresh
    int bicCellCount = 0;                    // 0..255, from frame 1
    int bicSensorCount = 0;                  // 0..255, from frame 1
    quint16 balanceBits = 0;                 // bit i-1: cell i is balancing
    quint16 voltageMask = 0;                 // 15 bits: bit i-1 hides cell i (cell 16 never hidden)
    quint8 temperatureMask = 0;              // 7 bits: bit i-1 hides sensor i (sensor 8 never hidden)
    std::array<quint16, kCells> milliVolts{};
    std::array<int, kSensors> temperatures{};
    // Frames 1..5 (bit k-1) of the selected BIC received since it was selected or reset.
    quint8 voltageFramesSeen = 0;

    void clearValues()
    {
        bicCellCount = 0;
        bicSensorCount = 0;
        balanceBits = 0;
        milliVolts.fill(0);
        temperatures.fill(0);
        voltageFramesSeen = 0;
    }
    // Frame 1 and every voltage frame that the BIC's cell count needs are in.
    bool voltagesComplete() const
    {
        const int cells = std::min(bicCellCount, kCells);
        const int frames = (cells + 3) / 4;
        const quint8 needed = quint8(((1u << (frames + 1)) - 1));
        return (voltageFramesSeen & needed) == needed;
    }
    void clearMasks()
    {
        voltageMask = 0;
        temperatureMask = 0;
    }
    bool cellHidden(int cell) const   // 1-based
    {
        return cell > bicCellCount || (cell <= 15 && (voltageMask >> (cell - 1)) & 1);
    }
    bool sensorHidden(int sensor) const
    {
        return sensor > bicSensorCount || (sensor <= 7 && (temperatureMask >> (sensor - 1)) & 1);
    }
};

// What a BIC's cells showed the last time its frames came in (for the commissioning report).
struct CellArchive {
    std::vector<int> milliVolts;    // the cells shown (hidden ones left out), by cell number
    std::vector<int> cellNumbers;
    std::vector<int> temperatures;  // the sensors shown
    std::vector<int> sensorNumbers;
};

struct BmsWindowState {
    static constexpr int kLiveFrames = 6;
    static constexpr int kLamps = 8;
    static constexpr int kHcmFreshSeconds = 15;

    int installedBicCount = 1;
    bool bicCountKnown = false;
    int selectedBic = 1;
    bool legacyProtocol = false;

    std::array<bool, kLiveFrames> liveFramesSeen{};   // "09A10001".."09A10006"
    bool liveSetComplete = false;

    std::array<bool, kLamps> faultFlags{};
    std::array<bool, kLamps> warningFlags{};
    // The bits of the last status frame (the flags above are used up by the lamps' blink).
    quint8 reportedFaults = 0;
    quint8 reportedWarnings = 0;

    int hcmSecondsSinceMessage = kHcmFreshSeconds;   // not fresh until the module speaks
    bool hcmMessageSeen = false;
    bool hcmFault = false;
    bool hcmCooling = false;
    bool hcmHeating = false;

    bool hintBlinkPhase = false;

    CellFrameSet cells;
    std::map<int, CellArchive> cellArchive;   // by BIC number (at most 255 entries)

    bool hcmFresh() const { return hcmSecondsSinceMessage < kHcmFreshSeconds; }
};

} // namespace bms

// The single entry through which the BMS debugging window learns anything from the
// installation. The dispatch table is data: an ordered list of rows (identifier rule, register
// fields, what happens). Every row whose rule holds is carried out, in table order. Pages of the
// window plug in by adding handlers to their rows; rows without a handler do nothing yet.
#pragma once

#include "bmswindowstate.h"
#include "messageline.h"
#include "registercommand.h"

#include <QByteArray>
#include <array>
#include <functional>
#include <vector>

namespace bms {

class ReplyRouter;


struct BmsDispatchRow {
    enum class Match {
        Exact,      // identifier equals one of `ids`
        Prefix,     // identifier begins with one of `ids`
        OddRange,   // identifier between ids[0] and ids[1], same first 6 characters, odd tail
        Register,   // "09A1000F" with the register fields below
        Any,        // every message
    };
    enum class Action {
        Handlers,   // the page handlers added to this row
        LiveFrame,  // mark the live frame seen, then the handlers
        LiveSet,    // a complete set of live frames raises liveSetComplete
        Children,   // forward to the windows opened from the BMS window
    };
    static constexpr int kAny = -1;

    int number;
    Match match;
    Action action;
    const char* ids;        // space-separated identifiers or prefixes
    int group = kAny;       // Register rows
    int address = kAny;
    int write = kAny;       // 0 clear, 1 set
    const char* what = "";
};

inline constexpr int kBmsDispatchRows = 35;
extern const std::array<BmsDispatchRow, kBmsDispatchRows> kBmsDispatchTable;

// Dispatch row numbers that pages refer to.
namespace bmsrow {
inline constexpr int ChargeLimits = 1, DischargeLimits = 2, CurrentVoltage = 3, PackState = 4,
                     StatusFrame = 5, Capacities = 6, LiveSet = 7, FactoryWindow = 8,
                     FirmwareRegister = 9, ParameterProtection = 10, BicCountRegister = 11,
                     AutoHighVoltage = 12, ContactorAck = 13, SettingModeStatus = 14,
                     FirmwareLegacy = 15, SettingModeAnswer = 16, RemainingEnergy = 17,
                     Records = 18, ExtremePositions = 19, ExtremeBoards = 20, SocCalibration = 21,
                     BicCountLegacy = 22, BicSettings = 23, Calibration = 24, PackParameters = 25,
                     SignalSettings = 26, CellVoltageParameters = 27, TemperatureParameters = 28,
                     CellFrame = 29, BicAddress = 30, BicCalibrationWindow = 31,
                     FactoryCalibrationFamily = 32, GbtCharging = 33, HcmStatus = 34,
                     CoolingWindow = 35;
}

class BmsReplyDecoder {
public:
    using Handler = std::function<void(const CanMessage&)>;

    BmsReplyDecoder(BmsWindowState& state, const ReplyRouter& router);

    // Adds a handler to row `number` (1-based); several pages may share a row.
    void addHandler(int number, Handler handler);
    bool hasHandler(int number) const;

    // Called by the window's decode for every message the router offers it. Never throws.
    void decode(const CanMessage& msg);

    // Does row `row`'s identifier and register rule hold for msg? (Exposed for tests.)
    bool matches(int number, const CanMessage& msg) const;

private:
    struct CompiledRow {
        const BmsDispatchRow* row = nullptr;
        std::vector<QByteArray> ids{};
        // The same identifiers as numbers (a prefix right-aligned, with the shift that brings an
        // identifier of 8 digits to it), for identifiers of 8 upper-case digits.
        std::vector<quint32> values{};
        std::vector<int> shifts{};
        std::vector<Handler> handlers{};
    };
    // `id`: the message's identifier as a number when it is 8 upper-case hex digits, or -1.
    bool rowMatches(const CompiledRow& row, const CanMessage& msg, qint64 id, const RegisterCommand* reg) const;

    BmsWindowState& m_state;
    const ReplyRouter& m_router;
    std::vector<CompiledRow> m_rows;
};

} // namespace bms

// The BMS's fault and warning bits as its status frame carries them (identifier 09A10005, word 1:
// the first byte the faults, the second the warnings; bit 0 BIC, 1 Cell-V, 2 Cell-T, 3 PCC,
// 4 INSUL, 5 Contact, 6 Set, 7 Other), for whatever needs them without a window: the timeline's
// fault and warning edges.
#pragma once

#include "messageline.h"

#include <QByteArrayView>
#include <optional>

namespace bms {

inline constexpr quint32 kBmsStatusFrameId = 0x09A10005;

struct BmsIndicators {
    quint8 faults = 0;
    quint8 warnings = 0;
    friend bool operator==(const BmsIndicators&, const BmsIndicators&) = default;
};

// The bits of the status frame, or nothing for any other frame. `word1` as the gateway writes it
// (8 hex digits; a shorter frame is padded with zero bytes).
std::optional<BmsIndicators> bmsIndicators(quint32 canId, QByteArrayView word1);
std::optional<BmsIndicators> bmsIndicators(const CanMessage& msg);

} // namespace bms

// The control targets the EMS gives the PCS (09A21012 for all of them, 09A21041 for the local
// one): byte 1 of the first word holds on/off (bit 0) and on-grid/off-grid (bit 1), its fourth
// digit the work mode, its last four digits the reference SOC in tenths of a percent.
#pragma once

#include <QString>

namespace bms {

// The target labels are wide: a value's fixed form of up to this many characters fits.
inline constexpr int kTargetValueChars = 24;

// "开机，并网，模式2，基准SOC=10.0" (or "关机，离网，...") from the first word.
QString pcsTargetHead(const QString& word1);

} // namespace bms

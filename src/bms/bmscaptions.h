// The BMS window's caption table: window title, tab page names and the captions of the
// controls built so far, in Chinese and English.
#pragma once

#include "captions.h"

#include <span>

namespace bms {

std::span<const Caption> bmsCaptionTable();

} // namespace bms

// Peak groups: runs of the corrected signal above three noise levels.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void DETPG(PatternStore& S, Units& U, int32_t& IBROAD, float& HWBST, float& HWMIN);

}  // namespace draveko

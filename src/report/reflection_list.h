// The final reflection list, the short list and the background curve.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void POSABS(PatternStore& S, Units& U, float& REFLIN, float& STEPW, float& HWMIN);

}  // namespace draveko

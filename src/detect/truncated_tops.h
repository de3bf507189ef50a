// Clipped tops (KNOT) and maxima missed by the second derivative (EXTREM).
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void KNOT(PatternStore& S, float W);
void EXTREM(PatternStore& S, Units& U, int32_t IG);

}  // namespace draveko

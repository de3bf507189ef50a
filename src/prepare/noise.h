// Noise level of every data block of 500 noise points.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Measures the noise level block by block over the points near the
// background (NOISE in the listing's terms) and lists it: deviationFactor
// (FACSTD) scales each block's standard deviation, lowestLevel (STDMIN) is
// the lowest level taken.
void measureNoise(PatternStore& S, Units& U, float deviationFactor, float lowestLevel);

}  // namespace draveko

// Noise level of every data block of 500 noise points.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Measures the noise level block by block over the points near the
// background (NOISE): FACSTD scales each block's deviation, STDMIN is the
// lowest level taken.
void measureNoise(PatternStore& S, Units& U, float FACSTD, float STDMIN);

}  // namespace draveko

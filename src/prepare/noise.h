// Noise level of every data block of 500 noise points.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void NOISE(PatternStore& S, Units& U, float& FACSTD, float& STDMIN);

}  // namespace draveko

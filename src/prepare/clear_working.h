// Clearing a stretch of the working intensities, shared by the smoothing
// and the background subtraction.
#pragma once
#include <algorithm>
#include <cstdint>

#include "pattern/store.h"

namespace draveko {

// Sets the working intensities to 0 from point `first` to point `last`, as
// far as these are points of the store (the stretch may begin before point
// 1 or end behind the last point).
inline void clearWorking(PatternStore& S, int32_t first, int32_t last) {
  for (int32_t I = std::max(first, 1); I <= std::min(last, kMaxPoints); ++I) S.working(I) = 0.0f;
}

}  // namespace draveko

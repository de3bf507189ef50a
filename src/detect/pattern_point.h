// Reading the working intensities at a point that a peak group or a peak
// position leads to.
#pragma once
#include <cstdint>

#include "pattern/store.h"

namespace draveko {

// YSMO at point I. The second derivative reaches 3 points beyond a group,
// and a truncated peak's equation 2 points beyond its interval: a point
// outside the store reads as 0 (nothing was measured there) instead of
// ending the run.
inline float ysmoAt(const PatternStore& S, int32_t I) {
  return (I >= 1 && I <= kMaxPoints) ? S.working(I) : 0.0f;
}

}  // namespace draveko

namespace draveko {

// Number of truncation intervals, held to the room of ITRUNC.
inline int32_t usableTruncationCount(const PatternStore& S) {
  return S.truncationCount < 0 ? 0 : (S.truncationCount > 25 ? 25 : S.truncationCount);
}

}  // namespace draveko

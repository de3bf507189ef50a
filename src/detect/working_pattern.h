// What the detection reads of the pattern: the working intensities at a
// point, the span of a peak group and the truncation (clipped) intervals.
#pragma once
#include <cstdint>

#include "pattern/capacities.h"
#include "pattern/store.h"

namespace draveko {

// The working intensity at point I. The second derivative reaches 3 points
// beyond a group, and a clipped peak's height equation 2 points beyond its
// interval: a point outside the store reads as 0 (nothing was measured
// there) instead of ending the run.
inline float workingIntensityAt(const PatternStore& S, int32_t I) {
  return (I >= 1 && I <= kMaxPoints) ? S.working(I) : 0.0f;
}

// First and last point of a peak group.
struct GroupSpan {
  int32_t first = 0;
  int32_t last = 0;
};

inline GroupSpan groupSpan(const PatternStore& S, int32_t group) {
  return GroupSpan{S.groupBeginPoint(group), S.groupEndPoint(group)};
}

// Number of truncation intervals, held to the room of the table.
inline int32_t usableTruncationCount(const PatternStore& S) {
  return S.truncationCount < 0 ? 0
                               : (S.truncationCount > kMaxTruncations ? kMaxTruncations
                                                                      : S.truncationCount);
}

// The first truncation interval whose upper point plus `reach` is at or
// after `point`; 0 when there is none.
inline int32_t firstTruncationReaching(const PatternStore& S, int32_t point, int32_t reach) {
  const int32_t count = usableTruncationCount(S);
  for (int32_t j = 1; j <= count; ++j)
    if (S.truncationHigh(j) + reach >= point) return j;
  return 0;
}

// True when `point` lies inside the first truncation interval that ends at
// or after it.
inline bool insideClippedStretch(const PatternStore& S, int32_t point) {
  const int32_t interval = firstTruncationReaching(S, point, 0);
  return interval != 0 && S.truncationLow(interval) <= point;
}

}  // namespace draveko

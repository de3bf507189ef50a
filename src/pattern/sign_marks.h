// The sign marks of the peak tables (candidates, peaks of a group, saved
// alpha1 peaks, reflections). A table row keeps a peak's position, height
// and half width; their signs carry three flags:
// - a negative position: the position was taken straight from the data
//   (a clipped top's centre or an added maximum), not from the second
//   derivative;
// - a negative height: a clipped (saturated) peak, whose height is a lower
//   bound;
// - the sign of the half width marks the subgroup: consecutive peaks with
//   the same sign are refined together, a change of sign starts a new
//   subgroup (the first peak of a group is positive).
#pragma once
#include <cmath>
#include <cstdint>

#include "records/arith.h"

namespace draveko {

inline bool takenFromData(float position) { return position < 0.0f; }
inline bool isClipped(float height) { return height < 0.0f; }

// The point of a marked position: the mark dropped, 0.5 added, truncated.
inline int32_t pointOf(float markedPosition) {
  return roundHalfUp(std::fabs(markedPosition));
}

// The position of a point, marked as taken straight from the data.
inline float positionTakenFromData(int32_t point) { return -FLOAT(point); }

// +1 or -1, the subgroup sign of a half width (0 counts as positive).
inline float subgroupSign(float halfWidth) { return halfWidth < 0.0f ? -1.0f : 1.0f; }

}  // namespace draveko

// Candidates on clipped (saturated) stretches of the pattern.
#pragma once
#include <cstdint>

#include "pattern/store.h"

namespace draveko {

// Puts the candidates that sit on a truncation interval at its centre,
// marked as taken from the data, with a clipped height (KNOT in the
// listing's terms). First two neighbouring candidates at most 100 points
// apart inside one interval become one; then a remaining candidate of
// positive height within 2 points of an interval moves to its centre. The
// clipped height is the intensity at the clipping level scaled by
// 2 HW / (2 HW - width of the clipped stretch), the denominator at least 1,
// HW the expected half width; it is stored negative, the clipped mark.
void estimateClippedTops(PatternStore& S, float expectedHalfWidth);

}  // namespace draveko

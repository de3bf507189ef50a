// Subgroups of neighbouring candidates, marked in the sign of their half
// widths.
#include "detect/subgroups.h"

#include "records/arith.h"

namespace draveko {

namespace {

// The ratio of the larger to the smaller height. A height of 0 makes the
// two as different as can be (the ratio counts as very large); two heights
// of 0 are equal.
float heightRatio(float previous, float next) {
  if (previous == 0.0f && next == 0.0f) return 1.0f;
  if (previous == 0.0f || next == 0.0f) return 1.0E30f;
  float ratio = R4(fabsl(LD(previous) / LD(next)));
  if (ratio < 1.0f) ratio = R4(LD(1.0f) / LD(ratio));
  return ratio;
}

// How many half widths apart two peaks of this height ratio begin
// separate subgroups.
float separationFactor(float ratio, float minDistanceFactor) {
  float factor = R4((LD(7.0f) - LD(ratio)) / LD(2.0f));
  if (factor < minDistanceFactor) factor = minDistanceFactor;
  if (factor < 1.0f) factor = 1.0f;
  if (factor > 2.5f) factor = 2.5f;
  return factor;
}

}  // namespace

void markSubgroups(PatternStore& S, int32_t subgroupMode, float minDistanceFactor) {
  if (S.candidateCount <= 1) return;

  // Mode 2 in a small group: every distance counts as far enough.
  float halfWidth = S.candidateHalfWidth(1);
  if (S.candidateCount <= 5 && subgroupMode == 2) halfWidth = 0.0f;

  float sign = 1.0f;
  for (int32_t K = 2; K <= S.candidateCount; ++K) {
    const float ratio = heightRatio(S.candidateHeight(K - 1), S.candidateHeight(K));
    const float separation = R4(LD(halfWidth) * LD(separationFactor(ratio, minDistanceFactor)));
    const float distance =
        R4(fabsl(LD(S.candidatePosition(K))) - fabsl(LD(S.candidatePosition(K - 1))));
    if (distance >= separation) sign = -sign;
    S.candidateHalfWidth(K) = R4(LD(sign) * LD(S.candidateHalfWidth(K)));
  }
}

}  // namespace draveko

// Review of the peak set after a refinement run: a single peak refined
// much broader than detected is split in two; peaks whose refined maximum
// lies below zero, weak peaks at the alpha2 distance behind a peak, and
// peaks closer than the minimum distance to the next one are removed;
// subgroups left without peaks are removed.
//
// The entries of a subgroup vector from the constant on (constant, width,
// optional parameter, discrepancy slot, alpha2 shift) always move together
// with the peak entries.
#include "refine/peak_review.h"

#include <limits>

#include "pattern/geometry.h"
#include "records/arith.h"

namespace draveko {

namespace {

// A quotient whose divisor is 0 is taken as unbounded (no finite limit).
float limitOver(LD num, LD den) {
  if (den == 0.0L) return std::numeric_limits<float>::infinity();
  return R4(num / den);
}

// The limits of one review.
struct ReviewLimits {
  float broadWidth;         // a width parameter at or below it marks a broad peak
  float alpha2MinShift;     // an alpha2 shift of at least this many points is looked for
  float alpha2Tolerance;    // how near the alpha2 distance a weak peak must lie [points]
  float weakHeight;         // a peak at most this high is weak [counts]
  float minDistanceFactor;  // the minimum peak distance in half widths (DSTMIN)
};

ReviewLimits reviewLimits(const PatternStore& S, const Params& P, float detectedHalfWidth) {
  return {limitOver(LD(kHalfHeightWidthFactor),
                    LD(P.RATHWB) * P.RATHWB * (LD(detectedHalfWidth) * detectedHalfWidth)),
          limitOver(LD(0.08f), P.STEPW), limitOver(LD(0.04f), P.STEPW),
          R4(LD(6.0f) * S.noiseSigma), P.DSTMIN};
}

// The layout, width, half width and height factor of subgroup K in force.
void takeSubgroupWidth(PatternStore& S, int32_t K) {
  S.constantSlot = 2 * S.subgroupPeakCount(K) + 1;
  S.parameterCount = S.constantSlot + S.refineWidth + S.refineSkew;
  if (S.refineWidth == 1) S.widthParameter = S.subgroupVector(K, S.constantSlot + 1);
  // A width parameter of 0 gives no finite half width: the one in force stays.
  if (S.widthParameter != 0.0f) S.halfWidth = halfWidthOf(S.widthParameter);
  S.observedHeightFactor = observedHeightFactor(S, S.widthParameter);
}

// The broad single peak of subgroup K becomes two peaks HW0 either side,
// each 0.7 of its height, with the detected width (the parameter count is
// left as it was).
void splitBroadPeak(PatternStore& S, int32_t K, float HW0) {
  S.subgroupPeakCount(K) = 2;
  S.halfWidth = HW0;
  S.widthParameter = widthParameterOf(HW0);
  for (int32_t M = S.parameterCount + 2; M >= 3; --M) S.subgroupVector(K, M + 2) = S.subgroupVector(K, M);
  S.constantSlot = S.constantSlot + 2;
  S.subgroupVector(K, S.constantSlot + 1) = S.widthParameter;
  S.subgroupVector(K, 1) = R4(LD(S.subgroupVector(K, 1)) - HW0);
  S.subgroupVector(K, 2) = R4(LD(0.7f) * S.subgroupVector(K, 2));
  S.subgroupVector(K, 3) = R4(LD(S.subgroupVector(K, 1)) + LD(2.0f) * HW0);
  S.subgroupVector(K, 4) = S.subgroupVector(K, 2);
}

// Whether peak J (of n) of subgroup K goes: its refined maximum lies below
// zero, or the next peak lies within the minimum distance (which then
// takes over peak J's height). A weak next peak at the alpha2 distance is
// marked with the height -10 on the way, for a later pass to remove.
bool peakGoes(PatternStore& S, int32_t K, int32_t J, int32_t n, const ReviewLimits& limits,
              float minDistance) {
  if (LD(S.observedHeightFactor) * S.subgroupVector(K, 2 * J) + S.backgroundConstant < 0.0L)
    return true;
  if (J == n) return false;
  const float d = R4(LD(S.subgroupVector(K, 2 * J + 1)) - S.subgroupVector(K, 2 * J - 1));
  if (S.fitsAlpha2 != 0 && S.alpha2Shift >= limits.alpha2MinShift) {
    if (fabsl(LD(d) - S.alpha2Shift) <= limits.alpha2Tolerance &&
        S.subgroupVector(K, 2 * J + 2) <= limits.weakHeight)
      S.subgroupVector(K, 2 * J + 2) = -10.0f;
  }
  if (d <= minDistance) {
    S.subgroupVector(K, 2 * J + 2) = R4(LD(S.subgroupVector(K, 2 * J + 2)) + S.subgroupVector(K, 2 * J));
    return true;
  }
  return false;
}

// Removes the peaks of subgroup K that go, starting over after each
// removal. Returns whether a peak was removed from a subgroup that keeps
// peaks (an emptied subgroup is reported on the listing).
bool removePeaks(PatternStore& S, Units& U, int32_t K, const ReviewLimits& limits) {
  static const Layout kTooSmall("(22H PEAKS ARE TOO SMALL  )");
  const float minDistance = R4(LD(S.halfWidth) * limits.minDistanceFactor);
  int32_t n = S.subgroupPeakCount(K);
  bool changed = false;
  int32_t J = 1;
  while (J <= n) {
    if (!peakGoes(S, K, J, n, limits, minDistance)) {
      J = J + 1;
      continue;
    }
    n = n - 1;
    S.subgroupPeakCount(K) = n;
    S.parameterCount = S.parameterCount - 2;
    if (n <= 0) {
      U.write(S.listingUnit(), kTooSmall, std::span<const Value>());
      break;
    }
    for (int32_t M = 2 * J - 1; M <= S.parameterCount + 2; ++M)
      S.subgroupVector(K, M) = S.subgroupVector(K, M + 2);
    changed = true;
    J = 1;
  }
  return changed;
}

// Subgroups without peaks are removed; the later ones move down.
ReviewOutcome removeEmptySubgroups(PatternStore& S, ReviewOutcome outcome) {
  int32_t K = 1;
  while (K <= S.subgroupCount) {
    if (S.subgroupPeakCount(K) > 0) {
      K = K + 1;
      continue;
    }
    for (int32_t later = K + 1; later <= S.subgroupCount; ++later) {
      for (int32_t M = 1; M <= kVectorLength; ++M)
        S.subgroupVector(later - 1, M) = S.subgroupVector(later, M);
      S.subgroupPeakCount(later - 1) = S.subgroupPeakCount(later);
    }
    S.subgroupCount = S.subgroupCount - 1;
    outcome = ReviewOutcome::Changed;
    if (S.subgroupCount == 0) return ReviewOutcome::Empty;
  }
  return outcome;
}

}  // namespace

float observedHeightFactor(const PatternStore& S, float W) {
  const LD a2 = LD(1.0f) + LD(W) * (LD(S.alpha2Shift) * S.alpha2Shift);
  LD h = LD(1.0f) + S.alpha2Ratio / (a2 * a2);
  if (S.filmLayers == 2) {
    const LD c2 = LD(1.0f) + LD(W) * (LD(S.coatingShift) * S.coatingShift);
    const LD sa = LD(S.coatingShift) + S.alpha2Shift;
    const LD ca = LD(1.0f) + LD(W) * (sa * sa);
    h = h + LD(0.5f) / (c2 * c2) + LD(0.5f) * S.alpha2Ratio / (ca * ca);
  }
  return R4(h);
}

ReviewOutcome reviewPeakSet(PatternStore& S, Units& U, const Params& P, float detectedHalfWidth) {
  const ReviewLimits limits = reviewLimits(S, P, detectedHalfWidth);
  ReviewOutcome outcome = ReviewOutcome::Unchanged;
  for (int32_t K = 1; K <= S.subgroupCount; ++K) {
    takeSubgroupWidth(S, K);
    const bool broadSinglePeak = S.hasClippedPeak == 0 &&
                                 S.widthParameter <= limits.broadWidth &&
                                 S.subgroupPeakCount(K) == 1;
    if (broadSinglePeak) {
      splitBroadPeak(S, K, detectedHalfWidth);
      outcome = ReviewOutcome::Changed;
    } else if (removePeaks(S, U, K, limits)) {
      outcome = ReviewOutcome::Changed;
    }
  }
  return removeEmptySubgroups(S, outcome);
}

}  // namespace draveko

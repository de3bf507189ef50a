// Review of the peak set after a refinement run: a single peak refined
// much broader than detected is split in two; peaks whose refined maximum
// lies below zero, weak peaks at the alpha2 distance behind a peak, and
// peaks closer than the minimum distance to the next one are removed;
// subgroups left without peaks are removed.
//
// The entries of a subgroup vector from the constant on (constant, width,
// optional parameter, discrepancy slot, alpha2 shift) always move together
// with the peak entries: a vector keeps its layout for its new peak count.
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

ReviewLimits reviewLimits(const GroupFit& fit, const Params& P, float detectedHalfWidth) {
  return {limitOver(LD(kHalfHeightWidthFactor),
                    LD(P.RATHWB) * P.RATHWB * (LD(detectedHalfWidth) * detectedHalfWidth)),
          limitOver(LD(0.08f), P.STEPW), limitOver(LD(0.04f), P.STEPW),
          R4(LD(6.0f) * fit.noiseSigma), P.DSTMIN};
}

// The width, half width and height factor of subgroup K in force.
void takeSubgroupWidth(GroupFit& fit, int32_t K) {
  if (fit.refineWidth) fit.widthParameter = fit.subgroupVector(K, fit.layoutOf(K).width());
  // A width parameter of 0 gives no finite half width: the one in force stays.
  if (fit.widthParameter != 0.0f) fit.halfWidth = halfWidthOf(fit.widthParameter);
  fit.observedHeightFactor = observedHeightFactor(fit, fit.widthParameter);
}

// The broad single peak of subgroup K becomes two peaks HW0 either side,
// each 0.7 of its height, with the detected width.
void splitBroadPeak(GroupFit& fit, int32_t K, float HW0) {
  const SubgroupLayout single = fit.layoutOf(K);
  fit.subgroupPeakCount(K) = 2;
  const SubgroupLayout pair = fit.layoutOf(K);
  fit.halfWidth = HW0;
  fit.widthParameter = widthParameterOf(HW0);
  auto& v = fit.subgroupVector;
  for (int32_t M = single.alpha2Shift(); M >= 3; --M) v(K, M + 2) = v(K, M);
  v(K, pair.width()) = fit.widthParameter;
  v(K, 1) = R4(LD(v(K, 1)) - HW0);
  v(K, 2) = R4(LD(0.7f) * v(K, 2));
  v(K, 3) = R4(LD(v(K, 1)) + LD(2.0f) * HW0);
  v(K, 4) = v(K, 2);
}

// Whether peak J (of n) of subgroup K goes: its refined maximum lies below
// zero, or the next peak lies within the minimum distance (which then
// takes over peak J's height). A weak next peak at the alpha2 distance is
// marked with the height -10 on the way, for a later pass to remove.
bool peakGoes(GroupFit& fit, int32_t K, int32_t J, int32_t n, const ReviewLimits& limits,
              float minDistance) {
  auto& v = fit.subgroupVector;
  const SubgroupLayout layout = fit.layoutFor(n);
  if (LD(fit.observedHeightFactor) * v(K, layout.height(J)) + fit.backgroundConstant < 0.0L)
    return true;
  if (J == n) return false;
  const float d = R4(LD(v(K, layout.position(J + 1))) - v(K, layout.position(J)));
  const int32_t nextHeight = layout.height(J + 1);
  if (fit.fitsAlpha2 != 0 && fit.alpha2Shift >= limits.alpha2MinShift) {
    if (fabsl(LD(d) - fit.alpha2Shift) <= limits.alpha2Tolerance &&
        v(K, nextHeight) <= limits.weakHeight)
      v(K, nextHeight) = -10.0f;
  }
  if (d <= minDistance) {
    v(K, nextHeight) = R4(LD(v(K, nextHeight)) + v(K, layout.height(J)));
    return true;
  }
  return false;
}

// Removes the peaks of subgroup K that go, starting over after each
// removal. Returns whether a peak was removed from a subgroup that keeps
// peaks (an emptied subgroup is reported on the listing).
bool removePeaks(GroupFit& fit, Units& U, int32_t listingUnit, int32_t K,
                 const ReviewLimits& limits) {
  static const Layout kTooSmall("(22H PEAKS ARE TOO SMALL  )");
  const float minDistance = R4(LD(fit.halfWidth) * limits.minDistanceFactor);
  int32_t n = fit.subgroupPeakCount(K);
  bool changed = false;
  int32_t J = 1;
  while (J <= n) {
    if (!peakGoes(fit, K, J, n, limits, minDistance)) {
      J = J + 1;
      continue;
    }
    n = n - 1;
    fit.subgroupPeakCount(K) = n;
    if (n <= 0) {
      U.write(listingUnit, kTooSmall, std::span<const Value>());
      break;
    }
    // The entries behind peak J, through the alpha2 shift, move up by one peak.
    const SubgroupLayout layout = fit.layoutFor(n);
    for (int32_t M = layout.position(J); M <= layout.alpha2Shift(); ++M)
      fit.subgroupVector(K, M) = fit.subgroupVector(K, M + 2);
    changed = true;
    J = 1;
  }
  return changed;
}

// Subgroups without peaks are removed; the later ones move down.
ReviewOutcome removeEmptySubgroups(GroupFit& fit, ReviewOutcome outcome) {
  int32_t K = 1;
  while (K <= fit.subgroupCount) {
    if (fit.subgroupPeakCount(K) > 0) {
      K = K + 1;
      continue;
    }
    for (int32_t later = K + 1; later <= fit.subgroupCount; ++later) {
      for (int32_t M = 1; M <= kVectorLength; ++M)
        fit.subgroupVector(later - 1, M) = fit.subgroupVector(later, M);
      fit.subgroupPeakCount(later - 1) = fit.subgroupPeakCount(later);
    }
    fit.subgroupCount = fit.subgroupCount - 1;
    outcome = ReviewOutcome::Changed;
    if (fit.subgroupCount == 0) return ReviewOutcome::Empty;
  }
  return outcome;
}

}  // namespace

float observedHeightFactor(const GroupFit& fit, float W) {
  const LD a2 = LD(1.0f) + LD(W) * (LD(fit.alpha2Shift) * fit.alpha2Shift);
  LD h = LD(1.0f) + fit.alpha2Ratio / (a2 * a2);
  if (fit.filmLayers == 2) {
    const LD c2 = LD(1.0f) + LD(W) * (LD(fit.coatingShift) * fit.coatingShift);
    const LD sa = LD(fit.coatingShift) + fit.alpha2Shift;
    const LD ca = LD(1.0f) + LD(W) * (sa * sa);
    h = h + LD(0.5f) / (c2 * c2) + LD(0.5f) * fit.alpha2Ratio / (ca * ca);
  }
  return R4(h);
}

ReviewOutcome reviewPeakSet(GroupFit& fit, Units& U, int32_t listingUnit, const Params& P,
                            float detectedHalfWidth) {
  const ReviewLimits limits = reviewLimits(fit, P, detectedHalfWidth);
  ReviewOutcome outcome = ReviewOutcome::Unchanged;
  for (int32_t K = 1; K <= fit.subgroupCount; ++K) {
    takeSubgroupWidth(fit, K);
    const bool broadSinglePeak = !fit.hasClippedPeak &&
                                 fit.widthParameter <= limits.broadWidth &&
                                 fit.subgroupPeakCount(K) == 1;
    if (broadSinglePeak) {
      splitBroadPeak(fit, K, detectedHalfWidth);
      outcome = ReviewOutcome::Changed;
    } else if (removePeaks(fit, U, listingUnit, K, limits)) {
      outcome = ReviewOutcome::Changed;
    }
  }
  return removeEmptySubgroups(fit, outcome);
}

}  // namespace draveko

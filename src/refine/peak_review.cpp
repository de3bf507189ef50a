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

#include "records/arith.h"

namespace draveko {

namespace {

// A quotient whose divisor is 0 is taken as unbounded (no finite limit).
float limitOver(LD num, LD den) {
  if (den == 0.0L) return std::numeric_limits<float>::infinity();
  return R4(num / den);
}
}  // namespace

// The alpha2 line and the second coating's lines add their values at their
// shifted distances to the alpha1 maximum.
float heightFactor(const PatternStore& S, float W) {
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

ReviewOutcome reviewPeaks(PatternStore& S, Units& U, float STEPW, float RATHWB, float DSTMIN,
                          float HW0) {
  static const Layout kTooSmall("(22H PEAKS ARE TOO SMALL  )");

  const float WLIM = limitOver(LD(0.4142f), LD(RATHWB) * RATHWB * (LD(HW0) * HW0));
  const float A2MIN = limitOver(LD(0.08f), STEPW);
  const float A2TOL = limitOver(LD(0.04f), STEPW);
  const float HWEAK = R4(LD(6.0f) * S.noiseSigma);

  ReviewOutcome outcome = ReviewOutcome::Unchanged;

  for (int32_t K = 1; K <= S.subgroupCount; ++K) {
    int32_t n = S.subgroupPeakCount(K);
    S.constantSlot = 2 * n + 1;
    S.parameterCount = S.constantSlot + S.refineWidth + S.refineSkew;
    if (S.refineWidth == 1) S.widthParameter = S.subgroupVector(K, S.constantSlot + 1);
    // A width parameter of 0 gives no finite half width: the one in force stays.
    if (S.widthParameter != 0.0f) S.halfWidth = R4(sqrtl(fabsl(LD(0.4142f) / S.widthParameter)));
    S.observedHeightFactor = heightFactor(S, S.widthParameter);

    // Broad single peak: two peaks HW0 either side, each 0.7 of the height.
    if (S.hasClippedPeak == 0 && S.widthParameter <= WLIM && n == 1) {
      S.subgroupPeakCount(K) = 2;
      S.halfWidth = HW0;
      S.widthParameter = R4(LD(0.4142f) / (LD(HW0) * HW0));
      for (int32_t M = S.parameterCount + 2; M >= 3; --M) S.subgroupVector(K, M + 2) = S.subgroupVector(K, M);
      S.constantSlot = S.constantSlot + 2;
      S.subgroupVector(K, S.constantSlot + 1) = S.widthParameter;
      S.subgroupVector(K, 1) = R4(LD(S.subgroupVector(K, 1)) - HW0);
      S.subgroupVector(K, 2) = R4(LD(0.7f) * S.subgroupVector(K, 2));
      S.subgroupVector(K, 3) = R4(LD(S.subgroupVector(K, 1)) + LD(2.0f) * HW0);
      S.subgroupVector(K, 4) = S.subgroupVector(K, 2);
      outcome = ReviewOutcome::Changed;
      continue;
    }

    const float DMIN = R4(LD(S.halfWidth) * DSTMIN);
    int32_t J = 1;
    while (J <= n) {
      bool remove = false;
      if (LD(S.observedHeightFactor) * S.subgroupVector(K, 2 * J) + S.backgroundConstant < 0.0L) {
        remove = true;
      } else {
        if (J == n) break;
        const float d = R4(LD(S.subgroupVector(K, 2 * J + 1)) - S.subgroupVector(K, 2 * J - 1));
        if (S.fitsAlpha2 != 0 && S.alpha2Shift >= A2MIN) {
          if (fabsl(LD(d) - S.alpha2Shift) <= A2TOL && S.subgroupVector(K, 2 * J + 2) <= HWEAK)
            S.subgroupVector(K, 2 * J + 2) = -10.0f;
        }
        if (d <= DMIN) {
          S.subgroupVector(K, 2 * J + 2) = R4(LD(S.subgroupVector(K, 2 * J + 2)) + S.subgroupVector(K, 2 * J));
          remove = true;
        }
      }
      if (!remove) {
        J = J + 1;
        continue;
      }
      // Remove peak J.
      n = n - 1;
      S.subgroupPeakCount(K) = n;
      S.parameterCount = S.parameterCount - 2;
      if (n <= 0) {
        U.write(S.listingUnit(), kTooSmall, std::span<const Value>());
        break;
      }
      for (int32_t M = 2 * J - 1; M <= S.parameterCount + 2; ++M) S.subgroupVector(K, M) = S.subgroupVector(K, M + 2);
      outcome = ReviewOutcome::Changed;
      J = 1;
    }
  }

  // Subgroups without peaks are removed; the later ones move down.
  int32_t K = 1;
  while (K <= S.subgroupCount) {
    if (S.subgroupPeakCount(K) <= 0) {
      for (int32_t K2 = K + 1; K2 <= S.subgroupCount; ++K2) {
        for (int32_t M = 1; M <= kVectorLength; ++M) S.subgroupVector(K2 - 1, M) = S.subgroupVector(K2, M);
        S.subgroupPeakCount(K2 - 1) = S.subgroupPeakCount(K2);
      }
      S.subgroupCount = S.subgroupCount - 1;
      outcome = ReviewOutcome::Changed;
      if (S.subgroupCount == 0) return ReviewOutcome::Empty;
    } else {
      K = K + 1;
    }
  }
  return outcome;
}

}  // namespace draveko

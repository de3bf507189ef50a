// 7-point least-squares smoothing of the observed intensities and repair of
// single erroneous points (spikes).
#include "prepare/smooth.h"

#include <algorithm>
#include <cmath>

#include "records/arith.h"

namespace draveko {

namespace {

// An observed value outside the store (before point 1 or behind the last
// point) counts as 0 in the smoothing.
LD observed(const PatternStore& S, int32_t j) {
  if (j < 1 || j > kMaxPoints) return 0.0L;
  return S.observed(j);
}

// Deviation of point j: smoothed minus observed, as both stand now.
float deviation(const PatternStore& S, int32_t j) { return R4(LD(S.working(j)) - S.observed(j)); }

// Sets YSMO to 0 over j1..j2, as far as these are points of the store.
void clearSmoothed(PatternStore& S, int32_t j1, int32_t j2) {
  for (int32_t J = std::max(j1, 1); J <= std::min(j2, kMaxPoints); ++J) S.working(J) = 0.0f;
}

// A deviation below this is never an error.
constexpr float kErrorLimit = 2.0f;

}  // namespace

void CALCSV(PatternStore& S, int32_t I1, int32_t I2) {
  for (int32_t I = I1; I <= I2; ++I) {
    const LD t7 = LD(7.0f) * observed(S, I);
    const LD t3 = LD(3.0f) * (observed(S, I + 2) + observed(S, I - 2));
    const LD t6 = LD(6.0f) * (observed(S, I + 1) + observed(S, I - 1));
    const LD t2 = LD(2.0f) * (observed(S, I + 3) + observed(S, I - 3));
    S.working(I) = R4(((t6 + t7) + t3 - t2) / LD(21.0f));
  }
}

void ERROR(PatternStore& S, Units& U, int32_t& I1, int32_t I2) {
  static const Layout kRepair(
      "(11H0DATA POINT,I6,21H CONTAINES THE VALUE ,F20.1,21H THIS IS REPLACED BY ,F20.1)");
  static const Layout kDeviations("(1H0,7F10.1)");
  const int32_t out = S.listingUnit();

  // Consecutive detections: 1 for a fresh error, 2, 3, ... while the same
  // point is found again right after its own repair.
  int32_t K = 0;
  // Whether the point being repaired has its entry in REPVAL/IERPOS.
  bool entered = false;
  int32_t I = I1;
  while (I <= I2) {
    const float D0 = deviation(S, I);
    bool erroneous = false;
    if (!(std::fabs(D0) < kErrorLimit)) {
      // Both neighbours must deviate to the other side by at least a
      // quarter of D0.
      const float Dm = deviation(S, I - 1);
      const float Dp = deviation(S, I + 1);
      const LD limit = -(LD(D0) * D0) / LD(4.0f);
      erroneous = LD(Dm) * D0 <= limit && LD(Dp) * D0 <= limit;
    }
    if (!erroneous) {
      K = 0;
      ++I;
      continue;
    }

    ++K;
    const float R = K == 1 ? R4((LD(S.observed(I - 1)) + S.observed(I + 1)) / LD(2.0f)) : S.working(I);
    U.write(out, kRepair, {Value(I), Value(S.observed(I)), Value(R)});
    S.observed(I) = R;

    // The table holds 50 repaired points. Further points are repaired and
    // listed all the same, but get no entry: the peak detection sees the
    // first 50. A repeated repair overwrites the entry of its own point
    // only.
    if (K == 1) {
      entered = S.repairCount < decltype(S.repairPoints)::size;
      if (entered) ++S.repairCount;
    }
    if (entered) {
      S.repairPoints(S.repairCount) = I;
      S.repairValues(S.repairCount) = R;
    }

    CALCSV(S, I - 3, I + 3);
    U.write(out, kDeviations,
            {Value(deviation(S, I - 3)), Value(deviation(S, I - 2)), Value(deviation(S, I - 1)),
             Value(deviation(S, I)), Value(deviation(S, I + 1)), Value(deviation(S, I + 2)),
             Value(deviation(S, I + 3))});

    // The scan restarts at the repaired point; K goes on counting.
    I1 = I;
  }
}

void smoothAndRepair(PatternStore& S, Units& U) {
  S.repairCount = 0;
  S.working(1) = 0.0f;
  S.working(2) = 0.0f;
  S.working(3) = 0.0f;

  // First segment, before the skipped part.
  CALCSV(S, 4, S.skipBegin - 4);
  int32_t I1 = 4;
  ERROR(S, U, I1, S.skipBegin - 4);

  // The gap around the skipped part is zeroed (as far as it lies in the
  // store: ISK2 may be the last point).
  S.gapBegin = S.skipBegin - 3;
  S.gapEnd = S.skipEnd + 3;
  clearSmoothed(S, S.gapBegin, S.gapEnd);

  // Second segment, after the skipped part.
  CALCSV(S, S.skipEnd + 4, S.pointCount - 8);
  I1 = S.skipEnd + 4;
  ERROR(S, U, I1, S.pointCount - 8);

  // Zeros from the last smoothed point up to the end of the following block
  // of 1000 points (from point 1 on when the pattern is shorter than 8).
  S.lastSmoothedPoint = S.pointCount - 8;
  const int32_t M = ((S.pointCount - 8) / 1000 + 1) * 1000;
  clearSmoothed(S, S.pointCount - 7, M);
}

}  // namespace draveko

// POSABS: the final reflection list. Weak reflections are dropped, the
// background under each remaining one is interpolated from the background
// samples (one per 20 points, sample K at point 20*K - 18), and the list is
// printed on the listing, written with relative heights to the short list
// (unit IOPAR(1)) and the background samples to their curve file (unit 14).
#include "report/reflection_list.h"

#include <cstdlib>
#include <vector>

#include "records/arith.h"
#include "records/fixed_units.h"

namespace draveko {

namespace {

// Background at point IP, interpolated between samples K and K+1 as in the
// background subtraction. Positions whose sample pair does not lie within
// samples 1 .. NSMP take the value of the nearest end sample (none: 0).
float backgroundAt(const PatternStore& S, int32_t IP) {
  const int32_t nsmp = S.sampleCount < S.backgroundSamples.size ? S.sampleCount : S.backgroundSamples.size;
  if (nsmp < 1) return 0.0f;
  const int64_t d = static_cast<int64_t>(IP) - 2;  // IP may be the integer indefinite
  const int64_t K = d / 20 + 1;
  if (K < 1) return S.backgroundSamples(1);
  if (K + 1 > nsmp) return S.backgroundSamples(nsmp);
  const int32_t k = static_cast<int32_t>(K);
  const int32_t F = static_cast<int32_t>(d - 20 * (K - 1));
  return R4((LD(S.backgroundSamples(k + 1)) - S.backgroundSamples(k)) * FLOAT(F) * LD(0.05f) + S.backgroundSamples(k));
}
}  // namespace

void writeReflectionList(PatternStore& S, Units& U, const Params& P) {
  float REFLIN = P.REFLIN, STEPW = P.STEPW, HWMIN = P.HWMIN;
  static const Layout kTitle(
      "(70H1LIST OF REFLECTIONS (AFTER REFINEMENT OF POSITION  AND HEIGHT) OF    /1H ,A80)");
  static const Layout kHeads(
      "(5H0LINE,6X,9H TWOTHETA,4X,11HPEAK HEIGHT,5X,10HBACKGROUND,11X,4HAREA,5X,10HHALF WIDTH,7X,8HSKEWNESS//)");
  static const Layout kRows("(I5,F15.3,3F15.1,F15.4,F15.1)");
  static const Layout kShortTitle("(1H ,A80,/,' Number of peaks = ',I4)");
  static const Layout kShortRows(
      "(1H ,'Nr.    2theta    height      bgr.      area',/,(I4,4F10.3))");
  static const Layout kCurve("(f10.3,5x,f10.3)");

  // 1. Threshold.
  if (LD(3.0f) * S.noiseSigma > HWMIN) HWMIN = R4(LD(3.0f) * S.noiseSigma);

  // 2. Weak reflections out; the others move down in their order.
  int32_t kept = 0;
  for (int32_t R = 1; R <= S.reflectionCount; ++R) {
    if (std::fabs(S.reflections(2, R)) < HWMIN) continue;
    kept = kept + 1;
    if (kept != R) {
      for (int32_t i = 1; i <= 3; ++i) S.reflections(i, kept) = S.reflections(i, R);
      S.reflectionArea(kept) = S.reflectionArea(R);
      for (int32_t i = 1; i <= 2; ++i) S.reflectionShape(i, kept) = S.reflectionShape(i, R);
    }
  }
  S.reflectionCount = kept;

  // 3. Background under each reflection.
  for (int32_t R = 1; R <= S.reflectionCount; ++R) {
    const float point = R4((LD(S.reflections(1, R)) - REFLIN) / STEPW + S.referencePosition);
    const int32_t IP = INT(LD(point) + LD(0.5f));
    const float B = backgroundAt(S, IP);
    S.reflections(3, R) = R4(LD(S.reflections(3, R)) + B);
  }

  // 4. The list on the listing, one statement for all rows.
  const int32_t lst = S.listingUnit();
  U.write(lst, kTitle, {Value(S.title)});
  U.write(lst, kHeads, std::span<const Value>());
  std::vector<Value> vals;
  vals.reserve(static_cast<size_t>(S.reflectionCount) * 7);
  for (int32_t R = 1; R <= S.reflectionCount; ++R) {
    vals.emplace_back(R);
    vals.emplace_back(S.reflections(1, R));
    vals.emplace_back(S.reflections(2, R));
    vals.emplace_back(S.reflections(3, R));
    vals.emplace_back(S.reflectionArea(R));
    vals.emplace_back(S.reflectionShape(1, R));
    vals.emplace_back(S.reflectionShape(2, R));
  }
  U.write(lst, kRows, vals);

  // 5. Relative heights. Without a positive height the largest magnitude
  // is the reference (the strongest saturated peak reads -100); with all
  // heights 0 the factor is 0.
  float HMAX = 0.0f;
  for (int32_t R = 1; R <= S.reflectionCount; ++R)
    if (S.reflections(2, R) > HMAX) HMAX = S.reflections(2, R);
  if (HMAX == 0.0f)
    for (int32_t R = 1; R <= S.reflectionCount; ++R)
      if (std::fabs(S.reflections(2, R)) > HMAX) HMAX = std::fabs(S.reflections(2, R));
  const float Q = HMAX > 0.0f ? R4(LD(100.0f) / HMAX) : 0.0f;

  // 6. Short list.
  const int32_t npr = S.reflectionListUnit();
  U.write(npr, kShortTitle, {Value(S.title), Value(S.reflectionCount)});
  vals.clear();
  for (int32_t R = 1; R <= S.reflectionCount; ++R) {
    vals.emplace_back(R);
    vals.emplace_back(S.reflections(1, R));
    vals.emplace_back(R4(LD(Q) * S.reflections(2, R)));
    vals.emplace_back(S.reflections(3, R));
    vals.emplace_back(S.reflectionArea(R));
  }
  U.write(npr, kShortRows, vals);

  // 7. Background curve.
  for (int32_t K = S.lastSampleInGap + 1; K <= S.sampleCount; ++K) {
    const float X = R4((LD(FLOAT(20 * K - 18)) - S.referencePosition) * STEPW + REFLIN);
    U.write(kBgrUnit, kCurve, {Value(X), Value(S.backgroundSamples(K))});
  }
}

}  // namespace draveko

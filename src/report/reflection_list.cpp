// The final reflection list. Weak reflections are dropped, the background
// under each remaining one is interpolated from the background samples (one
// per 20 points, sample K at point 20*K - 18), and the list is printed on
// the listing, written with relative heights to the short list (the
// reflection list unit) and the background samples to their curve file.
#include "report/reflection_list.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "pattern/curve_files.h"
#include "pattern/geometry.h"
#include "records/arith.h"
#include "records/fixed_units.h"
#include "report/formats.h"

namespace draveko {

namespace {

// Background at point IP, interpolated between samples K and K+1 as in the
// background subtraction. Positions whose sample pair does not lie within
// the samples take the value of the nearest end sample (none: 0).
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

// Reflections lower than the threshold go; the others move down in their
// order.
void dropWeakReflections(PatternStore& S, float threshold) {
  int32_t kept = 0;
  for (int32_t R = 1; R <= S.reflectionCount; ++R) {
    if (std::fabs(S.reflectionHeight(R)) < threshold) continue;
    kept = kept + 1;
    if (kept != R) {
      for (int32_t i = 1; i <= 3; ++i) S.reflections(i, kept) = S.reflections(i, R);
      S.reflectionArea(kept) = S.reflectionArea(R);
      for (int32_t i = 1; i <= 2; ++i) S.reflectionShape(i, kept) = S.reflectionShape(i, R);
    }
  }
  S.reflectionCount = kept;
}

// The background at each reflection's point is added to its background.
void addBackground(PatternStore& S, const TwoThetaScale& scale) {
  for (int32_t R = 1; R <= S.reflectionCount; ++R) {
    const int32_t point = roundHalfUp(scale.position(S.reflectionPosition(R)));
    S.reflectionBackground(R) = R4(LD(S.reflectionBackground(R)) + backgroundAt(S, point));
  }
}

// The list on the listing: its title, the column heads, and the rows in
// one statement.
void writeListing(const PatternStore& S, Units& U, std::vector<Value>& vals) {
  using Table = ReflectionTableFormat;
  const int32_t lst = S.listingUnit();
  U.write(lst, Table::title(), std::span<const Value>());
  U.write(lst, Table::jobTitle(), {Value(S.title)});
  U.write(lst, Table::heading(), std::span<const Value>());
  vals.clear();
  for (int32_t R = 1; R <= S.reflectionCount; ++R)
    appendRow(vals, ReflectionTableRow<float>{R, S.reflectionPosition(R), S.reflectionHeight(R),
                                              S.reflectionBackground(R), S.reflectionArea(R),
                                              S.reflectionHalfWidth(R), S.reflectionSkewness(R)});
  U.write(lst, Table::row(), vals);
}

// The factor to heights relative to the strongest reflection (100). Without
// a positive height the largest magnitude is the reference (the strongest
// saturated peak reads -100); with all heights 0 the factor is 0.
float relativeHeightFactor(const PatternStore& S) {
  float largest = 0.0f;
  for (int32_t R = 1; R <= S.reflectionCount; ++R)
    if (S.reflectionHeight(R) > largest) largest = S.reflectionHeight(R);
  if (largest == 0.0f)
    for (int32_t R = 1; R <= S.reflectionCount; ++R)
      if (std::fabs(S.reflectionHeight(R)) > largest) largest = std::fabs(S.reflectionHeight(R));
  return largest > 0.0f ? R4(LD(100.0f) / largest) : 0.0f;
}

// The short list: title, count, column heads, then number, two-theta,
// relative height, background and area of each reflection in one
// statement.
void writeShortList(const PatternStore& S, Units& U, float heightFactor,
                    std::vector<Value>& vals) {
  using List = ShortListFormat;
  const int32_t npr = S.reflectionListUnit();
  U.write(npr, List::title(), {Value(S.title)});
  U.write(npr, List::count(), {Value(S.reflectionCount)});
  U.write(npr, List::heading(), std::span<const Value>());
  vals.clear();
  for (int32_t R = 1; R <= S.reflectionCount; ++R)
    appendRow(vals, ShortListRow<float>{R, S.reflectionPosition(R),
                                        R4(LD(heightFactor) * S.reflectionHeight(R)),
                                        S.reflectionBackground(R), S.reflectionArea(R)});
  U.write(npr, List::row(), vals);
}

// The background samples from the one after the gap on, at their
// two-theta.
void writeBackgroundCurve(const PatternStore& S, Units& U, const TwoThetaScale& scale) {
  const Layout& curve = curveLayout(CurveFile::Background);
  for (int32_t K = S.lastSampleInGap + 1; K <= S.sampleCount; ++K)
    U.write(kBgrUnit, curve,
            {Value(scale.twoTheta(FLOAT(20 * K - 18))), Value(S.backgroundSamples(K))});
}

}  // namespace

void writeReflectionList(PatternStore& S, Units& U, const Params& P) {
  const TwoThetaScale scale{S.referencePosition, P.STEPW, P.REFLIN};
  const float threshold =
      LD(3.0f) * S.noiseSigma > P.HWMIN ? R4(LD(3.0f) * S.noiseSigma) : P.HWMIN;
  dropWeakReflections(S, threshold);
  addBackground(S, scale);
  std::vector<Value> vals;
  vals.reserve(static_cast<size_t>(S.reflectionCount) * 7);
  writeListing(S, U, vals);
  writeShortList(S, U, relativeHeightFactor(S), vals);
  writeBackgroundCurve(S, U, scale);
}

}  // namespace draveko

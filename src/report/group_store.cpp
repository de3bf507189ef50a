// STORE: the refined peaks of a group become reflections of the reflection
// table, with their share of the observed group area, and the group's two
// summary records (positions in points, then in degrees two-theta) go to
// the listing.
#include "report/group_store.h"

#include <vector>

#include "records/arith.h"

namespace draveko {

namespace {
}  // namespace

void STORE(PatternStore& S, Units& U, float& REFLIN, float& STEPW) {
  static const Layout kEndPoints(
      "(6H END  ,F5.2,F5.1,F13.2,4(F9.2,2F7.1)/29X,4(F9.2,2F7.1))");
  static const Layout kEndDegrees(
      "(6H END  ,F5.4,F5.1,F13.2,4(F9.4,2F7.1)/29X,4(F9.4,2F7.1))");

  const int32_t N0 = S.reflectionCount;
  const int32_t IPG = S.currentGroup;
  const float OBSAR = S.groups(3, IPG);

  // Calculated area of the whole group and its ratio to the observed area.
  float SUMAR = 0.0f;
  for (int32_t K = 1; K <= S.subgroupCount; ++K)
    for (int32_t J = 1; J <= S.subgroupPeakCount(K); ++J) SUMAR = R4(LD(SUMAR) + S.peakArea(J, K));
  // A group without observed area has no ratio: ARAT is then 0, and with a
  // ratio of 0 the peaks keep their calculated areas unscaled.
  S.areaRatio = OBSAR != 0.0f ? R4(LD(SUMAR) / OBSAR) : 0.0f;
  S.meanHalfWidth = 0.0f;

  for (int32_t K = 1; K <= S.subgroupCount; ++K) {
    const int32_t n = S.subgroupPeakCount(K);
    if (S.refineWidth == 1) S.widthParameter = S.subgroupVector(K, 2 * n + 2);
    // A width parameter of 0 gives no finite half width: the half width in
    // force is kept.
    if (S.widthParameter != 0.0f) S.halfWidth = R4(sqrtl(fabsl(LD(0.4142f) / S.widthParameter)));
    S.meanHalfWidth = R4(LD(S.meanHalfWidth) + S.halfWidth);
    if (S.refineSkew == 1) S.skewCoefficient = S.subgroupVector(K, 2 * n + 2 + S.refineWidth);
    const float T = R4(LD(S.tanThetaOverStepSquared) * S.skewCoefficient);

    for (int32_t J = 1; J <= n; ++J) {
      // A full table takes no further reflections; the peaks beyond it are
      // left out of the table and of the summary records.
      if (S.reflectionCount >= kMaxReflections) break;
      S.reflectionCount = S.reflectionCount + 1;
      const int32_t R = S.reflectionCount;
      S.reflectionArea(R) = S.areaRatio != 0.0f ? R4(LD(S.peakArea(J, K)) / S.areaRatio) : S.peakArea(J, K);
      S.reflections(1, R) = S.subgroupVector(K, 2 * J - 1);
      const int32_t IP = INT(LD(S.reflections(1, R)) + LD(0.5f));
      // A position off the pattern has no data point to compare: unsigned.
      const bool saturated = IP >= 1 && IP <= kMaxPoints && S.working(IP) > S.saturationLevel;
      S.reflections(2, R) = saturated ? -S.subgroupVector(K, 2 * J) : S.subgroupVector(K, 2 * J);
      S.reflections(3, R) = 0.0f;
      S.reflectionShape(1, R) = S.halfWidth;
      S.reflectionShape(2, R) = T;
    }
  }

  if (S.subgroupCount > 0) S.meanHalfWidth = R4(LD(S.meanHalfWidth) / FLOAT(S.subgroupCount));
  if (OBSAR != 0.0f) S.areaRatio = R4(LD(S.areaRatio) + LD(FLOAT(S.windowPointCount)) * S.backgroundConstant / OBSAR);

  std::vector<Value> vals;
  auto summary = [&](const Layout& layout) {
    vals.clear();
    vals.emplace_back(S.meanHalfWidth);
    vals.emplace_back(S.backgroundConstant);
    vals.emplace_back(S.areaRatio);
    for (int32_t R = N0 + 1; R <= S.reflectionCount; ++R) {
      vals.emplace_back(S.reflections(1, R));
      vals.emplace_back(S.reflections(2, R));
      vals.emplace_back(S.reflectionArea(R));
    }
    U.write(S.listingUnit(), layout, vals);
  };

  summary(kEndPoints);

  for (int32_t R = N0 + 1; R <= S.reflectionCount; ++R) {
    S.reflections(1, R) = R4((LD(S.reflections(1, R)) - S.referencePosition) * STEPW + REFLIN);
    S.reflectionShape(1, R) = R4(LD(STEPW) * S.reflectionShape(1, R));
  }
  S.meanHalfWidth = R4(LD(S.meanHalfWidth) * STEPW);

  summary(kEndDegrees);
}

}  // namespace draveko

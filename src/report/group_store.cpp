// The refined peaks of a group become reflections of the reflection table,
// with their share of the observed group area, and the group's two summary
// records (positions in points, then in degrees two-theta) go to the
// listing.
#include "report/group_store.h"

#include <vector>

#include "records/arith.h"

namespace draveko {

namespace {

// The calculated area of the whole group over the observed area. A group
// without observed area has no ratio: it is then 0, and with a ratio of 0
// the peaks keep their calculated areas unscaled.
float calculatedAreaRatio(const PatternStore& S, float observedArea) {
  float calculatedArea = 0.0f;
  for (int32_t K = 1; K <= S.subgroupCount; ++K)
    for (int32_t J = 1; J <= S.subgroupPeakCount(K); ++J)
      calculatedArea = R4(LD(calculatedArea) + S.peakArea(J, K));
  return observedArea != 0.0f ? R4(LD(calculatedArea) / observedArea) : 0.0f;
}

// Peak J of subgroup K as the next reflection, in points, with the
// subgroup's half width and skewness term.
void addReflection(PatternStore& S, int32_t K, int32_t J, float skewness) {
  S.reflectionCount = S.reflectionCount + 1;
  const int32_t R = S.reflectionCount;
  S.reflectionArea(R) =
      S.areaRatio != 0.0f ? R4(LD(S.peakArea(J, K)) / S.areaRatio) : S.peakArea(J, K);
  S.reflectionPosition(R) = S.subgroupVector(K, 2 * J - 1);
  const int32_t point = roundHalfUp(S.reflectionPosition(R));
  // A position off the pattern has no data point to compare: unsigned.
  const bool saturated =
      point >= 1 && point <= kMaxPoints && S.working(point) > S.saturationLevel;
  S.reflectionHeight(R) = saturated ? -S.subgroupVector(K, 2 * J) : S.subgroupVector(K, 2 * J);
  S.reflectionBackground(R) = 0.0f;
  S.reflectionHalfWidth(R) = S.halfWidth;
  S.reflectionSkewness(R) = skewness;
}

// The width and skew of subgroup K in force, then its peaks as
// reflections. A full table takes no further reflections; the peaks beyond
// it are left out of the table and of the summary records.
void addSubgroupReflections(PatternStore& S, int32_t K) {
  const int32_t n = S.subgroupPeakCount(K);
  if (S.refineWidth == 1) S.widthParameter = S.subgroupVector(K, 2 * n + 2);
  // A width parameter of 0 gives no finite half width: the half width in
  // force is kept.
  if (S.widthParameter != 0.0f) S.halfWidth = halfWidthOf(S.widthParameter);
  S.meanHalfWidth = R4(LD(S.meanHalfWidth) + S.halfWidth);
  if (S.refineSkew == 1) S.skewCoefficient = S.subgroupVector(K, 2 * n + 2 + S.refineWidth);
  const float skewness = R4(LD(S.tanThetaOverStepSquared) * S.skewCoefficient);
  for (int32_t J = 1; J <= n; ++J) {
    // The table has room for every reflection the groups can give.
    if (S.reflectionCount >= kMaxReflections) {
      ++S.dropped.reflections;
      continue;
    }
    addReflection(S, K, J, skewness);
  }
}

// One summary record: mean half width, constant, area ratio, then
// position, height and area of the reflections from firstNew on.
void writeSummary(const PatternStore& S, Units& U, const Layout& layout, int32_t firstNew) {
  std::vector<Value> vals;
  vals.emplace_back(S.meanHalfWidth);
  vals.emplace_back(S.backgroundConstant);
  vals.emplace_back(S.areaRatio);
  for (int32_t R = firstNew; R <= S.reflectionCount; ++R) {
    vals.emplace_back(S.reflectionPosition(R));
    vals.emplace_back(S.reflectionHeight(R));
    vals.emplace_back(S.reflectionArea(R));
  }
  U.write(S.listingUnit(), layout, vals);
}

// Positions and half widths of the reflections from firstNew on, and the
// mean half width, in degrees two-theta.
void convertToDegrees(PatternStore& S, int32_t firstNew, const TwoThetaScale& scale) {
  for (int32_t R = firstNew; R <= S.reflectionCount; ++R) {
    S.reflectionPosition(R) = scale.twoTheta(S.reflectionPosition(R));
    S.reflectionHalfWidth(R) = R4(LD(scale.stepWidth) * S.reflectionHalfWidth(R));
  }
  S.meanHalfWidth = R4(LD(S.meanHalfWidth) * scale.stepWidth);
}

}  // namespace

void storeGroupReflections(PatternStore& S, Units& U, const TwoThetaScale& scale) {
  static const Layout kEndPoints(
      "(6H END  ,F5.2,F5.1,F13.2,4(F9.2,2F7.1)/29X,4(F9.2,2F7.1))");
  static const Layout kEndDegrees(
      "(6H END  ,F5.4,F5.1,F13.2,4(F9.4,2F7.1)/29X,4(F9.4,2F7.1))");

  const int32_t firstNew = S.reflectionCount + 1;
  const float observedArea = S.groupArea(S.currentGroup);
  S.areaRatio = calculatedAreaRatio(S, observedArea);
  S.meanHalfWidth = 0.0f;
  for (int32_t K = 1; K <= S.subgroupCount; ++K) addSubgroupReflections(S, K);
  if (S.subgroupCount > 0) S.meanHalfWidth = R4(LD(S.meanHalfWidth) / FLOAT(S.subgroupCount));
  // The constant's share of the observed area joins the ratio.
  if (observedArea != 0.0f)
    S.areaRatio = R4(LD(S.areaRatio) +
                     LD(FLOAT(S.windowPointCount)) * S.backgroundConstant / observedArea);

  writeSummary(S, U, kEndPoints, firstNew);
  convertToDegrees(S, firstNew, scale);
  writeSummary(S, U, kEndDegrees, firstNew);
}

}  // namespace draveko

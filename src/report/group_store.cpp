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
float calculatedAreaRatio(const RefinedGroup& G, float observedArea) {
  float calculatedArea = 0.0f;
  for (int32_t K = 1; K <= G.subgroupCount; ++K)
    for (int32_t J = 1; J <= G.subgroupPeakCount(K); ++J)
      calculatedArea = R4(LD(calculatedArea) + G.peakArea(J, K));
  return observedArea != 0.0f ? R4(LD(calculatedArea) / observedArea) : 0.0f;
}

// The width and skew in force while the subgroups are stored: those the
// refinement left, then each subgroup's own as it comes.
struct ShapeInForce {
  float widthParameter;
  float halfWidth;  // [points]
  float skewCoefficient;
};

// The width and skew of subgroup K put in force; returns the subgroup's
// skewness term. A width parameter of 0 gives no finite half width: the
// half width in force is kept.
float takeSubgroupShape(const RefinedGroup& G, int32_t K, ShapeInForce& shape) {
  const SubgroupLayout layout = G.layoutOf(K);
  if (G.refineWidth) shape.widthParameter = G.subgroupVector(K, layout.width());
  if (shape.widthParameter != 0.0f) shape.halfWidth = halfWidthOf(shape.widthParameter);
  if (G.refineSkew) shape.skewCoefficient = G.subgroupVector(K, layout.skewOrRatio());
  return R4(LD(G.tanThetaOverStepSquared) * shape.skewCoefficient);
}

// Peak J of subgroup K as the next reflection, in points, with the
// subgroup's half width and skewness term.
void addReflection(PatternStore& S, const RefinedGroup& G, int32_t K, int32_t J, float areaRatio,
                   float halfWidth, float skewness) {
  const SubgroupLayout layout = G.layoutOf(K);
  S.reflectionCount = S.reflectionCount + 1;
  const int32_t R = S.reflectionCount;
  S.reflectionArea(R) = areaRatio != 0.0f ? R4(LD(G.peakArea(J, K)) / areaRatio) : G.peakArea(J, K);
  S.reflectionPosition(R) = G.subgroupVector(K, layout.position(J));
  const int32_t point = roundHalfUp(S.reflectionPosition(R));
  // A position off the pattern has no data point to compare: unsigned.
  const bool saturated =
      point >= 1 && point <= kMaxPoints && S.working(point) > G.saturationLevel;
  const float height = G.subgroupVector(K, layout.height(J));
  S.reflectionHeight(R) = saturated ? -height : height;
  S.reflectionBackground(R) = 0.0f;
  S.reflectionHalfWidth(R) = halfWidth;
  S.reflectionSkewness(R) = skewness;
}

// The peaks of every subgroup as reflections, each subgroup with its own
// width and skew; returns the mean half width [points]. A full table takes
// no further reflections; the peaks beyond it are left out of the table and
// of the summary records.
float addReflections(PatternStore& S, const RefinedGroup& G, float areaRatio) {
  ShapeInForce shape{G.widthParameter, G.halfWidth, G.skewCoefficient};
  float meanHalfWidth = 0.0f;
  for (int32_t K = 1; K <= G.subgroupCount; ++K) {
    const float skewness = takeSubgroupShape(G, K, shape);
    meanHalfWidth = R4(LD(meanHalfWidth) + shape.halfWidth);
    for (int32_t J = 1; J <= G.subgroupPeakCount(K); ++J) {
      // The table has room for every reflection the groups can give.
      if (S.reflectionCount >= kMaxReflections) {
        ++S.dropped.reflections;
        continue;
      }
      addReflection(S, G, K, J, areaRatio, shape.halfWidth, skewness);
    }
  }
  if (G.subgroupCount > 0) meanHalfWidth = R4(LD(meanHalfWidth) / FLOAT(G.subgroupCount));
  return meanHalfWidth;
}

// One summary record: mean half width, constant, area ratio, then
// position, height and area of the reflections from firstNew on.
void writeSummary(const PatternStore& S, Units& U, const Layout& layout,
                  const GroupSummary& summary, float constant, int32_t firstNew) {
  std::vector<Value> vals;
  vals.emplace_back(summary.meanHalfWidth);
  vals.emplace_back(constant);
  vals.emplace_back(summary.areaRatio);
  for (int32_t R = firstNew; R <= S.reflectionCount; ++R) {
    vals.emplace_back(S.reflectionPosition(R));
    vals.emplace_back(S.reflectionHeight(R));
    vals.emplace_back(S.reflectionArea(R));
  }
  U.write(S.listingUnit(), layout, vals);
}

// Positions and half widths of the reflections from firstNew on, and the
// mean half width, in degrees two-theta.
void convertToDegrees(PatternStore& S, GroupSummary& summary, int32_t firstNew,
                      const TwoThetaScale& scale) {
  for (int32_t R = firstNew; R <= S.reflectionCount; ++R) {
    S.reflectionPosition(R) = scale.twoTheta(S.reflectionPosition(R));
    S.reflectionHalfWidth(R) = R4(LD(scale.stepWidth) * S.reflectionHalfWidth(R));
  }
  summary.meanHalfWidth = R4(LD(summary.meanHalfWidth) * scale.stepWidth);
}

}  // namespace

GroupSummary storeGroupReflections(PatternStore& S, Units& U, const RefinedGroup& G,
                                   const TwoThetaScale& scale) {
  static const Layout kEndPoints(
      "(6H END  ,F5.2,F5.1,F13.2,4(F9.2,2F7.1)/29X,4(F9.2,2F7.1))");
  static const Layout kEndDegrees(
      "(6H END  ,F5.4,F5.1,F13.2,4(F9.4,2F7.1)/29X,4(F9.4,2F7.1))");

  const int32_t firstNew = S.reflectionCount + 1;
  const float observedArea = S.groupArea(G.group);
  GroupSummary summary{0.0f, calculatedAreaRatio(G, observedArea)};
  summary.meanHalfWidth = addReflections(S, G, summary.areaRatio);
  // The constant's share of the observed area joins the ratio.
  if (observedArea != 0.0f)
    summary.areaRatio =
        R4(LD(summary.areaRatio) +
           LD(FLOAT(G.window.pointCount())) * G.backgroundConstant / observedArea);

  writeSummary(S, U, kEndPoints, summary, G.backgroundConstant, firstNew);
  convertToDegrees(S, summary, firstNew, scale);
  writeSummary(S, U, kEndDegrees, summary, G.backgroundConstant, firstNew);
  return summary;
}

}  // namespace draveko

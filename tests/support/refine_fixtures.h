// Test support for the stages of the refinement and its reports: filling
// the subgroup vectors of a refined group, and a stage test with the
// two-theta scale the stage is handed.
#pragma once
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pattern/geometry.h"
#include "pattern/store.h"
#include "report/refined_group.h"
#include "support/scratch.h"

namespace draveko::testing {

// A peak of a subgroup vector: (position, height).
using PeakEntry = std::pair<float, float>;

// Subgroup K of G: the peaks, the constant 0, the width parameter W and,
// when the skew is refined, the skew, laid out as the group's flags say.
// Sets the subgroup's peak count and raises the subgroup count to K.
// Returns the next free slot of the vector (the discrepancy slot).
inline int putSubgroup(RefinedGroup& G, int K, const std::vector<PeakEntry>& peaks, float W,
                       float skew = 0.0f) {
  G.subgroupPeakCount(K) = static_cast<int>(peaks.size());
  const SubgroupLayout layout = G.layoutOf(K);
  int J = 0;
  for (const auto& [p, h] : peaks) {
    ++J;
    G.subgroupVector(K, layout.position(J)) = p;
    G.subgroupVector(K, layout.height(J)) = h;
  }
  G.subgroupVector(K, layout.constant()) = 0.0f;
  G.subgroupVector(K, layout.width()) = W;
  if (G.refineSkew) G.subgroupVector(K, layout.skewOrRatio()) = skew;
  if (K > G.subgroupCount) G.subgroupCount = K;
  return layout.discrepancy();
}

// A stage test of the refinement or its reports: a store whose listing is
// captured, and the two-theta scale handed to the stage (reference line at
// point 100 and 5 degrees, steps of 0.01 degrees, unless a test says
// otherwise).
class RefineStageTest : public ::testing::Test, public StageFixture {
 protected:
  TwoThetaScale scale{100.0f, 0.01f, 5.0f};

  // The two-theta of a point, in single precision.
  float twoTheta(float point) const {
    return (point - scale.referencePosition) * scale.stepWidth + scale.referenceTwoTheta;
  }
};

}  // namespace draveko::testing

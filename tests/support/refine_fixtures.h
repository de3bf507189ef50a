// Test support for the stages of the refinement and its reports: filling
// the subgroup vectors and the detected peaks of a group, and a stage test
// with the two-theta scale the stage is handed.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "pattern/geometry.h"
#include "pattern/store.h"
#include "support/scratch.h"

namespace draveko::testing {

// A peak of a subgroup vector: (position, height).
using PeakEntry = std::pair<float, float>;

// Subgroup K: the peaks, the constant 0, the width parameter W and, when
// the skew is refined, the skew. Sets the subgroup's peak count and raises
// the subgroup count to K. Returns the next free slot of the vector.
inline int putSubgroup(PatternStore& S, int K, const std::vector<PeakEntry>& peaks, float W,
                       float skew = 0.0f) {
  int n = 0;
  for (const auto& [p, h] : peaks) {
    ++n;
    S.subgroupVector(K, 2 * n - 1) = p;
    S.subgroupVector(K, 2 * n) = h;
  }
  int M = 2 * n + 1;
  S.subgroupVector(K, M++) = 0.0f;
  S.subgroupVector(K, M++) = W;
  if (S.refineSkew == 1) S.subgroupVector(K, M++) = skew;
  S.subgroupPeakCount(K) = n;
  if (K > S.subgroupCount) S.subgroupCount = K;
  return M;
}

// The current group over the window ibeg .. iend with the half width in
// force hw and detected peaks at the given positions (signs as marked).
inline void putDetectedGroup(PatternStore& S, int ibeg, int iend, float hw,
                             std::initializer_list<float> positions) {
  S.windowBegin = ibeg;
  S.windowEnd = iend;
  S.halfWidth = hw;
  int J = 0;
  for (float p : positions) S.peakPosition(++J, S.currentGroup) = p;
  S.fitPeakCount = J;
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

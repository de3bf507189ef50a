// Test support: the refinement's state (GroupFit) over a group window, for
// the tests of the profile model, the simplex and the direct estimates.
#pragma once
#include <initializer_list>

#include "pattern/store.h"
#include "refine/group_fit.h"

namespace draveko::testing {

// A plain group over the window ibeg .. iend: not the reference line, no
// alpha2, one film coating, no skew, the width refined.
inline void plainGroupWindow(GroupFit& fit, int ibeg, int iend) {
  fit.window = GroupWindow{ibeg, iend};
  fit.group = 2;
  fit.refineWidth = true;
  fit.skewed = false;
  fit.refineSkew = false;
  fit.fitsAlpha2 = 0;
  fit.filmLayers = 1;
  fit.alpha2Ratio = 0.0f;
  fit.coatingShift = 0.0f;
}

// The group of `fit` over the window ibeg .. iend with the half width in
// force hw and detected peaks at the given positions (signs as marked) in
// the peak table of S.
inline void putDetectedGroup(PatternStore& S, GroupFit& fit, int ibeg, int iend, float hw,
                             std::initializer_list<float> positions) {
  fit.window = GroupWindow{ibeg, iend};
  fit.halfWidth = hw;
  int J = 0;
  for (float p : positions) S.peakPosition(++J, fit.group) = p;
  fit.fitPeakCount = J;
}

}  // namespace draveko::testing

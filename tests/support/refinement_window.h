// Test support: the refinement block of a plain group window ibeg .. iend
// (not the reference line, no alpha2, one film coating, no skew, the width
// refined), for the tests of the profile model and the simplex.
#pragma once
#include "pattern/store.h"

namespace draveko::testing {

inline void plainGroupWindow(PatternStore& S, int ibeg, int iend) {
  S.windowBegin = ibeg;
  S.windowEnd = iend;
  S.windowOffset = ibeg - 1;
  S.windowPointCount = iend - ibeg + 1;
  S.currentGroup = 2;
  S.refineWidth = 1;
  S.skewed = 0;
  S.refineSkew = 0;
  S.fitsAlpha2 = 0;
  S.filmLayers = 1;
  S.alpha2Ratio = 0.0f;
  S.coatingShift = 0.0f;
}

}  // namespace draveko::testing

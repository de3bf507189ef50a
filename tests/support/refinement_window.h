// Test support: the refinement block of a plain group window IBEG .. IEND
// (not the reference line, no alpha2, one film coating, no skew, the width
// refined), for the tests of the profile model and the simplex.
#pragma once
#include "pattern/store.h"

namespace draveko::testing {

inline void plainGroupWindow(PatternStore& S, int ibeg, int iend) {
  S.IBEG = ibeg;
  S.IEND = iend;
  S.IOFF = ibeg - 1;
  S.NPT = iend - ibeg + 1;
  S.IPG = 2;
  S.IWIDRF = 1;
  S.ISKW = 0;
  S.ISKWRF = 0;
  S.IALFA2 = 0;
  S.LAAG = 1;
  S.FRNLG = 0.0f;
  S.SHCOAT = 0.0f;
}

}  // namespace draveko::testing

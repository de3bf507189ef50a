// Subgroups of neighbouring peaks, marked in the sign of the half widths of
// the working list: the sign changes where a new subgroup begins.
#include "detect/subgroups.h"

#include "records/arith.h"

namespace draveko {

void SUBGRP(PatternStore& S, int32_t ISBMOD, float DSTMIN) {
  if (S.candidateCount <= 1) return;

  float SIGN = 1.0f;
  float WH = S.candidates(3, 1);
  // Mode 2: one subgroup per peak in small groups.
  if (S.candidateCount <= 5 && ISBMOD == 2) WH = 0.0f;

  for (int32_t K = 2; K <= S.candidateCount; ++K) {
    // Ratio of the larger to the smaller height. A height of 0 makes the
    // two as different as can be (the ratio counts as very large); two
    // heights of 0 are equal.
    const float H1 = S.candidates(2, K - 1), H2 = S.candidates(2, K);
    float R;
    if (H1 == 0.0f && H2 == 0.0f) {
      R = 1.0f;
    } else if (H1 == 0.0f || H2 == 0.0f) {
      R = 1.0E30f;
    } else {
      R = R4(fabsl(LD(H1) / LD(H2)));
      if (R < 1.0f) R = R4(LD(1.0f) / LD(R));
    }
    float F = R4((LD(7.0f) - LD(R)) / LD(2.0f));
    if (F < DSTMIN) F = DSTMIN;
    if (F < 1.0f) F = 1.0f;
    if (F > 2.5f) F = 2.5f;
    const float DM = R4(LD(WH) * LD(F));
    const float DIST = R4(fabsl(LD(S.candidates(1, K))) - fabsl(LD(S.candidates(1, K - 1))));
    if (DIST >= DM) SIGN = -SIGN;
    S.candidates(3, K) = R4(LD(SIGN) * LD(S.candidates(3, K)));
  }
}

}  // namespace draveko

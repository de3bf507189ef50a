#include "driver/detection_pass.h"

#include "detect/peak_detection.h"
#include "driver/stages.h"
#include "pattern/pattern_reader.h"
#include "prepare/background.h"
#include "prepare/noise.h"
#include "prepare/peak_groups.h"
#include "prepare/smooth.h"
#include "records/arith.h"

namespace draveko {

Params withScaledBack(Params P, const ScaledBack& back) {
  P.NC1 = back.NC1;
  P.NC2 = back.NC2;
  P.CURV = back.CURV;
  P.HWBST = back.HWBST;
  return P;
}

ScaledBack runDetectionPass(PatternStore& S, Units& U, const Params& P, StageTimer* timer) {
  const int32_t thinning = P.IBROAD;
  const bool thinned = thinning >= 2;
  markStage(timer, "pattern reader");
  readPattern(S, U, P);
  markStage(timer, "smoothing");
  smoothAndRepair(S, U);

  // The background works on the thinned pattern.
  ScaledBack back{P.NC1, P.NC2, P.CURV, P.HWBST};
  if (thinned) {
    back.NC1 = P.NC1 / thinning + 1;
    back.NC2 = P.NC2 / thinning + 1;
    back.CURV = R4(LD(FLOAT(thinning)) * P.CURV);
  }
  markStage(timer, "background");
  fitBackground(S, back.NC1, back.NC2, back.CURV);
  if (thinned) {
    back.NC1 = back.NC1 * thinning;
    back.NC2 = back.NC2 * thinning;
    back.CURV = R4(LD(back.CURV) / FLOAT(thinning));
    back.HWBST = R4(LD(P.HWBST) / FLOAT(thinning));
  }

  // Noise, background subtraction, peak groups and peaks, with the half
  // width in points of the pattern worked on.
  const Params inPatternPoints = withScaledBack(P, back);
  markStage(timer, "noise");
  measureNoise(S, U, P.FACSTD, P.STDMIN);
  markStage(timer, "background subtraction");
  subtractBackground(S, U, P.IPRNT1);
  markStage(timer, "peak groups");
  findPeakGroups(S, U, inPatternPoints);
  markStage(timer, "peak detection");
  detectPeaks(S, U, inPatternPoints);

  // The half width in points of the unthinned pattern again (whatever
  // IBROAD is: with 1 nothing changes).
  back.HWBST = R4(LD(FLOAT(thinning)) * back.HWBST);
  return back;
}

}  // namespace draveko

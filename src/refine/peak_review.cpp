// Stub until the stage is built.
#include "refine/peak_review.h"

namespace draveko {

ReviewOutcome reviewPeaks(PatternStore& S, Units& U, float STEPW, float RATHWB, float DSTMIN, float HW0) {
  (void)S;
  (void)U;
  (void)STEPW;
  (void)RATHWB;
  (void)DSTMIN;
  (void)HW0;
  return ReviewOutcome::Unchanged;
}

}  // namespace draveko

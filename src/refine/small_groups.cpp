// Stub until the stage is built.
#include "refine/small_groups.h"

namespace draveko {

void SMALPG(PatternStore& S, Units& U, float& REFLIN, float& STEPW) {
  (void)S;
  (void)U;
  (void)REFLIN;
  (void)STEPW;
}

}  // namespace draveko

// Stub until the stage is built.
#include "report/reflection_list.h"

namespace draveko {

void POSABS(PatternStore& S, Units& U, float& REFLIN, float& STEPW, float& HWMIN) {
  (void)S;
  (void)U;
  (void)REFLIN;
  (void)STEPW;
  (void)HWMIN;
}

}  // namespace draveko

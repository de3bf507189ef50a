// Stub until the stage is built.
#include "report/group_store.h"

namespace draveko {

void STORE(PatternStore& S, Units& U, float& REFLIN, float& STEPW) {
  (void)S;
  (void)U;
  (void)REFLIN;
  (void)STEPW;
}

}  // namespace draveko

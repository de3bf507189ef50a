// Stub until the stage is built.
#include "report/plot.h"

namespace draveko {

void GRAPH(PatternStore& S, Units& U, float& REFLIN, float& STEPW) {
  (void)S;
  (void)U;
  (void)REFLIN;
  (void)STEPW;
}

}  // namespace draveko

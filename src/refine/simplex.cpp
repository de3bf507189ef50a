// Stub until the stage is built.
#include "refine/simplex.h"

namespace draveko {

void SIMPLX(PatternStore& S, Units& U, int32_t NCYC) {
  (void)S;
  (void)U;
  (void)NCYC;
}

}  // namespace draveko

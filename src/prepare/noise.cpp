// Stub until the stage is built.
#include "prepare/noise.h"

namespace draveko {

void NOISE(PatternStore& S, Units& U, float& FACSTD, float& STDMIN) {
  (void)S;
  (void)U;
  (void)FACSTD;
  (void)STDMIN;
}

}  // namespace draveko

// Stub until the stage is built.
#include "prepare/peak_groups.h"

namespace draveko {

void DETPG(PatternStore& S, Units& U, int32_t& IBROAD, float& HWBST, float& HWMIN) {
  (void)S;
  (void)U;
  (void)IBROAD;
  (void)HWBST;
  (void)HWMIN;
}

}  // namespace draveko

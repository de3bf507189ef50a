// Stub until the stage is built.
#include "detect/truncated_tops.h"

namespace draveko {

void KNOT(PatternStore& S, float W) {
  (void)S;
  (void)W;
}

void EXTREM(PatternStore& S, Units& U, int32_t IG) {
  (void)S;
  (void)U;
  (void)IG;
}

}  // namespace draveko

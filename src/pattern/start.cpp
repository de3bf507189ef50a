// Stub until the stage is built.
#include "pattern/start.h"

namespace draveko {

void START(PatternStore& S, Units& U, int32_t& ISKIP1, int32_t& ISKIP2, int32_t& IBROAD, int32_t& MAXPNT, float& TRUNC) {
  (void)S;
  (void)U;
  (void)ISKIP1;
  (void)ISKIP2;
  (void)IBROAD;
  (void)MAXPNT;
  (void)TRUNC;
}

}  // namespace draveko

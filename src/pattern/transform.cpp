// Stub until the stage is built.
#include "pattern/transform.h"

namespace draveko {

void WMSTRN(PatternStore& S, Units& U, float& FIRSTT, float& STEPW, int32_t& ISKIP1, int32_t& ISKIP2, float& REFLIN, float& FRNL, float& QLABDA, float& DLOL, int32_t& IALFA2) {
  (void)S;
  (void)U;
  (void)FIRSTT;
  (void)STEPW;
  (void)ISKIP1;
  (void)ISKIP2;
  (void)REFLIN;
  (void)FRNL;
  (void)QLABDA;
  (void)DLOL;
  (void)IALFA2;
}

}  // namespace draveko

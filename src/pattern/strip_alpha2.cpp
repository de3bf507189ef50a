// Stub until the stage is built.
#include "pattern/strip_alpha2.h"

namespace draveko {

void RACHCR(PatternStore& S, Units& U, float& STEPW, float& REFLIN, float& QLABDA, float& FRNL, float& DLOL) {
  (void)S;
  (void)U;
  (void)STEPW;
  (void)REFLIN;
  (void)QLABDA;
  (void)FRNL;
  (void)DLOL;
}

}  // namespace draveko

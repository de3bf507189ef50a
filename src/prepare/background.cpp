// Stub until the stage is built.
#include "prepare/background.h"

namespace draveko {

void BCKGR3(PatternStore& S, int32_t& NC1, int32_t& NC2, float& CURV) {
  (void)S;
  (void)NC1;
  (void)NC2;
  (void)CURV;
}

void SAMPLE(PatternStore& S, int32_t NS) {
  (void)S;
  (void)NS;
}

void MINBCK(PatternStore& S, Units& U, int32_t& IPRNT1) {
  (void)S;
  (void)U;
  (void)IPRNT1;
}

}  // namespace draveko

// Stub until the stage is built.
#include "detect/peak_detection.h"

namespace draveko {

void PKDET(PatternStore& S, Units& U, int32_t& IBROAD, int32_t& MAXPK, int32_t& IPRPG1, int32_t& IPRPG2, float& HWBST, int32_t& ISBMOD, float& DSTMIN) {
  (void)S;
  (void)U;
  (void)IBROAD;
  (void)MAXPK;
  (void)IPRPG1;
  (void)IPRPG2;
  (void)HWBST;
  (void)ISBMOD;
  (void)DSTMIN;
}

}  // namespace draveko

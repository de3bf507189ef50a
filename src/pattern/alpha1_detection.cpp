// Stub until the stage is built.
#include "pattern/alpha1_detection.h"

namespace draveko {

// Leaves the store, the units and every parameter unchanged: each argument is only cast to void,
// so a call has no effect on the run.
void A1DET(PatternStore& S, Units& U, int32_t& ISKIP1, int32_t& ISKIP2, int32_t& IBROAD, int32_t& MAXPNT, float& TRUNC, int32_t& NC1, int32_t& NC2, float& CURV, float& FACSTD, float& STDMIN, int32_t& IPRNT1, float& HWBST, float& HWMIN, int32_t& MAXPK, int32_t& IPRPG1, int32_t& IPRPG2, int32_t& ISBMOD, float& DSTMIN) {
  (void)S;
  (void)U;
  (void)ISKIP1;
  (void)ISKIP2;
  (void)IBROAD;
  (void)MAXPNT;
  (void)TRUNC;
  (void)NC1;
  (void)NC2;
  (void)CURV;
  (void)FACSTD;
  (void)STDMIN;
  (void)IPRNT1;
  (void)HWBST;
  (void)HWMIN;
  (void)MAXPK;
  (void)IPRPG1;
  (void)IPRPG2;
  (void)ISBMOD;
  (void)DSTMIN;
}

// Likewise reads and changes nothing in the store or the units.
void CHDET(PatternStore& S, Units& U) {
  (void)S;
  (void)U;
}

}  // namespace draveko

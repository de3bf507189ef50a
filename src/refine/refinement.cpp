// Stub until the stage is built.
#include "refine/refinement.h"

namespace draveko {

void PEAKFT(PatternStore& S, Units& U, int32_t& IPRNT2, int32_t& LAAG, int32_t& IALFA2, float& GAMMA, float& REFLIN, float& HWBST, float& STEPW, float& THMON, float& RADIUS, float& FM, float& DLOL, float& RATHWB, float& SKWPOS, float& DSTMIN, float& FRNL, int32_t& IPGST, int32_t& IASMRF, float& SKEW, int32_t& ITERSG) {
  (void)S;
  (void)U;
  (void)IPRNT2;
  (void)LAAG;
  (void)IALFA2;
  (void)GAMMA;
  (void)REFLIN;
  (void)HWBST;
  (void)STEPW;
  (void)THMON;
  (void)RADIUS;
  (void)FM;
  (void)DLOL;
  (void)RATHWB;
  (void)SKWPOS;
  (void)DSTMIN;
  (void)FRNL;
  (void)IPGST;
  (void)IASMRF;
  (void)SKEW;
  (void)ITERSG;
}

}  // namespace draveko

// Refinement driver: every peak group refined, reviewed, stored, plotted.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void PEAKFT(PatternStore& S, Units& U, int32_t& IPRNT2, int32_t& LAAG, int32_t& IALFA2,
            float& GAMMA, float& REFLIN, float& HWBST, float& STEPW, float& THMON,
            float& RADIUS, float& FM, float& DLOL, float& RATHWB, float& SKWPOS,
            float& DSTMIN, float& FRNL, int32_t& IPGST, int32_t& IASMRF, float& SKEW,
            int32_t& ITERSG);

}  // namespace draveko

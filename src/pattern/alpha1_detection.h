// Detection on the generated alpha1 pattern and hand-over of its peaks.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void A1DET(PatternStore& S, Units& U, int32_t& ISKIP1, int32_t& ISKIP2, int32_t& IBROAD,
           int32_t& MAXPNT, float& TRUNC, int32_t& NC1, int32_t& NC2, float& CURV,
           float& FACSTD, float& STDMIN, int32_t& IPRNT1, float& HWBST, float& HWMIN,
           int32_t& MAXPK, int32_t& IPRPG1, int32_t& IPRPG2, int32_t& ISBMOD, float& DSTMIN);
void CHDET(PatternStore& S, Units& U);
// Last step of A1DET: the peaks of the detection just run (NPG, PGRP,
// PKTAB) saved in A1PK, the half-width sign changing between groups.
void saveAlpha1Peaks(PatternStore& S, Units& U);

}  // namespace draveko

// Background: samples every 20 points, lowered under the peaks; subtraction.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void BCKGR3(PatternStore& S, int32_t& NC1, int32_t& NC2, float& CURV);
void SAMPLE(PatternStore& S, int32_t NS);
void MINBCK(PatternStore& S, Units& U, int32_t& IPRNT1);

}  // namespace draveko

// Alpha2 stripping (Rachinger): generated alpha1 pattern into YSMO.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void RACHCR(PatternStore& S, Units& U, float& STEPW, float& REFLIN, float& QLABDA, float& FRNL,
            float& DLOL);

}  // namespace draveko

// Transformation of diffractometer data into the film shape.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void WMSTRN(PatternStore& S, Units& U, float& FIRSTT, float& STEPW, int32_t& ISKIP1,
            int32_t& ISKIP2, float& REFLIN, float& FRNL, float& QLABDA, float& DLOL,
            int32_t& IALFA2);

}  // namespace draveko

// Direct estimates of the peaks of weak groups.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void SMALPG(PatternStore& S, Units& U, float& REFLIN, float& STEPW);

}  // namespace draveko

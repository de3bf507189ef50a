// Line-printer plot of a refined group and the curve files.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void GRAPH(PatternStore& S, Units& U, float& REFLIN, float& STEPW);

}  // namespace draveko

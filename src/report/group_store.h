// Reflections of a refined group into the reflection table, and its summary.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void STORE(PatternStore& S, Units& U, float& REFLIN, float& STEPW);

}  // namespace draveko

// Downhill simplex refinement of all subgroups of one group.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void SIMPLX(PatternStore& S, Units& U, int32_t NCYC);

}  // namespace draveko

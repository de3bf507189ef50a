// Subgroups marked in the sign of the half widths of the working list.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void SUBGRP(PatternStore& S, int32_t ISBMOD, float DSTMIN);

}  // namespace draveko

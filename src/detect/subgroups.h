// Subgroups of neighbouring candidates, marked in the sign of their half
// widths (sign_marks.h).
#pragma once
#include <cstdint>

#include "pattern/store.h"

namespace draveko {

// Marks where a new subgroup begins among the candidates (SUBGRP in the
// listing's terms): the sign of the half width changes at a candidate that
// lies at least F half widths after the one before, F = (7 - ratio of the
// larger to the smaller height) / 2, held to at least minDistanceFactor
// (DSTMIN) and within 1 to 2.5. Subgroup mode 2 (ISBMOD) puts every peak
// of a group of at most 5 into a subgroup of its own. The half widths are
// those of the first candidate; only their signs change.
void markSubgroups(PatternStore& S, int32_t subgroupMode, float minDistanceFactor);

}  // namespace draveko

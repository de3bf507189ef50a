// Peak groups: runs of the corrected signal above three noise levels.
#pragma once
#include <cstdint>

#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Finds the peak groups (DETPG): runs of the corrected signal above three
// noise levels, widened and joined by the half width HWBST; groups whose
// largest value stays below HWMIN are dropped.
void findPeakGroups(PatternStore& S, Units& U, const Params& P);

}  // namespace draveko

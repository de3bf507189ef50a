// Peak groups: runs of the corrected signal above three noise levels.
#pragma once
#include <cstdint>

#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Finds the peak groups (DETPG in the listing's terms) and lists them.
// Group 1 is the region before the skipped part, with the reference line;
// the others are runs of the corrected signal at or above three noise
// levels of their block, each stored with the point before it and the
// point that ends it, when its largest value reaches five noise levels and
// HWMIN and its area 4 * HWBST noise levels.
void findPeakGroups(PatternStore& S, Units& U, const Params& P);

}  // namespace draveko

// The refinement driver (PEAKFT in the listing's terms).
#pragma once
#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Refines every peak group against the working intensities: group 1, the
// reference line, first (its refined position becomes the origin of every
// two-theta), then each further group from IPGST on -- weak groups
// estimated directly, the others subgroup by subgroup with the downhill
// simplex and reviewed until the peak set is stable -- and has each group's
// reflections stored, printed and, with IPRNT2 not 0, plotted.
void refineGroups(PatternStore& S, Units& U, const Params& P);

}  // namespace draveko

// The refinement driver (PEAKFT in the listing's terms).
#pragma once
#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"
#include "refine/group_fit.h"

namespace draveko {

// Refines every peak group of S against its working intensities: group 1,
// the reference line, first (its refined position becomes the origin of
// every two-theta), then each further group from IPGST on -- weak groups
// estimated directly, the others subgroup by subgroup with the downhill
// simplex and reviewed until the peak set is stable -- and has each group's
// reflections stored, printed and, with IPRNT2 not 0, plotted.
//
// Reads the group and peak tables, the noise blocks and the working
// intensities of S; writes the reflection table of S (from empty), the
// position of the reference line (referencePosition), the noise level of
// the last group refined (noiseSigma, which the reflection list takes) and
// what a full table dropped. The refinement's own state lives in a GroupFit
// made here and handed from step to step; it is returned as the last group
// left it.
GroupFit refineGroups(PatternStore& S, Units& U, const Params& P);

}  // namespace draveko

// Direct estimates of the peaks of weak groups.
#pragma once
#include <cstdint>

#include "pattern/geometry.h"
#include "pattern/store.h"
#include "records/units.h"
#include "refine/group_fit.h"

namespace draveko {

// Estimates the peaks of the group of `fit` directly instead of refining
// them (SMALPG in the listing's terms): for each detected peak (the peak
// table of S) the centre of gravity of the working intensities in a window
// of two half widths either side (the windows of neighbours meet
// half-way), the sum of the window as area and the area over the window
// half length as height. Reads the window, the detected peak count, the
// half width in force and the noise level of `fit`. Estimates that stand
// out of the noise enter the reflection table of S (position in degrees
// two-theta on `scale`, no background, the half width in force in degrees,
// no skew) and are listed; a full table takes no further estimates.
void estimateWeakGroupPeaks(PatternStore& S, Units& U, const GroupFit& fit,
                            const TwoThetaScale& scale);

}  // namespace draveko

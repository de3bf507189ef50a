// Direct estimates of the peaks of weak groups.
#pragma once
#include <cstdint>

#include "pattern/geometry.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Estimates the peaks of the current group directly instead of refining
// them (SMALPG in the listing's terms): for each detected peak the centre
// of gravity of a window of two half widths either side (the windows of
// neighbours meet half-way), the sum of the window as area and the area
// over the window half length as height. Estimates that stand out of the
// noise enter the reflection table (position in degrees two-theta on
// `scale`, no background, the half width in force in degrees, no skew) and
// are listed; a full table takes no further estimates.
void estimateWeakGroupPeaks(PatternStore& S, Units& U, const TwoThetaScale& scale);

}  // namespace draveko

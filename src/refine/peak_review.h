// Review of the peak set after a refinement run.
#pragma once
#include <cstdint>

#include "pattern/params.h"
#include "records/units.h"
#include "refine/group_fit.h"

namespace draveko {

// The observed maximum of a peak over its alpha1 height for width parameter
// W: the alpha2 line and, on two-layer film, the second coating's lines add
// their values at their shifted distances to the alpha1 maximum. Reads the
// alpha2 ratio and shift, the coating shift and the film layers of `fit`.
float observedHeightFactor(const GroupFit& fit, float W);

enum class ReviewOutcome { Unchanged, Changed, Empty };

// Reviews the refined subgroup vectors of `fit`: a single peak refined much
// broader than the detected half width (RATHWB times) is split in two;
// peaks whose refined maximum lies below zero, weak peaks at the alpha2
// distance behind a peak, and peaks closer than DSTMIN half widths to the
// next one are removed (a subgroup emptied so is reported on the listing
// unit); subgroups left without peaks are removed. Uses STEPW, RATHWB and
// DSTMIN of P, the group's detected half width, and the noise level,
// constant and alpha2 values of `fit`. Leaves the width, half width and
// height factor of the last subgroup reviewed in force.
ReviewOutcome reviewPeakSet(GroupFit& fit, Units& U, int32_t listingUnit, const Params& P,
                            float detectedHalfWidth);

}  // namespace draveko

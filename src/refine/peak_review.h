// Review of the peak set after a refinement run.
#pragma once
#include <cstdint>

#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// The observed maximum of a peak over its alpha1 height for width parameter
// W: the alpha2 line and, on two-layer film, the second coating's lines add
// their values at their shifted distances to the alpha1 maximum. Reads the
// alpha2 ratio and shift, the coating shift and the film layers in force.
float observedHeightFactor(const PatternStore& S, float W);

enum class ReviewOutcome { Unchanged, Changed, Empty };

// Reviews the refined subgroup vectors: a single peak refined much broader
// than the detected half width (RATHWB times) is split in two; peaks whose
// refined maximum lies below zero, weak peaks at the alpha2 distance behind
// a peak, and peaks closer than DSTMIN half widths to the next one are
// removed; subgroups left without peaks are removed. Uses STEPW, RATHWB and
// DSTMIN of P and the group's detected half width. Leaves the width, half
// width and height factor of the last subgroup reviewed in force.
ReviewOutcome reviewPeakSet(PatternStore& S, Units& U, const Params& P, float detectedHalfWidth);

}  // namespace draveko

// Line-printer plot of a refined group and the curve files.
#pragma once
#include <cstdint>

#include "pattern/geometry.h"
#include "pattern/store.h"
#include "records/units.h"
#include "report/refined_group.h"

namespace draveko {

// Plots group G on the listing (GRAPH in the listing's terms): a scaling
// factor, then every `step`-th point of its window with the working
// intensity "+" and the calculated profile "*" in 120 columns. For every
// group but the reference line the calculated profile and observed minus
// calculated go to their curve files; the reference line's call writes the
// whole observed signal (the working intensities of S from the gap's end to
// the last smoothed point) to its curve file. Two-theta on `scale`.
void plotGroup(const PatternStore& S, Units& U, const RefinedGroup& G, const TwoThetaScale& scale,
               int32_t step);

}  // namespace draveko

// Line-printer plot of a refined group and the curve files.
#pragma once
#include <cstdint>

#include "pattern/geometry.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Plots the current group on the listing (GRAPH in the listing's terms):
// a scaling factor, then every plotStep-th point of the window with the
// observed value "+" and the calculated "*" in 120 columns. For every group
// but the reference line the calculated profile and observed minus
// calculated go to their curve files; the reference line's call writes the
// whole observed signal to its curve file. Two-theta on `scale`.
void plotGroup(const PatternStore& S, Units& U, const TwoThetaScale& scale);

}  // namespace draveko

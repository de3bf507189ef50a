// The profile model: calculated intensity of one subgroup and its discrepancy.
#pragma once
#include <cstdint>

#include "refine/group_fit.h"

namespace draveko {

// What an evaluation of the profile is for.
enum class ProfileUse {
  // The profile (constant included) is added to the fixed part; the
  // calculated profile holds this vertex alone, no discrepancy is formed.
  FixedPart,
  // The calculated profile is the fixed part plus this vertex; its
  // discrepancy goes into the vertex's discrepancy column.
  Discrepancy,
  // As Discrepancy, and the area of each peak goes into the peak areas of
  // the subgroup.
  DiscrepancyAndAreas,
};

// Evaluates row `vertex` of fit.simplex, a parameter vector laid out as
// fit.inSimplex says, over the group window, against the working
// intensities. Reads the window, the flags, the bounds and scale, the
// alpha2 and coating values, the noise level, the saturation level and the
// fixed part of `fit`; the alpha2 shift is always taken from row 1. The
// constant and the width of the row are clamped to their bounds and
// written back; the values in force (the constant, the width, the skew,
// and the alpha2 ratio of the reference line) are left in `fit`, with the
// calculated profile and, as `use` says, the fixed part, the discrepancy
// column or the peak areas of subgroup `subgroup`.
void evaluateProfile(GroupFit& fit, const PatternIntensities& working, ProfileUse use,
                     int32_t vertex, int32_t subgroup);

}  // namespace draveko

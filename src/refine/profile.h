// The profile model: calculated intensity of one subgroup and its discrepancy.
#pragma once
#include <cstdint>

#include "pattern/store.h"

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

// Evaluates row `vertex` of the simplex table, a parameter vector of
// subgroup `subgroup` (laid out as the store describes, with constantSlot
// and parameterCount set for it), over the group window. The constant and
// the width of the row are clamped to their bounds and written back; the
// parameters in force (constant, width, skew, and the alpha2 ratio of the
// reference line) are left in the store. The alpha2 shift is always taken
// from row 1.
void evaluateProfile(PatternStore& S, ProfileUse use, int32_t vertex, int32_t subgroup);

}  // namespace draveko

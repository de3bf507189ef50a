// Reflections of a refined group into the reflection table, and its summary.
#pragma once
#include <cstdint>

#include "pattern/geometry.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Enters the refined peaks of the current group into the reflection table
// (STORE in the listing's terms): each peak with its calculated area scaled
// to the observed group area, its height (negative where the data exceed
// the saturation level), the half width and skewness of its subgroup. The
// group's summary is listed twice, in points and then, after the new
// reflections are converted to degrees two-theta on `scale`, in degrees.
// Leaves the mean half width and the area ratio of the group in the store.
void storeGroupReflections(PatternStore& S, Units& U, const TwoThetaScale& scale);

}  // namespace draveko

// Reflections of a refined group into the reflection table, and its summary.
#pragma once
#include <cstdint>

#include "pattern/geometry.h"
#include "pattern/store.h"
#include "records/units.h"
#include "report/refined_group.h"

namespace draveko {

// The group's summary as listed: the mean half width of its subgroups
// [degrees two-theta] and its calculated over observed area.
struct GroupSummary {
  float meanHalfWidth;
  float areaRatio;
};

// Enters the refined peaks of group G into the reflection table of S
// (STORE in the listing's terms): each peak with its calculated area scaled
// to the observed group area (the group table of S), its height (negative
// where the working intensity at it exceeds the saturation level), the
// half width and skewness of its subgroup. The group's summary is listed
// twice, in points and then, after the new reflections are converted to
// degrees two-theta on `scale`, in degrees; it is returned.
GroupSummary storeGroupReflections(PatternStore& S, Units& U, const RefinedGroup& G,
                                   const TwoThetaScale& scale);

}  // namespace draveko

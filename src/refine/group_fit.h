// The refinement's own state: the group being refined, as one object that
// refineGroups owns and hands from step to step (refinement, simplex,
// profile, peak review, small groups). It extends what the reports read of
// a refined group (report/refined_group.h, RefinedGroup) with the values
// only the fit uses: the noise level, the alpha2 and coating values, the
// bounds and scale of the fit, the simplex table and the fixed part.
//
// One object serves every group of a run: it starts all zeros, and what a
// group leaves is overwritten by the next (the tables are not cleared
// between groups; a group refined in no cycle stores the peak areas and
// plots the profile that the group before left).
//
// Each function of the refinement says what it reads of the object and
// what it writes; nothing passes between them through the pattern store.
#pragma once
#include <cstdint>

#include "pattern/capacities.h"
#include "records/tables.h"
#include "report/refined_group.h"

namespace draveko {

// The working intensities of the pattern store (pattern points from 1):
// what the profile is fitted to.
using PatternIntensities = Table1<float, kMaxPoints>;

struct GroupFit : RefinedGroup {
  int32_t fitPeakCount = 0;  // detected peaks of the group (at most 10)
  float noiseSigma = 0.0f;   // noise level of the block holding the centre [counts]

  // Alpha2 and the second film coating: the film layers (LAAG), the
  // alpha2/alpha1 intensity ratio in force, the alpha2 shift at the group
  // centre and the shift of the second coating [points]; and the observed
  // maximum of a peak over its alpha1 height for the width in force.
  int32_t filmLayers = 0;
  float alpha2Ratio = 0.0f;
  float alpha2Shift = 0.0f;
  float coatingShift = 0.0f;
  float observedHeightFactor = 0.0f;
  // The profile is skewed (below SKWPOS; the skew tied to the width unless
  // refined); a detected peak came clipped (negative height).
  bool skewed = false;
  bool hasClippedPeak = false;

  // The bounds and scale of the fit: the lowest width parameter, the
  // highest constant [counts] (none for the reference line), and 1 / the
  // sum of the squared net intensities over the window.
  float minWidthParameter = 0.0f;
  float maxConstant = 0.0f;
  float inverseSumOfSquares = 0.0f;

  // The simplex table: one vertex (laid out as inSimplex says) per row,
  // its discrepancy in the column after the parameters; row 1 also
  // carries the subgroup's alpha2 shift. inSimplex is the layout of the
  // subgroup whose vector was last put into row 1.
  SubgroupLayout inSimplex;
  Table2<float, kSimplexRows, kVectorLength> simplex{"simplex"};
  // The profile of the other subgroups over the window [counts], held
  // fixed while one subgroup is refined.
  Table1<float, kMaxWindow> fixedProfile{"fixedProfile"};
};

}  // namespace draveko

// A refined peak group as the reports read it: its window, its subgroups
// with their parameter vectors and peak areas, the calculated profile and
// the shape values in force; and the layout of a subgroup's parameter
// vector, which every reader and writer of a vector goes through.
//
// Why it lives here: the refinement (src/refine) fills it and extends it
// with its own working values (refine/group_fit.h, GroupFit), and the
// reports of a refined group (report/group_store, report/plot) read it.
// The refinement stands above the reports and calls them, so the reports
// may not include the refinement's headers: the part both sides see is
// declared in the lower layer, as a plain struct the reports take by
// const reference.
#pragma once
#include <cstdint>

#include "pattern/capacities.h"
#include "records/tables.h"

namespace draveko {

// The window of a group: its first and last pattern point. The calculated
// profile counts the window from 1: window point I is pattern point
// offset() + I.
struct GroupWindow {
  int32_t begin = 0, end = 0;
  int32_t offset() const { return begin - 1; }
  int32_t pointCount() const { return end - begin + 1; }
};

// The layout of a subgroup's parameter vector (and of a vertex of the
// simplex): for each of its n peaks the position and the height, then the
// constant at 2n+1, the width parameter when it is refined, then the skew
// when it is refined or, for the reference line with alpha2, the alpha2
// ratio -- parameterCount() entries that the simplex varies. The
// discrepancy of a vertex follows them, and the slot after it holds the
// subgroup's alpha2 shift, which travels with the vector unrefined.
struct SubgroupLayout {
  // What follows the width parameter, when anything is refined there.
  enum class Extra { None, Skew, Alpha2Ratio };

  int32_t peakCount = 0;
  bool widthRefined = false;
  Extra extra = Extra::None;

  // Position and height of peak j: the same whatever follows the peaks.
  static constexpr int32_t position(int32_t j) { return 2 * j - 1; }
  static constexpr int32_t height(int32_t j) { return 2 * j; }
  int32_t constant() const { return 2 * peakCount + 1; }
  // The width parameter (when it is refined).
  int32_t width() const { return constant() + 1; }
  // The skew or the alpha2 ratio (when refined): the last parameter.
  int32_t skewOrRatio() const { return constant() + (widthRefined ? 1 : 0) + 1; }
  int32_t parameterCount() const {
    return constant() + (widthRefined ? 1 : 0) + (extra != Extra::None ? 1 : 0);
  }
  int32_t discrepancy() const { return parameterCount() + 1; }
  int32_t alpha2Shift() const { return parameterCount() + 2; }
};

struct RefinedGroup {
  int32_t group = 0;  // number of the group; 1 is the reference line
  GroupWindow window;

  // What the vectors refine besides positions, heights and the constant:
  // the width parameter (always, in a run), the skew (IASMRF 1 below
  // SKWPOS); fitsAlpha2 is IALFA2 for every group but the reference line,
  // which is refined as a single line (0).
  bool refineWidth = false;
  bool refineSkew = false;
  int32_t fitsAlpha2 = 0;

  // The subgroups (at most 5) and the peaks of each (at most 8); the
  // parameter vector of each (layout above); the calculated area of each
  // peak, filled in the last cycle over the subgroups.
  int32_t subgroupCount = 0;
  Table1<int32_t, kMaxSubgroups> subgroupPeakCount{"subgroupPeakCount"};
  Table2<float, kMaxSubgroups, kVectorLength> subgroupVector{"subgroupVector"};
  Table2<float, kMaxSubgroupPeaks, kMaxSubgroups> peakArea{"peakArea"};
  // The calculated profile over the window [counts] (window points).
  Table1<float, kMaxWindow> calculated{"calculated"};

  // The shape values in force: the width parameter W = 0.4142 / HW^2
  // [1/points^2] and the half width HW [points], the skew [points] and
  // tan(theta) of the group centre over STEPW^2, the saturation level
  // [counts] (1000 unless a clipped peak lowers it) and the constant of the
  // last subgroup refined [counts].
  float widthParameter = 0.0f;
  float halfWidth = 0.0f;
  float skewCoefficient = 0.0f;
  float tanThetaOverStepSquared = 0.0f;
  float saturationLevel = 0.0f;
  float backgroundConstant = 0.0f;

  // The layout of a vector of peakCount peaks of this group.
  SubgroupLayout layoutFor(int32_t peakCount) const {
    SubgroupLayout::Extra extra = SubgroupLayout::Extra::None;
    if (refineSkew) {
      extra = SubgroupLayout::Extra::Skew;
    } else if (group == 1 && fitsAlpha2 != 0) {
      extra = SubgroupLayout::Extra::Alpha2Ratio;
    }
    return SubgroupLayout{peakCount, refineWidth, extra};
  }
  // The layout of subgroup K's vector.
  SubgroupLayout layoutOf(int32_t K) const { return layoutFor(subgroupPeakCount(K)); }
};

}  // namespace draveko

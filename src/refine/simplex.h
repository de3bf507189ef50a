// Downhill simplex refinement of all subgroups of one group.
#pragma once
#include <cstdint>

#include "pattern/capacities.h"
#include "pattern/store.h"
#include "records/tables.h"
#include "records/units.h"
#include "refine/group_fit.h"

namespace draveko {

// The order in which the subgroups of a group are refined: entry KK names
// the subgroup refined KK-th.
struct SubgroupOrder : Table1<int32_t, kMaxSubgroups + 1> {
  SubgroupOrder() : Table1<int32_t, kMaxSubgroups + 1>("refineOrder") {}
};

// Refines the subgroups of `fit` against the working intensities of S, one
// after the other in the given order, each with the profile of the others
// held fixed; the pass over the subgroups is made `cycles` times. Each
// subgroup refinement writes its best vertex and its discrepancies to the
// trace unit of S; the last pass also leaves the peak areas and the
// calculated profile in `fit`. The refined vectors go back into the
// subgroup vectors, the last constant into fit.backgroundConstant.
// (SIMPLX in the listing's terms.)
void refineBySimplex(GroupFit& fit, const PatternStore& S, Units& U, int32_t cycles,
                     const SubgroupOrder& order);

// The steps of one subgroup refinement, also used by the tests. They work
// on fit.simplex with fit.inSimplex set and the subgroup's vector (with
// its alpha2 shift) in row 1.

// The start simplex around row 1 (the constant taken from
// fit.backgroundConstant; the heights raised by the noise level).
void buildStartSimplex(GroupFit& fit);
// Every vertex evaluated as a vector of subgroup K, then the rows sorted
// by discrepancy, ascending; of equal rows the earliest comes first.
void evaluateAndSortVertices(GroupFit& fit, const PatternIntensities& working, int32_t K);

enum class SimplexMove { Expanded, Reflected, Contracted, Shrunk };
// One move: centroid, reflection, then expansion, contraction or a shrink;
// an accepted point is inserted (the worst vertex dropped).
// inverseParameterCount is 1/parameterCount. After a shrink the
// discrepancies are stale until the next evaluateAndSortVertices.
SimplexMove moveSimplex(GroupFit& fit, const PatternIntensities& working, int32_t K,
                        float inverseParameterCount);

}  // namespace draveko

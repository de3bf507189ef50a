// Downhill simplex refinement of all subgroups of one group.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void SIMPLX(PatternStore& S, Units& U, int32_t NCYC);

// The steps of one subgroup refinement, also used by the tests. They work
// on the simplex table VERT of subgroup KSUB with NCON and NPAR set and the
// subgroup's vector (with its alpha2 shift) in row 1.

// The start simplex around row 1 (the constant taken from CONST).
void simplexStart(PatternStore& S, int32_t K);
// Every vertex evaluated, then the rows sorted by discrepancy, ascending;
// of equal rows the earliest comes first.
void simplexEvaluateAndSort(PatternStore& S);

enum class SimplexMove { Expanded, Reflected, Contracted, Shrunk };
// One iteration: centroid, reflection, then expansion, contraction or a
// shrink; an accepted point is inserted (the worst vertex dropped). RNPAR
// is 1/NPAR. After a shrink the discrepancies are stale until the next
// simplexEvaluateAndSort.
SimplexMove simplexIteration(PatternStore& S, float RNPAR);

}  // namespace draveko

// 7-point smoothing and repair of single bad points.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Smooths the observed intensities into the working ones over a 7-point
// window and repairs single bad points (SMOOTH in the listing's terms).
// The segments before and after the skipped part are smoothed apart; the
// gap around the skipped part and the points behind the last smoothed one
// are left 0.
void smoothAndRepair(PatternStore& S, Units& U);

// The 7-point least-squares smoothing of the observed intensities into the
// working ones over the points first..last (CALCSV in the listing's terms).
// Observed values outside the store count as 0.
void smoothRange(PatternStore& S, int32_t first, int32_t last);

// Scans the points first..last for single bad points and repairs each one
// it finds: a point whose deviation (smoothed minus observed) is 2 or more
// while both neighbours deviate the other way by at least a quarter of it
// (ERROR in the listing's terms). A point found afresh gets the mean of its
// neighbours, one found again right after its own repair its smoothed
// value; each repair is listed, entered in the repair table (the first 50)
// and the seven points around it smoothed again. Returns the point of the
// last repair, `first` when there was none.
int32_t repairBadPoints(PatternStore& S, Units& U, int32_t first, int32_t last);

}  // namespace draveko

// 7-point smoothing and repair of single bad points.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Smooths the observed intensities into the working ones over a 7-point
// window and repairs single bad points (SMOOTH).
void smoothAndRepair(PatternStore& S, Units& U);
void CALCSV(PatternStore& S, int32_t I1, int32_t I2);
// I1 is set to the point of each repair.
void ERROR(PatternStore& S, Units& U, int32_t& I1, int32_t I2);

}  // namespace draveko

// Common half width and heights of the peaks of one group.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void HWIDTH(PatternStore& S, float W0, int32_t IG);
void HEIGHT(PatternStore& S, float W);
// Inverts the N by N matrix A (by columns) in place; D is its determinant,
// 0 when a pivot of 1.0E-4 or less was met. L and M are work arrays of N.
void MINV(float* A, int32_t N, float& D, int32_t* L, int32_t* M);
void ARRAY(int32_t MODE, int32_t I, int32_t J, int32_t N, int32_t M, float* S, float* D);

}  // namespace draveko

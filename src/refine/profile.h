// The profile model: calculated intensity of one subgroup and its discrepancy.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Evaluates vertex IVERT of VERT in mode MODE (2 fixed part, 1 discrepancy,
// 5 discrepancy and peak areas).
void evaluateProfile(PatternStore& S);

}  // namespace draveko

// Background: samples every 20 points, lowered under the peaks; subtraction.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Takes the background samples (BCKGR3 in the listing's terms): one every
// 20 points, then lowered 30 times to the mean of each sample and its
// neighbours where that is lower. Samples from point NC1 to point NC2 must
// first stand CURV above that mean before they are lowered.
void fitBackground(PatternStore& S, int32_t NC1, int32_t NC2, float CURV);
void SAMPLE(PatternStore& S, int32_t NS);
// Subtracts the background, interpolated between the samples, from the
// working intensities (MINBCK); IPRNT1 not 0 prints the corrected values.
void subtractBackground(PatternStore& S, Units& U, int32_t IPRNT1);

}  // namespace draveko

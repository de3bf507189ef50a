// Background: samples every 20 points, lowered under the peaks; subtraction.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Takes the background samples (BCKGR3 in the listing's terms): one every
// 20 points, then lowered 30 times to the mean of each sample and its
// neighbours where that is lower. Samples from point allowanceBegin to
// point allowanceEnd (NC1, NC2) must first stand `curvature` (CURV) above
// that mean before they are lowered.
void fitBackground(PatternStore& S, int32_t allowanceBegin, int32_t allowanceEnd, float curvature);

// Takes a sample of the working intensities every `distance` points from
// point 2 up to the point before the last smoothed one, as far as the
// sample table reaches, and notes the last sample inside the gap (SAMPLE in
// the listing's terms).
void takeBackgroundSamples(PatternStore& S, int32_t distance);

// Subtracts the background, interpolated between the samples, from the
// working intensities (MINBCK in the listing's terms); printLevel (IPRNT1)
// 1 or more prints the corrected values.
void subtractBackground(PatternStore& S, Units& U, int32_t printLevel);

}  // namespace draveko

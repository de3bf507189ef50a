// Review of the peak set after a refinement run.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Ratio of the observed maximum of a peak to its alpha1 height (HFAC) for
// width parameter W, from FRNLG, SHA2, SHCOAT and the copy of LAAG.
float heightFactor(const PatternStore& S, float W);

enum class ReviewOutcome { Unchanged, Changed, Empty };
ReviewOutcome reviewPeaks(PatternStore& S, Units& U, float STEPW, float RATHWB, float DSTMIN,
                          float HW0);

}  // namespace draveko

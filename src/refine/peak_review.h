// Review of the peak set after a refinement run.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

enum class ReviewOutcome { Unchanged, Changed, Empty };
ReviewOutcome reviewPeaks(PatternStore& S, Units& U, float STEPW, float RATHWB, float DSTMIN,
                          float HW0);

}  // namespace draveko

// The parameter overview (help text on the listing) and the stage-boundary
// timer.
#pragma once
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Writes the help text on the listing unit IOPAR(4).
void INFORM(PatternStore& S, Units& U);

// Stage boundary; records nothing.
void TIMER();

}  // namespace draveko

// The final reflection list (POSABS in the listing's terms).
#pragma once
#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Drops the reflections lower than HWMIN (raised to three noise levels),
// adds the background under each remaining one, prints the list on the
// listing, writes the short list with heights relative to the strongest on
// the reflection list unit and the background curve (.bgr). Reads REFLIN,
// STEPW and HWMIN of P.
void writeReflectionList(PatternStore& S, Units& U, const Params& P);

}  // namespace draveko

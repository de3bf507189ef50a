// Peak detection inside every peak group.
#pragma once
#include <cstdint>

#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Finds the peaks inside every peak group (PKDET in the listing's terms)
// and stores them with their common half width, heights and subgroup
// marks; a group with more than MAXPK peaks is split. Reads IBROAD, MAXPK,
// IPRPG1, IPRPG2, HWBST, ISBMOD and DSTMIN of P, HWBST in points of the
// (thinned) pattern. A thinned pattern's point numbers are converted back
// at the end. Leaves the noise deviation of the last group's block in
// force, and lists the group table (when a group was split or the pattern
// was thinned) and the peaks found.
void detectPeaks(PatternStore& S, Units& U, const Params& P);

}  // namespace draveko

// Peak detection inside every peak group.
#pragma once
#include <cstdint>

#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Finds the peaks inside every peak group (PKDET) and stores them with
// their common half width, heights and subgroup signs; a group with more
// than MAXPK peaks is split. Reads IBROAD, MAXPK, IPRPG1, IPRPG2, HWBST,
// ISBMOD and DSTMIN of P, HWBST in points of the (thinned) pattern.
void detectPeaks(PatternStore& S, Units& U, const Params& P);

}  // namespace draveko

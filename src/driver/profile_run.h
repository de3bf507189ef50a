// The run in analysis mode 2 (DECOMP record, MODE 2): the profile
// decomposition of the measured steps in place of the peak search and the
// simplex refinement.
#pragma once
#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

class StageTimer;

// Names the mode on the listing, reads the measured pattern (not thinned),
// decomposes its measured steps -- a diffractometer's counts at START + k
// STEP behind the lead-in, a film's values behind its dark part on the
// two-theta scale of its reference line, which is fitted first and left out
// of the list; a line whose top lies in a truncation interval, clipped,
// gets a negative height -- and writes the decomposition's report, its list of
// reflections, the short list and the curve files .obs, .cal, .dif, .bgr.
// The scan was transformed before (IDIFFR 1) without alpha2 stripping: the
// decomposition fits the K-alpha2 companions (IALFA2, DLOL, FRNL) itself.
// Reads IDIFFR, IALFA2, DLOL, FRNL, HWBST, STEPW, REFLIN, FIRSTT, SCALE,
// MAXPNT, ISKIP1, ISKIP2, TRUNC, SIGNIF and PASSES of P.
void runProfileDecomposition(PatternStore& S, Units& U, const Params& P, StageTimer* timer);

}  // namespace draveko

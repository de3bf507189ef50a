// The alpha1 pass: peaks are easier to find without the alpha2 lines, so
// with IALFA2 = 1 the whole detection first runs on the generated alpha1
// pattern (A1DET in the listing's terms), its peaks are saved, and after the
// detection on the measured pattern they replace the peaks found there,
// group by group (CHDET). The refinement still fits the measured data.
#pragma once
#include "driver/detection_pass.h"
#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

class StageTimer;

// Runs the detection on the generated alpha1 pattern (on the trace unit;
// the pattern unit points there for the pass) and saves its peaks. Returns
// the values the detection hands back, which the measured pattern's
// detection starts from.
ScaledBack runAlpha1Pass(PatternStore& S, Units& U, const Params& P, StageTimer* timer);

// The peaks of the detection just run saved as the alpha1 peaks, the sign
// of the half width changing between groups.
void saveAlpha1Peaks(PatternStore& S);

// Hands each measured group the saved alpha1 peaks that lie inside it (at
// most 10; further ones are dropped, counted and noted on the listing); a
// group that receives none keeps the peaks found in it on the measured data
// that are not K-alpha2 companions of alpha1 peaks (STEPW, REFLIN and DLOL
// of P place the companions). Prints the table.
void handOverAlpha1Peaks(PatternStore& S, Units& U, const Params& P);

}  // namespace draveko

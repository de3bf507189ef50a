// One detection sequence: pattern reader, smoothing and repair, background,
// noise, background subtraction, peak groups and the peaks inside them.
// The run driver runs it on the measured pattern; the alpha1 pass runs it
// first on the generated alpha1 pattern.
#pragma once
#include <cstdint>

#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

class StageTimer;

// On a pattern thinned by IBROAD (at least 2) the background range NC1..NC2
// and the curvature CURV are taken in thinned points for the background and
// scaled back at once; the half width HWBST stays in thinned points for the
// peak groups and the peak detection and is scaled back at the end. The
// values handed back carry the rounding of that trip (NC1 = 45 with IBROAD
// 2 comes back as 46), and the later stages of the run use them.
struct ScaledBack {
  int32_t NC1, NC2;
  float CURV, HWBST;
};

// P with the values handed back by a detection pass.
Params withScaledBack(Params P, const ScaledBack& back);

// Runs the sequence on the pattern of the pattern unit; every stage prints
// its report on the listing. Leaves the groups and peaks in the store.
ScaledBack runDetectionPass(PatternStore& S, Units& U, const Params& P, StageTimer* timer);

}  // namespace draveko

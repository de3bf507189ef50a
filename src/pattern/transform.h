// The transformation of diffractometer data into the film shape (WMSTRN in
// the listing's terms).
#pragma once
#include <cstdint>

#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Where the transformed pattern puts the scan: the values the run's
// parameters take from the scan header.
struct ScanPlacement {
  float firstTwoTheta;      // FIRSTT: two-theta of the first measured step
  float stepWidth;          // STEPW: the header's step replaces the parameter's
  int32_t skipBegin;        // ISKIP1 (100 when the parameter file gives 0)
  int32_t skipEnd;          // ISKIP2 (150 when the parameter file gives 0)
  float referenceTwoTheta;  // REFLIN: 100 steps before the first step
  // The factor every count was multiplied by, R4(100 / the largest count),
  // so that the largest step is 100; 1 where no count is positive.
  float scale = 1.0f;
};

// Reads the diffractometer scan from the pattern file (title, START,
// FINISH, STEP, TIME, counts), puts 150 lead-in points with an artificial
// reference line in front of the steps, scales the largest count to 100,
// writes the transformed pattern on the pattern unit and the .raw curve,
// and with IALFA2 = 1 strips alpha2 into the working intensities and
// writes that pattern on the trace unit. Reads FRNL, DLOL, QLABDA, IALFA2,
// ISKIP1 and ISKIP2 of P.
ScanPlacement transformScan(PatternStore& S, Units& U, const Params& P);

}  // namespace draveko

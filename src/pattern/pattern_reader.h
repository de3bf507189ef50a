// The pattern reader (START in the listing's terms): loads one pattern in
// the film form into the store.
#pragma once
#include "pattern/params.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Reads the title and the 9000 values from the pattern unit (left rewound
// for its next reader), prints the title and the point count, caps the
// count at MAXPNT, finds the reference line (the first candidate row) and
// the skipped dark part (ISKIP1, ISKIP2 replace the defaults), lists the
// truncation intervals at TRUNC, and thins the pattern to every IBROAD-th
// point when IBROAD is at least 2.
void readPattern(PatternStore& S, Units& U, const Params& P);

}  // namespace draveko

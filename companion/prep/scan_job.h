// The path of a measured scan: read and conditioned, its steps placed
// (STEPW, REFLIN), its counts made to fit the pattern file, its radiation,
// the values derived from the counts, FACSTD from runs of the program (or
// a series' shared values), and the job folder in the diffractometer form.
#pragma once
#include "prep/options.h"
#include "prep/prep.h"

namespace draveko::tool {

PrepResult prepScan(const PrepOptions& o);

}  // namespace draveko::tool

// Parameters that no run can use, refused before any output is written.
#pragma once
#include <string>

#include "pattern/params.h"

namespace draveko {

// Ends the run (exit status 3, naming the parameter, its record and
// `fixName`) when a real parameter is not a finite number, when the step
// width STEPW (a film's; a diffractometer scan brings its own) or the half
// width the refinement receives (IBROAD x HWBST) is not above 0, or when
// the two-theta of some point of a film could not be printed in the
// reflection list (F10.3), or when the DECOMP record names a mode the
// program does not have, a significance or a number of passes it cannot
// work with. What is merely unusual is left alone.
void checkUsableParameters(const Params& P, const std::string& fixName);

}  // namespace draveko

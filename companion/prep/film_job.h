// The path of a scanned film in the program's own film form: read as the
// program reads it (its point count, focal line and dark part), its points
// placed (STEPW, REFLIN), the radiation and the Guinier camera, the values
// derived from the points behind the dark part, FACSTD from runs of the
// program (or a series' shared values), and the job folder with the film's
// values unchanged.
#pragma once
#include "prep/options.h"
#include "prep/prep.h"

namespace draveko::tool {

PrepResult prepFilm(const PrepOptions& o);

}  // namespace draveko::tool

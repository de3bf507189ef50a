// The parameter overview: the help text on the listing.
#pragma once
#include "records/units.h"

namespace draveko {

// Writes the overview of the parameters (27 help entries, INFORM in the
// listing's terms) on the listing unit.
void writeParameterOverview(Units& U, int listingUnit);

}  // namespace draveko

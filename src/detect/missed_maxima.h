// Maxima of the data that the second derivative missed.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Adds the maxima of the group's working intensities that no candidate
// represents (EXTREM in the listing's terms). A maximum counts once the
// intensity has fallen by more than 2 noise deviations below it (and risen
// by more than that since the last minimum); one inside a truncation
// interval does not, but the group's last point counts when the intensity
// still climbs there. A maximum is represented by a candidate from 4
// points before it up to (not including) 4 points after it; an added one
// is marked as taken from the data and reported in the listing. A lone
// candidate with a lone maximum takes the data's height there, and its
// position too when its height is at most 10 noise deviations.
void addMissedMaxima(PatternStore& S, Units& U, int32_t group, float noiseSigma);

}  // namespace draveko

// The candidate peaks of one group from the second derivative of the
// working intensities.
//
// The candidates are the stretches where the second derivative is not
// positive; a stretch with several deep parts gives one candidate per
// strong deep part. A candidate's strength is 0.54 times the (negated) sum
// of the second derivative over its stretch or deep part times that
// part's length less one; it is strong at or above the group's threshold.
#pragma once
#include <cstdint>

#include "detect/working_pattern.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Fills the second derivative table over the group (a 7-point quadratic
// Savitzky-Golay second derivative of the working intensities) and returns
// how many values it holds: the table has room for kSecondDerivativeRoom
// points, so a longer group is searched over its first points only (the
// split of a group with too many peaks brings the rest into a group of its
// own).
int32_t fillSecondDerivative(PatternStore& S, GroupSpan span);

// Prints the first `length` values of the second derivative table.
void printSecondDerivative(const PatternStore& S, Units& U, int32_t length);

// Makes the working list of candidates from the negative stretches of the
// first `length` values of the second derivative: each strong deep part
// (at most 5 per stretch) of a stretch with at least two of them, or else
// the stretch as a whole, when strong. With no strong candidate in the
// group: the strongest weak one (strength above 0, the first of equals),
// or else the group's highest point, marked as taken from the data. A
// candidate's height is its strength.
void findSecondDerivativeCandidates(PatternStore& S, GroupSpan span, int32_t length,
                                    float threshold);

}  // namespace draveko

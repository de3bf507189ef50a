// Splitting a peak group that holds more peaks than a group may keep.
#pragma once
#include <cstdint>

#include "detect/working_pattern.h"
#include "pattern/store.h"

namespace draveko {

// A group can be split when it has at least two points (both parts keep
// one) and the group table has room for one more.
bool canSplitGroup(const PatternStore& S, GroupSpan span);

// The first point of the second part: the lowest working intensity from
// 5.5 points after the first candidate to 4.5 points before the last one,
// within the group's second to last point. With the outer candidates less
// than 10 points apart: the middle between them.
int32_t splitPoint(const PatternStore& S, GroupSpan span);

// Splits the group before `split`: the groups after it move up one row,
// the second part becomes the next group with its share of the area and
// its own largest value.
void splitGroup(PatternStore& S, int32_t group, GroupSpan span, int32_t split);

}  // namespace draveko

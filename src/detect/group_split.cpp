// Splitting a peak group that holds more peaks than a group may keep.
#include "detect/group_split.h"

#include <algorithm>
#include <cmath>

#include "records/arith.h"

namespace draveko {

namespace {

// The lowest point is searched below this level first.
constexpr float kLowestPointCeiling = 10000.0f;

// The first point of the lowest working intensity in from..to below
// `ceiling`; 0 when none lies below it.
int32_t lowestPointBelow(const PatternStore& S, int32_t from, int32_t to, float ceiling) {
  int32_t lowest = 0;
  float level = ceiling;
  for (int32_t I = from; I <= to; ++I) {
    if (workingIntensityAt(S, I) < level) {
      level = workingIntensityAt(S, I);
      lowest = I;
    }
  }
  return lowest;
}

// The first point of the lowest working intensity in from..to.
int32_t lowestPoint(const PatternStore& S, int32_t from, int32_t to) {
  int32_t lowest = from;
  for (int32_t I = from + 1; I <= to; ++I)
    if (workingIntensityAt(S, I) < workingIntensityAt(S, lowest)) lowest = I;
  return lowest;
}

// Makes room for a new group after `group`: rows 1 to 4 of the later
// groups move up one row.
void openRowAfter(PatternStore& S, int32_t group) {
  ++S.groupCount;
  for (int32_t K = S.groupCount; K >= group + 2; --K) {
    S.groupBegin(K) = S.groupBegin(K - 1);
    S.groupEnd(K) = S.groupEnd(K - 1);
    S.groupArea(K) = S.groupArea(K - 1);
    S.groupLargest(K) = S.groupLargest(K - 1);
  }
}

}  // namespace

bool canSplitGroup(const PatternStore& S, GroupSpan span) {
  return !(span.last < span.first + 1) && S.groupCount < kMaxGroups;
}

int32_t splitPoint(const PatternStore& S, GroupSpan span) {
  const float firstPosition = std::fabs(S.candidatePosition(1));
  const float lastPosition = std::fabs(S.candidatePosition(S.candidateCount));
  const int32_t from = std::max(INT(LD(firstPosition) + LD(5.5f)), span.first + 1);
  const int32_t to = std::min(INT(LD(lastPosition) - LD(4.5f)), span.last);
  int32_t split = 0;
  if (from <= to) {
    split = lowestPointBelow(S, from, to, kLowestPointCeiling);
    // Nothing below the ceiling: the lowest point all the same.
    if (split == 0) split = lowestPoint(S, from, to);
  }
  // The outer candidates less than 10 points apart: the middle between
  // them.
  if (split == 0)
    split = std::clamp<int32_t>(INT(LD(0.5f) * (LD(firstPosition) + LD(lastPosition))),
                                span.first + 1, span.last);
  return split;
}

void splitGroup(PatternStore& S, int32_t group, GroupSpan span, int32_t split) {
  openRowAfter(S, group);
  S.groupEnd(group) = FLOAT(split - 1);
  S.groupBegin(group + 1) = FLOAT(split);
  S.groupEnd(group + 1) = FLOAT(span.last);

  // The first part's largest value counts the split point too.
  float firstLargest = 0.0f;
  for (int32_t I = span.first; I <= split; ++I)
    if (workingIntensityAt(S, I) > firstLargest) firstLargest = workingIntensityAt(S, I);
  float secondArea = 0.0f;
  float secondLargest = 0.0f;
  for (int32_t I = split; I <= span.last; ++I) {
    secondArea = R4(LD(secondArea) + LD(workingIntensityAt(S, I)));
    if (workingIntensityAt(S, I) > secondLargest) secondLargest = workingIntensityAt(S, I);
  }
  S.groupArea(group) = R4(LD(S.groupArea(group)) - LD(secondArea));
  S.groupArea(group + 1) = secondArea;
  S.groupLargest(group) = firstLargest;
  S.groupLargest(group + 1) = secondLargest;
}

}  // namespace draveko

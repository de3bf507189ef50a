// 7-point least-squares smoothing of the observed intensities and repair of
// single erroneous points (spikes).
#include "prepare/smooth.h"

#include <cmath>

#include "prepare/clear_working.h"
#include "records/arith.h"

namespace draveko {

namespace {

// An observed value outside the store (before point 1 or behind the last
// point) counts as 0 in the smoothing.
LD observed(const PatternStore& S, int32_t j) {
  if (j < 1 || j > kMaxPoints) return 0.0L;
  return S.observed(j);
}

// Deviation of point j: smoothed minus observed, as both stand now.
float deviation(const PatternStore& S, int32_t j) { return R4(LD(S.working(j)) - S.observed(j)); }

// A deviation below this is never an error.
constexpr float kErrorLimit = 2.0f;

// Whether point I is a single bad point: its deviation is at least 2 and
// both neighbours deviate to the other side by at least a quarter of it.
bool isBadPoint(const PatternStore& S, int32_t I) {
  const float here = deviation(S, I);
  if (std::fabs(here) < kErrorLimit) return false;
  const float before = deviation(S, I - 1);
  const float after = deviation(S, I + 1);
  const LD limit = -(LD(here) * here) / LD(4.0f);
  return LD(before) * here <= limit && LD(after) * here <= limit;
}

// A fresh repair takes the next entry of the repair table, while the table
// has room (50 entries). Returns whether it got one.
bool takeRepairEntry(PatternStore& S) {
  if (S.repairCount >= decltype(S.repairPoints)::size) return false;
  ++S.repairCount;
  return true;
}

// Lists the deviations of the seven points around point I.
void printDeviations(const PatternStore& S, Units& U, int32_t I) {
  static const Layout kDeviations("(1H0,7F10.1)");
  U.write(S.listingUnit(), kDeviations,
          {Value(deviation(S, I - 3)), Value(deviation(S, I - 2)), Value(deviation(S, I - 1)),
           Value(deviation(S, I)), Value(deviation(S, I + 1)), Value(deviation(S, I + 2)),
           Value(deviation(S, I + 3))});
}

// Replaces the observed value of point I, lists the repair, fills in the
// point's table entry (when it has one) and smooths the seven points
// around it again.
void repairPoint(PatternStore& S, Units& U, int32_t I, float replacement, bool hasEntry) {
  static const Layout kRepair(
      "(11H0DATA POINT,I6,21H CONTAINES THE VALUE ,F20.1,21H THIS IS REPLACED BY ,F20.1)");
  U.write(S.listingUnit(), kRepair, {Value(I), Value(S.observed(I)), Value(replacement)});
  S.observed(I) = replacement;
  if (hasEntry) {
    S.repairPoints(S.repairCount) = I;
    S.repairValues(S.repairCount) = replacement;
  }
  smoothRange(S, I - 3, I + 3);
  printDeviations(S, U, I);
}

// Smooths the points first..last and repairs the bad points among them.
void smoothSegment(PatternStore& S, Units& U, int32_t first, int32_t last) {
  smoothRange(S, first, last);
  repairBadPoints(S, U, first, last);
}

}  // namespace

void smoothRange(PatternStore& S, int32_t first, int32_t last) {
  for (int32_t I = first; I <= last; ++I) {
    const LD t7 = LD(7.0f) * observed(S, I);
    const LD t3 = LD(3.0f) * (observed(S, I + 2) + observed(S, I - 2));
    const LD t6 = LD(6.0f) * (observed(S, I + 1) + observed(S, I - 1));
    const LD t2 = LD(2.0f) * (observed(S, I + 3) + observed(S, I - 3));
    S.working(I) = R4(((t6 + t7) + t3 - t2) / LD(21.0f));
  }
}

int32_t repairBadPoints(PatternStore& S, Units& U, int32_t first, int32_t last) {
  int32_t lastRepaired = first;
  // Consecutive detections: 1 for a fresh error, 2, 3, ... while the same
  // point is found again right after its own repair.
  int32_t detections = 0;
  // Whether the point being repaired has its entry in the repair table. The
  // table holds 50 repaired points: further points are repaired and listed
  // all the same, but get no entry (the peak detection sees the first 50).
  // A repeated repair overwrites the entry of its own point only.
  bool hasEntry = false;
  int32_t I = first;
  while (I <= last) {
    if (!isBadPoint(S, I)) {
      detections = 0;
      ++I;
      continue;
    }
    ++detections;
    const float replacement = detections == 1
                                  ? R4((LD(S.observed(I - 1)) + S.observed(I + 1)) / LD(2.0f))
                                  : S.working(I);
    if (detections == 1) hasEntry = takeRepairEntry(S);
    repairPoint(S, U, I, replacement, hasEntry);
    // The scan restarts at the repaired point; the detections go on
    // counting.
    lastRepaired = I;
  }
  return lastRepaired;
}

void smoothAndRepair(PatternStore& S, Units& U) {
  S.repairCount = 0;
  clearWorking(S, 1, 3);

  // The segment before the skipped part.
  smoothSegment(S, U, 4, S.skipBegin - 4);

  // The gap around the skipped part is zeroed (as far as it lies in the
  // store: the skipped part may end at the last point).
  S.gapBegin = S.skipBegin - 3;
  S.gapEnd = S.skipEnd + 3;
  clearWorking(S, S.gapBegin, S.gapEnd);

  // The segment after the skipped part.
  smoothSegment(S, U, S.skipEnd + 4, S.pointCount - 8);

  // Zeros from the last smoothed point up to the end of the following block
  // of 1000 points (from point 1 on when the pattern is shorter than 8).
  S.lastSmoothedPoint = S.pointCount - 8;
  const int32_t blockEnd = ((S.pointCount - 8) / 1000 + 1) * 1000;
  clearWorking(S, S.pointCount - 7, blockEnd);
}

}  // namespace draveko

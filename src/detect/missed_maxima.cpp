// Maxima of the data that the second derivative missed.
#include "detect/missed_maxima.h"

#include <array>
#include <cmath>

#include "detect/working_pattern.h"
#include "pattern/sign_marks.h"
#include "records/arith.h"

namespace draveko {

namespace {

// The confirmed maxima of a group; room for 20 (a group with more maxima
// has far more peaks than it may keep and is split; further maxima are
// ignored).
class Maxima {
 public:
  static constexpr int kRoom = 20;
  void add(int32_t point) {
    if (count_ < kRoom) points_[static_cast<size_t>(count_++)] = point;
  }
  int count() const { return count_; }
  int32_t operator[](int m) const { return points_[static_cast<size_t>(m)]; }

 private:
  std::array<int32_t, kRoom> points_{};
  int count_ = 0;
};

// Walks the group climbing and falling. On a switch the same point is
// taken by the other state; as the rise is never negative it cannot switch
// back at once, so only the other state's running extreme is updated.
Maxima findConfirmedMaxima(const PatternStore& S, int32_t first, int32_t last, float rise) {
  Maxima maxima;
  bool climbing = true;
  float highest = workingIntensityAt(S, first);
  float lowest = 0.0f;
  int32_t highestAt = first;
  for (int32_t I = first; I <= last; ++I) {
    const float intensity = workingIntensityAt(S, I);
    if (climbing) {
      if (intensity < LD(highest) - LD(rise)) {
        if (!insideClippedStretch(S, highestAt)) maxima.add(highestAt);
        climbing = false;
        lowest = highest;
        if (intensity <= lowest) lowest = intensity;
      } else if (intensity >= highest) {
        highest = intensity;
        highestAt = I;
      }
    } else if (intensity > LD(lowest) + LD(rise)) {
      climbing = true;
      highest = lowest;
      if (intensity >= highest) {
        highest = intensity;
        highestAt = I;
      }
    } else if (intensity <= lowest) {
      lowest = intensity;
    }
  }
  // Still climbing at the group's end: its last maximum counts, without
  // the truncation test.
  if (climbing) maxima.add(highestAt);
  return maxima;
}

// The first candidate at or after 4 points before the point; 0 when none.
int32_t firstCandidateFrom(const PatternStore& S, int32_t point) {
  for (int32_t k = 1; k <= S.candidateCount; ++k)
    if (fabsl(LD(S.candidatePosition(k))) >= LD(FLOAT(point - 4))) return k;
  return 0;
}

// Inserts the maximum at `point` before candidate `place`, or appends it
// when `place` is 0. A full list takes no more (such a group is split and
// detected again). Returns whether it was added.
bool insertMaximum(PatternStore& S, int32_t point, int32_t place) {
  if (S.candidateCount >= kMaxCandidates) return false;
  if (place == 0) {
    place = S.candidateCount + 1;
  } else {
    for (int32_t r = S.candidateCount; r >= place; --r) {
      S.candidatePosition(r + 1) = S.candidatePosition(r);
      S.candidateHeight(r + 1) = S.candidateHeight(r);
    }
  }
  S.candidatePosition(place) = positionTakenFromData(point);
  S.candidateHeight(place) = workingIntensityAt(S, point);
  ++S.candidateCount;
  return true;
}

}  // namespace

void addMissedMaxima(PatternStore& S, Units& U, int32_t group, float noiseSigma) {
  static const Layout kAdded("(54H0A PEAK WAS ADDED BY THE ROUTINE EXTREM TO PEAK GROUP ,I4)");
  const float rise = R4(LD(2.0f) * LD(noiseSigma));
  const Maxima maxima = findConfirmedMaxima(S, INT(S.groupBegin(group)), INT(S.groupEnd(group)), rise);
  if (maxima.count() == 0) return;

  // A lone peak: the data's maximum gives the height, and the position too
  // when the estimate was weak.
  if (maxima.count() == 1 && S.candidateCount <= 1) {
    const int32_t point = maxima[0];
    if (fabsl(LD(S.candidateHeight(1))) <= LD(10.0f) * LD(noiseSigma))
      S.candidatePosition(1) = positionTakenFromData(point);
    S.candidateHeight(1) = workingIntensityAt(S, point);
  }

  for (int m = 0; m < maxima.count(); ++m) {
    const int32_t point = maxima[m];
    const int32_t next = firstCandidateFrom(S, point);
    const bool represented =
        next != 0 && fabsl(LD(S.candidatePosition(next))) < LD(FLOAT(point + 4));
    if (represented) continue;
    if (insertMaximum(S, point, next)) U.write(S.listingUnit(), kAdded, {Value(group)});
  }
}

}  // namespace draveko

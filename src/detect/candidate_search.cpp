// The candidate peaks of one group from the second derivative of the
// working intensities.
#include "detect/candidate_search.h"

#include <algorithm>
#include <array>

#include "pattern/sign_marks.h"
#include "records/arith.h"

namespace draveko {

namespace {

constexpr int kMaxDeepRuns = 5;      // deep parts judged per stretch
constexpr int kMaxWeak = 50;         // weak candidates kept per group
constexpr float kDeepLevel = -0.02f;  // a deep part is at or below this

struct Candidate {
  float position = 0.0f;
  float strength = 0.0f;
};

// The weak candidates of the group; further ones are ignored.
class WeakCandidates {
 public:
  void add(Candidate candidate) {
    if (count_ < kMaxWeak) list_[static_cast<size_t>(count_++)] = candidate;
  }
  // The strongest one of strength above 0 (the first of equals); null when
  // there is none.
  const Candidate* strongest() const {
    const Candidate* best = nullptr;
    float bestStrength = 0.0f;
    for (int w = 0; w < count_; ++w) {
      const Candidate& candidate = list_[static_cast<size_t>(w)];
      if (candidate.strength > bestStrength) {
        bestStrength = candidate.strength;
        best = &candidate;
      }
    }
    return best;
  }

 private:
  std::array<Candidate, kMaxWeak> list_{};
  int count_ = 0;
};

// Appends a row (position, height) to the working list. A full list drops
// the candidate: such a group holds far more peaks than it may keep and is
// split, and both parts are detected again.
void appendCandidate(PatternStore& S, float position, float height) {
  if (S.candidateCount >= kMaxCandidates) return;
  ++S.candidateCount;
  S.candidatePosition(S.candidateCount) = position;
  S.candidateHeight(S.candidateCount) = height;
}

void judgeCandidate(PatternStore& S, WeakCandidates& weak, Candidate candidate, float threshold) {
  if (candidate.strength >= threshold)
    appendCandidate(S, candidate.position, candidate.strength);
  else
    weak.add(candidate);
}

// Second derivative at point I: centre, distance 1, 2, 3 summed in this
// order, times 1/42 in single precision.
float secondDerivativeAt(const PatternStore& S, int32_t I) {
  constexpr float kOneBy42 = 1.0f / 42.0f;
  const LD sum =
      LD(-4.0f) * LD(workingIntensityAt(S, I)) +
      LD(-3.0f) * (LD(workingIntensityAt(S, I - 1)) + LD(workingIntensityAt(S, I + 1))) +
      LD(0.0f) * (LD(workingIntensityAt(S, I - 2)) + LD(workingIntensityAt(S, I + 2))) +
      LD(5.0f) * (LD(workingIntensityAt(S, I - 3)) + LD(workingIntensityAt(S, I + 3)));
  return R4(sum * LD(kOneBy42));
}

// A stretch first..last of the second derivative table.
struct Stretch {
  int32_t first = 0;
  int32_t last = 0;
};

// The next stretch of values at or below 0 from index `from`; its first
// index lies beyond `length` when there is none.
Stretch nextNegativeStretch(const PatternStore& S, int32_t from, int32_t length) {
  int32_t first = from;
  while (first <= length && !(S.secondDerivative(first) <= 0.0f)) ++first;
  if (first > length) return Stretch{first, first};
  int32_t last = first;
  while (last < length && S.secondDerivative(last + 1) <= 0.0f) ++last;
  return Stretch{first, last};
}

float strength(float sum, int32_t first, int32_t last) {
  return R4(LD(0.54f) * (-LD(sum)) * LD(FLOAT(last - first)));
}

// The pattern position of an index of the second derivative table.
float positionOf(float offset, int32_t index) { return R4(LD(offset) + LD(FLOAT(index))); }

// The stretch as a whole: its sum, at its first smallest value (starting
// from 0, so a stretch of zeros sits at its first index).
Candidate wholeStretch(const PatternStore& S, Stretch stretch, float offset) {
  float sum = 0.0f;
  float smallest = 0.0f;
  int32_t deepest = stretch.first;
  for (int32_t l = stretch.first; l <= stretch.last; ++l) {
    const float v = S.secondDerivative(l);
    sum = R4(LD(sum) + LD(v));
    if (v < smallest) {
      smallest = v;
      deepest = l;
    }
  }
  return Candidate{positionOf(offset, deepest), strength(sum, stretch.first, stretch.last)};
}

// The deep parts of a stretch: at most 5 are kept, further ones are not
// judged on their own (their values still count in the stretch's sum).
struct DeepRuns {
  std::array<Candidate, kMaxDeepRuns> runs{};
  int count = 0;
};

DeepRuns findDeepRuns(const PatternStore& S, Stretch stretch, float offset) {
  DeepRuns deep;
  int32_t l = stretch.first;
  while (l <= stretch.last) {
    if (!(S.secondDerivative(l) <= kDeepLevel)) {
      ++l;
      continue;
    }
    const int32_t first = l;
    float sum = 0.0f;
    float smallest = 0.0f;
    int32_t deepest = first;
    for (; l <= stretch.last && S.secondDerivative(l) <= kDeepLevel; ++l) {
      const float v = S.secondDerivative(l);
      sum = R4(LD(sum) + LD(v));
      if (v < smallest) {
        smallest = v;
        deepest = l;
      }
    }
    if (deep.count < kMaxDeepRuns)
      deep.runs[static_cast<size_t>(deep.count++)] =
          Candidate{positionOf(offset, deepest), strength(sum, first, l - 1)};
  }
  return deep;
}

// A stretch with at least two deep parts of which one is strong gives its
// deep parts as candidates; any other is judged as a whole.
void judgeStretch(PatternStore& S, WeakCandidates& weak, Stretch stretch, float offset,
                  float threshold) {
  const DeepRuns deep = findDeepRuns(S, stretch, offset);
  const auto runs = std::span(deep.runs).first(static_cast<size_t>(deep.count));
  const bool anyStrong = std::any_of(runs.begin(), runs.end(), [threshold](const Candidate& c) {
    return c.strength >= threshold;
  });
  if (deep.count >= 2 && anyStrong) {
    for (const Candidate& run : runs) judgeCandidate(S, weak, run, threshold);
    return;
  }
  judgeCandidate(S, weak, wholeStretch(S, stretch, offset), threshold);
}

// The group's first highest point.
int32_t highestPoint(const PatternStore& S, GroupSpan span) {
  int32_t top = span.first;
  for (int32_t I = span.first + 1; I <= span.last; ++I)
    if (workingIntensityAt(S, I) > workingIntensityAt(S, top)) top = I;
  return top;
}

}  // namespace

int32_t fillSecondDerivative(PatternStore& S, GroupSpan span) {
  const int32_t length = std::clamp<int32_t>(span.last - span.first + 1, 0, kSecondDerivativeRoom);
  for (int32_t L = 1; L <= length; ++L)
    S.secondDerivative(L) = secondDerivativeAt(S, span.first + L - 1);
  return length;
}

void printSecondDerivative(const PatternStore& S, Units& U, int32_t length) {
  static const Layout kValues("(1H0,F10.2/(1H ,F10.2))");
  U.write(S.listingUnit(), kValues, {Value(S.secondDerivative.range(1, length))});
}

void findSecondDerivativeCandidates(PatternStore& S, GroupSpan span, int32_t length,
                                    float threshold) {
  const float offset = FLOAT(span.first - 1);
  WeakCandidates weak;
  S.candidateCount = 0;
  for (Stretch stretch = nextNegativeStretch(S, 1, length); stretch.first <= length;
       stretch = nextNegativeStretch(S, stretch.last + 1, length))
    judgeStretch(S, weak, stretch, offset, threshold);

  if (S.candidateCount != 0) return;
  if (const Candidate* best = weak.strongest()) {
    appendCandidate(S, best->position, best->strength);
    return;
  }
  const int32_t top = highestPoint(S, span);
  appendCandidate(S, positionTakenFromData(top), workingIntensityAt(S, top));
}

}  // namespace draveko

// Candidates on clipped (saturated) stretches of the pattern.
#include "detect/clipped_tops.h"

#include "detect/working_pattern.h"
#include "records/arith.h"

namespace draveko {

namespace {

// Two candidates further apart than this are never merged.
constexpr float kMaxMergeDistance = 100.0f;

// The clipped height for a stretch of `width` points at the clipping
// level `intensity`.
float clippedHeight(float twiceHalfWidth, float width, float intensity) {
  float denominator = R4(LD(twiceHalfWidth) - LD(width));
  if (denominator < 1.0f) denominator = 1.0f;
  return R4(-(LD(twiceHalfWidth) / LD(denominator)) * LD(intensity));
}

// The centre of the points lower..upper, marked as taken from the data.
float centreMark(int32_t lower, int32_t upper) {
  return R4(LD(-0.5f) * (LD(FLOAT(lower)) + LD(FLOAT(upper))));
}

// Candidate K-1 becomes the clipped top between its next point and the
// point before candidate K, which leaves the list.
void mergeIntoClippedTop(PatternStore& S, int32_t K, int32_t after, int32_t before,
                         float distance, float twiceHalfWidth) {
  S.candidatePosition(K - 1) = centreMark(after, before);
  S.candidateHeight(K - 1) =
      clippedHeight(twiceHalfWidth, distance, workingIntensityAt(S, after));
  for (int32_t r = K; r < S.candidateCount; ++r) {
    S.candidatePosition(r) = S.candidatePosition(r + 1);
    S.candidateHeight(r) = S.candidateHeight(r + 1);
  }
  --S.candidateCount;
}

// Neighbouring candidates inside one truncation interval become one. The
// points are taken from the signed positions, so a candidate merged
// before (negative position) is never merged again. The first pair that
// lies beyond every interval ends the search: no later pair can lie in
// one.
void mergePairsOnClippedStretches(PatternStore& S, float twiceHalfWidth) {
  if (S.candidateCount < 2) return;
  int32_t K = 2;
  for (;;) {
    const int32_t after = INT(LD(S.candidatePosition(K - 1)) + LD(1.5f));
    const int32_t before = INT(LD(S.candidatePosition(K)) - LD(0.5f));
    const float distance = R4(LD(before) - LD(after));
    if (!(distance > kMaxMergeDistance)) {
      const int32_t interval = firstTruncationReaching(S, before, 0);
      if (interval == 0) return;
      if (after >= S.truncationLow(interval)) {
        mergeIntoClippedTop(S, K, after, before, distance, twiceHalfWidth);
        --K;
      }
    }
    if (K >= S.candidateCount) return;
    ++K;
  }
}

// A candidate of positive height within 2 points of a truncation interval
// moves to the interval's centre. A candidate beyond every interval ends
// the search.
void centreOnClippedStretches(PatternStore& S, float twiceHalfWidth) {
  for (int32_t K = 1; K <= S.candidateCount; ++K) {
    if (!(S.candidateHeight(K) > 0.0f)) continue;
    const int32_t point = INT(S.candidatePosition(K));
    const int32_t interval = firstTruncationReaching(S, point, 2);
    if (interval == 0) return;
    const int32_t lower = S.truncationLow(interval), upper = S.truncationHigh(interval);
    if (lower - 2 > point) continue;
    S.candidatePosition(K) = centreMark(lower, upper);
    S.candidateHeight(K) =
        clippedHeight(twiceHalfWidth, FLOAT(upper - lower + 1), workingIntensityAt(S, point));
  }
}

}  // namespace

void estimateClippedTops(PatternStore& S, float expectedHalfWidth) {
  const float twiceHalfWidth = R4(LD(2.0f) * LD(expectedHalfWidth));
  mergePairsOnClippedStretches(S, twiceHalfWidth);
  centreOnClippedStretches(S, twiceHalfWidth);
}

}  // namespace draveko

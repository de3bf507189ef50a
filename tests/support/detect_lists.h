// Test support for the peak detection: the working list of candidates, the
// truncation intervals and a ramp of working intensities.
#pragma once
#include <utility>
#include <vector>

#include "pattern/store.h"

namespace draveko::testing {

// One row of the working list.
struct CandidateRow {
  float position;
  float height;
  float halfWidth = 0.0f;
};

inline void setCandidates(PatternStore& S, const std::vector<CandidateRow>& rows) {
  S.candidateCount = static_cast<int32_t>(rows.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    const int K = static_cast<int>(k + 1);
    S.candidatePosition(K) = rows[k].position;
    S.candidateHeight(K) = rows[k].height;
    S.candidateHalfWidth(K) = rows[k].halfWidth;
  }
}

// Truncation intervals (lower point, upper point).
inline void setTruncations(PatternStore& S, const std::vector<std::pair<int, int>>& intervals) {
  S.truncationCount = static_cast<int32_t>(intervals.size());
  for (size_t j = 0; j < intervals.size(); ++j) {
    S.truncations(1, static_cast<int>(j + 1)) = intervals[j].first;
    S.truncations(2, static_cast<int>(j + 1)) = intervals[j].second;
  }
}

// working(i) = i makes the intensity a result was taken from visible in it.
inline void rampWorking(PatternStore& S) {
  for (int i = 1; i <= kMaxPoints; ++i) S.working(i) = static_cast<float>(i);
}

}  // namespace draveko::testing

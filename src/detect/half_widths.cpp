// The common half width and the heights of the peaks of one group.
#include "detect/half_widths.h"

#include <cmath>
#include <optional>
#include <string>

#include "detect/working_pattern.h"
#include "pattern/geometry.h"
#include "pattern/sign_marks.h"
#include "records/arith.h"
#include "records/fail.h"

namespace draveko {

namespace {

// A peak of height G and half width HW covers the area G HW / 0.4097.
constexpr float kAreaWidthFactor = 0.4097f;

// The re-estimate from the area: at most 5 passes, settled when the width
// changes by less than 5 per cent. The trial widths: at most 5, halving.
constexpr int kMaxAreaPasses = 5;
constexpr float kSettledRatio = 1.05f;
constexpr int kMaxTrialWidths = 5;

// The half width a group's area gives for the sum of its peaks' heights.
float widthFromArea(float area, float heightSum) {
  return R4(LD(kAreaWidthFactor) * LD(area) / LD(heightSum));
}

// The peak shape at distance d for the width constant 0.4142 / HW^2.
float profile(float widthConstant, LD d) {
  const LD t = LD(1.0f) + LD(widthConstant) * (d * d);
  return R4(LD(1.0f) / (t * t));
}

// The height system A h = B, the matrix held by columns in an array of
// kMaxFittedPeaks rows: A(K,J) is the shape of candidate J at the point of
// candidate K's equation, B(K) the working intensity there.
class HeightSystem {
 public:
  float& a(int32_t K, int32_t J) {
    return matrix_[static_cast<size_t>((J - 1) * kMaxFittedPeaks + (K - 1))];
  }
  float& b(int32_t K) { return rightSide_[static_cast<size_t>(K - 1)]; }
  float* matrix() { return matrix_.data(); }

 private:
  std::array<float, kMaxFittedPeaks * kMaxFittedPeaks> matrix_{};
  std::array<float, kMaxFittedPeaks> rightSide_{};
};

// Row K for an equation at `position`: the shape of every candidate there;
// with `ownEntryIsOne` candidate K's own entry is 1.
void fillEquationRow(HeightSystem& system, const PatternStore& S, int32_t K,
                     float widthConstant, float position, bool ownEntryIsOne) {
  for (int32_t J = 1; J <= S.candidateCount; ++J)
    system.a(K, J) = (ownEntryIsOne && J == K)
                         ? 1.0f
                         : profile(widthConstant, LD(position) - fabsl(LD(S.candidatePosition(J))));
}

// The point a clipped candidate's equation is written for: the second
// point after the first truncation interval holding its point. 0 when no
// interval holds it, or when the interval ends less than 2 points before
// the end of the store: the candidate then keeps its own equation.
int32_t pointBeyondClippedStretch(const PatternStore& S, int32_t point) {
  const int32_t count = usableTruncationCount(S);
  for (int32_t j = 1; j <= count; ++j) {
    if (S.truncationLow(j) <= point && point <= S.truncationHigh(j)) {
      if (S.truncationHigh(j) > kMaxPoints - 2) return 0;
      return S.truncationHigh(j) + 2;
    }
  }
  return 0;
}

HeightSystem buildHeightSystem(const PatternStore& S, float widthConstant) {
  HeightSystem system;
  for (int32_t K = 1; K <= S.candidateCount; ++K) {
    int32_t point = pointOf(S.candidatePosition(K));
    fillEquationRow(system, S, K, widthConstant, std::fabs(S.candidatePosition(K)), true);
    if (isClipped(S.candidateHeight(K))) {
      if (const int32_t beyond = pointBeyondClippedStretch(S, point); beyond != 0) {
        point = beyond;
        fillEquationRow(system, S, K, widthConstant, FLOAT(point), false);
      }
    }
    system.b(K) = workingIntensityAt(S, point);
  }
  return system;
}

// A fit and the half width it was made for.
struct WidthFit {
  float halfWidth;
  FittedHeights heights;
};

// The first trial width, from the expected one halving, whose fit does not
// fail; nothing when 5 trials fail or the width reaches a tenth of the
// expected one.
std::optional<WidthFit> fitAtTrialWidths(const PatternStore& S, float expectedHalfWidth) {
  float halfWidth = expectedHalfWidth;
  for (int trial = 1;; ++trial) {
    const FittedHeights heights = fitHeights(S, halfWidth);
    if (!heights.failed()) return WidthFit{halfWidth, heights};
    if (LD(0.1f) * LD(expectedHalfWidth) >= LD(halfWidth) || trial >= kMaxTrialWidths)
      return std::nullopt;
    halfWidth = R4(LD(halfWidth) * LD(0.5f));
  }
}

float heightSum(const FittedHeights& heights) {
  float sum = 0.0f;
  for (int32_t K = 1; K <= heights.count; ++K) sum = R4(LD(sum) + LD(heights(K)));
  return sum;
}

// The width from the group's area and the sum of the fitted heights,
// fitted again and re-estimated until it settles (at the latest in the
// last pass). Nothing when the heights sum to 0 or a fit fails: the first
// fit then stands.
std::optional<WidthFit> reestimateFromArea(const PatternStore& S, float groupArea,
                                           const WidthFit& first) {
  WidthFit latest = first;
  for (int pass = 1;; ++pass) {
    const float sum = heightSum(latest.heights);
    if (sum == 0.0f) return std::nullopt;
    const float halfWidth = widthFromArea(groupArea, sum);
    const FittedHeights heights = fitHeights(S, halfWidth);
    if (heights.failed()) return std::nullopt;
    float ratio = R4(LD(halfWidth) / LD(latest.halfWidth));
    if (ratio < 1.0f) ratio = R4(LD(1.0f) / LD(ratio));
    if (ratio < kSettledRatio || pass == kMaxAreaPasses) return WidthFit{halfWidth, heights};
    latest = WidthFit{halfWidth, heights};
  }
}

// Height = |fitted height| with the clipped mark of the old height.
void takeFittedHeights(PatternStore& S, const FittedHeights& heights) {
  for (int32_t K = 1; K <= S.candidateCount; ++K) {
    const float height = std::fabs(heights(K));
    S.candidateHeight(K) = isClipped(S.candidateHeight(K)) ? -height : height;
  }
}

bool anyClippedCandidate(const PatternStore& S) {
  for (int32_t K = 1; K <= S.candidateCount; ++K)
    if (isClipped(S.candidateHeight(K))) return true;
  return false;
}

}  // namespace

bool FittedHeights::failed() const {
  for (int32_t K = 1; K <= count; ++K)
    if (!((*this)(K) >= 0.0f)) return true;
  return false;
}

FittedHeights fitHeights(const PatternStore& S, float halfWidth) {
  FittedHeights heights;
  const int32_t count = S.candidateCount;
  if (count <= 0) return heights;
  if (count > kMaxFittedPeaks)
    fail("HEIGHT: " + std::to_string(count) + " peaks do not fit the 8 by 8 height system",
         kExitInternal);

  const float widthConstant = R4(LD(kHalfHeightWidthFactor) / (LD(halfWidth) * LD(halfWidth)));
  HeightSystem system = buildHeightSystem(S, widthConstant);
  packMatrix(system.matrix(), kMaxFittedPeaks, count, count, system.matrix());
  const float determinant = invertMatrix(system.matrix(), count);
  unpackMatrix(system.matrix(), count, count, kMaxFittedPeaks, system.matrix());

  // A singular system (two equations alike, e.g. two candidates at one
  // position) gives no heights: every height is -1, a failed fit.
  heights.count = count;
  if (determinant == 0.0f) {
    for (int32_t K = 1; K <= count; ++K) heights(K) = -1.0f;
    return heights;
  }
  for (int32_t K = 1; K <= count; ++K) {
    float height = 0.0f;
    for (int32_t J = 1; J <= count; ++J) height = R4(LD(height) + LD(system.a(K, J)) * LD(system.b(J)));
    heights(K) = height;
  }
  return heights;
}

void fitCommonHalfWidth(PatternStore& S, float expectedHalfWidth, float groupArea) {
  const bool anyClipped = anyClippedCandidate(S);

  // A lone peak: the width follows from the area and the height. A height
  // of 0 gives no width: the expected one is taken.
  if (!anyClipped && S.candidateCount == 1) {
    const float height = S.candidateHeight(1);
    S.candidateHalfWidth(1) = height != 0.0f ? widthFromArea(groupArea, height) : expectedHalfWidth;
    return;
  }

  // No trial fit: the estimated heights and the expected width stand.
  float halfWidth = expectedHalfWidth;
  if (const std::optional<WidthFit> trial = fitAtTrialWidths(S, expectedHalfWidth)) {
    halfWidth = trial->halfWidth;
    takeFittedHeights(S, trial->heights);
    if (!anyClipped) {
      if (const std::optional<WidthFit> fromArea = reestimateFromArea(S, groupArea, *trial)) {
        halfWidth = fromArea->halfWidth;
        takeFittedHeights(S, fromArea->heights);
      }
    }
  }
  for (int32_t K = 1; K <= S.candidateCount; ++K) S.candidateHalfWidth(K) = halfWidth;
}

}  // namespace draveko

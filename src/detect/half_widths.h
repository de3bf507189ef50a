// The common half width and the heights of the peaks of one group.
//
// Every peak of a group has the shape G / (1 + W d^2)^2, d in points from
// its centre and W = 0.4142 / HW^2 (geometry.h): it falls to half its
// height G at d = +-HW, and a peak of height G covers the area G HW / 0.4097.
#pragma once
#include <array>
#include <cstdint>

#include "detect/matrix_inversion.h"
#include "pattern/store.h"

namespace draveko {

// The most peaks a group keeps: the order of the height system.
inline constexpr int32_t kMaxFittedPeaks = kMaxMatrixOrder;

// The heights of the candidates fitted for one half width, from 1 to
// count. A fit has failed when a height is negative or not a number.
struct FittedHeights {
  int32_t count = 0;
  std::array<float, kMaxFittedPeaks> values{};
  float operator()(int32_t k) const { return values[static_cast<size_t>(k - 1)]; }
  float& operator()(int32_t k) { return values[static_cast<size_t>(k - 1)]; }
  bool failed() const;
};

// Fits the candidates' heights for a common half width (HEIGHT in the
// listing's terms): the sum of all the peaks equals the working intensity
// at each candidate's point; a clipped candidate's equation is written for
// the second point after its truncation interval. Reads the candidates'
// positions and height marks; a singular system gives -1 for every height.
// More than kMaxFittedPeaks candidates end the run (the detection splits
// such groups first).
FittedHeights fitHeights(const PatternStore& S, float halfWidth);

// Sets the common half width of the candidates, and their heights, from
// the expected half width and the group's area (HWIDTH in the listing's
// terms). A lone unclipped candidate takes its width from the area and its
// height; otherwise the heights are fitted for the expected width (halved
// until a fit succeeds) and, with no clipped candidate, the width is
// re-estimated from the area and the fitted heights. A fitted height keeps
// the clipped mark of the candidate's height.
void fitCommonHalfWidth(PatternStore& S, float expectedHalfWidth, float groupArea);

}  // namespace draveko

// The two things the decomposition measures before it looks for lines: the
// noise of a step and the background under the lines.
#pragma once
#include <cstddef>
#include <vector>

namespace draveko::decompose {

// The variance of a step's value. Counts: proportional to the expected
// value (Poisson: the variance of a count is its mean; scaled counts keep
// the proportion, the gain, as the square of the scale over the scale).
// Film densities: one constant variance.
struct NoiseModel {
  bool counts = true;
  double gain = 1.0;      // counts: variance per unit of expected value
  double variance = 1.0;  // films: the variance of a step
  int stepsUsed = 0;      // steps the measurement used
  double varianceAt(double expected) const {
    if (!counts) return variance;
    // A count of zero still has the variance of about one count.
    return gain * (expected > gain ? expected : gain);
  }
};

// Measures the noise from the second differences y(i-1) - 2 y(i) + y(i+1)
// at the steps near the background, whose variance is six times a step's
// where the expected value runs straight. Their median (of squares over
// six times the local mean, for counts) is that of a chi-square of one
// degree of freedom, 0.4549 times the mean. `background` marks what is
// near: the three-step mean within one deviation of it. When fewer than
// 50 steps are near, every step is used; with none, `fallbackGain`.
// Steps marked in `saturated` (nonzero) are cut values and left out.
NoiseModel measureNoise(const std::vector<double>& values, const std::vector<double>& background,
                        const std::vector<char>& saturated, bool counts, double fallbackGain);

// SNIP (statistics-sensitive non-linear iterative peak clipping): each
// step of a lightly smoothed copy is lowered, for k = 1, 2, ..., to the mean
// of the steps k before and after it while k stays within `halfWindow` of
// that step (in steps: wider than a line and its tail, narrower than the
// amorphous humps). Counts are clipped on the square-root scale, where the
// noise is the same at every level; beyond the ends the pattern is
// mirrored, so that a line at an end is clipped like any other.
std::vector<double> snipBackground(const std::vector<double>& values,
                                   const std::vector<int>& halfWindow, bool counts,
                                   int smoothing);

// The background under fitted lines: the running median of what the lines
// leave (`rest`, the values less the calculated lines) over `halfWindow`
// steps on either side, taken every quarter window and joined by straight
// lines. The median, unlike clipping, is not drawn below the mean by the
// noise, and steps where a line is missed or misdrawn count only as
// outliers.
std::vector<double> medianBackground(const std::vector<double>& rest,
                                     const std::vector<int>& halfWindow);

}  // namespace draveko::decompose

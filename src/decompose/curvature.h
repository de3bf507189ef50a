// Candidates for lines: where the pattern curves down significantly.
//
// The second derivative at each step is that of a quadratic fitted to the
// steps around it with Gaussian weights (a Savitzky-Golay filter with
// Gaussian weights: inside the pattern it is the Gaussian's second
// derivative, at the ends the same fit over the steps there are, so that a
// line near an end is judged like any other). The Gaussian's deviation
// follows the line width along the pattern. The curvature's own variance is
// propagated from each step's variance, and a candidate is a local minimum
// of the curvature standing `threshold` deviations below zero.
#pragma once
#include <array>
#include <vector>

namespace draveko::decompose {

struct Candidate {
  double step = 0.0;          // position, fractional step index
  double significance = 0.0;  // -curvature / its deviation
};

struct CurvatureScan {
  std::vector<double> curvature, deviation;  // per step
};

// A kernel run over four neighbouring windows at once: for j = 0 to 3 the
// sums of h[k] a[k + j] and of h[k]^2 b[k + j] over the kernel, each in the
// order of one window alone (the filters read four steps per pass).
struct FourSums {
  std::array<double, 4> plain{}, squared{};
};
FourSums kernelSumsOfFour(const std::vector<double>& h, const double* a, const double* b);

// The curvature and its deviation at every step; `sigma` is the Gaussian's
// deviation in steps at every step.
CurvatureScan curvatureOf(const std::vector<double>& values, const std::vector<double>& variance,
                          const std::vector<double>& sigma);

// The candidates of a curvature scan, no two closer than `separation`
// steps at each step (the more significant kept).
std::vector<Candidate> findCandidates(const CurvatureScan& scan, double threshold,
                                      const std::vector<double>& separation);

}  // namespace draveko::decompose

#include "decompose/curvature.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>

namespace draveko::decompose {

namespace {

constexpr int kBlock = 16;           // steps that share one kernel
constexpr double kKernelReach = 4.0; // deviations the kernel reaches
constexpr double kNarrowest = 0.6;   // steps: the narrowest kernel

// The weights h(j), j = from..to, that give the second derivative (twice
// the quadratic coefficient) of the weighted quadratic fit at j = 0.
void curvatureWeights(double sigma, int from, int to, std::vector<double>& h) {
  Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
  h.assign(static_cast<size_t>(to - from + 1), 0.0);
  // The Gaussian weights first (h holds them until the fit's row is known).
  for (int j = from; j <= to; ++j) {
    const double w = std::exp(-0.5 * j * j / (sigma * sigma));
    h[j - from] = w;
    const Eigen::Vector3d v(1.0, j, double(j) * j);
    m += w * v * v.transpose();
  }
  const Eigen::Vector3d row = m.inverse().row(2);
  for (int j = from; j <= to; ++j)
    h[j - from] = 2.0 * h[j - from] * (row[0] + row[1] * j + row[2] * double(j) * j);
}

// The curvature and its deviation at steps i to i + 3 from the kernel `h`
// whose first weight falls on step `first` + (0 to 3): four independent
// sums, each in the order of one step alone.
void convolveFour(const std::vector<double>& h, const std::vector<double>& values,
                  const std::vector<double>& variance, int first, int i, CurvatureScan& s) {
  const FourSums sums = kernelSumsOfFour(h, values.data() + first, variance.data() + first);
  for (size_t j = 0; j < 4; ++j) {
    s.curvature[static_cast<size_t>(i) + j] = sums.plain[j];
    s.deviation[static_cast<size_t>(i) + j] = std::sqrt(sums.squared[j]);
  }
}

}  // namespace

FourSums kernelSumsOfFour(const std::vector<double>& h, const double* a, const double* b) {
  FourSums s;
  for (size_t k = 0; k < h.size(); ++k) {
    const double w = h[k], ww = w * w;
    for (size_t j = 0; j < 4; ++j) {
      s.plain[j] += w * a[k + j];
      s.squared[j] += ww * b[k + j];
    }
  }
  return s;
}

CurvatureScan curvatureOf(const std::vector<double>& values, const std::vector<double>& variance,
                          const std::vector<double>& sigma) {
  const int n = static_cast<int>(values.size());
  CurvatureScan s;
  s.curvature.assign(n, 0.0);
  s.deviation.assign(n, 0.0);
  std::vector<double> h, interior;  // reused by every block
  for (int block = 0; block < n; block += kBlock) {
    const int mid = std::min(n - 1, block + kBlock / 2);
    const double sg = std::max(kNarrowest, sigma[mid]);
    const int reach = static_cast<int>(std::ceil(kKernelReach * sg));
    bool interiorReady = false;
    const int end = std::min(n, block + kBlock);
    int i = block;
    // Four steps at once where the whole kernel lies inside the pattern.
    if (2 * reach >= 4)
      for (; i + 3 < end && i - reach >= 0 && i + 3 + reach <= n - 1; i += 4) {
        if (!interiorReady) curvatureWeights(sg, -reach, reach, interior), interiorReady = true;
        convolveFour(interior, values, variance, i - reach, i, s);
      }
    for (; i < end; ++i) {
      const int from = std::max(-reach, -i), to = std::min(reach, n - 1 - i);
      if (to - from < 4) continue;
      const std::vector<double>* k = &h;
      if (from == -reach && to == reach) {
        if (!interiorReady) curvatureWeights(sg, from, to, interior), interiorReady = true;
        k = &interior;
      } else {
        curvatureWeights(sg, from, to, h);
      }
      double c = 0.0, v = 0.0;
      for (int j = from; j <= to; ++j) {
        const double w = (*k)[j - from];
        c += w * values[i + j];
        v += w * w * variance[i + j];
      }
      s.curvature[i] = c;
      s.deviation[i] = std::sqrt(v);
    }
  }
  return s;
}

std::vector<Candidate> findCandidates(const CurvatureScan& scan, double threshold,
                                      const std::vector<double>& separation) {
  const int n = static_cast<int>(scan.curvature.size());
  const std::vector<double>& c = scan.curvature;
  std::vector<Candidate> found;
  for (int i = 0; i < n; ++i) {
    if (!(scan.deviation[i] > 0.0) || c[i] >= 0.0) continue;
    const bool lowerLeft = i == 0 || c[i] < c[i - 1];
    const bool lowerRight = i == n - 1 || c[i] <= c[i + 1];
    if (!lowerLeft || !lowerRight) continue;
    const double z = -c[i] / scan.deviation[i];
    if (z < threshold) continue;
    double offset = 0.0;  // the parabola through the three steps
    if (i > 0 && i < n - 1) {
      const double den = c[i - 1] - 2.0 * c[i] + c[i + 1];
      if (den > 0.0) offset = std::clamp(0.5 * (c[i - 1] - c[i + 1]) / den, -0.5, 0.5);
    }
    found.push_back({i + offset, z});
  }
  // Closer than the separation: the less significant goes.
  std::vector<Candidate> kept;
  for (const Candidate& cand : found) {
    const double sep = separation[std::clamp(static_cast<int>(cand.step), 0, n - 1)];
    if (!kept.empty() && cand.step - kept.back().step < sep) {
      if (cand.significance > kept.back().significance) kept.back() = cand;
      continue;
    }
    kept.push_back(cand);
  }
  return kept;
}

}  // namespace draveko::decompose

// The height of one line of a known shape at a known place, by weighted
// least squares on what the model leaves: the matched filter. For a line
// alone on a known background it is the best estimate there is, and its
// deviation follows from the steps' variances alone; at every step it is
// the most sensitive detection of a line standing alone (the curvature
// resolves close lines, the matched filter finds weak ones).
#include <algorithm>
#include <array>
#include <cmath>

#include "decompose/work.h"

namespace draveko::decompose {

namespace {

// FWHMs of the line's body the estimate reads, beyond the axial tail: the
// steps farther out carry next to nothing about the height.
constexpr double kBodyReach = 3.0;
constexpr int kBlock = 16;  // steps that share one template

// The matched filter at steps i to i + 3, the template (offsets from
// `from`) inside the pattern for all four.
void correlateFour(const std::vector<double>& templ, const std::vector<double>& weighted,
                   const std::vector<double>& weight, int i, int from, MatchedScan& scan) {
  const FourSums s =
      kernelSumsOfFour(templ, weighted.data() + (i + from), weight.data() + (i + from));
  const std::array<double, 4>& sum = s.plain;
  const std::array<double, 4>& norm = s.squared;
  for (size_t j = 0; j < 4; ++j) {
    if (!(norm[j] > 0.0)) continue;
    scan.height[static_cast<size_t>(i) + j] = sum[j] / norm[j];
    scan.sigma[static_cast<size_t>(i) + j] = 1.0 / std::sqrt(norm[j]);
  }
}

}  // namespace

LineEstimate matchedHeight(Work& w, const std::vector<double>& rest, const LineShape& shape) {
  const AxialProfile& profile = w.profileOf(shape.eta, shape.rho);
  const double share = w.shareOf(shape.eta);
  const AxialProfile::Top top = profile.top(share);
  LineEstimate e;
  if (!(top.value > 0.0) || !(shape.fwhm > 0.0)) return e;
  const double origin = shape.top - shape.fwhm * top.u;
  double sum = 0.0, norm = 0.0;
  auto addLine = [&](double at, double fwhm, double weight) {
    const double lo = at + fwhm * (profile.low() + AxialProfile::kCore - kBodyReach);
    const double hi = at + fwhm * (profile.high() - AxialProfile::kCore + kBodyReach);
    const int first = std::max(0, static_cast<int>(std::ceil(w.stepAt(lo))));
    const int last = std::min(w.steps() - 1, static_cast<int>(std::floor(w.stepAt(hi))));
    for (int i = first; i <= last; ++i) {
      const double p = weight * profile.valueAt((w.x[i] - at) / fwhm, share) / top.value;
      sum += p * rest[i] / w.variance[i];
      norm += p * p / w.variance[i];
    }
  };
  // The K-alpha1 line and its companion as one shape: their sum is what
  // a reflection adds, and the companion's steps count for its height.
  addLine(origin, shape.fwhm, 1.0);
  if (w.alpha2.present) {
    const double origin2 = alpha2TwoTheta(origin, w.alpha2.dlol);
    const double fwhm2 = shape.fwhm * w.shape.fwhmAt(origin2) / w.shape.fwhmAt(origin);
    addLine(origin2, fwhm2, w.alpha2.frnl);
  }
  if (!(norm > 0.0)) return e;
  e.height = sum / norm;
  e.sigma = 1.0 / std::sqrt(norm);
  return e;
}

MatchedScan matchedScan(Work& w, const std::vector<double>& rest) {
  const int n = w.steps();
  MatchedScan scan;
  scan.height.assign(static_cast<size_t>(n), 0.0);
  scan.sigma.assign(static_cast<size_t>(n), 0.0);
  // Each step's weight and weighted value, once.
  std::vector<double> weight(static_cast<size_t>(n)), weighted(static_cast<size_t>(n));
  for (size_t i = 0; i < weight.size(); ++i) {
    weight[i] = 1.0 / w.variance[i];
    weighted[i] = rest[i] * weight[i];
  }
  std::vector<double> templ;
  for (int block = 0; block < n; block += kBlock) {
    // The K-alpha1 line's shape at the block's middle, by steps from its top.
    const double mid = w.x[static_cast<size_t>(std::min(n - 1, block + kBlock / 2))];
    const double f = w.shape.fwhmAt(mid);
    const AxialProfile& profile = w.profileOf(w.shape.eta, w.shape.reachAt(mid) / f);
    const double share = w.shareOf(w.shape.eta);
    const AxialProfile::Top top = profile.top(share);
    const double perStep = w.step / f;
    const int from = static_cast<int>(std::floor((profile.low() + AxialProfile::kCore - kBodyReach - top.u) / perStep));
    const int to = static_cast<int>(std::ceil((profile.high() - AxialProfile::kCore + kBodyReach - top.u) / perStep));
    templ.resize(static_cast<size_t>(to - from + 1));
    for (int k = from; k <= to; ++k)
      templ[static_cast<size_t>(k - from)] = profile.valueAt(k * perStep + top.u, share) / top.value;
    const int end = std::min(n, block + kBlock);
    int i = block;
    // Four steps at once where the whole template lies inside the pattern:
    // four independent sums, each in the order of one step alone.
    for (; i + 3 < end && i + from >= 0 && i + 3 + to <= n - 1; i += 4)
      correlateFour(templ, weighted, weight, i, from, scan);
    for (; i < end; ++i) {
      double sum = 0.0, norm = 0.0;
      const int lo = std::max(from, -i), hi = std::min(to, n - 1 - i);
      const double* p = templ.data() + (lo - from);
      const double* a = weighted.data() + (i + lo);
      const double* b = weight.data() + (i + lo);
      for (int k = 0; k <= hi - lo; ++k) {
        sum += p[k] * a[k];
        norm += p[k] * p[k] * b[k];
      }
      if (!(norm > 0.0)) continue;
      scan.height[static_cast<size_t>(i)] = sum / norm;
      scan.sigma[static_cast<size_t>(i)] = 1.0 / std::sqrt(norm);
    }
  }
  return scan;
}

std::vector<Candidate> matchedCandidates(const MatchedScan& scan, double threshold) {
  const int n = static_cast<int>(scan.height.size());
  auto z = [&](int i) { return scan.sigma[static_cast<size_t>(i)] > 0.0 ? scan.height[static_cast<size_t>(i)] / scan.sigma[static_cast<size_t>(i)] : 0.0; };
  std::vector<Candidate> found;
  for (int i = 0; i < n; ++i) {
    const double zi = z(i);
    if (zi < threshold) continue;
    if ((i > 0 && z(i - 1) > zi) || (i < n - 1 && z(i + 1) >= zi)) continue;
    double offset = 0.0;  // the parabola through the three steps
    if (i > 0 && i < n - 1) {
      const double den = z(i - 1) - 2.0 * zi + z(i + 1);
      if (den < 0.0) offset = std::clamp(0.5 * (z(i - 1) - z(i + 1)) / den, -0.5, 0.5);
    }
    found.push_back({i + offset, zi});
  }
  return found;
}

}  // namespace draveko::decompose

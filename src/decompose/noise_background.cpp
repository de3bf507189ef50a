#include "decompose/noise_background.h"

#include <algorithm>
#include <cmath>

namespace draveko::decompose {

namespace {

// The median of a chi-square of one degree of freedom over its mean.
constexpr double kChiSquare1Median = 0.45493642311957283;
constexpr int kFewestSteps = 50;
// SNIP's narrowest half window over this is the most steps it clips
// together (see snipBackground).
constexpr int kStepsPerWindow = 16;

double medianOf(std::vector<double>& v) {
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(mid), v.end());
  return v[mid];
}

// The scaled squared second differences: for counts e^2 / (6 mean), whose
// expectation is the gain; for films e^2 / 6, the variance. Only steps
// whose three-step mean lies within one deviation (at the gain given) of
// the background when `near` is set.
std::vector<double> scaledDifferences(const std::vector<double>& y, const std::vector<double>& bg,
                                      const std::vector<char>& saturated, bool counts, double gain,
                                      double variance, bool near) {
  std::vector<double> r;
  r.reserve(y.size());
  for (size_t i = 1; i + 1 < y.size(); ++i) {
    if (saturated[i - 1] || saturated[i] || saturated[i + 1]) continue;
    const double mean = (y[i - 1] + y[i] + y[i + 1]) / 3.0;
    const double e = y[i - 1] - 2.0 * y[i] + y[i + 1];
    const double deviation =
        counts ? std::sqrt(gain * std::max(bg[i], gain) / 3.0) : std::sqrt(variance / 3.0);
    if (near && std::fabs(mean - bg[i]) > deviation) continue;
    if (counts && !(mean > 0.0)) continue;
    r.push_back(counts ? e * e / (6.0 * mean) : e * e / 6.0);
  }
  return r;
}

}  // namespace

NoiseModel measureNoise(const std::vector<double>& values, const std::vector<double>& background,
                        const std::vector<char>& saturated, bool counts, double fallbackGain) {
  NoiseModel m;
  m.counts = counts;
  m.gain = fallbackGain > 0.0 ? fallbackGain : 1.0;
  std::vector<double> all = scaledDifferences(values, background, saturated, counts, 0.0, 0.0, false);
  if (all.empty()) return m;
  double level = medianOf(all) / kChiSquare1Median;
  m.stepsUsed = static_cast<int>(all.size());
  // Twice: near the background at the level the last round measured.
  for (int round = 0; round < 2 && level > 0.0; ++round) {
    std::vector<double> near = scaledDifferences(values, background, saturated, counts, level, level, true);
    if (static_cast<int>(near.size()) < kFewestSteps) break;
    level = medianOf(near) / kChiSquare1Median;
    m.stepsUsed = static_cast<int>(near.size());
  }
  if (!(level > 0.0)) return m;
  if (counts)
    m.gain = level;
  else
    m.variance = level;
  return m;
}

namespace {

int mirrored(long i, long n) {
  if (i < 0) i = -i;
  if (i >= n) i = 2 * (n - 1) - i;
  return static_cast<int>(std::clamp(i, 0L, n - 1));
}

std::vector<double> smoothed(const std::vector<double>& y, int half) {
  const long n = static_cast<long>(y.size());
  std::vector<double> s(y.size());
  for (long i = 0; i < n; ++i) {
    double sum = 0.0;
    for (long j = -half; j <= half; ++j) sum += y[mirrored(i + j, n)];
    s[i] = sum / (2 * half + 1);
  }
  return s;
}

}  // namespace

namespace {

// SNIP proper on `v` (already on the clipping scale).
void clip(std::vector<double>& v, const std::vector<int>& halfWindow) {
  const long n = static_cast<long>(v.size());
  std::vector<double> next(v.size());
  const int widest = *std::max_element(halfWindow.begin(), halfWindow.end());
  for (int k = 1; k <= widest; ++k) {
    for (long i = 0; i < n; ++i) {
      next[i] = v[i];
      if (k > halfWindow[i]) continue;
      const double mean = 0.5 * (v[mirrored(i - k, n)] + v[mirrored(i + k, n)]);
      if (mean < v[i]) next[i] = mean;
    }
    v.swap(next);
  }
}

}  // namespace

std::vector<double> snipBackground(const std::vector<double>& values,
                                   const std::vector<int>& halfWindow, bool counts,
                                   int smoothing) {
  const long n = static_cast<long>(values.size());
  if (n == 0) return {};
  std::vector<double> v = smoothed(values, std::max(0, smoothing));
  // Wide windows (broad lines, many steps to a line) are clipped on bins
  // of several steps: the background changes over a window, not a bin,
  // and the work falls with the square of the bin.
  const int narrowest = *std::min_element(halfWindow.begin(), halfWindow.end());
  const long bin = std::max(1, narrowest / kStepsPerWindow);
  const long bins = (n + bin - 1) / bin;
  std::vector<double> b(static_cast<size_t>(bins), 0.0);
  std::vector<int> half(static_cast<size_t>(bins), 0);
  for (long j = 0; j < bins; ++j) {
    const long from = j * bin, to = std::min(n, from + bin);
    for (long i = from; i < to; ++i) b[j] += v[i];
    b[j] /= static_cast<double>(to - from);
    half[j] = std::max(1, static_cast<int>(halfWindow[from + (to - from) / 2] / bin));
    if (counts) b[j] = std::sqrt(std::max(b[j], 0.0));
  }
  clip(b, half);
  if (counts)
    for (double& x : b) x = x * x;
  // Back on the steps: straight between the bins' centres.
  for (long i = 0; i < n; ++i) {
    const double at = (static_cast<double>(i) + 0.5) / static_cast<double>(bin) - 0.5;
    const long j = std::clamp(static_cast<long>(std::floor(at)), 0L, bins - 1);
    const long k = std::min(j + 1, bins - 1);
    const double t = std::clamp(at - static_cast<double>(j), 0.0, 1.0);
    v[i] = b[j] + t * (b[k] - b[j]);
  }
  return v;
}

std::vector<double> medianBackground(const std::vector<double>& rest,
                                     const std::vector<int>& halfWindow) {
  const int n = static_cast<int>(rest.size());
  std::vector<double> out(rest.size(), 0.0), window;
  if (n == 0) return out;
  std::vector<int> at;
  std::vector<double> level;
  for (int c = 0;; c += std::max(1, halfWindow[c] / 4)) {
    c = std::min(c, n - 1);
    const int from = std::max(0, c - halfWindow[c]), to = std::min(n - 1, c + halfWindow[c]);
    window.assign(rest.begin() + from, rest.begin() + to + 1);
    at.push_back(c);
    level.push_back(medianOf(window));
    if (c == n - 1) break;
  }
  size_t k = 0;
  for (int i = 0; i < n; ++i) {
    while (k + 1 < at.size() && at[k + 1] < i) ++k;
    if (k + 1 >= at.size() || at[k] >= i) {
      out[i] = level[k];
      continue;
    }
    const double t = double(i - at[k]) / double(at[k + 1] - at[k]);
    out[i] = level[k] + t * (level[k + 1] - level[k]);
  }
  return out;
}

}  // namespace draveko::decompose

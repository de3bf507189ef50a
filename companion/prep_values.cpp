/*
 * Derives prep's parameter values from a scan and from wavelength data. The anode table and the
 * metadata scan give a Radiation, from which dlol computes DLOL. uniformStep checks the two-theta
 * grid, and strongestPeakWidth measures the width behind HWBST; the signatures chain that into
 * IBROAD and SKEW. noiseMeasure feeds HWMIN and STDMIN, and countScale picks the power of ten for
 * the written counts. Scan problems end through toolFail as bad input.
 */
#include "prep_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "tool.h"

namespace draveko::tool {

// ---------------------------------------------------------------- radiation

namespace {

// K-alpha wavelengths (Angstrom) of the common anodes, as tabulated in the
// International Tables for Crystallography.
constexpr Anode kAnodes[] = {
    {"Cu", 1.540562, 1.544390}, {"Co", 1.788965, 1.792850}, {"Mo", 0.709300, 0.713590},
    {"Fe", 1.936042, 1.939980}, {"Cr", 2.289700, 2.293606}, {"Ag", 0.559421, 0.563813},
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Upper case without blanks, underscores and other punctuation.
std::string squeezed(const std::string& s) {
  // Only letters and digits are kept, upper-cased, e.g. "K_Alpha 1" becomes "KALPHA1".
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<double> wavelengthValue(const std::string& text) {
  // Leading blanks are skipped because from_chars does not skip them. Text after the number is
  // accepted, so "1.5406 A" reads as 1.5406.
  size_t b = 0;
  while (b < text.size() && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(text.data() + b, text.data() + text.size(), v);
  if (ec != std::errc() || ptr == text.data() + b) return std::nullopt;
  // Written as a negated range so that a parsed NaN is refused as well.
  if (!(v >= 0.3 && v <= 3.0)) return std::nullopt;
  return v;
}

}  // namespace

// An exact name match, ignoring case; "copper" finds nothing.
const Anode* findAnode(const std::string& name) {
  const std::string u = upper(name);
  for (const Anode& a : kAnodes)
    if (upper(a.name) == u) return &a;
  return nullptr;
}

const Anode* anodeForWavelength(double lambda) {
  for (const Anode& a : kAnodes) {
    // For Cu the weighted mean is (2 x 1.540562 + 1.544390) / 3 ≈ 1.541838, and 0.2 % of it is
    // about 0.0031, so a lambda of 1.5418 gives Cu. Anodes are tried in table order and the first
    // match wins.
    const double mean = (2.0 * a.alpha1 + a.alpha2) / 3.0;
    if (std::fabs(lambda - a.alpha1) <= 0.002 * a.alpha1 || std::fabs(lambda - mean) <= 0.002 * mean)
      return &a;
  }
  return nullptr;
}

std::string anodeNames() {
  std::string s;
  for (const Anode& a : kAnodes) s += std::string(s.empty() ? "" : ", ") + a.name;
  return s;
}

float dlol(const Radiation& r) {
  // Zero when either wavelength is unknown. For Cu, 0.003828 / 1.542476 gives about 0.002482.
  if (!(r.alpha1 > 0.0 && r.alpha2 > 0.0)) return 0.0f;
  return static_cast<float>((r.alpha2 - r.alpha1) / (0.5 * (r.alpha1 + r.alpha2)));
}

std::optional<Radiation> radiationFromMetadata(const std::map<std::string, std::string>& meta) {
  std::optional<double> a1, a2;
  std::string k1, k2;
  // Keys come in the map's sorted order. An ALPHA1 key whose value does not read as a wavelength
  // leaves a1 empty, so a later matching key is still tried; k1 then names the last key tried.
  // Because of the else-if, one key never fills both wavelengths.
  for (const auto& [key, value] : meta) {
    const std::string k = squeezed(key);
    auto endsWith = [&](const std::string& tail) {
      return k.size() >= tail.size() && k.compare(k.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (!a1 && (endsWith("ALPHA1") || k == "WL1")) {
      a1 = wavelengthValue(value);
      k1 = key;
    } else if (!a2 && (endsWith("ALPHA2") || k == "WL2")) {
      a2 = wavelengthValue(value);
      k2 = key;
    }
  }
  if (!a1) return std::nullopt;
  Radiation r;
  r.alpha1 = *a1;
  // A second wavelength not above the first is ignored; alpha2 is then taken from a matching
  // anode, or else stays 0, which makes dlol return 0.
  if (a2 && *a2 > *a1) {
    r.alpha2 = *a2;
    r.source = "the file's " + k1 + " and " + k2;
  } else if (const Anode* a = anodeForWavelength(*a1)) {
    r.alpha2 = a->alpha2;
    r.source = "the file's " + k1 + " (" + a->name + " K-alpha2)";
  } else {
    r.source = "the file's " + k1;
  }
  return r;
}

// ---------------------------------------------------------------- the scan

double uniformStep(const std::vector<double>& x) {
  const size_t n = x.size();
  if (n < 2) toolFail("a scan of " + std::to_string(n) + " step(s) has no step width");
  // The mean step comes from the two ends only. Below, the first loop catches local jumps and the
  // second catches slow drift away from the grid.
  const double step = (x[n - 1] - x[0]) / static_cast<double>(n - 1);
  if (!(step > 0.0))
    toolFail("the two-theta values do not increase (first " + realText(x[0]) + ", last " +
             realText(x[n - 1]) + ")");
  for (size_t k = 1; k < n; ++k) {
    const double dx = x[k] - x[k - 1];
    // With a step of 0.02, one missing point makes dx 0.04, which is 0.02 off against a tolerance
    // of 0.005, so the check fails here.
    if (std::fabs(dx - step) > 0.25 * step)
      toolFail("the two-theta steps are not uniform: from " + realText(x[k - 1]) + " to " +
               realText(x[k]) + " (steps " + std::to_string(k) + " and " + std::to_string(k + 1) +
               ") the step is " + realText(dx) + ", the scan's mean step " + realText(step) +
               " (a missing or unreadable line?); the program needs equal steps");
  }
  for (size_t k = 0; k < n; ++k) {
    const double grid = x[0] + static_cast<double>(k) * step;
    if (std::fabs(x[k] - grid) > 0.1 * step)
      toolFail("the two-theta steps are not uniform: step " + std::to_string(k + 1) + " lies at " +
               realText(x[k]) + ", " + realText(std::fabs(x[k] - grid) / step) +
               " steps away from the uniform grid of mean step " + realText(step) +
               "; the program needs equal steps");
  }
  return step;
}

PeakWidth strongestPeakWidth(const std::vector<double>& y, bool alpha2) {
  PeakWidth w;
  const size_t n = y.size();
  // Too short to measure: found stays false and index 0.
  if (n < 5) return w;
  // Three-point means, so that a single high count does not pass for the peak.
  std::vector<double> s(n);
  s[0] = y[0];
  s[n - 1] = y[n - 1];
  for (size_t i = 1; i + 1 < n; ++i) s[i] = (y[i - 1] + y[i] + y[i + 1]) / 3.0;
  // max_element returns the first of equal maxima.
  w.index = static_cast<size_t>(std::max_element(s.begin(), s.end()) - s.begin());
  // The base: the tenth percentile of the 401 steps around the peak.
  const size_t lo = w.index > 200 ? w.index - 200 : 0;
  const size_t hi = std::min(n - 1, w.index + 200);
  std::vector<double> around(s.begin() + static_cast<long>(lo), s.begin() + static_cast<long>(hi) + 1);
  // nth_element puts the tenth-percentile value at size/10, e.g. at position 40 of a full 401-step
  // window; the order of the rest is left unspecified.
  std::nth_element(around.begin(), around.begin() + static_cast<long>(around.size() / 10),
                   around.end());
  const double base = around[around.size() / 10];
  const double half = 0.5 * (s[w.index] + base);
  // A flat window gives no peak above its base, so found stays false.
  if (!(s[w.index] > base)) return w;

  // Fractional steps where the smoothed counts cross the half height.
  std::optional<double> left, right;
  for (size_t i = w.index; i > 0; --i)
    if (s[i - 1] <= half) {
      // Linear interpolation between the last step above half and the first step at or below it.
      // With s[i] = 60, s[i-1] = 40 and half = 50, left = i - 0.5.
      left = static_cast<double>(i) - (s[i] - half) / (s[i] - s[i - 1]);
      break;
    }
  for (size_t i = w.index; i + 1 < n; ++i)
    if (s[i + 1] <= half) {
      right = static_cast<double>(i) + (s[i] - half) / (s[i] - s[i + 1]);
      break;
    }
  const double peak = static_cast<double>(w.index);
  // With alpha2 only the low-angle side counts; without it both sides are averaged; with one side
  // missing, the other side alone is used.
  if (left && (alpha2 || !right)) {
    w.halfWidth = peak - *left;
  } else if (left && right) {
    w.halfWidth = 0.5 * (*right - *left);
  } else if (right) {
    w.halfWidth = *right - peak;
  } else {
    return w;
  }
  w.found = w.halfWidth > 0.0;
  return w;
}

float hwbstFromWidth(const PeakWidth& w) {
  if (!w.found) return 5.0f;
  // A half width of 3.46 steps gives 3.5; 0.4 steps is lifted to 1.0.
  const double h = std::round(w.halfWidth * 10.0) / 10.0;
  return static_cast<float>(std::clamp(h, 1.0, 99.9));
}

int broadeningFactor(float hwbst) {
  // A half width of 12.3 gives lround(2.46) = 2; 2.5 rounds half away from zero to 1; the result
  // is kept within 1 to 9.
  const long f = std::lround(hwbst / 5.0);
  return static_cast<int>(std::clamp(f, 1L, 9L));
}

float skewStart(float hwbst, int ibroad) {
  // max(1, ibroad) avoids dividing by zero. HWBST 5 with IBROAD 1 gives 160 / 25 = 6.4; a half
  // width of 1 gives 160, cut to 99.9.
  const double hw = static_cast<double>(hwbst) / std::max(1, ibroad);
  const double s = std::round(160.0 / (hw * hw) * 10.0) / 10.0;
  return static_cast<float>(std::clamp(s, 0.0, 99.9));
}

double noiseMeasure(const std::vector<double>& y) {
  const size_t n = y.size();
  if (n < 3) return 0.0;
  double largest = 0.0;
  for (double v : y) largest = std::max(largest, v);
  if (!(largest > 0.0)) return 0.0;
  std::vector<double> d;
  d.reserve(n - 2);
  // The second difference cancels a straight background, and its median ignores the few steps on
  // peaks.
  for (size_t i = 1; i + 1 < n; ++i) d.push_back(std::fabs(y[i - 1] - 2.0 * y[i] + y[i + 1]));
  std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
  // Gaussian noise: median |d| = 0.6745 sd(d), and sd(d) = sqrt(6) sd(y).
  const double pointNoise = d[d.size() / 2] / 0.6745 / std::sqrt(6.0);
  const double smoothResidual = std::sqrt(2.0 / 3.0);
  // With a largest count of 1000 and a median |d| of 10: 10 / 0.6745 / 2.449 ≈ 6.05 counts, which
  // is 0.605 on the 0..100 scale and ≈ 0.99 after the factor 2 x 0.8165.
  return kFacstd * smoothResidual * pointNoise * (100.0 / largest);
}

float hwminFromNoise(double noise) {
  // A noise of 0.99 gives 2.97, rounded to 3.0.
  const double h = std::round(3.0 * noise * 10.0) / 10.0;
  return static_cast<float>(std::clamp(h, 0.1, 99.9));
}

float stdminFromNoise(double noise) {
  // A noise of 0.99 gives 0.2475, rounded to 0.25.
  const double s = std::round(0.25 * noise * 100.0) / 100.0;
  return static_cast<float>(std::clamp(s, 0.01, 99.99));
}

// ---------------------------------------------------------------- the pattern file

double countScale(double largest) {
  // A zero, negative or non-finite largest count leaves the counts as they are. 2,500,000 gives
  // 0.1 (250000.0). 5 is lifted three times to 1000 (5000). Anything from 100 to 999999.9 gives 1.
  double f = 1.0;
  if (!(largest > 0.0) || !std::isfinite(largest)) return f;
  while (largest * f > 999999.9) f /= 10.0;
  if (largest < 100.0)
    while (largest * f < 1000.0) f *= 10.0;
  return f;
}

}  // namespace draveko::tool

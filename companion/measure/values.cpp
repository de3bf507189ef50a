#include "measure/values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "common/peak_shape.h"
#include "measure/lines.h"
#include "common/tool.h"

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
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<double> wavelengthValue(const std::string& text) {
  size_t b = 0;
  while (b < text.size() && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(text.data() + b, text.data() + text.size(), v);
  if (ec != std::errc() || ptr == text.data() + b) return std::nullopt;
  if (!(v >= 0.3 && v <= 3.0)) return std::nullopt;
  return v;
}

}  // namespace

const Anode* findAnode(const std::string& name) {
  const std::string u = upper(name);
  for (const Anode& a : kAnodes)
    if (upper(a.name) == u) return &a;
  return nullptr;
}

const Anode* anodeForWavelength(double lambda) {
  for (const Anode& a : kAnodes) {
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
  if (!(r.alpha1 > 0.0 && r.alpha2 > 0.0)) return 0.0f;
  return static_cast<float>((r.alpha2 - r.alpha1) / (0.5 * (r.alpha1 + r.alpha2)));
}

std::optional<Radiation> radiationFromMetadata(const std::map<std::string, std::string>& meta) {
  std::optional<double> a1, a2;
  std::string k1, k2;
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
  for (const auto& [key, value] : meta) {
    const std::string k = squeezed(key);
    if (k.size() < 5 || k.compare(k.size() - 5, 5, "RATIO") != 0) continue;
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (end == value.c_str()) continue;
    if (v == 0.0) r.monochromatic = true;
    else if (v >= 0.3 && v <= 0.7) r.ratio = v;
  }
  r.alpha2Said = r.monochromatic || r.ratio > 0.0 || (a2 && *a2 > *a1);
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
  const double step = (x[n - 1] - x[0]) / static_cast<double>(n - 1);
  if (!(step > 0.0))
    toolFail("the two-theta values do not increase (first " + realText(x[0]) + ", last " +
             realText(x[n - 1]) + ")");
  for (size_t k = 1; k < n; ++k) {
    const double dx = x[k] - x[k - 1];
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
  if (n < 5) return w;
  // Three-point means, so that a single high count does not pass for the peak.
  std::vector<double> s(n);
  s[0] = y[0];
  s[n - 1] = y[n - 1];
  for (size_t i = 1; i + 1 < n; ++i) s[i] = (y[i - 1] + y[i] + y[i + 1]) / 3.0;
  w.index = static_cast<size_t>(std::max_element(s.begin(), s.end()) - s.begin());
  // The base: the tenth percentile of the 401 steps around the peak.
  const size_t lo = w.index > 200 ? w.index - 200 : 0;
  const size_t hi = std::min(n - 1, w.index + 200);
  std::vector<double> around(s.begin() + static_cast<long>(lo), s.begin() + static_cast<long>(hi) + 1);
  std::nth_element(around.begin(), around.begin() + static_cast<long>(around.size() / 10),
                   around.end());
  const double base = around[around.size() / 10];
  const double half = 0.5 * (s[w.index] + base);
  if (!(s[w.index] > base)) return w;

  // Fractional steps where the smoothed counts cross the half height.
  std::optional<double> left, right;
  for (size_t i = w.index; i > 0; --i)
    if (s[i - 1] <= half) {
      left = static_cast<double>(i) - (s[i] - half) / (s[i] - s[i - 1]);
      break;
    }
  for (size_t i = w.index; i + 1 < n; ++i)
    if (s[i + 1] <= half) {
      right = static_cast<double>(i) + (s[i] - half) / (s[i] - s[i + 1]);
      break;
    }
  const double peak = static_cast<double>(w.index);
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

// ---------------------------------------------------------------- background and noise

namespace {

// Running mean over 2 half + 1 steps (fewer at the ends).
std::vector<double> runningMean(const std::vector<double>& y, size_t half) {
  const size_t n = y.size();
  std::vector<double> prefix(n + 1, 0.0);
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + y[i];
  std::vector<double> m(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t lo = i > half ? i - half : 0;
    const size_t hi = std::min(n - 1, i + half);
    m[i] = (prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1);
  }
  return m;
}

// The smallest (or largest) value within `half` steps either side.
std::vector<double> runningExtreme(const std::vector<double>& y, size_t half, bool smallest) {
  const size_t n = y.size();
  std::vector<double> e(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t lo = i > half ? i - half : 0;
    const size_t hi = std::min(n - 1, i + half);
    double v = y[lo];
    for (size_t k = lo + 1; k <= hi; ++k) v = smallest ? std::min(v, y[k]) : std::max(v, y[k]);
    e[i] = v;
  }
  return e;
}

}  // namespace

double medianOf(std::vector<double> v) {
  if (v.empty()) return 0.0;
  const size_t m = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(m), v.end());
  double med = v[m];
  if (v.size() % 2 == 0) med = 0.5 * (med + *std::max_element(v.begin(), v.begin() + static_cast<long>(m)));
  return med;
}

std::vector<double> lowerEnvelope(const std::vector<double>& y, size_t window) {
  if (y.empty()) return {};
  const std::vector<double> s = runningMean(y, 2);
  const std::vector<double> eroded = runningExtreme(s, window, true);
  const std::vector<double> opened = runningExtreme(eroded, window, false);
  return runningMean(opened, window);
}

PointNoise backgroundNoise(const std::vector<double>& y, const std::vector<double>& bg) {
  PointNoise r;
  const size_t n = y.size();
  if (n < 7 || bg.size() != n) return r;
  std::vector<double> all;
  all.reserve(n);
  for (size_t i = 1; i + 1 < n; ++i) all.push_back(std::fabs(y[i - 1] - 2.0 * y[i] + y[i + 1]));
  // First guess from every point: too high where lines add curvature; a
  // second pass with the first pass's value.
  r.sd = medianOf(all) / 0.6745 / std::sqrt(6.0);
  r.points = all.size();
  const std::vector<double> s = runningMean(y, 2);
  std::vector<double> near, levels;
  near.reserve(n);
  levels.reserve(n);
  r.level = medianOf(s);
  for (int pass = 0; pass < 2; ++pass) {
    const double limit = 4.0 * r.sd / std::sqrt(5.0);
    near.clear();
    levels.clear();
    for (size_t i = 3; i + 3 < n; ++i)
      if (s[i] - bg[i] <= limit) {
        near.push_back(all[i - 1]);
        levels.push_back(s[i]);
      }
    // A pattern without background stretches (lines everywhere) keeps
    // the guess.
    if (near.size() < 50) break;
    r.sd = medianOf(near) / 0.6745 / std::sqrt(6.0);
    r.points = near.size();
    r.level = medianOf(levels);
  }
  return r;
}

double noiseMeasure(double pointNoise, double scale, double facstd) {
  return facstd * kSmoothResidual * pointNoise * scale;
}

double noiseMeasure(const std::vector<double>& y) {
  double largest = 0.0;
  for (double v : y) largest = std::max(largest, v);
  if (y.size() < 7 || !(largest > 0.0)) return 0.0;
  const PeakWidth first = strongestPeakWidth(y, false);
  const size_t window = envelopeWindow(first.found ? first.halfWidth : 5.0);
  const PointNoise pn = backgroundNoise(y, lowerEnvelope(y, window));
  return noiseMeasure(pn.sd, 100.0 / largest);
}

size_t envelopeWindow(double halfWidth) {
  return static_cast<size_t>(std::clamp(15.0 * halfWidth, 60.0, 600.0));
}

// Both are rounded down to their fields (F5.1, F5.2): rounded up, a small
// HWMIN could rise above the program's own 5-noise minimum in quiet blocks.
float hwminFromNoise(double noise) {
  const double h = std::floor(3.0 * noise * 10.0 + 1e-9) / 10.0;
  return static_cast<float>(std::clamp(h, 0.1, 999.9));
}

float stdminFromNoise(double noise) {
  const double s = std::floor(0.25 * noise * 100.0 + 1e-9) / 100.0;
  return static_cast<float>(std::clamp(s, 0.01, 99.99));
}

// ---------------------------------------------------------------- line width

std::optional<double> crossing(const std::vector<double>& s, size_t peak, int dir, double level,
                               size_t reach) {
  size_t i = peak;
  for (size_t k = 0; k < reach; ++k) {
    if ((dir < 0 && i == 0) || (dir > 0 && i + 1 >= s.size())) return std::nullopt;
    const size_t j = dir < 0 ? i - 1 : i + 1;
    if (s[j] <= level) {
      const double f = (s[i] - level) / (s[i] - s[j]);
      return static_cast<double>(i) + dir * f;
    }
    i = j;
  }
  return std::nullopt;
}

double doubletLowHalfWidth(double hw, double shift, double ratio) {
  auto f = [&](double x) { return squaredLorentzian(x / hw) + ratio * squaredLorentzian((x - shift) / hw); };
  // The maximum lies between the two lines.
  const double dx = hw / 400.0;
  double xm = 0.0, fm = f(0.0);
  for (double x = dx; x <= std::max(0.0, shift); x += dx)
    if (const double v = f(x); v > fm) fm = v, xm = x;
  double lo = xm - 20.0 * hw, hi = xm;  // f(lo) < fm / 2 <= f(hi)
  for (int k = 0; k < 60; ++k) {
    const double mid = 0.5 * (lo + hi);
    (f(mid) < 0.5 * fm ? lo : hi) = mid;
  }
  return xm - 0.5 * (lo + hi);
}

double lineHalfWidthFromPair(double measured, double shift, double ratio,
                             double (*sideOfPair)(double hw, double shift, double ratio)) {
  if (!(measured > 0.0) || !(shift > 0.0) || !(ratio > 0.0)) return measured;
  // The pair's side grows with the line's half width: bisection.
  double lo = 0.05 * measured, hi = measured;
  for (int k = 0; k < 50; ++k) {
    const double mid = 0.5 * (lo + hi);
    (sideOfPair(mid, shift, ratio) < measured ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

double alpha1HalfWidth(double lowHalfWidth, double shift, double ratio) {
  return lineHalfWidthFromPair(lowHalfWidth, shift, ratio, doubletLowHalfWidth);
}

namespace {

// How far a half-height or quarter-height crossing may lie from the top.
constexpr size_t kCrossingReach = 60;

}  // namespace

std::vector<double> netThreeStepMeans(const std::vector<double>& y, const std::vector<double>& bg) {
  const size_t n = y.size();
  std::vector<double> net(n);
  net[0] = y[0] - bg[0];
  net[n - 1] = y[n - 1] - bg[n - 1];
  for (size_t i = 1; i + 1 < n; ++i) net[i] = (y[i - 1] + y[i] + y[i + 1]) / 3.0 - bg[i];
  return net;
}

std::vector<size_t> candidateLines(const std::vector<double>& net, double least,
                                   size_t symmetricFrom) {
  const size_t n = net.size();
  std::vector<size_t> cand;
  for (size_t i = 3; i + 3 < n; ++i) {
    if (!(net[i] >= least)) continue;
    bool top = true;
    for (size_t k = i - 3; k <= i + 3 && top; ++k)
      if (net[k] > net[i] || (k < i && net[k] == net[i])) top = false;
    if (top) cand.push_back(i);
  }
  std::stable_sort(cand.begin(), cand.end(), [&](size_t a, size_t b) {
    const bool sa = a >= symmetricFrom, sb = b >= symmetricFrom;
    return sa != sb ? sa : net[a] > net[b];
  });
  return cand;
}

namespace {

// What every candidate is measured against.
struct LineSearch {
  const std::vector<double>& counts;
  const std::vector<double>& net;    // net 3-step means
  const std::vector<double>& sharp;  // net counts, unsmoothed
  double pointNoise;
  const std::vector<double>& alpha2Shift;  // steps; used only with alpha2
  bool alpha2;
  double alpha2Ratio;
  double saturation;  // 0: none
};

// The top between the steps: the vertex of the parabola through the three
// highest points (the low-angle half width is measured from it).
struct LineTop {
  double position;  // fractional step
  double height;    // net
};
LineTop parabolaTop(const std::vector<double>& net, size_t i) {
  const double curv = net[i - 1] - 2.0 * net[i] + net[i + 1];
  const double delta = curv < 0.0 ? std::clamp(0.5 * (net[i - 1] - net[i + 1]) / curv, -0.5, 0.5) : 0.0;
  const double h = net[i] - 0.25 * (net[i - 1] - net[i + 1]) * delta;
  return {static_cast<double>(i) + delta, h};
}

// A clipped top is wider than the line.
bool reachesSaturation(const LineSearch& s, size_t i) {
  bool clipped = false;
  for (size_t k = i - 3; k <= i + 3; ++k)
    if (s.saturation > 0.0 && s.counts[k] >= s.saturation) clipped = true;
  return clipped;
}

// The shape of one line: its profile falls to a quarter at 1.55 half
// widths. A neighbour that merges with it at half height (two lines
// counted as one) or a shoulder breaks that, and without alpha2 makes the
// two sides unequal. A skew line is judged on its high-angle side alone
// (the tail widens the other), and not at all with alpha2 (both sides are
// widened).
bool fallsToAQuarter(const std::vector<double>& y, size_t i, const LineTop& t, int dir, double hw) {
  const std::optional<double> quarter = crossing(y, i, dir, 0.25 * t.height, kCrossingReach);
  if (!quarter) return false;
  const double q = std::fabs(*quarter - t.position) / hw;
  return q >= 1.3 && q <= 1.85;
}
bool hasOneLineShape(const LineSearch& s, const std::vector<double>& y, size_t i, const LineTop& t,
                     double hwLow, double hwHigh, bool skew) {
  if (skew) return s.alpha2 || fallsToAQuarter(y, i, t, +1, hwHigh);
  if (!fallsToAQuarter(y, i, t, -1, hwLow)) return false;
  if (s.alpha2) return true;
  return fallsToAQuarter(y, i, t, +1, hwHigh) && !(hwHigh > 1.3 * hwLow || hwLow > 1.3 * hwHigh);
}

// Isolation: beyond 2.5 half widths the line's own profile is below 0.15
// of its height; a neighbour of a tenth of its height shows above. The
// alpha2 companion `shift` steps above it, and the stretch between the two,
// are the line's own.
bool standsAlone(const LineSearch& s, size_t i, double hw, double shift, double height, bool skew) {
  const size_t n = s.net.size();
  const double lo = static_cast<double>(i) - (skew ? 2.5 : 6.0) * hw;
  const double hi = static_cast<double>(i) + shift + 6.0 * hw;
  if (lo < 0.0 || hi > static_cast<double>(n - 1)) return false;
  const double allowed = 0.15 * height + 3.0 * s.pointNoise;
  for (size_t k = static_cast<size_t>(lo); k <= static_cast<size_t>(hi); ++k) {
    const double x = static_cast<double>(k) - static_cast<double>(i);
    const bool own = std::fabs(x) <= 2.5 * hw || (s.alpha2 && std::fabs(x - shift) <= 2.5 * hw) ||
                     (s.alpha2 && x > 0.0 && x < shift);
    if (!own && s.net[k] > allowed) return false;
  }
  return true;
}

// The line's own half width from its two sides: with alpha2 the
// low-angle side (the companion widens the other), corrected for the
// companion, which draws the maximum towards it; a skew line's high-angle
// side (its tail widens the other), corrected for the companion; else the
// mean of both.
double ownHalfWidth(const LineSearch& s, size_t i, double hwLow, double hwHigh, bool skew) {
  const double shift = s.alpha2 ? s.alpha2Shift[i] : 0.0;
  if (skew) return s.alpha2 ? alpha1HalfWidthFromHigh(hwHigh, shift, s.alpha2Ratio) : hwHigh;
  return s.alpha2 ? alpha1HalfWidth(hwLow, shift, s.alpha2Ratio) : 0.5 * (hwLow + hwHigh);
}

// The candidate at step i measured; nullopt when it is clipped, has no
// half-height crossing on either side, is narrower than half a step, is
// not shaped as one line or has a neighbour. A strong line (50 point
// noises) is measured on the unsmoothed counts: the 3-step means widen a
// line a few steps wide.
std::optional<LineWidth> measureLine(const LineSearch& s, size_t i, bool skew) {
  const std::vector<double>& y = s.net[i] >= 50.0 * s.pointNoise ? s.sharp : s.net;
  const LineTop t = parabolaTop(y, i);
  if (reachesSaturation(s, i)) return std::nullopt;
  const std::optional<double> left = crossing(y, i, -1, 0.5 * t.height, kCrossingReach);
  const std::optional<double> right = crossing(y, i, +1, 0.5 * t.height, kCrossingReach);
  if (!left || !right) return std::nullopt;
  const double hwLow = t.position - *left, hwHigh = *right - t.position;
  const double measured = skew ? hwHigh : s.alpha2 ? hwLow : 0.5 * (hwLow + hwHigh);
  if (!(measured > 0.5)) return std::nullopt;
  if (!hasOneLineShape(s, y, i, t, hwLow, hwHigh, skew)) return std::nullopt;
  const double shift = s.alpha2 ? s.alpha2Shift[i] : 0.0;
  if (!standsAlone(s, i, measured, shift, t.height, skew)) return std::nullopt;
  return LineWidth{i, t.height, ownHalfWidth(s, i, hwLow, hwHigh, skew)};
}

// Lines whose width lies far from the others' (beyond 0.7 to 1.4 times
// their median) are blends or shoulders: left out.
size_t dropOddWidths(std::vector<LineWidth>& lines) {
  std::vector<double> widths;
  for (const LineWidth& l : lines) widths.push_back(l.halfWidth);
  const double mid = medianOf(widths);
  const size_t before = lines.size();
  std::erase_if(lines, [&](const LineWidth& l) {
    return l.halfWidth > 1.4 * mid || l.halfWidth < 0.7 * mid;
  });
  return before - lines.size();
}

}  // namespace

WidthMeasurement isolatedLineWidths(const std::vector<double>& y, const std::vector<double>& bg,
                                    double pointNoise, const std::vector<double>& alpha2Shift,
                                    double alpha2Ratio, double saturation, size_t symmetricFrom,
                                    size_t count) {
  WidthMeasurement m;
  const size_t n = y.size();
  if (n < 20 || bg.size() != n) return m;
  const std::vector<double> net = netThreeStepMeans(y, bg);
  std::vector<double> sharp(n);
  for (size_t k = 0; k < n; ++k) sharp[k] = y[k] - bg[k];
  const LineSearch search{y,           net,         sharp,     pointNoise, alpha2Shift,
                          alpha2Shift.size() == n, alpha2Ratio, saturation};
  // Lines at least 20 point noises high.
  for (size_t i : candidateLines(net, 20.0 * pointNoise, symmetricFrom)) {
    if (m.lines.size() == count) break;
    if (const std::optional<LineWidth> line = measureLine(search, i, i < symmetricFrom))
      m.lines.push_back(*line);
  }
  if (m.lines.empty()) return m;
  m.oddWidths = dropOddWidths(m.lines);
  std::vector<double> widths;
  for (const LineWidth& l : m.lines) widths.push_back(l.halfWidth);
  m.halfWidth = medianOf(widths);
  m.found = true;
  return m;
}

std::vector<double> alpha2Shifts(size_t steps, double start, double step, double dlol) {
  constexpr double kRadPerDeg = 3.14159265358979323846 / 180.0;
  std::vector<double> shift(steps);
  for (size_t k = 0; k < steps; ++k) {
    const double theta = 0.5 * (start + static_cast<double>(k) * step) * kRadPerDeg;
    shift[k] = 2.0 * std::tan(theta) * dlol / kRadPerDeg / step;
  }
  return shift;
}

float hwbstFromWidth(double halfWidth, bool found) {
  if (!found) return 5.0f;
  const double h = std::round(halfWidth * 10.0) / 10.0;
  return static_cast<float>(std::clamp(h, 1.0, 99.9));
}

float hwbstFromWidth(const PeakWidth& w) { return hwbstFromWidth(w.halfWidth, w.found); }

int broadeningFactor(float hwbst) {
  const long f = std::lround(hwbst / 5.0);
  return static_cast<int>(std::clamp(f, 1L, 9L));
}

float skewStart(float hwbst) {
  const double hw = std::max(1.0, static_cast<double>(hwbst));
  const double s = std::round(160.0 / (hw * hw) * 10.0) / 10.0;
  return static_cast<float>(std::clamp(s, 0.0, 99.9));
}

// ---------------------------------------------------------------- saturation

Saturation flatTops(const std::vector<double>& y, size_t minRun) {
  Saturation sat;
  if (y.empty()) return sat;
  const double top = *std::max_element(y.begin(), y.end());
  if (!(top > 0.0)) return sat;
  size_t k = 0;
  while (k < y.size()) {
    if (y[k] != top) {
      ++k;
      continue;
    }
    size_t e = k;
    while (e < y.size() && y[e] == top) ++e;
    if (e - k >= minRun) {
      if (sat.tops == 0) {
        sat.first = k;
        sat.run = e - k;
      }
      ++sat.tops;
    }
    k = e;
  }
  sat.found = sat.tops > 0;
  sat.level = top;
  return sat;
}

float truncLevel(const Saturation& sat, double scale, double largestOnScale, bool diffractometer) {
  if (sat.found) {
    const double level = sat.level * scale;
    const double t = std::floor((level - std::max(0.1, 0.001 * level)) * 10.0) / 10.0;
    return static_cast<float>(std::clamp(t, 0.1, 9999.0));
  }
  if (diffractometer) return 200.0f;
  const double t = std::ceil((largestOnScale + 0.1) * 10.0) / 10.0;
  return static_cast<float>(std::min(t, 9999.0));
}

// ---------------------------------------------------------------- the pattern file

double countScale(double largest) {
  double f = 1.0;
  if (!(largest > 0.0) || !std::isfinite(largest)) return f;
  while (largest * f > 999999.9) f /= 10.0;
  if (largest < 100.0)
    while (largest * f < 1000.0) f *= 10.0;
  return f;
}

}  // namespace draveko::tool

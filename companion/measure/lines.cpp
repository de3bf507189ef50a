#include "measure/lines.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "common/peak_shape.h"

namespace draveko::tool {

namespace {

// The strongest lines tested: this many at most, each at least this many
// point noises high.
constexpr size_t kLinesTested = 60;
constexpr double kLeastHeight = 20.0;
constexpr size_t kReach = 60;  // steps a half-height crossing may lie from the top

// Whether a companion-like line stands near the fractional step x: a local
// maximum within 1.5 steps of it between 0.3 and 0.8 of the height h (a
// K-alpha2 companion is half as high); false outside the scan.
bool companionNear(const std::vector<double>& net, double x, double h) {
  const double lo = std::floor(x - 1.5), hi = std::ceil(x + 1.5);
  if (lo < 1.0 || hi > static_cast<double>(net.size() - 2)) return false;
  for (size_t k = static_cast<size_t>(lo); k <= static_cast<size_t>(hi); ++k)
    if (net[k] >= net[k - 1] && net[k] >= net[k + 1] && net[k] >= 0.3 * h && net[k] <= 0.8 * h)
      return true;
  return false;
}

// The highest value within 1.5 steps of the fractional step x (0 outside
// the scan).
double highestNear(const std::vector<double>& net, double x) {
  const double lo = std::floor(x - 1.5), hi = std::ceil(x + 1.5);
  if (lo < 0.0 || hi > static_cast<double>(net.size() - 1)) return 0.0;
  double highest = net[static_cast<size_t>(lo)];
  for (size_t k = static_cast<size_t>(lo); k <= static_cast<size_t>(hi); ++k)
    highest = std::max(highest, net[k]);
  return highest;
}

// A line at about twice the height stands `shift` steps below: the line
// at i is likely that one's companion, not a line to test.
bool isCompanionOfAStrongerLine(const std::vector<double>& net, size_t i, double shift) {
  const double x = static_cast<double>(i) - shift;
  const size_t lo = static_cast<size_t>(std::max(0.0, std::floor(x) - 1.0));
  const size_t hi = std::min(net.size() - 1, static_cast<size_t>(std::max(0.0, std::ceil(x) + 1.0)));
  for (size_t k = lo; k <= hi; ++k)
    if (net[k] >= 1.6 * net[i]) return true;
  return false;
}

// The half width of the line at step i: the narrower of its two sides (a
// companion or a neighbour widens the other), in steps; nullopt without a
// crossing.
std::optional<double> narrowHalfWidth(const std::vector<double>& net, size_t i) {
  const std::optional<double> left = crossing(net, i, -1, 0.5 * net[i], kReach);
  const std::optional<double> right = crossing(net, i, +1, 0.5 * net[i], kReach);
  if (!left || !right) return std::nullopt;
  return std::min(static_cast<double>(i) - *left, *right - static_cast<double>(i));
}

// The lines tested at one separation (alpha2 shifts in steps at every
// step): those whose companion lies clear of the line and inside the scan.
std::vector<CompanionTest> companionTests(const std::vector<double>& net,
                                          const std::vector<size_t>& lines,
                                          const std::vector<double>& shifts) {
  std::vector<CompanionTest> tests;
  for (size_t i : lines) {
    const std::optional<double> hw = narrowHalfWidth(net, i);
    const double shift = shifts[i];
    if (!hw || shift < 2.5 * *hw) continue;
    const double x = static_cast<double>(i);
    if (x - shift - 2.0 < 0.0 || x + shift + 2.0 > static_cast<double>(net.size() - 1)) continue;
    if (isCompanionOfAStrongerLine(net, i, shift)) continue;
    tests.push_back({i, shift, companionNear(net, x + shift, net[i]),
                     companionNear(net, x - shift, net[i]),
                     (highestNear(net, x + shift) - highestNear(net, x - shift)) / net[i]});
  }
  return tests;
}

struct AnodeTests {
  const Anode* anode = nullptr;
  std::vector<CompanionTest> tests;
  double evidence = 0.0;
  double contrast = 0.0;  // the median of the tests' contrasts
  // Companions show above clearly more often than below: at least three
  // lines more, and kCompanionEvidence of those tested; or, on
  // kContrastLines lines, the values above stand clearly higher (on a
  // dense scan a neighbour peaks near the mirror place below about half as
  // often as a companion above: that hides the excess in the counts, not
  // in the contrast).
  bool byCounts() const {
    const double n = static_cast<double>(tests.size());
    return tests.size() >= kCompanionLines &&
           evidence * n >= std::max(3.0, kCompanionEvidence * n) - 1e-9;
  }
  bool present() const {
    return byCounts() || (tests.size() >= kContrastLines && contrast >= kCompanionContrast);
  }
  // Enough lines and no such excess; on fewer (down to kFewestLinesForAbsence),
  // no excess at all: at most one line more with a companion above than
  // below, and a median contrast under kNoCompanionContrast.
  bool absent() const {
    if (present() || tests.size() < kFewestLinesForAbsence) return false;
    if (tests.size() >= kCompanionLinesForAbsence) return true;
    const double excess = evidence * static_cast<double>(tests.size());
    return excess <= 1.0 + 1e-9 && contrast < kNoCompanionContrast;
  }
};

AnodeTests testAnode(const LineScan& s, const std::vector<double>& net,
                     const std::vector<size_t>& lines, const Anode& a) {
  const Radiation r{a.alpha1, a.alpha2, a.name};
  const std::vector<double> shifts = alpha2Shifts(net.size(), s.start, s.step, dlol(r));
  AnodeTests t{&a, companionTests(net, lines, shifts), 0.0, 0.0};
  t.evidence = companionEvidence(t.tests);
  t.contrast = companionContrast(t.tests);
  return t;
}

// The anode whose companions are present: Cu (or the known one) when they
// are; else another anode's, the clearest, tested on enough lines to tell
// absence; nullopt when none is.
std::optional<AnodeTests> presentCompanions(const LineScan& s, const std::vector<double>& net,
                                            const std::vector<size_t>& lines, const AnodeTests& cu,
                                            const Anode* known) {
  if (cu.present()) return cu;
  if (known) return std::nullopt;
  std::optional<AnodeTests> best;
  for (const char* name : {"Co", "Mo", "Fe", "Cr", "Ag"}) {
    AnodeTests t = testAnode(s, net, lines, *findAnode(name));
    if (t.byCounts() && t.tests.size() >= kCompanionLinesForAbsence &&
        t.contrast >= kLeastCompanionContrast && (!best || t.evidence > best->evidence))
      best = std::move(t);
  }
  return best;
}

}  // namespace

double companionContrast(const std::vector<CompanionTest>& tests) {
  std::vector<double> c;
  c.reserve(tests.size());
  for (const CompanionTest& t : tests) c.push_back(t.contrast);
  return medianOf(std::move(c));
}

double companionEvidence(const std::vector<CompanionTest>& tests) {
  if (tests.empty()) return 0.0;
  double d = 0.0;
  for (const CompanionTest& t : tests) d += static_cast<double>(t.above) - static_cast<double>(t.below);
  return d / static_cast<double>(tests.size());
}

Alpha2Finding findAlpha2(const LineScan& s, const Anode* known) {
  Alpha2Finding f;
  const size_t n = s.counts.size();
  if (n < 20 || s.background.size() != n) return f;
  const std::vector<double> net = netThreeStepMeans(s.counts, s.background);
  std::vector<size_t> lines = candidateLines(net, kLeastHeight * s.pointNoise, 0);
  if (lines.size() > kLinesTested) lines.resize(kLinesTested);
  const AnodeTests cu = testAnode(s, net, lines, known ? *known : *findAnode("Cu"));
  f.cuEvidence = cu.evidence;
  const std::optional<AnodeTests> present = presentCompanions(s, net, lines, cu, known);
  const AnodeTests& shown = present ? *present : cu;
  f.present = present.has_value();
  f.decided = f.present || cu.absent();
  f.anode = shown.anode;
  f.evidence = shown.evidence;
  f.contrast = shown.contrast;
  f.lines = shown.tests;
  return f;
}

// ---------------------------------------------------------------- asymmetry

double doubletHighHalfWidth(double hw, double shift, double ratio) {
  auto f = [&](double x) {
    return squaredLorentzian(x / hw) + ratio * squaredLorentzian((x - shift) / hw);
  };
  const double dx = hw / 400.0;
  double xm = 0.0, fm = f(0.0);
  for (double x = dx; x <= std::max(0.0, shift); x += dx)
    if (const double v = f(x); v > fm) fm = v, xm = x;
  // Walk up to the first fall below half, then bisect.
  double hi = xm;
  while (f(hi) >= 0.5 * fm) hi += 0.05 * hw;
  double lo = hi - 0.05 * hw;
  for (int k = 0; k < 50; ++k) {
    const double mid = 0.5 * (lo + hi);
    (f(mid) < 0.5 * fm ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi) - xm;
}

double alpha1HalfWidthFromHigh(double highHalfWidth, double shift, double ratio) {
  return lineHalfWidthFromPair(highHalfWidth, shift, ratio, doubletHighHalfWidth);
}

namespace {

// A neighbour: a local maximum above a fifth of the line's height between
// 1.5 and 4 half widths on either side (the companion's own place left
// out).
bool hasNeighbour(const std::vector<double>& net, size_t i, double hw, double shift) {
  const double h = net[i];
  for (int dir : {-1, +1})
    for (double u = 1.5 * hw; u <= 4.0 * hw; u += 1.0) {
      const double x = static_cast<double>(i) + dir * u;
      if (x < 1.0 || x > static_cast<double>(net.size() - 2)) return true;
      const size_t k = static_cast<size_t>(std::lround(x));
      if (dir > 0 && shift > 0.0 && std::fabs(u - shift) <= 2.0) continue;
      if (net[k] > 0.2 * h && net[k] >= net[k - 1] && net[k] >= net[k + 1]) return true;
    }
  return false;
}

// The uncertainty of the ratio of the two half widths: each crossing moves
// by the noise at half height over the slope there (a squared Lorentzian
// falls by 0.586 of its height per half width at half height); the noise
// of a count grows with its expected value.
double ratioUncertainty(const LineScan& s, size_t i, double height) {
  const double bg = s.background[i];
  const double grow = bg > 0.0 ? std::sqrt((bg + 0.5 * height) / bg) : 1.0;
  const double noise = s.pointNoise * grow / std::sqrt(3.0);
  return std::sqrt(2.0) * noise / (0.586 * height);
}

// From the top down to the half-height crossing `to` the profile only
// falls (within `tolerance`): a rise on the way is a neighbour merging at
// half height.
bool fallsSteadily(const std::vector<double>& net, size_t i, double to, double tolerance) {
  const int dir = to < static_cast<double>(i) ? -1 : +1;
  double lowest = net[i];
  for (size_t k = i; dir < 0 ? static_cast<double>(k) > to : static_cast<double>(k) < to;
       k = dir < 0 ? k - 1 : k + 1) {
    if (net[k] > lowest + tolerance) return false;
    lowest = std::min(lowest, net[k]);
  }
  return true;
}

std::optional<LineAsymmetry> measureAsymmetry(const LineScan& s, const std::vector<double>& net,
                                              size_t i, double shift, double ratio) {
  const double h = net[i];
  const std::optional<double> left = crossing(net, i, -1, 0.5 * h, kReach);
  const std::optional<double> right = crossing(net, i, +1, 0.5 * h, kReach);
  if (!left || !right) return std::nullopt;
  LineAsymmetry a;
  a.index = i;
  a.height = h;
  a.lowHalfWidth = static_cast<double>(i) - *left;
  a.highHalfWidth = *right - static_cast<double>(i);
  if (!(a.lowHalfWidth > 0.5 && a.highHalfWidth > 0.5)) return std::nullopt;
  const double tolerance = 0.05 * h + 3.0 * s.pointNoise;
  if (!fallsSteadily(net, i, *left, tolerance) || !fallsSteadily(net, i, *right, tolerance))
    return std::nullopt;
  if (hasNeighbour(net, i, std::min(a.lowHalfWidth, a.highHalfWidth), shift)) return std::nullopt;
  double symmetricLow = a.highHalfWidth;
  if (shift > 0.0) {
    const double hw = alpha1HalfWidthFromHigh(a.highHalfWidth, shift, ratio);
    symmetricLow = doubletLowHalfWidth(hw, shift, ratio);
  }
  a.ratio = a.lowHalfWidth / symmetricLow;
  a.uncertainty = ratioUncertainty(s, i, h);
  return a;
}

// Two-theta rounded up to whole 5 degrees.
double upToFive(double twoTheta) { return 5.0 * std::ceil(twoTheta / 5.0); }

}  // namespace

SkewFinding findSkew(const LineScan& s, const std::vector<double>& alpha2Shift,
                     double alpha2Ratio) {
  SkewFinding f;
  const size_t n = s.counts.size();
  if (n < 20 || s.background.size() != n) return f;
  const std::vector<double> net = netThreeStepMeans(s.counts, s.background);
  std::vector<size_t> lines = candidateLines(net, kLeastHeight * s.pointNoise, 0);
  if (lines.size() > 2 * kLinesTested) lines.resize(2 * kLinesTested);
  const bool alpha2 = alpha2Shift.size() == n;
  for (size_t i : lines) {
    // A stronger line's companion is no line of its own.
    if (alpha2 && isCompanionOfAStrongerLine(net, i, alpha2Shift[i])) continue;
    if (auto a = measureAsymmetry(s, net, i, alpha2 ? alpha2Shift[i] : 0.0, alpha2Ratio))
      f.lines.push_back(*a);
  }
  std::sort(f.lines.begin(), f.lines.end(),
            [](const LineAsymmetry& a, const LineAsymmetry& b) { return a.index < b.index; });
  // The highest line that is itself clearly skew and below which (it
  // included) the median ratio shows skew: a blend widens one side of a
  // single line either way, a tail widens the low side of every line.
  std::vector<double> below;
  for (const LineAsymmetry& a : f.lines) {
    below.push_back(a.ratio);
    if (below.size() >= 3 && a.skew() && medianOf(below) >= kSkewMedian) {
      f.found = true;
      f.below = upToFive(s.twoThetaAt(static_cast<double>(a.index)) + 5.0);
    }
  }
  return f;
}

}  // namespace draveko::tool

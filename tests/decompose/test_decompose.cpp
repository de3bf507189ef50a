// The modern decomposition: its profile computed two ways, a group fit
// whose values and uncertainties come back from patterns made with known
// lines, failures that are results, and lines at the ends of a scan.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "decompose/axial_profile.h"
#include "decompose/decompose.h"
#include "decompose/group_fit.h"
#include "decompose/work.h"

namespace draveko::decompose {
namespace {

constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------ the profile

// The convolution with the axial kernel by brute force: eps = rho t^2 with
// t uniform on [0, 1], many midpoint nodes.
double bruteForce(double u, double rho, double eta) {
  const int n = 20000;
  double sum = 0.0;
  for (int j = 0; j < n; ++j) {
    const double t = (j + 0.5) / n;
    const double v = u + rho * t * t;
    sum += eta * unitLorentz(v) + (1.0 - eta) * unitGauss(v);
  }
  return sum / n;
}

TEST(AxialProfile, SymmetricPartsHaveUnitAreaAndHalfHeightAtHalfTheFwhm) {
  const AxialProfile p(0.0);
  for (double eta : {0.0, 0.4, 1.0}) {
    const double top = p.at(0.0).mixed(eta).value;
    EXPECT_NEAR(p.at(0.5).mixed(eta).value, 0.5 * top, 1e-6 * top) << "eta " << eta;
    EXPECT_NEAR(p.at(-0.5).mixed(eta).value, 0.5 * top, 1e-6 * top) << "eta " << eta;
  }
  // Areas summed point by point: the Gaussian's whole, the Lorentzian's
  // within +-L has (2/pi) atan(2L).
  double gauss = 0.0, lorentz = 0.0;
  const double h = 0.001, reach = 200.0;
  for (double u = -reach; u <= reach; u += h) {
    gauss += p.at(u).low.value * h;
    lorentz += p.at(u).high.value * h;
  }
  EXPECT_NEAR(gauss, 1.0, 1e-6);
  EXPECT_NEAR(lorentz, 2.0 / kPi * std::atan(2.0 * reach), 1e-5);
}

TEST(AxialProfile, TabulatedConvolutionAgreesWithBruteForce) {
  for (double rho : {0.3, 2.0, 7.5, -4.0}) {
    const AxialProfile p(rho);
    const double top = bruteForce(0.0, std::fabs(rho), 0.5);
    for (double u = -std::fabs(rho) - 3.0; u <= std::fabs(rho) + 3.0; u += 0.0371) {
      const double expected = rho > 0.0 ? bruteForce(u, rho, 0.5) : bruteForce(-u, -rho, 0.5);
      EXPECT_NEAR(p.at(u).mixed(0.5).value, expected, 2e-4 * top) << "rho " << rho << " u " << u;
    }
    // The slope is the derivative of the value.
    for (double u : {-1.3, -0.2, 0.1, 0.9}) {
      const double d = 1e-5;
      const double numeric = (p.at(u + d).mixed(0.3).value - p.at(u - d).mixed(0.3).value) / (2 * d);
      EXPECT_NEAR(p.at(u).mixed(0.3).slope, numeric, 1e-4 * std::max(1.0, std::fabs(numeric)));
    }
  }
}

// Far beyond the main table, on the kernel's side and the other, the tails
// agree with the convolution by brute force, whichever side a table is
// first read on (each side's far table is made when first needed).
TEST(AxialProfile, FarTailsAgreeWithBruteForceOnBothSidesInEitherOrder) {
  for (double rho : {2.0, -4.0}) {
    const double r = std::fabs(rho);
    const double offsets[] = {-r - 9.0, -r - 40.0, 9.0, 40.0};
    std::vector<double> us;
    for (double d : offsets) us.push_back(rho > 0.0 ? d : -d);
    const AxialProfile firstLow(rho), firstHigh(rho);
    std::vector<double> lowFirst, highFirst(us.size());
    for (double u : us) lowFirst.push_back(firstLow.at(u).mixed(0.5).value);
    for (size_t k = us.size(); k-- > 0;) highFirst[k] = firstHigh.at(us[k]).mixed(0.5).value;
    for (size_t k = 0; k < us.size(); ++k) {
      const double u = us[k];
      const double expected = rho > 0.0 ? bruteForce(u, rho, 0.5) : bruteForce(-u, -rho, 0.5);
      EXPECT_NEAR(lowFirst[k], expected, 2e-3 * expected) << "rho " << rho << " u " << u;
      EXPECT_EQ(lowFirst[k], highFirst[k]) << "rho " << rho << " u " << u;
    }
  }
}

TEST(AxialProfile, TailKeepsTheAreaAndPullsTheTopBelowTheOrigin) {
  const AxialProfile p(5.0);
  double area = 0.0;
  const double h = 0.002;
  for (double u = -400.0; u <= 400.0; u += h) area += p.at(u).mixed(0.5).value * h;
  // The Lorentzian half's area beyond +-400 is left out.
  EXPECT_NEAR(area, 1.0 - 0.5 * (1.0 - 2.0 / kPi * std::atan(800.0)), 2e-5);
  const AxialProfile::Top t = p.top(0.5);
  EXPECT_LT(t.u, 0.0);
  EXPECT_GT(t.u, -0.5);
  EXPECT_GE(t.value, p.at(t.u + 0.01).mixed(0.5).value);
  EXPECT_GE(t.value, p.at(t.u - 0.01).mixed(0.5).value);
}

// ------------------------------------------------------------ a group

struct SyntheticLine {
  double top = 0.0;  // two-theta of the maximum
  double height = 0.0;
  double tail = 1.0;  // its axial tail's reach over the instrument's
};

struct Scan {
  std::vector<double> x, expected;
};

constexpr double kStep = 0.01, kFwhm = 0.06, kEta = 0.4, kBackground = 200.0;
// The axial tail reaches kAxial cot(2 theta) degrees below a line.
constexpr double kAxial = 0.03;

double rhoAt(double twoTheta) { return kAxial / std::tan(twoTheta * kPi / 180.0) / kFwhm; }

// Lines of the profile above a flat background, each scaled so that its
// maximum has the given height.
Scan scanOf(double from, double to, const std::vector<SyntheticLine>& lines) {
  std::vector<AxialProfile> profiles;
  for (const SyntheticLine& l : lines) profiles.emplace_back(l.tail * rhoAt(l.top));
  Scan s;
  for (double t = from; t <= to + 1e-9; t += kStep) {
    double v = kBackground;
    for (size_t k = 0; k < lines.size(); ++k) {
      const AxialProfile::Top top = profiles[k].top(kEta);
      const double origin = lines[k].top - kFwhm * top.u;
      v += lines[k].height / top.value * profiles[k].at((t - origin) / kFwhm).mixed(kEta).value;
    }
    s.x.push_back(t);
    s.expected.push_back(v);
  }
  return s;
}

std::vector<double> poisson(const std::vector<double>& mean, std::mt19937_64& rng) {
  std::vector<double> v;
  for (double m : mean) v.push_back(static_cast<double>(std::poisson_distribution<long>(m)(rng)));
  return v;
}

// The fit of a group from starting values a little off, at the true shape.
struct GroupRun {
  GroupSolution sol;
  std::vector<double> tops, heights;
};

GroupRun fitTwoLines(const Scan& s, const std::vector<double>& y, ProfileTables& tables,
                     double tolerance = 1e-2) {
  const std::vector<double> baseline(s.x.size(), kBackground), others(s.x.size(), 0.0);
  std::vector<double> variance(y.size());
  for (size_t i = 0; i < y.size(); ++i) variance[i] = std::max(s.expected[i], 1.0);
  PatternView view{&s.x, &y, &baseline, &variance, &others};
  GroupProblem p;
  p.first = 0;
  p.last = static_cast<int>(s.x.size()) - 1;
  for (double origin : {10.0, 10.1}) {
    FitLine l;
    l.origin = origin;
    l.area = 50.0;
    l.width = l.width2 = kFwhm * 1.1;
    p.lines.push_back(l);
  }
  p.eta = 0.6;
  p.tables = &tables;
  p.rho = kAxial / std::tan(10.0 * kPi / 180.0) / kFwhm;
  p.tolerance = tolerance;
  GroupRun r;
  r.sol = fitGroup(view, p);
  const AxialProfile& prof = tables.forRho(r.sol.rho);
  const AxialProfile::Top t = prof.top(r.sol.eta);
  for (const FitLine& l : r.sol.lines) {
    const double f = r.sol.widthFactor * l.width;
    r.tops.push_back(l.origin + f * t.u);
    r.heights.push_back(l.area * t.value / f);
  }
  return r;
}

TEST(GroupFit, TwoLinesComeBackWithUncertaintiesThatMatchTheirScatter) {
  const std::vector<SyntheticLine> truth = {{10.0, 1500.0}, {10.085, 600.0}};
  const Scan s = scanOf(9.6, 10.4, truth);
  ProfileTables tables;
  std::mt19937_64 rng(7);
  const int runs = 120;
  std::vector<double> sumTop(2), sumH(2), sigmaOrigin(2), sigmaArea(2);
  std::vector<double> sumO(2), sumO2(2), sumA(2), sumA2(2);
  for (int run = 0; run < runs; ++run) {
    const GroupRun r = fitTwoLines(s, poisson(s.expected, rng), tables);
    ASSERT_EQ(r.sol.fit.status, FitStatus::Converged) << r.sol.fit.reason;
    for (int j = 0; j < 2; ++j) {
      sumTop[j] += r.tops[j];
      sumH[j] += r.heights[j];
      const double a = r.sol.lines[j].area, o = r.sol.lines[j].origin;
      sumA[j] += a, sumA2[j] += a * a;
      sumO[j] += o, sumO2[j] += o * o;
      sigmaOrigin[j] += std::sqrt(r.sol.covariance(originIndex(j), originIndex(j))) / runs;
      sigmaArea[j] += std::sqrt(r.sol.covariance(areaIndex(j), areaIndex(j))) / runs;
    }
    if (run == 0) {
      EXPECT_NEAR(r.sol.widthFactor * kFwhm * 1.1, kFwhm, 0.1 * kFwhm);
      EXPECT_NEAR(r.sol.eta, kEta, 0.15);
    }
  }
  for (int j = 0; j < 2; ++j) {
    const double meanTop = sumTop[j] / runs, meanH = sumH[j] / runs;
    const double meanA = sumA[j] / runs, meanO = sumO[j] / runs;
    const double sdO = std::sqrt(sumO2[j] / runs - meanO * meanO);
    const double sdA = std::sqrt(sumA2[j] / runs - meanA * meanA);
    EXPECT_NEAR(meanTop, truth[j].top, 0.002) << "line " << j;
    EXPECT_NEAR(meanH, truth[j].height, 0.02 * truth[j].height) << "line " << j;
    // The covariance's deviations against the scatter over 120 noise
    // draws (the scatter of a deviation from 120 draws is about 7 %).
    EXPECT_GT(sigmaOrigin[j] / sdO, 0.7) << "line " << j;
    EXPECT_LT(sigmaOrigin[j] / sdO, 1.4) << "line " << j;
    EXPECT_GT(sigmaArea[j] / sdA, 0.7) << "line " << j;
    EXPECT_LT(sigmaArea[j] / sdA, 1.4) << "line " << j;
  }
}

// A fit stops when a step gains less chi-square than its tolerance: every
// line's place and area then lie within about the square root of the
// tolerance, in deviations, of the minimum a fit run to the end finds (a
// fifth at the groups' 0.03, a tenth at the default 0.01), after no more
// iterations.
TEST(GroupFit, ATolerantFitStopsNearTheMinimum) {
  const Scan s = scanOf(9.6, 10.4, {{10.0, 1500.0}, {10.085, 600.0}});
  ProfileTables tables;
  std::mt19937_64 rng(11);
  for (int run = 0; run < 20; ++run) {
    const std::vector<double> y = poisson(s.expected, rng);
    const GroupRun end = fitTwoLines(s, y, tables, 1e-9);
    ASSERT_EQ(end.sol.fit.status, FitStatus::Converged) << end.sol.fit.reason;
    for (const double tolerance : {1e-2, 3e-2}) {
      SCOPED_TRACE("tolerance " + std::to_string(tolerance) + ", draw " + std::to_string(run));
      const GroupRun r = fitTwoLines(s, y, tables, tolerance);
      ASSERT_EQ(r.sol.fit.status, FitStatus::Converged) << r.sol.fit.reason;
      EXPECT_LE(r.sol.fit.iterations, end.sol.fit.iterations);
      EXPECT_LE(r.sol.fit.chi2 - end.sol.fit.chi2, 2.0 * tolerance);
      for (int j = 0; j < 2; ++j) {
        const double sigmaOrigin = std::sqrt(end.sol.covariance(originIndex(j), originIndex(j)));
        const double sigmaArea = std::sqrt(end.sol.covariance(areaIndex(j), areaIndex(j)));
        const double within = 1.25 * std::sqrt(tolerance);
        EXPECT_NEAR(r.sol.lines[j].origin, end.sol.lines[j].origin, within * sigmaOrigin) << "line " << j;
        EXPECT_NEAR(r.sol.lines[j].area, end.sol.lines[j].area, within * sigmaArea) << "line " << j;
      }
    }
  }
}

// A group that cannot be fitted ends with a reason, never an exception.
TEST(GroupFit, FailuresAreResultsWithReasons) {
  ProfileTables tables;
  const Scan s = scanOf(9.8, 10.2, {});
  std::vector<double> y = s.expected, baseline(s.x.size(), kBackground), others(s.x.size(), 0.0);
  std::vector<double> variance(s.x.size(), kBackground);
  PatternView view{&s.x, &y, &baseline, &variance, &others};
  GroupProblem p;
  p.tables = &tables;
  FitLine l;
  l.origin = 10.0;
  l.area = 1.0;
  l.width = l.width2 = kFwhm;
  struct Case {
    const char* what;
    int first, last;
    int lines;
    bool nanValue;
    FitStatus status;
  };
  const Case cases[] = {
      {"fewer steps than parameters", 10, 14, 2, false, FitStatus::TooFewPoints},
      {"a value not a number", 0, 40, 1, true, FitStatus::NotFinite},
  };
  for (const Case& c : cases) {
    y = s.expected;
    if (c.nanValue) y[20] = std::numeric_limits<double>::quiet_NaN();
    p.first = c.first;
    p.last = c.last;
    p.lines.assign(c.lines, l);
    const GroupSolution sol = fitGroup(view, p);
    EXPECT_EQ(sol.fit.status, c.status) << c.what;
    EXPECT_FALSE(sol.fit.reason.empty()) << c.what;
    EXPECT_EQ(sol.lines.size(), static_cast<size_t>(c.lines)) << c.what;
  }
  // Two lines on the same place over flat data: the data cannot tell them
  // apart; the fit ends (converged at no area, or singular) and every
  // value it returns is a number.
  y = s.expected;
  p.first = 0;
  p.last = static_cast<int>(s.x.size()) - 1;
  p.lines.assign(2, l);
  const GroupSolution sol = fitGroup(view, p);
  for (const FitLine& fl : sol.lines) {
    EXPECT_TRUE(std::isfinite(fl.origin));
    EXPECT_TRUE(std::isfinite(fl.area));
    EXPECT_NEAR(fl.area, 0.0, 0.5);
  }
  if (sol.fit.status != FitStatus::Converged) {
    EXPECT_FALSE(sol.fit.reason.empty());
  }
}

// ------------------------------------------------------------ the matched filter

// A flat background of counts, the instrument's shape known, the variance
// of every step its expected count.
Work flatWork(const Scan& s) {
  Work w;
  w.x = s.x;
  w.step = kStep;
  w.shape.W = kFwhm * kFwhm;
  w.shape.eta = kEta;
  w.shape.axial = kAxial;
  w.baseline.assign(s.x.size(), kBackground);
  w.correction.assign(s.x.size(), 0.0);
  w.lines.assign(s.x.size(), 0.0);
  w.variance = s.expected;
  return w;
}
// ------------------------------------------------------------ the axial constant

// The instrument's axial constant from the windows of the strong lines,
// by both estimates: a window that says little (near 90 degrees) weighs
// little in either; a window that measured a long tail precisely (a
// neighbour or a hump on its tail's side) decides the weighted median of a
// few, but not the value that agrees best with all; where the windows
// agree both give their middle value; the deviation covers the windows'
// scatter.
TEST(ShapeModel, AxialConstantFromTheWindowsByMedianAndByAgreement) {
  struct Case {
    const char* what;
    std::vector<AxialMeasurement> windows;
    double median, agreeing;  // the two estimates' values
    double least, most;       // the range of the agreeing estimate's deviation
  } cases[] = {
      {"no window", {}, 0.0, 0.0, 0.0, 0.0},
      {"one window", {{0.03, 0.004}}, 0.03, 0.03, 0.004, 0.006},
      {"a precise long tail among short ones",
       {{0.0064, 0.56}, {0.021, 0.55}, {0.0, 7.1}, {3.02, 0.32}}, 3.02, 0.021, 0.3, 3.0},
      {"equal deviations",
       {{0.05, 0.01}, {0.02, 0.01}, {0.03, 0.01}, {0.04, 0.01}, {0.9, 0.01}}, 0.04, 0.04, 0.005, 0.5},
      {"a window that says little",
       {{0.030, 0.003}, {0.032, 0.004}, {0.5, 10.0}, {0.029, 0.003}}, 0.030, 0.030, 0.001, 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AxialMeasurement median = medianAxialConstant(c.windows);
    const AxialMeasurement agreeing = agreeingAxialConstant(c.windows);
    EXPECT_DOUBLE_EQ(median.value, c.median);
    EXPECT_DOUBLE_EQ(agreeing.value, c.agreeing);
    EXPECT_GE(agreeing.sigma, c.least);
    EXPECT_LE(agreeing.sigma, c.most);
    if (c.median == c.agreeing) {
      EXPECT_DOUBLE_EQ(median.sigma, agreeing.sigma);
    }
  }
}

// The filter's height at a step is a weighted sum of the steps: its
// deviation computed from the steps' variances must be the scatter of the
// height over noise realisations, on the background alone (at an end, in
// the middle) and on a line (whose height it must find on average).
TEST(MatchedFilter, DeviationFromTheVariancesIsTheScatterOverNoise) {
  const Scan s = scanOf(28.0, 31.0, {{30.0, 300.0}});
  Work w = flatWork(s);
  std::mt19937_64 rng(17);
  const int runs = 400;
  const size_t top = static_cast<size_t>(std::lround((30.0 - 28.0) / kStep));
  const size_t sample[] = {1, 50, 100, top};
  std::vector<double> sum(4), sum2(4), sigma(4);
  for (int run = 0; run < runs; ++run) {
    std::vector<double> rest = poisson(s.expected, rng);
    for (double& v : rest) v -= kBackground;
    const MatchedScan m = matchedScan(w, rest);
    for (size_t k = 0; k < 4; ++k) {
      sum[k] += m.height[sample[k]], sum2[k] += m.height[sample[k]] * m.height[sample[k]];
      sigma[k] = m.sigma[sample[k]];
    }
  }
  for (size_t k = 0; k < 4; ++k) {
    const double mean = sum[k] / runs, scatter = std::sqrt(sum2[k] / runs - mean * mean);
    // The scatter of a deviation from 400 draws is about 3.5 %.
    EXPECT_NEAR(scatter / sigma[k], 1.0, 0.12) << "step " << sample[k];
    const double expected = sample[k] == top ? 300.0 : 0.0;
    EXPECT_NEAR(mean, expected, 4.0 * sigma[k] / std::sqrt(double(runs))) << "step " << sample[k];
  }
}

// ------------------------------------------------------------ whole scans

DecomposeOptions optionsOf(const Scan& s, const std::vector<double>& y) {
  DecomposeOptions o;
  o.firstTwoTheta = s.x.front();
  o.stepWidth = kStep;
  o.values = y;
  o.halfWidthSteps = 0.5 * kFwhm / kStep;
  return o;
}

// The reflection nearest to `top`, or nullptr beyond a quarter FWHM.
const Reflection* found(const Decomposition& d, double top) {
  const Reflection* best = nullptr;
  for (const Reflection& r : d.reflections)
    if (std::fabs(r.twoTheta - top) < 0.25 * kFwhm &&
        (!best || std::fabs(r.twoTheta - top) < std::fabs(best->twoTheta - top)))
      best = &r;
  return best;
}

TEST(Decompose, LinesAtTheEndsOfTheScanAreFoundLikeAnyOther) {
  // Lines a FWHM and a half from either end, and one in the middle.
  const std::vector<SyntheticLine> truth = {
      {20.09, 800.0}, {22.5, 2000.0}, {23.4, 400.0}, {24.91, 900.0}};
  const Scan s = scanOf(20.0, 25.0, truth);
  std::mt19937_64 rng(11);
  const Decomposition d = decompose(optionsOf(s, poisson(s.expected, rng)));
  for (const SyntheticLine& t : truth) {
    const Reflection* r = found(d, t.top);
    ASSERT_NE(r, nullptr) << "the line at " << t.top;
    EXPECT_NEAR(r->twoTheta, t.top, 3.0 * r->sigmaTwoTheta + 1e-4) << t.top;
    EXPECT_NEAR(r->height, t.height, 4.0 * r->sigmaHeight + 0.02 * t.height) << t.top;
    EXPECT_GT(r->sigmaHeight, 0.0);
  }
  EXPECT_EQ(d.reflections.size(), truth.size());
  ASSERT_EQ(d.background.size(), s.x.size());
  ASSERT_EQ(d.calculated.size(), s.x.size());
  // Inside, the background is known to a fraction of a step's deviation
  // (14 counts) over the stretch, and to about one step's at any step: at
  // the edge of a group's window its local slope is extrapolated (where it
  // trades with a strong line's tail). At the ends, beside a line whose
  // tail leaves the scan, it is known to a few.
  double squares = 0.0;
  int inner = 0;
  for (size_t i = 0; i < s.x.size(); ++i) {
    const bool inside = s.x[i] > 21.0 && s.x[i] < 24.0;
    const double deviation = d.background[i] - kBackground;
    EXPECT_LT(std::fabs(deviation), (inside ? 1.5 : 3.0) * std::sqrt(kBackground)) << s.x[i];
    if (inside) squares += deviation * deviation, ++inner;
  }
  EXPECT_LT(std::sqrt(squares / inner), 0.5 * std::sqrt(kBackground));
}

// The whole decomposition, the instrument's shape measured from the same
// few lines: the position deviations it states must cover the scatter of
// the positions over noise realisations, the shape's own uncertainty (the
// axial tail's reach moves the tops) included. Over 30 draws the spread of
// an rms of unit z-scores is about 13 %.
TEST(Decompose, StatedPositionDeviationsCoverTheScatterOfWholeDecompositions) {
  const std::vector<SyntheticLine> truth = {
      {20.09, 800.0}, {22.5, 2000.0}, {23.4, 400.0}, {24.91, 900.0}};
  const Scan s = scanOf(20.0, 25.0, truth);
  std::mt19937_64 rng(5);
  const int runs = 30;
  std::vector<double> sumZ(truth.size()), sumZ2(truth.size());
  for (int run = 0; run < runs; ++run) {
    const Decomposition d = decompose(optionsOf(s, poisson(s.expected, rng)));
    for (size_t k = 0; k < truth.size(); ++k) {
      const Reflection* r = found(d, truth[k].top);
      ASSERT_NE(r, nullptr) << "run " << run << " line " << truth[k].top;
      ASSERT_GT(r->sigmaTwoTheta, 0.0);
      const double z = (r->twoTheta - truth[k].top) / r->sigmaTwoTheta;
      sumZ[k] += z, sumZ2[k] += z * z;
    }
  }
  // The strongest line, whose counting deviation is smallest: without the
  // shape's share its z-scores scatter twice as wide.
  for (size_t k = 0; k < truth.size(); ++k) {
    const double rms = std::sqrt(sumZ2[k] / runs), mean = sumZ[k] / runs;
    EXPECT_LT(rms, 1.5) << "line " << truth[k].top;
    EXPECT_GT(rms, 0.5) << "line " << truth[k].top;
    EXPECT_LT(std::fabs(mean), 3.0 / std::sqrt(double(runs)) + 0.2) << "line " << truth[k].top;
  }
}

// A weak line alone, six counting deviations high and three steps wide,
// among strong lines that show the instrument's shape: the curvature's
// noise hides it often, the matched filter finds it.
TEST(Decompose, TheMatchedFilterFindsAWeakLineAlone) {
  const double step = 0.02, background = 25.0, top = 33.0;
  const std::vector<SyntheticLine> lines = {
      {31.0, 300.0}, {32.0, 400.0}, {top, 6.0 * std::sqrt(background)}, {34.5, 350.0}};
  Scan s;
  for (double x = 30.0; x <= 35.5 + 1e-9; x += step) {
    double v = background;
    for (const SyntheticLine& l : lines) {
      const AxialProfile p(kAxial / std::tan(l.top * kPi / 180.0) / kFwhm);
      const AxialProfile::Top t = p.top(kEta);
      v += l.height / t.value * p.at((x - l.top) / kFwhm + t.u).mixed(kEta).value;
    }
    s.x.push_back(x);
    s.expected.push_back(v);
  }
  std::mt19937_64 rng(23);
  const int runs = 40;
  int withFilter = 0, without = 0, falseOnes = 0;
  for (int run = 0; run < runs; ++run) {
    DecomposeOptions o = optionsOf(s, poisson(s.expected, rng));
    o.stepWidth = step;
    o.halfWidthSteps = 0.5 * kFwhm / step;
    for (const bool filter : {true, false}) {
      o.matchedSignificance = filter ? 4.0 : std::numeric_limits<double>::infinity();
      const Decomposition d = decompose(o);
      bool hit = false;
      for (const Reflection& r : d.reflections) {
        const bool here = std::fabs(r.twoTheta - top) < 0.25 * kFwhm;
        hit = hit || here;
        bool known = here;
        for (const SyntheticLine& l : lines) known = known || std::fabs(r.twoTheta - l.top) < 0.25 * kFwhm;
        if (filter && !known) ++falseOnes;
      }
      (filter ? withFilter : without) += hit;
    }
  }
  EXPECT_GE(withFilter, 0.85 * runs);
  EXPECT_LT(without, withFilter);
  EXPECT_LE(falseOnes, 2);
}

// A film whose two strongest lines carry tails twice as long as the
// instrument's shape (measured on the rest) says: the misfit beside them
// is their shape, not lines (their group is fitted with the shape free):
// a few strays in some runs, where holding the instrument's shape gives
// over a hundred over the six.
TEST(Decompose, OnAFilmABumpBesideAStrongLineIsFirstItsShape) {
  const std::vector<SyntheticLine> truth = {{12.0, 3000.0, 2.0}, {13.0, 800.0},  {14.0, 900.0},
                                            {15.0, 2500.0, 2.0}, {16.0, 700.0},  {17.0, 800.0},
                                            {18.0, 600.0}};
  const Scan s = scanOf(11.0, 19.0, truth);
  std::mt19937_64 rng(17);
  int falseOnes = 0, foundBoth = 0;
  const int runs = 6;
  for (int run = 0; run < runs; ++run) {
    std::vector<double> y = s.expected;
    std::normal_distribution<double> noise(0.0, 4.0);
    for (double& v : y) v += noise(rng);
    DecomposeOptions o = optionsOf(s, y);
    o.counts = false;
    const Decomposition d = decompose(o);
    for (const Reflection& r : d.reflections) {
      bool known = false;
      for (const SyntheticLine& t : truth) known = known || std::fabs(r.twoTheta - t.top) < 0.25 * kFwhm;
      falseOnes += !known;
    }
    foundBoth += found(d, 12.0) != nullptr && found(d, 15.0) != nullptr;
  }
  EXPECT_LE(falseOnes, 2 * runs);
  EXPECT_EQ(foundBoth, runs);
}

TEST(Decompose, NoiseAloneGivesNoReflectionAndAFlatPatternNothingToFit) {
  const Scan s = scanOf(20.0, 40.0, {});
  std::mt19937_64 rng(3);
  const Decomposition noise = decompose(optionsOf(s, poisson(s.expected, rng)));
  EXPECT_TRUE(noise.reflections.empty());
  EXPECT_NEAR(noise.noiseGain, 1.0, 0.1);  // Poisson counts: variance = mean
  const Decomposition flat = decompose(optionsOf(s, std::vector<double>(s.x.size(), 0.0)));
  EXPECT_TRUE(flat.reflections.empty());
  const Decomposition tiny = decompose(optionsOf(s, std::vector<double>(5, 1.0)));
  EXPECT_TRUE(tiny.reflections.empty());
  EXPECT_FALSE(tiny.notes.empty());
}

}  // namespace
}  // namespace draveko::decompose

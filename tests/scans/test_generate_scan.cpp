// The generator of realistic scans against what it claims: its arithmetic
// against the library's, the K-alpha2 companion where Bragg's law puts it,
// the FWHM and the axial tail seen in the data, Poisson counts, the same
// bytes for the same seed, other noise alone for a noise seed, and the
// program's step limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "scan_runs.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::ScratchDir;
using testing::XyScan;

TEST(GenerateScan, ArithmeticAgreesWithTheLibrary) {
  for (double x = -50.0; x <= 50.0; x += 0.37)
    EXPECT_NEAR(scan::expOf(x), std::exp(x), 1e-14 * std::exp(x)) << x;
  for (double x = 1e-6; x <= 1e6; x *= 1.37)
    EXPECT_NEAR(scan::logOf(x), std::log(x), 1e-15 * std::max(1.0, std::fabs(std::log(x)))) << x;
  for (double x = -scan::kPi; x <= scan::kPi; x += 0.01) {
    EXPECT_NEAR(scan::sinOf(x), std::sin(x), 1e-15) << x;
    EXPECT_NEAR(scan::cosOf(x), std::cos(x), 1e-15) << x;
  }
  for (double y = 0.0; y <= 0.98; y += 0.0049) EXPECT_NEAR(scan::asinOf(y), std::asin(y), 1e-14) << y;
  for (double a = 1e-12; a <= 1e3; a *= 1.9)
    EXPECT_NEAR(scan::fifthRoot(a), std::pow(a, 0.2), 1e-14 * std::pow(a, 0.2)) << a;
}

// The Voigt profile (unit area) of Gaussian FWHM g and Lorentzian FWHM l at
// x, by numerical convolution (the Gaussian itself when l is 0).
double voigt(double x, double g, double l) {
  const double ln2 = std::log(2.0), pi = std::acos(-1.0);
  auto gauss = [&](double t) { return 2.0 / g * std::sqrt(ln2 / pi) * std::exp(-4.0 * ln2 * t * t / (g * g)); };
  if (l == 0.0) return gauss(x);
  const double dt = g / 400.0;
  double sum = 0.0;
  for (int k = -3200; k <= 3200; ++k) {
    const double t = k * dt, u = 2.0 * (x - t) / l;
    sum += gauss(t) * 2.0 / (pi * l) / (1.0 + u * u);
  }
  return sum * dt;
}

TEST(GenerateScan, LineShapeIsTheVoigtOfItsTwoWidths) {
  const double widths[][2] = {{0.05, 0.0}, {0.05, 0.02}, {0.05, 0.05}, {0.03, 0.1}, {0.02, 0.3}};
  for (const auto& [g, l] : widths) {
    // At two-theta near 0: tan 0, cos 1, so the widths are sqrt(W) and size.
    scan::Instrument in;
    in.W = g * g;
    in.size = l;
    const scan::LineShape shape = scan::shapeAt(in, 0.001);
    const double top = voigt(0.0, g, l);
    double lo = 0.0, hi = 5.0 * (g + l);
    for (int i = 0; i < 50; ++i) (voigt(0.5 * (lo + hi), g, l) > 0.5 * top ? lo : hi) = 0.5 * (lo + hi);
    // The approximation of Thompson, Cox and Hastings: within half a
    // percent in width, two percent of the height in shape.
    EXPECT_NEAR(shape.fwhm, 2.0 * lo, 0.005 * shape.fwhm) << g << " " << l;
    double worst = 0.0;
    for (double x = 0.0; x <= 3.0 * shape.fwhm; x += shape.fwhm / 50.0)
      worst = std::max(worst, std::fabs(scan::lineProfile(shape, x) - voigt(x, g, l)));
    EXPECT_LT(worst, 0.02 * top) << g << " " << l;
  }
}

// ---------------------------------------------------------------- one line in the data

// A noise-free line above a flat background, as the data show it: its top
// (parabola through the highest step and its neighbours), height, and the
// two-theta where it crosses half its height on either side.
struct MeasuredLine {
  double top = 0.0, height = 0.0, lowHalfWidth = 0.0, highHalfWidth = 0.0;
  double fwhm() const { return lowHalfWidth + highHalfWidth; }
};

// The highest step within [from, to] degrees.
size_t highestStep(const XyScan& s, double from, double to) {
  size_t best = 0;
  for (size_t i = 1; i + 1 < s.counts.size(); ++i)
    if (s.twoTheta[i] >= from && s.twoTheta[i] <= to && s.counts[i] > s.counts[best]) best = i;
  return best;
}

MeasuredLine measureLine(const XyScan& s, double background, size_t peak) {
  const double y0 = s.counts[peak - 1], y1 = s.counts[peak], y2 = s.counts[peak + 1];
  const double shift = 0.5 * (y0 - y2) / (y0 - 2.0 * y1 + y2);
  const double step = s.twoTheta[1] - s.twoTheta[0];
  MeasuredLine m;
  m.top = s.twoTheta[peak] + shift * step;
  m.height = y1 - 0.25 * (y0 - y2) * shift - background;
  const double half = background + 0.5 * m.height;
  auto crossing = [&](int dir) {
    size_t i = peak;
    while (s.counts[i] > half) i = dir < 0 ? i - 1 : i + 1;
    const size_t j = dir < 0 ? i + 1 : i - 1;  // the last step above half height
    const double f = (s.counts[j] - half) / (s.counts[j] - s.counts[i]);
    return s.twoTheta[j] + dir * f * step;
  };
  m.lowHalfWidth = m.top - crossing(-1);
  m.highHalfWidth = crossing(+1) - m.top;
  return m;
}

struct SingleLine {
  scans::ScanTruth truth;
  XyScan data;
  MeasuredLine measured;
};

// One noise-free line (and its companion, where the beam has one) at
// two-theta `at` on a flat background of 100 counts.
SingleLine singleLine(const ScratchDir& d, const std::string& options, double at) {
  const std::string stem = "single-" + std::to_string(static_cast<int>(at * 100.0));
  const testing::CommandRun g = testing::generateScan(
      d.dir(), stem, options + " --single " + std::to_string(at) + " --noise-free --flat --background 100");
  EXPECT_EQ(g.status, 0) << g.err;
  SingleLine s;
  s.truth = scans::readScanTruth(d.dir() / (stem + ".truth"));
  s.data = testing::readXy(d.dir() / (stem + ".xy"));
  s.measured = measureLine(s.data, 100.0, highestStep(s.data, at - 1.0, at + 1.0));
  return s;
}

TEST(GenerateScan, Alpha2CompanionSitsAtTheBraggAngle) {
  ScratchDir d;
  const SingleLine s =
      singleLine(d, "--preset cuka-simple --radiation cuka --axial 0 --range 95:105 --step 0.01", 100.0);
  ASSERT_EQ(s.truth.lines.size(), 2u);
  const double expected = testing::companionOf(100.0, 1.540562, 1.544390);
  EXPECT_NEAR(s.truth.lines[1].bragg, expected, 1e-5);
  // In the data: the second maximum, beyond the first's half-height crossing.
  const size_t second = highestStep(s.data, s.measured.top + 2.0 * s.measured.highHalfWidth, 105.0);
  const MeasuredLine companion = measureLine(s.data, 100.0, second);
  EXPECT_NEAR(s.measured.top, 100.0, 0.002);
  EXPECT_NEAR(companion.top, expected, 0.003);
  EXPECT_NEAR(companion.height / s.measured.height, 0.5, 0.03);

  // A beam without K-alpha2 has one line.
  for (const char* beam : {"cuka1", "synchrotron"}) {
    const SingleLine alone = singleLine(
        d, std::string("--preset cuka-simple --axial 0 --range 95:105 --radiation ") + beam, 100.0);
    EXPECT_EQ(alone.truth.lines.size(), 1u) << beam;
    EXPECT_LT(alone.data.counts[highestStep(alone.data, expected - 0.01, expected + 0.01)],
              100.0 + 0.05 * alone.measured.height)
        << beam;
  }
}

TEST(GenerateScan, FwhmOfANoiseFreeLineComesBackFromTheData) {
  ScratchDir d;
  struct Case {
    const char* options;
    double at;
  };
  const Case cases[] = {
      {"--preset cuka-simple --range 25:35", 30.0},  {"--preset cuka-simple --range 75:85", 80.0},
      {"--preset mono-dense --range 15:25", 20.0},   {"--preset broad --range 20:40", 30.0},
      {"--preset broad --range 100:120", 110.0},
  };
  std::vector<double> broadWidths;
  for (const Case& c : cases) {
    const SingleLine s =
        singleLine(d, std::string(c.options) + " --radiation cuka1 --axial 0 --step 0.005", c.at);
    ASSERT_EQ(s.truth.lines.size(), 1u) << c.options;
    const scans::TruthLine& t = s.truth.lines[0];
    EXPECT_NEAR(s.measured.fwhm(), t.shape.fwhm, 0.01 * t.shape.fwhm) << c.options;
    EXPECT_NEAR(s.measured.top, c.at, 0.001) << c.options;
    EXPECT_NEAR(s.measured.height, t.height, 0.005 * t.height) << c.options;
    if (std::string(c.options).find("broad") != std::string::npos) broadWidths.push_back(t.shape.fwhm);
  }
  // Size broadening grows as 1/cos(theta): cos 15 / cos 55 = 1.68.
  ASSERT_EQ(broadWidths.size(), 2u);
  EXPECT_GT(broadWidths[1], 1.4 * broadWidths[0]);
}

TEST(GenerateScan, AxialTailLiesOnTheLowAngleSideAndVanishesAt90Degrees) {
  ScratchDir d;
  const std::string base = "--preset skewed --radiation cuka1 --step 0.005 ";
  const SingleLine low = singleLine(d, base + "--range 5:12", 8.0);
  EXPECT_GT(low.measured.lowHalfWidth, 1.3 * low.measured.highHalfWidth);
  EXPECT_LT(low.measured.top, 8.0 - 0.1 * low.truth.lines[0].shape.fwhm);
  EXPECT_NEAR(low.measured.top, low.truth.lines[0].top, 0.002);

  const SingleLine middle = singleLine(d, base + "--range 85:91", 88.0);
  EXPECT_NEAR(middle.measured.lowHalfWidth / middle.measured.highHalfWidth, 1.0, 0.05);

  // Beyond 90 degrees the tail turns to the high-angle side.
  const SingleLine high = singleLine(d, base + "--axial 0.3 --range 120:140", 130.0);
  EXPECT_GT(high.measured.highHalfWidth, 1.1 * high.measured.lowHalfWidth);
  EXPECT_GT(high.measured.top, 130.0);
}

TEST(GenerateScan, CountsArePoissonDistributed) {
  ScratchDir d;
  for (const double mean : {2.0, 20.0, 400.0}) {
    // Four seeds of 8001 steps each.
    XyScan s;
    for (int seed = 1; seed <= 4; ++seed) {
      const std::string stem = "flat-" + std::to_string(static_cast<int>(mean)) + "-" + std::to_string(seed);
      const testing::CommandRun g = testing::generateScan(
          d.dir(), stem,
          "--preset cuka-dense --counts 0 --flat --range 10:90 --step 0.01 --seed " +
              std::to_string(seed) + " --background " + std::to_string(mean));
      ASSERT_EQ(g.status, 0) << g.err;
      const XyScan part = testing::readXy(d.dir() / (stem + ".xy"));
      s.counts.insert(s.counts.end(), part.counts.begin(), part.counts.end());
    }
    const double n = static_cast<double>(s.counts.size());
    double sum = 0.0, zeros = 0.0;
    for (double c : s.counts) {
      EXPECT_EQ(c, std::floor(c));
      EXPECT_GE(c, 0.0);
      sum += c;
      zeros += c == 0.0;
    }
    const double average = sum / n;
    double squares = 0.0, cubes = 0.0;
    for (double c : s.counts) {
      squares += (c - average) * (c - average);
      cubes += (c - average) * (c - average) * (c - average);
    }
    const double variance = squares / (n - 1.0), third = cubes / n;
    // Four standard errors of the mean, the variance, the third central
    // moment (the Poisson's is its mean: a rounded normal's is 0) and P(0),
    // from the Poisson's central moments m2 = m3 = mean, m4 = mean + 3 mean^2,
    // m6 = mean + 25 mean^2 + 15 mean^3.
    const double m4 = mean + 3.0 * mean * mean, m6 = mean + 25.0 * mean * mean + 15.0 * mean * mean * mean;
    const double thirdError = std::sqrt((m6 - mean * mean - 6.0 * m4 * mean + 9.0 * mean * mean * mean) / n);
    EXPECT_NEAR(average, mean, 4.0 * std::sqrt(mean / n)) << mean;
    EXPECT_NEAR(variance / mean, 1.0, 4.0 * std::sqrt((1.0 / mean + 2.0) / n)) << mean;
    EXPECT_NEAR(third, mean, 4.0 * thirdError) << mean;
    const double p0 = std::exp(-mean);
    EXPECT_NEAR(zeros / n, p0, 4.0 * std::sqrt(p0 * (1.0 - p0) / n) + 1e-12) << mean;
  }
}

TEST(GenerateScan, SameSeedGivesTheSameBytes) {
  ScratchDir d;
  for (const char* stem : {"a", "b"})
    ASSERT_EQ(testing::generateScan(d.dir(), stem, "--preset skewed --seed 5").status, 0);
  ASSERT_EQ(testing::generateScan(d.dir(), "c", "--preset skewed --seed 6").status, 0);
  EXPECT_EQ(d.read("a.xy"), d.read("b.xy"));
  EXPECT_EQ(d.read("a.truth"), d.read("b.truth"));
  EXPECT_GT(d.read("a.xy").size(), 50000u);
  EXPECT_NE(d.read("a.xy"), d.read("c.xy"));
  EXPECT_NE(d.read("a.truth"), d.read("c.truth"));
}

// A noise seed draws other counts about the same expected values: the
// truth stays byte for byte the seed's, each noise seed gives its own bytes
// again, and the counts of two noise seeds scatter about the noise-free
// scan as Poisson counts do, independently of each other and of the seed's
// own noise.
TEST(GenerateScan, NoiseSeedRedrawsOnlyTheNoise) {
  ScratchDir d;
  const std::string scan = "--preset broad --seed 3";
  ASSERT_EQ(testing::generateScan(d.dir(), "free", scan + " --noise-free").status, 0);
  ASSERT_EQ(testing::generateScan(d.dir(), "own", scan).status, 0);
  for (const char* stem : {"n7", "n7again"})
    ASSERT_EQ(testing::generateScan(d.dir(), stem, scan + " --noise-seed 7").status, 0);
  ASSERT_EQ(testing::generateScan(d.dir(), "n8", scan + " --noise-seed 8").status, 0);
  for (const char* stem : {"own", "n7", "n8"}) EXPECT_EQ(d.read(std::string(stem) + ".truth"), d.read("free.truth"));
  EXPECT_EQ(d.read("n7.xy"), d.read("n7again.xy"));
  const std::vector<double> expected = testing::readXy(d.dir() / "free.xy").counts;
  std::vector<std::vector<double>> z;  // (count - expected) / sqrt(expected)
  for (const char* stem : {"own", "n7", "n8"}) {
    const std::vector<double> counts = testing::readXy(d.dir() / (std::string(stem) + ".xy")).counts;
    ASSERT_EQ(counts.size(), expected.size());
    z.emplace_back();
    for (size_t i = 0; i < counts.size(); ++i) z.back().push_back((counts[i] - expected[i]) / std::sqrt(expected[i]));
  }
  const double n = static_cast<double>(expected.size());
  auto mean = [&](const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum / n;
  };
  // Four standard errors: the counts are in the hundreds and thousands,
  // where z is nearly normal (rounding adds 1/(12 expected) to its variance).
  for (size_t k = 0; k < z.size(); ++k) {
    EXPECT_NEAR(mean(z[k], std::vector<double>(z[k].size(), 1.0)), 0.0, 4.0 / std::sqrt(n)) << k;
    EXPECT_NEAR(mean(z[k], z[k]), 1.0, 4.0 * std::sqrt(2.0 / n)) << k;
    for (size_t j = k + 1; j < z.size(); ++j) EXPECT_NEAR(mean(z[k], z[j]), 0.0, 4.0 / std::sqrt(n)) << k << " " << j;
  }
  EXPECT_NE(testing::generateScan(d.dir(), "zero", scan + " --noise-seed 0").status, 0);
}

TEST(GenerateScan, RefusesWhatTheProgramCannotTake) {
  ScratchDir d;
  // The program has room for 8850 steps.
  EXPECT_EQ(testing::generateScan(d.dir(), "edge", "--preset cuka-dense --range 5:93.49").status, 0);
  EXPECT_EQ(testing::readXy(d.dir() / "edge.xy").counts.size(), 8850u);
  EXPECT_NE(testing::generateScan(d.dir(), "long", "--preset cuka-dense --range 5:93.5").status, 0);
  EXPECT_NE(testing::generateScan(d.dir(), "what", "--preset unknown").status, 0);
  EXPECT_NE(testing::generateScan(d.dir(), "out", "--preset cuka-simple --single 95").status, 0);
  EXPECT_FALSE(d.exists("long.xy"));
}

}  // namespace
}  // namespace draveko

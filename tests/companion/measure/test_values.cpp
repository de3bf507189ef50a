// The values prep derives from a measured scan (companion/measure/values.h):
// the grid, the line width, the background and the noise, the saturation,
// the radiation and the scale of the counts, on scans with lines where we
// put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/tool.h"
#include "companion/companion_support.h"
#include "measure/values.h"

namespace draveko {
namespace {

using testing::TestPeak;
using testing::TestScan;
using tool::ToolError;

TEST(PrepValues, UniformStepAcceptsRoundedGridsAndRefusesGaps) {
  // A grid written with four decimals (step 0.0131579 rounded) is uniform.
  std::vector<double> x;
  for (int k = 0; k < 500; ++k) x.push_back(std::round((20.0 + k * 0.0131579) * 1e4) / 1e4);
  EXPECT_NEAR(tool::uniformStep(x), 0.0131579, 1e-6);

  struct Case {
    const char* name;
    std::function<void(std::vector<double>&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"missing line", [](std::vector<double>& v) { v.erase(v.begin() + 200); }, "not uniform"},
      {"doubled line", [](std::vector<double>& v) { v.insert(v.begin() + 100, v[100]); }, "not uniform"},
      {"drift", [](std::vector<double>& v) { for (size_t k = 250; k < v.size(); ++k) v[k] += 0.2 * 0.0131579; },
       "uniform grid"},
      {"decreasing", [](std::vector<double>& v) { std::reverse(v.begin(), v.end()); }, "do not increase"},
  };
  for (const Case& c : cases) {
    std::vector<double> v = x;
    c.spoil(v);
    try {
      tool::uniformStep(v);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
      EXPECT_EQ(e.status(), tool::kToolBadInput) << c.name;
    }
  }
}

TEST(PrepValues, HalfWidthOfTheStrongestPeak) {
  // Noise-free lines of known half width: the strongest one is measured.
  const std::vector<TestPeak> peaks{{20.0, 3000.0, 3.0}, {30.0, 9000.0, 4.0}, {40.0, 5000.0, 6.0}};
  const TestScan single = testing::makeScan(2000, 200.0, peaks, 0.0, 0.0);
  const tool::PeakWidth w = tool::strongestPeakWidth(single.counts, false);
  ASSERT_TRUE(w.found);
  EXPECT_NEAR(single.twoTheta(w.index), 30.0, 0.021);
  EXPECT_NEAR(w.halfWidth, 4.0, 0.25);
  EXPECT_FLOAT_EQ(tool::hwbstFromWidth(w), static_cast<float>(std::round(w.halfWidth * 10) / 10));

  // With K-alpha2 companions 4 steps higher the full width is that of the
  // doublet; the low-angle side still gives the line's own half width.
  // (The doublet's maximum lies a little towards alpha2, which the
  // low-angle half width takes in.)
  for (double shift : {4.0, 8.0}) {
    const TestScan doublet = testing::makeScan(2000, 200.0, peaks, shift, 0.0);
    const tool::PeakWidth both = tool::strongestPeakWidth(doublet.counts, false);
    const tool::PeakWidth low = tool::strongestPeakWidth(doublet.counts, true);
    ASSERT_TRUE(both.found && low.found);
    EXPECT_GT(both.halfWidth, 5.0) << shift;
    EXPECT_NEAR(low.halfWidth, 4.0, 0.8) << shift;
    EXPECT_LT(low.halfWidth, both.halfWidth) << shift;
  }

  // With counting noise the estimate stays close.
  const TestScan noisy = testing::makeScan(2000, 200.0, peaks, 0.0, 1.0);
  EXPECT_NEAR(tool::strongestPeakWidth(noisy.counts, false).halfWidth, 4.0, 0.4);

  // Nothing to measure: a flat scan gives the default.
  const tool::PeakWidth flat = tool::strongestPeakWidth(std::vector<double>(300, 50.0), false);
  EXPECT_FALSE(flat.found);
  EXPECT_FLOAT_EQ(tool::hwbstFromWidth(flat), 5.0f);
}

TEST(PrepValues, BroadeningSkewAndFieldLimits) {
  struct Case {
    float hwbst;
    int ibroad;
    float skew;
  };
  // IBROAD counts normal lines of about 5 steps; SKEW = 160 / HWBST^2 (the
  // refinement works on the unthinned pattern, whatever IBROAD is).
  const Case cases[] = {{2.0f, 1, 40.0f}, {5.0f, 1, 6.4f}, {7.4f, 1, 2.9f}, {7.5f, 2, 2.8f},
                        {10.0f, 2, 1.6f}, {15.0f, 3, 0.7f}, {80.0f, 9, 0.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(tool::broadeningFactor(c.hwbst), c.ibroad) << c.hwbst;
    EXPECT_NEAR(tool::skewStart(c.hwbst), c.skew, 0.051f) << c.hwbst;
  }
  tool::PeakWidth huge{0, 500.0, true}, tiny{0, 0.2, true};
  EXPECT_FLOAT_EQ(tool::hwbstFromWidth(huge), 99.9f);  // F5.1
  EXPECT_FLOAT_EQ(tool::hwbstFromWidth(tiny), 1.0f);
}

TEST(PrepValues, NoiseMeasureMatchesKnownNoise) {
  // Background 1000 with Gaussian noise of sd 30 and two strong lines: the
  // program's measure is FACSTD * sqrt(2/3) * 30 on the scale where the
  // largest count is 100.
  TestScan s = testing::makeScan(4000, 1000.0, {{30.0, 20000.0, 4.0}, {60.0, 8000.0, 5.0}}, 0.0, 0.0);
  testing::TestNoise n(11);
  for (double& c : s.counts) c += 30.0 * n.normal();
  const double largest = *std::max_element(s.counts.begin(), s.counts.end());
  const double expected = 2.0 * std::sqrt(2.0 / 3.0) * 30.0 * 100.0 / largest;
  const double noise = tool::noiseMeasure(s.counts);
  EXPECT_NEAR(noise, expected, 0.08 * expected);
  // HWMIN three noise measures, STDMIN a quarter, both rounded down to their fields.
  EXPECT_LE(tool::hwminFromNoise(noise), 3.0 * noise);
  EXPECT_GT(tool::hwminFromNoise(noise), 3.0 * noise - 0.1);
  EXPECT_LE(tool::stdminFromNoise(noise), 0.25 * noise);
  EXPECT_GT(tool::stdminFromNoise(noise), 0.25 * noise - 0.01);
  EXPECT_FLOAT_EQ(tool::hwminFromNoise(0.0), 0.1f);
  EXPECT_FLOAT_EQ(tool::stdminFromNoise(0.0), 0.01f);
}

// A scan on a curved background with many lines 100 steps apart and
// Gaussian noise of sd 20: the envelope stays under the background and
// close to it, and the noise taken near the background is the noise,
// where the second differences of every step overstate it.
TEST(PrepValues, EnvelopeAndNoiseNearTheBackground) {
  const size_t n = 6000;
  std::vector<TestPeak> peaks;
  testing::TestNoise pick(5);
  for (int k = 0; k < 55; ++k)
    peaks.push_back({10.0 + 0.02 * (100.0 * k + 150.0), 20000.0 * (0.05 + 0.5 * (pick.normal() + 6.0) / 12.0),
                     4.0 + (k % 3)});
  TestScan s = testing::makeScan(n, 0.0, peaks, 0.0, 0.0);
  auto background = [&](size_t k) { const double u = k / 1500.0; return 300.0 + 700.0 / (1.0 + u * u); };
  testing::TestNoise noise(13);
  for (size_t k = 0; k < n; ++k) s.counts[k] += background(k) + 20.0 * noise.normal();

  const std::vector<double> env = tool::lowerEnvelope(s.counts, tool::envelopeWindow(5.0));
  ASSERT_EQ(env.size(), n);
  for (size_t k = 100; k + 100 < n; k += 7) {
    ASSERT_LT(env[k], background(k) + 25.0) << k;  // on the lines' far tails, never on a line
    ASSERT_GT(env[k], background(k) - 45.0) << k;  // about two sd of a 5-step mean below
  }
  const tool::PointNoise pn = tool::backgroundNoise(s.counts, env);
  EXPECT_NEAR(pn.sd, 20.0, 1.6);
  EXPECT_GT(pn.points, n / 3);
  std::vector<double> all;
  for (size_t k = 1; k + 1 < n; ++k)
    all.push_back(std::fabs(s.counts[k - 1] - 2.0 * s.counts[k] + s.counts[k + 1]));
  std::nth_element(all.begin(), all.begin() + static_cast<long>(all.size() / 2), all.end());
  EXPECT_GT(all[all.size() / 2] / 0.6745 / std::sqrt(6.0), 24.0) << "lines inflate the all-step estimate";

  // The program's measure on its scale: FACSTD sqrt(2/3) point noise.
  EXPECT_DOUBLE_EQ(tool::noiseMeasure(20.0, 0.01, 2.0), 2.0 * std::sqrt(2.0 / 3.0) * 0.2);
}

// Which lines measure the line width: isolated ones, not a pair merged at
// half height, not a clipped top, not a line with a shoulder.
// Lines 0.02 degrees apart: three isolated, a pair, one to be clipped and
// one with a shoulder.
const std::vector<TestPeak> kWidthPeaks{
    {20.0, 9000.0, 4.0},                          // isolated
    {26.0, 12000.0, 4.5}, {26.0 + 0.02 * 9.0, 12000.0, 4.5},  // a pair 2 half widths apart
    {32.0, 40000.0, 4.0},                         // clipped below
    {38.0, 8000.0, 4.0}, {38.0 - 0.02 * 12.0, 1500.0, 4.0},   // a shoulder 3 half widths below
    {44.0, 6000.0, 4.4},                          // isolated
    {50.0, 5000.0, 4.2},                          // isolated
};

TEST(PrepValues, LineWidthFromIsolatedLinesOnly) {
  TestScan s = testing::makeScan(2500, 200.0, kWidthPeaks, 0.0, 0.3);
  for (double& c : s.counts) c = std::min(c, 20000.0);
  const tool::Saturation sat = tool::flatTops(s.counts);
  ASSERT_TRUE(sat.found);
  const std::vector<double> env = tool::lowerEnvelope(s.counts, tool::envelopeWindow(4.0));
  const double sd = tool::backgroundNoise(s.counts, env).sd;
  const tool::WidthMeasurement w = tool::isolatedLineWidths(s.counts, env, sd, {}, 0.5, sat.level, 5);
  ASSERT_TRUE(w.found);
  std::vector<double> at;
  for (const tool::LineWidth& l : w.lines) at.push_back(s.twoTheta(l.index));
  ASSERT_EQ(at.size(), 3u);
  EXPECT_NEAR(at[0], 20.0, 0.03);
  EXPECT_NEAR(at[1], 44.0, 0.03);
  EXPECT_NEAR(at[2], 50.0, 0.03);
  // Three-step means widen a line a little.
  EXPECT_NEAR(w.lines[0].halfWidth, 4.0, 0.3);
  EXPECT_NEAR(w.halfWidth, 4.2, 0.3);
}

// With K-alpha2 companions (Cu, 0.02-degree steps) the low-angle half
// width is measured, the companion on the high side not taken for a
// neighbour.
TEST(PrepValues, LineWidthWithAlpha2Companions) {
  const std::vector<double> shifts = tool::alpha2Shifts(2500, 10.0, 0.02, 0.00248);
  EXPECT_NEAR(shifts[1000], 2.0 * std::tan(15.0 * M_PI / 180.0) * 0.00248 * 180.0 / M_PI / 0.02, 1e-9);
  TestScan d;
  d.start = 10.0;
  d.step = 0.02;
  testing::TestNoise noise(3);
  for (size_t k = 0; k < 2500; ++k) {
    double v = 200.0;
    for (const TestPeak& p : {kWidthPeaks[0], kWidthPeaks[6], kWidthPeaks[7]}) {
      const double x = (d.twoTheta(k) - p.twoTheta) / 0.02;
      v += p.height * (testing::squaredLorentzian(x, p.hw) +
                       0.5 * testing::squaredLorentzian(x - shifts[k], p.hw));
    }
    d.counts.push_back(v + 0.3 * std::sqrt(v) * noise.normal());
  }
  const std::vector<double> denv = tool::lowerEnvelope(d.counts, tool::envelopeWindow(4.0));
  const tool::WidthMeasurement dw =
      tool::isolatedLineWidths(d.counts, denv, tool::backgroundNoise(d.counts, denv).sd, shifts, 0.5, 0.0, 5);
  ASSERT_EQ(dw.lines.size(), 3u);
  EXPECT_NEAR(dw.halfWidth, 4.2, 0.3);

  // The doublet's low-angle half width, and back: a companion on top of
  // the line changes nothing, a far one nothing either, one a little
  // above draws the maximum towards it.
  EXPECT_NEAR(tool::doubletLowHalfWidth(4.0, 0.0, 0.5), 4.0, 1e-4);  // 0.4142 is rounded
  EXPECT_NEAR(tool::doubletLowHalfWidth(4.0, 60.0, 0.5), 4.0, 0.01);
  for (double shift : {1.0, 3.0, 6.0, 9.0}) {
    const double low = tool::doubletLowHalfWidth(4.0, shift, 0.5);
    EXPECT_GT(low, 4.05) << shift;
    EXPECT_NEAR(tool::alpha1HalfWidth(low, shift, 0.5), 4.0, 1e-4) << shift;
  }
}

TEST(PrepValues, FlatTopsSetTheTruncationLevel) {
  struct Case {
    const char* name;
    std::vector<double> y;
    double scale;
    bool diffractometer;
    bool saturated;
    float trunc;
  };
  const std::vector<double> four{10, 50, 950, 950, 950, 950, 40, 10};
  const std::vector<double> three{10, 50, 950, 950, 950, 40, 10, 10};
  const Case cases[] = {
      // Saturated counts: just below 100 on the program's scale.
      {"scan, flat top", {10, 300, 5000, 5000, 5000, 5000, 3000, 10}, 0.02, true, true, 99.9f},
      {"scan, no flat top", {10, 300, 5000, 4999, 5000, 5000, 3000, 10}, 0.02, true, false, 200.0f},
      {"film, flat top", four, 1.0, false, true, 949.0f},
      {"film, three equal points", three, 1.0, false, false, 950.1f},
      {"film above 999.9", {10, 1500, 20}, 1.0, false, false, 1500.1f},
  };
  for (const Case& c : cases) {
    const tool::Saturation sat = tool::flatTops(c.y);
    EXPECT_EQ(sat.found, c.saturated) << c.name;
    double largest = *std::max_element(c.y.begin(), c.y.end());
    EXPECT_FLOAT_EQ(tool::truncLevel(sat, c.scale, largest * c.scale, c.diffractometer), c.trunc)
        << c.name;
  }
  const tool::Saturation two = tool::flatTops({950, 950, 950, 950, 1, 950, 950, 950, 950, 950});
  EXPECT_EQ(two.tops, 2u);
  EXPECT_EQ(two.first, 0u);
  EXPECT_EQ(two.run, 4u);
}

TEST(PrepValues, RadiationFromAnodesWavelengthsAndMetadata) {
  // (lambda2 - lambda1) / mean: 0.00248 for Cu K-alpha, as the examples use.
  tool::Radiation cu{1.540562, 1.544390, ""};
  EXPECT_NEAR(tool::dlol(cu), 0.00248, 0.000005);
  struct Case {
    const char* anode;
    double dlol;
  };
  for (const Case& c : {Case{"Co", 0.00217}, Case{"mo", 0.00603}, Case{"FE", 0.00203},
                        Case{"Cr", 0.00170}}) {
    const tool::Anode* a = tool::findAnode(c.anode);
    ASSERT_NE(a, nullptr) << c.anode;
    EXPECT_NEAR(tool::dlol({a->alpha1, a->alpha2, ""}), c.dlol, 0.000006) << c.anode;
  }
  EXPECT_EQ(tool::findAnode("W"), nullptr);
  // One wavelength names its anode: K-alpha1 or the K-alpha mean.
  EXPECT_STREQ(tool::anodeForWavelength(1.5406)->name, "Cu");
  EXPECT_STREQ(tool::anodeForWavelength(1.5418)->name, "Cu");
  EXPECT_STREQ(tool::anodeForWavelength(0.7107)->name, "Mo");
  EXPECT_EQ(tool::anodeForWavelength(1.0), nullptr);

  auto fromMeta = [](std::map<std::string, std::string> m) { return tool::radiationFromMetadata(m); };
  auto bruker = fromMeta({{"K_ALPHA1", "0.7093"}, {"K_ALPHA2", "0.71359"}, {"SAMPLE_NAME", "x"}});
  ASSERT_TRUE(bruker);
  EXPECT_DOUBLE_EQ(bruker->alpha2, 0.71359);
  auto uxdMeta = fromMeta({{"WL1", "1.788965"}, {"WL2", "1.79285"}});
  ASSERT_TRUE(uxdMeta);
  EXPECT_DOUBLE_EQ(uxdMeta->alpha1, 1.788965);
  auto onlyOne = fromMeta({{"alpha1", "1.5406"}});  // K-alpha2 from the anode
  ASSERT_TRUE(onlyOne);
  EXPECT_DOUBLE_EQ(onlyOne->alpha2, 1.544390);
  EXPECT_FALSE(fromMeta({{"SAMPLE_NAME", "x"}}));
  // The alpha2/alpha1 ratio: 0 says monochromatic, a ratio gives FRNL.
  auto mono = fromMeta({{"K_ALPHA1", "1.5406"}, {"K_ALPHA2", "1.54439"}, {"ALPHA_RATIO", "0"}});
  ASSERT_TRUE(mono);
  EXPECT_TRUE(mono->monochromatic);
  auto ratio = fromMeta({{"WL1", "1.5406"}, {"WL2", "1.54439"}, {"WLRATIO", "0.52"}});
  ASSERT_TRUE(ratio);
  EXPECT_FALSE(ratio->monochromatic);
  EXPECT_DOUBLE_EQ(ratio->ratio, 0.52);
  EXPECT_FALSE(fromMeta({{"K_ALPHA1", "0"}}));  // not a wavelength
}

TEST(PrepValues, CountScaleKeepsCountsInTheirField) {
  EXPECT_EQ(tool::countScale(12000.0), 1.0);
  EXPECT_EQ(tool::countScale(500.0), 1.0);
  EXPECT_EQ(tool::countScale(999999.9), 1.0);
  EXPECT_DOUBLE_EQ(tool::countScale(5.0e6), 0.1);
  EXPECT_DOUBLE_EQ(tool::countScale(2.5e9), 1e-4);
  EXPECT_DOUBLE_EQ(tool::countScale(0.85), 10000.0);  // normalised intensities
  EXPECT_DOUBLE_EQ(tool::countScale(99.0), 100.0);
}

}  // namespace
}  // namespace draveko

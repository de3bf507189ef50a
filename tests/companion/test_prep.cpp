// dravtool prep: the values derived from a scan, the job folder it writes
// (read back as the program reads it), instrument files of several formats
// giving the same job, bad scans refused with a clear message, and a
// generated pattern decomposed from an XY file back into its reflections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>

#include "companion_support.h"
#include "support/generated_jobs.h"
#include "driver/parameters.h"
#include "jobs/job_folder.h"
#include "pattern/capacities.h"
#include "pattern/store.h"
#include "prep/prep.h"
#include "prep_checks.h"
#include "measure/values.h"
#include "records/layout.h"
#include "records/units.h"
#include "common/tool.h"

namespace draveko {
namespace {

using testing::ScratchDir;
using testing::TestPeak;
using testing::TestScan;
using tool::PrepOptions;
using tool::ToolError;

// FACSTD as the trial runs chose it: every candidate down to the chosen one
// earned its place against the one before, the next (if run) did not.
void expectFacstdFromTrials(const tool::PrepResult& r) {
  const tool::TrialSearch& t = r.trials;
  ASSERT_TRUE(t.found) << t.failure;
  ASSERT_LT(t.chosen, t.runs.size());
  EXPECT_FLOAT_EQ(r.P.FACSTD, t.runs[t.chosen].facstd);
  EXPECT_FLOAT_EQ(r.P.STDMIN, t.runs[t.chosen].stdmin);
  for (size_t k = 0; k < t.runs.size(); ++k)
    EXPECT_FLOAT_EQ(t.runs[k].facstd, tool::kFacstdCandidates[k]) << k;
  if (t.chosen + 1 < t.runs.size() && t.runs.back().ran) {
    EXPECT_FALSE(tool::earnsItsPlace(t.runs[t.chosen].quality, t.runs.back().quality));
  }
}

// Lines from 30 to 86 degrees every 8 (a scan from 10 by 0.02 on a
// background of 200), half widths of 2 steps: with or without a K-alpha2
// companion of half the height at Cu's separation, and below `skewBelow`
// degrees with a low-angle side 1.6 times wider than the high-angle side.
TestScan companionScan(bool alpha2, double skewBelow) {
  TestScan d;
  const std::vector<double> shifts = tool::alpha2Shifts(4001, 10.0, 0.02, 0.00248);
  testing::TestNoise noise(7);
  for (size_t k = 0; k < 4001; ++k) {
    double v = 200.0;
    for (double t = 30.0; t < 87.0; t += 8.0) {
      const double x = (d.twoTheta(k) - t) / 0.02;
      const double low = t < skewBelow ? 3.2 : 2.0;
      v += 3000.0 * testing::squaredLorentzian(x, x < 0.0 ? low : 2.0);
      if (alpha2) v += 1500.0 * testing::squaredLorentzian(x - shifts[k], 2.0);
    }
    d.counts.push_back(v + std::sqrt(v) * noise.normal());
  }
  return d;
}

struct LineScanOf {
  std::vector<double> background;
  double noise = 0.0;
  explicit LineScanOf(const TestScan& d)
      : background(tool::lowerEnvelope(d.counts, tool::envelopeWindow(3.0))),
        noise(tool::backgroundNoise(d.counts, background).sd) {}
};

TEST(PrepValues, CompanionsTellWhetherTheScanCarriesAlpha2) {
  for (bool alpha2 : {true, false}) {
    const TestScan d = companionScan(alpha2, 0.0);
    const LineScanOf l(d);
    const tool::Alpha2Finding f = tool::findAlpha2({d.counts, l.background, l.noise, 10.0, 0.02});
    EXPECT_TRUE(f.decided) << alpha2;
    EXPECT_EQ(f.present, alpha2);
    EXPECT_GE(f.lines.size(), 5u);
    ASSERT_NE(f.anode, nullptr);
    EXPECT_STREQ(f.anode->name, "Cu");
    EXPECT_NEAR(f.evidence, alpha2 ? 1.0 : 0.0, 0.2) << alpha2;
  }
  // Two lines tell nothing: undecided.
  TestScan few = companionScan(true, 0.0);
  few.counts.resize(1300);  // lines at 30 and 38 only
  const LineScanOf l(few);
  EXPECT_FALSE(tool::findAlpha2({few.counts, l.background, l.noise, 10.0, 0.02}).decided);
}

TEST(PrepValues, SkewFoundWhereTheLowSideIsWider) {
  const std::vector<double> shifts = tool::alpha2Shifts(4001, 10.0, 0.02, 0.00248);
  // Symmetric lines: no skew, every ratio within its noise of 1.
  const TestScan flat = companionScan(false, 0.0);
  const LineScanOf lf(flat);
  const tool::SkewFinding none = tool::findSkew({flat.counts, lf.background, lf.noise, 10.0, 0.02}, {}, 0.5);
  EXPECT_FALSE(none.found);
  EXPECT_GE(none.lines.size(), 5u);
  for (const tool::LineAsymmetry& a : none.lines) EXPECT_NEAR(a.ratio, 1.0, 0.1) << a.index;
  // Lines below 50 degrees (at 30, 38 and 46) wider below: skew below 55;
  // with companions too, measured against the symmetric doublet. Each skew
  // line stands out of its noise, each symmetric one does not.
  for (bool alpha2 : {false, true}) {
    const TestScan d = companionScan(alpha2, 50.0);
    const LineScanOf l(d);
    const tool::SkewFinding f = tool::findSkew({d.counts, l.background, l.noise, 10.0, 0.02},
                                               alpha2 ? shifts : std::vector<double>(), 0.5);
    EXPECT_TRUE(f.found) << alpha2;
    EXPECT_DOUBLE_EQ(f.below, 55.0) << alpha2;
    for (const tool::LineAsymmetry& a : f.lines)
      EXPECT_EQ(a.skew(), 10.0 + 0.02 * static_cast<double>(a.index) < 50.0)
          << alpha2 << " " << a.index << " ratio " << a.ratio;
  }
  // The doublet's high side and back.
  // (Where the companion stands about two half widths off, the fall to
  // half jumps from before it to beyond it as the width grows: no inverse.)
  for (double shift : {1.0, 2.0, 12.0}) {
    const double high = tool::doubletHighHalfWidth(3.0, shift, 0.5);
    EXPECT_NEAR(tool::alpha1HalfWidthFromHigh(high, shift, 0.5), 3.0, 1e-3) << shift;
  }
  EXPECT_NEAR(tool::doubletHighHalfWidth(3.0, 60.0, 0.5), 3.0, 0.01);
}

// ---------------------------------------------------------------- derived values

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

// ---------------------------------------------------------------- the job folder

// The parameters and the pattern of a prepared folder, read as the program
// reads them.
struct ReadBack {
  std::unique_ptr<PatternStore> S = std::make_unique<PatternStore>();
  Params P;
  std::string mem;
  std::vector<float> counts;
  std::string fixText, npiText;
};

ReadBack readBack(const std::filesystem::path& dir, const std::string& job) {
  ReadBack r;
  Units U;
  EXPECT_TRUE(U.open(25, (dir / (job + ".fix")).string(), Units::Status::Old));
  readParameters(*r.S, U, r.P, 25, job + ".fix");
  r.mem = testing::slurp(dir / "draveko.mem");
  if (auto c = tool::readDiffractometerCounts(dir / (job + ".npi"))) r.counts = *c;
  r.fixText = testing::slurp(dir / (job + ".fix"));
  r.npiText = testing::slurp(dir / (job + ".npi"));
  return r;
}

PrepOptions options(const std::string& input, const std::string& out, const std::string& job) {
  PrepOptions o;
  o.input = input;
  o.out = out;
  o.job = job;
  return o;
}

const std::vector<TestPeak> kPeaks{{21.0, 4000.0, 4.0}, {26.6, 12000.0, 4.5}, {36.5, 3000.0, 5.0},
                                   {50.1, 5000.0, 5.5}};
const std::vector<TestPeak> kOneLine{{24.0, 900.0, 4.0}};

// The four lines of kPeaks on 2500 steps from 10 degrees by 0.02, with
// counting noise.
TestScan fourLineScan() { return testing::makeScan(2500, 300.0, kPeaks, 0.0, 1.0); }
// A short scan: 400 steps from 10 degrees by 0.02, one line at 24 degrees.
TestScan oneLineScan() { return testing::makeScan(400, 100.0, kOneLine, 0.0, 1.0); }

TEST(PrepJob, XyScanGivesAJobTheProgramReads) {
  ScratchDir d;
  const TestScan scan = fourLineScan();
  testing::writeXy(d.path("quartz.xy"), scan);
  PrepOptions o = options(d.path("quartz.xy"), d.path("job"), "QUARTZ");
  o.anode = "Cu";
  o.monochromatic = true;
  o.facstdTrials = true;
  const tool::PrepResult res = tool::runPrep(o);

  const ReadBack r = readBack(d.dir() / "job", "QUARTZ");
  // draveko.mem: the job name in 40 columns.
  EXPECT_EQ(r.mem, std::string("QUARTZ") + std::string(34, ' ') + "\r\n");
  // Diffractometer units: pattern file 3, transformed pattern 10 (differs),
  // alpha1 pattern 15, list 1, listing 4; every curve file kept.
  const int iopar[] = {1, 10, 3, 4, 15};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(r.S->ioUnits(i), iopar[i - 1]) << i;
  EXPECT_EQ(r.P.KEEPRW + r.P.KEEPOB + r.P.KEEPCA + r.P.KEEPDI + r.P.KEEPBG, 5);
  EXPECT_EQ(r.P.IDIFFR, 1);
  EXPECT_EQ(r.P.IALFA2, 0);
  EXPECT_EQ(r.P.IPRNT2, 1);
  EXPECT_FLOAT_EQ(r.P.STEPW, 0.02f);
  EXPECT_FLOAT_EQ(r.P.DLOL, 0.00248f);
  EXPECT_NEAR(r.P.HWBST, 4.5f, 0.45f);  // the strongest line's half width
  EXPECT_FLOAT_EQ(r.P.HWBST, res.P.HWBST);
  EXPECT_EQ(r.P.IBROAD, 1);
  EXPECT_FLOAT_EQ(r.P.HWMIN, res.P.HWMIN);
  EXPECT_FLOAT_EQ(r.P.STDMIN, res.P.STDMIN);
  // FACSTD from the trial runs: the candidate with the lowest criterion.
  EXPECT_FLOAT_EQ(r.P.FACSTD, res.P.FACSTD);
  expectFacstdFromTrials(res);
  EXPECT_FLOAT_EQ(r.P.FRNL, 0.5f);
  EXPECT_FLOAT_EQ(r.P.REFLIN, 8.0f);  // 100 steps before the first
  EXPECT_EQ(r.P.MAXPNT, kMaxPoints);
  EXPECT_EQ(r.P.MAXPK, 6);
  EXPECT_EQ(r.P.NC1, 1);
  EXPECT_EQ(r.P.NC2, 20);
  // The title and the scan header as the transformation reads them.
  EXPECT_EQ(r.S->title.trimmed(), "QUARTZ: quartz.xy, Text");
  const std::vector<std::string> npi = testing::splitRecords(r.npiText);
  EXPECT_EQ(npi.at(1), "  10.00000  59.98000   0.02000   1.00000");
  ASSERT_EQ(r.counts.size(), scan.counts.size());
  for (size_t k = 0; k < scan.counts.size(); ++k)
    ASSERT_FLOAT_EQ(r.counts[k], static_cast<float>(scan.counts[k])) << k;
  // Every record ends with CR LF, ten counts of eight columns per record.
  EXPECT_EQ(npi.at(2).size(), 80u);
  EXPECT_EQ(r.fixText.find("\r\n"), r.fixText.find('\n') - 1);
}

// FACSTD is measured by runs of the program unless it is given (the value
// given wins, nothing runs) or --facstd-trials asks for Schwarz's criterion.
TEST(PrepJob, FacstdIsMeasuredUnlessGivenOrTriedUnderSchwarzsCriterion) {
  ScratchDir d;
  testing::writeXy(d.path("s.xy"), fourLineScan());
  PrepOptions o = options(d.path("s.xy"), d.path("job"), "S");
  o.monochromatic = true;
  o.force = true;
  const tool::PrepResult measured = tool::runPrep(o);
  testing::expectFacstdMeasured(measured, "four lines");
  EXPECT_TRUE(measured.trials.runs.empty());

  o.facstd = 1.25;
  const tool::PrepResult given = tool::runPrep(o);
  EXPECT_FLOAT_EQ(given.P.FACSTD, 1.25f);
  EXPECT_TRUE(given.measured.steps.empty());
  EXPECT_TRUE(given.trials.runs.empty());

  o.facstd.reset();
  o.facstdTrials = true;
  const tool::PrepResult tried = tool::runPrep(o);
  expectFacstdFromTrials(tried);
  EXPECT_TRUE(tried.measured.steps.empty());
}

TEST(PrepJob, BinaryAndTextFormatsGiveTheSameJob) {
  // One scan in three formats: the counts, the step and the derived values
  // agree; the wavelengths come from the file where it names them.
  ScratchDir d;
  const TestScan scan = testing::makeScan(3000, 150.0, kPeaks, 4.0, 1.0, 3, 15.0, 0.02);
  testing::writeXy(d.path("s.xy"), scan);
  d.write("s.raw", testing::brukerRawV1(scan, 0.7093f, 0.71359f));
  d.write("s.uxd", testing::uxd(scan, 1.788965, 1.79285));

  const tool::PrepResult xy = tool::runPrep(options(d.path("s.xy"), d.path("xy"), "S"));
  const tool::PrepResult raw = tool::runPrep(options(d.path("s.raw"), d.path("raw"), "S"));
  const tool::PrepResult ux = tool::runPrep(options(d.path("s.uxd"), d.path("uxd"), "S"));

  const ReadBack a = readBack(d.dir() / "xy", "S"), b = readBack(d.dir() / "raw", "S"),
                 c = readBack(d.dir() / "uxd", "S");
  ASSERT_EQ(a.counts.size(), 3000u);
  EXPECT_EQ(a.counts, b.counts);
  EXPECT_EQ(a.counts, c.counts);
  for (const ReadBack* r : {&a, &b, &c}) {
    EXPECT_FLOAT_EQ(r->P.STEPW, 0.02f);
    // The half width is corrected for each radiation's alpha2 distance.
    EXPECT_NEAR(r->P.HWBST, xy.P.HWBST, 0.5f);
    EXPECT_FLOAT_EQ(r->P.HWMIN, xy.P.HWMIN);
    EXPECT_EQ(r->P.IALFA2, 1);
  }
  // Cu assumed for the XY file, Mo from the RAW header, Co from the UXD's.
  EXPECT_FLOAT_EQ(a.P.DLOL, 0.00248f);
  EXPECT_FLOAT_EQ(b.P.DLOL, 0.00603f);
  EXPECT_FLOAT_EQ(c.P.DLOL, 0.00217f);
  EXPECT_EQ(raw.radiation.source, "the file's K_ALPHA1 and K_ALPHA2");
  // Cu assumed for DLOL; two lines of four are too few to tell K-alpha2.
  ASSERT_EQ(xy.notes.size(), 2u);
  EXPECT_NE(xy.notes[0].find("Cu K-alpha assumed for DLOL"), std::string::npos) << xy.notes[0];
  EXPECT_NE(xy.notes[1].find("K-alpha2 assumed"), std::string::npos) << xy.notes[1];
  EXPECT_TRUE(raw.notes.empty());
  EXPECT_TRUE(ux.notes.empty());
  EXPECT_EQ(b.S->title.trimmed(), "S: s.raw, Siemens/Bruker RAW");
}

TEST(PrepJob, RangeReversedScansScaledCountsAndClippedNegatives) {
  ScratchDir d;
  // 10000 steps: more than the program takes; --range keeps 20 to 80 degrees.
  const TestScan big = testing::makeScan(10000, 100.0, kPeaks, 0.0, 1.0, 5, 5.0, 0.01);
  testing::writeXy(d.path("big.xy"), big);
  PrepOptions o = options(d.path("big.xy"), d.path("big"), "BIG");
  o.rangeFrom = 20.0;
  o.rangeTo = 80.0;
  const tool::PrepResult r = tool::runPrep(o);
  EXPECT_EQ(r.steps, 6001u);
  EXPECT_DOUBLE_EQ(r.start, 20.0);
  EXPECT_EQ(testing::splitRecords(testing::slurp(d.dir() / "big" / "BIG.npi")).at(1),
            "  20.00000  80.00000   0.01000   1.00000");

  // A scan written from high to low angles is put in rising order.
  TestScan down = oneLineScan();
  {
    std::ofstream out(d.path("down.xy"));
    for (size_t k = down.counts.size(); k-- > 0;) out << down.twoTheta(k) << " " << down.counts[k] << "\n";
  }
  const tool::PrepResult dr = tool::runPrep(options(d.path("down.xy"), d.path("down"), "DOWN"));
  EXPECT_DOUBLE_EQ(dr.start, 10.0);
  EXPECT_DOUBLE_EQ(dr.finish, down.twoTheta(399));
  const ReadBack db = readBack(d.dir() / "down", "DOWN");
  EXPECT_FLOAT_EQ(db.counts.front(), static_cast<float>(down.counts.front()));

  // Normalised intensities (largest 1) are lifted by 1000 to keep their shape.
  TestScan norm = oneLineScan();
  const double largest = *std::max_element(norm.counts.begin(), norm.counts.end());
  for (double& c : norm.counts) c /= largest;
  {
    std::ofstream out(d.path("norm.xy"));
    out.precision(10);
    for (size_t k = 0; k < norm.counts.size(); ++k) out << norm.twoTheta(k) << " " << norm.counts[k] << "\n";
  }
  const tool::PrepResult nr = tool::runPrep(options(d.path("norm.xy"), d.path("norm"), "NORM"));
  EXPECT_DOUBLE_EQ(nr.countScale, 1000.0);
  const ReadBack nb = readBack(d.dir() / "norm", "NORM");
  EXPECT_FLOAT_EQ(*std::max_element(nb.counts.begin(), nb.counts.end()), 1000.0f);
  EXPECT_NE(nb.S->title.trimmed().find("counts x1000"), std::string::npos);

  // Negative counts (a subtracted background) clipped on request.
  TestScan neg = oneLineScan();
  neg.counts[10] = -3.0;
  neg.counts[20] = -1.0;
  testing::writeXy(d.path("neg.xy"), neg);
  PrepOptions on = options(d.path("neg.xy"), d.path("neg"), "NEG");
  on.negative = tool::NegativeCounts::Clip;
  EXPECT_EQ(tool::runPrep(on).clipped, 2u);
  EXPECT_FLOAT_EQ(readBack(d.dir() / "neg", "NEG").counts[10], 0.0f);
}

// A film the generator made (focal line, dark part, clipped lines), in a
// scratch folder: gen/F.npi.
class GeneratedFilm : public ::testing::Test {
 protected:
  void SetUp() override {
    const testing::ToolRun g = testing::generateJob(d.dir(), "--kind film --job F --seed 2 --out gen");
    ASSERT_EQ(g.status, 0) << g.err;
  }
  ScratchDir d;
};

// The film becomes a film job: the film's own units, no alpha2, the values
// measured behind the dark part, TRUNC just below the densitometer's
// saturation; the pattern file holds the film's values unchanged, and the
// program runs.
TEST_F(GeneratedFilm, GivesAFilmJob) {
  testing::ToolRun r = testing::dravtool(d.dir(), "prep --film gen/F.npi --out job --job FILM --explain");
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack b = readBack(d.dir() / "job", "FILM");
  const int iopar[] = {1, 3, 3, 4, 5};  // the film file itself is read
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(b.S->ioUnits(i), iopar[i - 1]) << i;
  EXPECT_EQ(b.P.IDIFFR, 0);
  EXPECT_EQ(b.P.IALFA2, 0);
  EXPECT_FLOAT_EQ(b.P.STEPW, 0.01f);
  EXPECT_FLOAT_EQ(b.P.REFLIN, 0.0f);
  EXPECT_FLOAT_EQ(b.P.TRUNC, 949.0f);  // the generator's film saturates at 950
  EXPECT_GT(b.P.HWBST, 4.4f);          // its lines: 4.5 to 5.2 points
  EXPECT_LT(b.P.HWBST, 5.3f);
  EXPECT_EQ(b.P.IBROAD, 1);
  EXPECT_FLOAT_EQ(b.P.FACSTD, 2.0f);
  EXPECT_FLOAT_EQ(b.P.THMON, 13.3f);
  EXPECT_FLOAT_EQ(b.P.RADIUS, 57.3f);
  // The generator's own noise level: 3 noise levels in HWMIN.
  const ReadBack gen = readBack(d.dir() / "gen", "F");
  EXPECT_NEAR(b.P.HWMIN, gen.P.HWMIN, 0.15 * gen.P.HWMIN + 0.1);
  // The pattern: the film's title and values, as read.
  EXPECT_EQ(b.npiText, gen.npiText);
  EXPECT_EQ(b.S->title.trimmed(), gen.S->title.trimmed());
  // Every value written is explained.
  for (const char* name : {"STEPW", "REFLIN", "IALFA2", "DLOL", "FRNL", "GUINIE", "HWBST",
                           "IBROAD", "SKEW", "FACSTD", "STDMIN", "HWMIN", "TRUNC", "MAXPK",
                           "ITERSG", "RATHWB", "DSTMIN"})
    EXPECT_NE(r.out.find(std::string("    ") + name), std::string::npos) << name << "\n" << r.out;
  EXPECT_NE(r.out.find("flat top(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("note: the film's step is taken as 0.01"), std::string::npos) << r.out;
  r = testing::runProgram(d.dir() / "job");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(tool::readShortList(d.dir() / "job" / "FILM.npr").count, 20);
}

// The film's step, focal line and camera from the options.
TEST_F(GeneratedFilm, StepFocalLineAndCameraFromTheOptions) {
  const testing::ToolRun r = testing::dravtool(
      d.dir(), "prep --film gen/F.npi --out job2 --step 0.005 --reflin 0.5 --camera 14:60:110:40");
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack c = readBack(d.dir() / "job2", "F");
  EXPECT_FLOAT_EQ(c.P.STEPW, 0.005f);
  EXPECT_FLOAT_EQ(c.P.REFLIN, 0.5f);
  EXPECT_FLOAT_EQ(c.P.THMON, 14.0f);
  EXPECT_FLOAT_EQ(c.P.RADIUS, 60.0f);
  EXPECT_FLOAT_EQ(c.P.FM, 110.0f);
  EXPECT_FLOAT_EQ(c.P.GAMMA, 40.0f);
  EXPECT_EQ(r.out.find("note: the film's step"), std::string::npos);
}

// A film of kMaxPoints values of 20 with a focal line at points 60 to 80, its
// point count `count`, changed by `spoil`.
void writeFilm(const std::string& path, float count,
               const std::function<void(std::vector<float>&)>& spoil) {
  static const Layout kA80("(A80)");
  static const Layout kTen("(10F8.2)");
  std::vector<float> v(kMaxPoints, 20.0f);
  v[0] = count;
  for (int i = 60; i <= 80; ++i) v[static_cast<size_t>(i - 1)] = 500.0f;
  spoil(v);
  Units U;
  ASSERT_TRUE(U.open(41, path, Units::Status::Unknown));
  U.write(41, kA80, {Value("bad film")});
  U.write(41, kTen, {Value(std::span<const float>(v))});
  U.close(41);
}

TEST(PrepJob, FilmsTheProgramCannotTakeAreRefused) {
  ScratchDir d;
  struct Bad {
    const char* name;
    float count;
    std::function<void(std::vector<float>&)> spoil;
    const char* message;
  };
  const Bad bad[] = {
      {"short.npi", 800.0f, [](std::vector<float>&) {}, "the first value 800 is not a point count from 1000 to 9000"},
      {"dark.npi", 1500.0f, [](std::vector<float>& v) { std::fill(v.begin() + 100, v.begin() + 1400, 300.0f); },
       "1500 points, of which the reference line (point"},
      {"negative.npi", 3000.0f, [](std::vector<float>& v) { v[2000] = -1.0f; }, "point 2001 holds the negative value -1"},
  };
  for (const Bad& bf : bad) {
    writeFilm(d.path(bf.name), bf.count, bf.spoil);
    const testing::ToolRun r = testing::dravtool(d.dir(), std::string("prep --film ") + bf.name + " --out no");
    EXPECT_EQ(r.status, 1) << bf.name;
    EXPECT_NE(r.err.find(bf.message), std::string::npos) << bf.name << ": " << r.err;
  }
  EXPECT_FALSE(d.exists("no/draveko.mem"));
}

// Every derived value given on the command line is written as given and
// explained as given; a TRUNC of 1000 or more is written so that the
// program reads it in its five columns.
TEST(PrepJob, EveryDerivedValueCanBeGiven) {
  ScratchDir d;
  testing::writeXy(d.path("s.xy"), fourLineScan());
  const std::string given =
      " --hwbst 7.3 --ibroad 2 --skew 1.5 --facstd 1.25 --stdmin 0.07 --hwmin 0.9 --trunc 1500 "
      "--maxpk 5 --itersg 3 --rathwb 2.5 --dstmin 1.1";
  const testing::ToolRun r =
      testing::dravtool(d.dir(), "prep s.xy --out j --job G --monochromatic --explain" + given);
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack b = readBack(d.dir() / "j", "G");
  EXPECT_FLOAT_EQ(b.P.HWBST, 7.3f);
  EXPECT_EQ(b.P.IBROAD, 2);
  EXPECT_FLOAT_EQ(b.P.SKEW, 1.5f);
  EXPECT_FLOAT_EQ(b.P.FACSTD, 1.25f);
  EXPECT_FLOAT_EQ(b.P.STDMIN, 0.07f);
  EXPECT_FLOAT_EQ(b.P.HWMIN, 0.9f);
  EXPECT_FLOAT_EQ(b.P.TRUNC, 1500.0f);
  EXPECT_EQ(b.P.MAXPK, 5);
  EXPECT_EQ(b.P.ITERSG, 3);
  EXPECT_FLOAT_EQ(b.P.RATHWB, 2.5f);
  EXPECT_FLOAT_EQ(b.P.DSTMIN, 1.1f);
  for (const char* opt : {"--hwbst", "--ibroad", "--skew", "--facstd", "--stdmin", "--hwmin",
                          "--trunc", "--maxpk", "--itersg", "--rathwb", "--dstmin"})
    EXPECT_NE(r.out.find(std::string("  ") + opt + "\n"), std::string::npos) << opt << "\n" << r.out;
  // The PROGR3 record: "1500." in columns 17 to 21.
  const std::vector<std::string> fix = testing::splitRecords(b.fixText);
  const auto progr3 = std::find_if(fix.begin(), fix.end(), [](const std::string& x) { return x.rfind("PROGR3", 0) == 0; });
  ASSERT_NE(progr3, fix.end());
  EXPECT_EQ(progr3->substr(16, 5), "1500.");

  // Without the options: the derived values, FACSTD 2 and the program's
  // recommended MAXPK 6, ITERSG 2, RATHWB 2, DSTMIN 0.75; TRUNC above the
  // scaled maximum.
  ASSERT_EQ(testing::dravtool(d.dir(), "prep s.xy --out k --job G --monochromatic").status, 0);
  const ReadBack k = readBack(d.dir() / "k", "G");
  EXPECT_FLOAT_EQ(k.P.FACSTD, 2.0f);
  EXPECT_EQ(k.P.MAXPK, 6);
  EXPECT_EQ(k.P.ITERSG, 2);
  EXPECT_FLOAT_EQ(k.P.RATHWB, 2.0f);
  EXPECT_FLOAT_EQ(k.P.DSTMIN, 0.75f);
  EXPECT_FLOAT_EQ(k.P.TRUNC, 200.0f);
  EXPECT_FLOAT_EQ(k.P.SKEW, tool::skewStart(k.P.HWBST));
}

// A detector that saturates: the clipped tops make TRUNC just below the
// program's 100, and the program takes the tops as truncated.
TEST(PrepJob, SaturatedScanMarksTruncatedTops) {
  ScratchDir d;
  TestScan s = testing::makeScan(2500, 300.0, {{21.0, 4000.0, 4.0}, {26.6, 40000.0, 4.5}, {36.5, 3000.0, 5.0}},
                                 0.0, 1.0);
  for (double& c : s.counts) c = std::min(c, 20000.0);
  testing::writeXy(d.path("sat.xy"), s);
  testing::ToolRun r = testing::dravtool(d.dir(), "prep sat.xy --out j --job SAT --monochromatic");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FLOAT_EQ(readBack(d.dir() / "j", "SAT").P.TRUNC, 99.9f);
  r = testing::runProgram(d.dir() / "j");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(testing::slurp(d.dir() / "j" / "SAT.npo").find("TRUNCATION INTERVALS"), std::string::npos);
  const tool::ReflectionTable list = tool::readListingReflections(d.dir() / "j" / "SAT.npo");
  const auto top = std::find_if(list.rows.begin(), list.rows.end(),
                                [](const tool::Reflection& x) { return std::fabs(x.twoTheta - 26.6) < 0.05; });
  ASSERT_NE(top, list.rows.end());
  EXPECT_LT(top->height, 0.0) << "a saturated reflection has a negative height";

  // The detector's saturation named on the command line, above the counts.
  testing::writeXy(d.path("s.xy"), fourLineScan());
  r = testing::dravtool(d.dir(), "prep s.xy --out k --job S --monochromatic --saturation 30000");
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack k = readBack(d.dir() / "k", "S");
  const float largest = *std::max_element(k.counts.begin(), k.counts.end());
  EXPECT_NEAR(k.P.TRUNC, 30000.0 * 0.999 * 100.0 / largest, 0.11);
}

// ---------------------------------------------------------------- refusals

TEST(PrepJob, BadScansAreRefusedWithAClearMessage) {
  ScratchDir d;
  const TestScan good = oneLineScan();
  auto lines = [&](std::function<void(size_t, std::ostream&)> line) {
    std::ostringstream o;
    for (size_t k = 0; k < good.counts.size(); ++k) line(k, o);
    return o.str();
  };
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> extra;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"gap", lines([&](size_t k, std::ostream& o) { if (k != 200) o << good.twoTheta(k) << " " << good.counts[k] << "\n"; }),
       {}, 1, "not uniform"},
      {"text count", lines([&](size_t k, std::ostream& o) { o << good.twoTheta(k) << " " << (k == 50 ? std::string("n/a") : std::to_string(good.counts[k])) << "\n"; }),
       {}, 1, "not uniform"},
      {"nan count", lines([&](size_t k, std::ostream& o) { o << good.twoTheta(k) << " " << (k == 50 ? std::string("nan") : std::to_string(good.counts[k])) << "\n"; }),
       {}, 1, "step 51 (two-theta 11) holds no number"},
      {"negative", lines([&](size_t k, std::ostream& o) { o << good.twoTheta(k) << " " << (k == 7 ? -4.0 : good.counts[k]) << "\n"; }),
       {}, 1, "1 negative count(s), the first -4 at step 8"},
      {"all zero", lines([&](size_t k, std::ostream& o) { o << good.twoTheta(k) << " 0\n"; }), {}, 1,
       "every count is 0"},
      {"too few", "10 1\n10.02 2\n10.04 3\n", {}, 1, "3 step(s); the program needs at least 20"},
      {"not data", "this is no scan\nat all\n", {}, 1, "cannot read"},
      {"empty range", lines([&](size_t k, std::ostream& o) { o << good.twoTheta(k) << " " << good.counts[k] << "\n"; }),
       {"--range", "50:60"}, 1, "no step"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string file = "bad" + std::to_string(++i) + ".xy";
    d.write(file, c.content);
    std::string args = "prep " + file + " --out out" + std::to_string(i);
    for (const std::string& e : c.extra) args += " " + e;
    const testing::ToolRun r = testing::dravtool(d.dir(), args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.rfind("dravtool prep: ", 0), 0u) << c.name;
    EXPECT_FALSE(d.exists("out" + std::to_string(i) + "/draveko.mem")) << c.name;
  }
}

// Scans the pattern file or the program cannot hold, and a folder that
// already holds a job.
TEST(PrepJob, ScansBeyondTheFileOrTheProgramAreRefused) {
  ScratchDir d;
  // A step with more decimals than the header's five: the program's
  // two-theta would drift from the scan's by more than half a step.
  const TestScan fine = testing::makeScan(6000, 100.0, kOneLine, 0.0, 1.0, 1, 10.0, 0.0131579);
  testing::writeXy(d.path("fine.xy"), fine, 6);
  testing::ToolRun fr = testing::dravtool(d.dir(), "prep fine.xy --out fine");
  EXPECT_EQ(fr.status, 1);
  EXPECT_NE(fr.err.find("the step 0.01315790 becomes 0.01316 and the last steps would lie 0.96 steps from their two-theta"),
            std::string::npos)
      << fr.err;
  EXPECT_EQ(testing::dravtool(d.dir(), "prep fine.xy --out fine --range :30").status, 0);

  // More steps than the program takes: the message offers a range that fits.
  const TestScan big = testing::makeScan(9000, 100.0, kOneLine, 0.0, 1.0, 1, 10.0, 0.01);
  testing::writeXy(d.path("big.xy"), big);
  testing::ToolRun r = testing::dravtool(d.dir(), "prep big.xy --out big");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("9000 steps from 10 to 99.99; the program takes at most 8850: crop the scan "
                       "with --range, for example --range 10.000:98.490"),
            std::string::npos)
      << r.err;
  r = testing::dravtool(d.dir(), "prep big.xy --out big --range 10.000:98.490");
  EXPECT_EQ(r.status, 0) << r.err;

  // A second prep into the same folder needs --force.
  r = testing::dravtool(d.dir(), "prep big.xy --out big --range 10:98");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("exists; --force replaces"), std::string::npos) << r.err;
  EXPECT_EQ(testing::dravtool(d.dir(), "prep big.xy --out big --range 10:98 --force").status, 0);
}

TEST(PrepJob, CommandLineMistakes) {
  ScratchDir d;
  testing::writeXy(d.path("s.xy"), oneLineScan());
  const testing::FailingCommand cases[] = {
      {"prep s.xy", 2, "--out DIR is required"},
      {"prep --out x", 2, "the input file is missing"},
      {"prep s.xy --out x --anode W", 2, "--anode must be one of Cu, Co, Mo, Fe, Cr, Ag"},
      {"prep s.xy --out x --wavelength 1.0", 2, "matches no anode"},
      {"prep s.xy --out x --wavelength 1.54:1.50", 2, "K-alpha2 must lie a little above"},
      {"prep s.xy --out x --anode Cu --wavelength 1.54", 2, "not both"},
      {"prep s.xy --out x --range 30:20", 2, "FROM must lie below TO"},
      {"prep s.xy --out x --range abc", 2, "FROM:TO"},
      {"prep s.xy --out x --negative maybe", 2, "refuse or clip"},
      {"prep s.xy --out x --job 'a b'", 2, "--job"},
      {"prep s.xy --out x --format nosuch", 2, "unknown format"},
      {"prep s.xy --out x --block 2", 1, "block 2 does not exist"},
      {"prep missing.xy --out x", 1, "no such file"},
      {"prep s.xy --out x --bogus", 2, "unknown option --bogus"},
      {"nosuch", 2, "unknown command"},
      {"prep s.xy --out x --step 0.01", 2, "need --film"},
      {"prep s.xy --out x --film --range 20:30", 2, "a film (--film) is read as the program reads it"},
      {"prep s.xy --out x --maxpk 9", 2, "--maxpk must lie between 1 and 8"},
      {"prep s.xy --out x --hwbst 0.5", 2, "--hwbst must lie between 1 and 99.9"},
      {"prep s.xy --out x --facstd abc", 2, "--facstd needs a number"},
      {"prep s.xy --out x --film --camera 13.3:57.3", 2, "THMON:RADIUS:FM:GAMMA"},
      {"prep s.xy --out x --film", 1, "cannot read the film s.xy (a title and 9000 values, 10F8.2)"},
  };
  testing::expectFailures(d.dir(), cases);
  // --wavelength with one value of a known anode, and --monochromatic with any.
  EXPECT_EQ(testing::dravtool(d.dir(), "prep s.xy --out w1 --wavelength 1.7890").status, 0);
  EXPECT_FLOAT_EQ(readBack(d.dir() / "w1", "s").P.DLOL, 0.00217f);
  EXPECT_EQ(testing::dravtool(d.dir(), "prep s.xy --out w2 --wavelength 1.0 --monochromatic").status, 0);
  EXPECT_EQ(readBack(d.dir() / "w2", "s").P.IALFA2, 0);
  for (const char* help : {"--help", "prep --help", "plot --help", "export --help", "batch --help"}) {
    const testing::ToolRun r = testing::dravtool(d.dir(), help);
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_NE(r.out.find("usage: dravtool"), std::string::npos) << help;
    EXPECT_NE(r.out.find("Exit status"), std::string::npos) << help;
  }
  EXPECT_NE(testing::dravtool(d.dir(), "prep --formats").out.find("bruker_raw"), std::string::npos);
}

// ---------------------------------------------------------------- end to end

TEST(PrepJob, GeneratedScanFromXyIsDecomposedIntoItsReflections) {
  // The generator's diffractometer job, converted to an XY file: prep and a
  // run of the program find every generated K-alpha1 line of some height.
  ScratchDir d;
  ASSERT_EQ(testing::finishedJob(d.dir() / "gen", "diffractometer", "GEN", "--preset sparse"), 0);
  const std::vector<float> counts = *tool::readDiffractometerCounts(d.dir() / "gen" / "GEN.npi");
  testing::writeXy(d.path("gen.xy"), testing::scanOf(counts, 10.0, 0.01), 2);
  testing::ToolRun r = testing::dravtool(d.dir(), "prep gen.xy --out job --job FROMXY --anode Cu");
  ASSERT_EQ(r.status, 0) << r.err;
  // The next step names the program so that it starts from here: its full
  // name while PATH does not lead to it, its bare name once it does.
  const std::string program = std::filesystem::canonical(DRAVEKO_BINARY).string();
  EXPECT_NE(r.out.find("next: cd job && " + tool::shellWord(program) + "\n"), std::string::npos)
      << r.out;
  const testing::ToolRun onPath = testing::runIn(
      d.dir(), "PATH=" + testing::quoted(std::filesystem::path(program).parent_path().string()) +
                   ":\"$PATH\" " + testing::quoted(DRAVTOOL_BINARY) +
                   " prep gen.xy --out 'job two' --job FROMXY --anode Cu --facstd 2");
  ASSERT_EQ(onPath.status, 0) << onPath.err;
  EXPECT_NE(onPath.out.find("next: cd 'job two' && draveko\n"), std::string::npos) << onPath.out;
  r = testing::runProgram(d.dir() / "job");
  ASSERT_EQ(r.status, 0) << r.err;

  const tool::ShortList found = tool::readShortList(d.dir() / "job" / "FROMXY.npr");
  const tool::ShortList generated = tool::readShortList(d.dir() / "gen" / "GEN.npr");
  EXPECT_EQ(found.count, generated.count);
  int checked = 0;
  for (const testing::GeneratedLine& t : testing::readTruth(d.dir() / "gen" / "GEN.truth")) {
    if (t.kind != "alpha1" || t.height < 1000.0) continue;
    double best = 1e9;
    for (const tool::ShortReflection& x : found.rows) best = std::min(best, std::fabs(x.twoTheta - t.twoTheta));
    EXPECT_LT(best, 0.02) << "line at " << t.twoTheta;
    ++checked;
  }
  EXPECT_GE(checked, 5);
}

}  // namespace
}  // namespace draveko

namespace draveko {
namespace {

// The values of a job that a series shares.
void expectSharedValues(const Params& a, const Params& b, const std::string& what) {
  EXPECT_EQ(a.IALFA2, b.IALFA2) << what;
  EXPECT_FLOAT_EQ(a.DLOL, b.DLOL) << what;
  EXPECT_FLOAT_EQ(a.HWBST, b.HWBST) << what;
  EXPECT_EQ(a.IBROAD, b.IBROAD) << what;
  EXPECT_FLOAT_EQ(a.SKWPOS, b.SKWPOS) << what;
  EXPECT_EQ(a.IASMRF, b.IASMRF) << what;
  EXPECT_FLOAT_EQ(a.FACSTD, b.FACSTD) << what;
  EXPECT_FLOAT_EQ(a.STDMIN, b.STDMIN) << what;
  EXPECT_FLOAT_EQ(a.HWMIN, b.HWMIN) << what;
  EXPECT_FLOAT_EQ(a.TRUNC, b.TRUNC) << what;
}

TEST(PrepJob, ASeriesSharesOneSetOfValues) {
  // Three scans of one series: the same lines, ever fewer counts, the last
  // on a shifted range. Alone each gets values of its own; as a series
  // every folder gets the values of the series' sum, each its own STEPW and
  // REFLIN.
  ScratchDir d;
  testing::writeXy(d.path("s1.xy"), testing::makeScan(2500, 300.0, kPeaks, 0.0, 1.0));
  testing::writeXy(d.path("s2.xy"), testing::makeScan(2500, 30.0, kPeaks, 0.0, 0.1));
  testing::writeXy(d.path("s3.xy"), testing::makeScan(2500, 3.0, kPeaks, 0.0, 0.01));
  ASSERT_EQ(testing::dravtool(d.dir(), "prep s1.xy --out a1 --job S").status, 0);
  ASSERT_EQ(testing::dravtool(d.dir(), "prep s3.xy --out a3 --job S").status, 0);
  EXPECT_NE(readBack(d.dir() / "a1", "S").P.HWMIN, readBack(d.dir() / "a3", "S").P.HWMIN);

  const testing::ToolRun r =
      testing::dravtool(d.dir(), "prep --series s1.xy s2.xy s3.xy --out series --explain");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("shared by the series: the values prep derives for the sum of the series' 3 scans"),
            std::string::npos) << r.out;
  const ReadBack first = readBack(d.dir() / "series" / "s1", "s1");
  for (const char* job : {"s2", "s3"}) {
    const ReadBack b = readBack(d.dir() / "series" / job, job);
    expectSharedValues(first.P, b.P, job);
    EXPECT_FLOAT_EQ(b.P.STEPW, 0.02f) << job;
  }
  // --like and --parameters-from give one scan the values of another.
  ASSERT_EQ(testing::dravtool(d.dir(), "prep s3.xy --out like --job S --like s1.xy").status, 0);
  expectSharedValues(readBack(d.dir() / "like", "S").P, readBack(d.dir() / "a1", "S").P, "--like");
  ASSERT_EQ(testing::dravtool(d.dir(), "prep s3.xy --out from --job S --parameters-from a1").status, 0);
  expectSharedValues(readBack(d.dir() / "from", "S").P, readBack(d.dir() / "a1", "S").P,
                     "--parameters-from");
  // The series' scans must share one grid for their sum.
  testing::writeXy(d.path("other.xy"), testing::makeScan(2400, 300.0, kPeaks, 0.0, 1.0));
  const testing::ToolRun bad = testing::dravtool(d.dir(), "prep --series s1.xy other.xy --out bad");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("does not lie on the grid"), std::string::npos) << bad.err;
  EXPECT_EQ(testing::dravtool(d.dir(), "prep s1.xy s2.xy --out two").status, 2);
}

}  // namespace
}  // namespace draveko

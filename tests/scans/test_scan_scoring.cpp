// The scoring of a run against a generated truth (scan_scoring.h), on small
// truths written here: which lines are resolved and relevant, how lines and
// reflections pair, and the figures that follow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "scan_scoring.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::ScratchDir;

constexpr double kFwhm = 0.08;

struct Planned {
  int reflection;
  const char* kind;
  double twoTheta, height, background;
};

// A truth file as generate_scan writes it: symmetric lines (no axial
// tail) of FWHM 0.08 and Lorentzian fraction 0.5 on a scan from 10 to 90
// degrees by 0.01, each line's expected count its background plus every
// line there.
scans::ScanTruth writeTruth(const ScratchDir& d, const std::vector<Planned>& lines) {
  scan::LineShape shape;
  shape.fwhm = kFwhm;
  shape.eta = 0.5;
  const double peak = scan::lineProfile(shape, 0.0);
  std::string text =
      "# generate_scan truth\n# preset test 1\n# radiation cuka 1.540562 1.544390 0.50\n"
      "# scan 10.00000 90.00000 0.01000 8001\n";
  for (const Planned& p : lines) {
    double expected = p.background;
    for (const Planned& q : lines) expected += q.height / peak * scan::lineProfile(shape, p.twoTheta - q.twoTheta);
    char row[256];
    std::snprintf(row, sizeof row, "%5d %-6s 1 0 0 %10.5f %10.5f %12.3f %9.6f %7.5f %9.6f %14.5f %10.3f %12.3f\n",
                  p.reflection, p.kind, p.twoTheta, p.twoTheta, p.height, kFwhm, 0.5, 0.0,
                  p.height / peak, p.background, expected);
    text += row;
  }
  d.write("test.truth", text);
  return scans::readScanTruth(d.dir() / "test.truth");
}

TEST(ScanScoring, ReadsWhatTheGeneratorWrites) {
  ScratchDir d;
  const scans::ScanTruth t = writeTruth(d, {{1, "alpha1", 30.0, 1000.0, 100.0}, {1, "alpha2", 30.08, 500.0, 100.0}});
  EXPECT_EQ(t.preset, "test");
  EXPECT_EQ(t.radiation, "cuka");
  EXPECT_DOUBLE_EQ(t.lambda2, 1.544390);
  EXPECT_EQ(t.steps, 8001u);
  ASSERT_EQ(t.lines.size(), 2u);
  EXPECT_FALSE(t.lines[0].alpha2);
  EXPECT_TRUE(t.lines[1].alpha2);
  EXPECT_DOUBLE_EQ(t.lines[1].top, 30.08);
  d.write("bad.truth", "# scan 10 90 0.01 8001\n# radiation cuka 1.5 1.5 0.5\n 1 alpha3 1 0 0 30 30 1 0.1 0.5 0 1 1 1\n");
  EXPECT_THROW(scans::readScanTruth(d.dir() / "bad.truth"), std::runtime_error);
}

TEST(ScanScoring, ResolvedNeedsADipOfATenthAndNoHigherLineWithinAHalfWidth) {
  ScratchDir d;
  const scans::ScanTruth t = writeTruth(d, {
      {1, "alpha1", 20.0, 1000.0, 100.0},  // a pair half a FWHM apart: one peak
      {2, "alpha1", 20.035, 1000.0, 100.0},
      {3, "alpha1", 40.0, 1000.0, 100.0},  // a pair two FWHM apart: two peaks
      {4, "alpha1", 40.16, 1000.0, 100.0},
      {5, "alpha1", 60.0, 1000.0, 100.0},  // a weak line under a strong one
      {6, "alpha1", 60.01, 50.0, 100.0},
      // Its own companion does not count, not even one as high and as close.
      {7, "alpha1", 80.0, 1000.0, 100.0},
      {7, "alpha2", 80.02, 1000.0, 100.0},
  });
  const std::vector<bool> r = scans::resolvedLines(t);
  EXPECT_FALSE(r[0]);
  EXPECT_FALSE(r[1]);
  EXPECT_TRUE(r[2]);
  EXPECT_TRUE(r[3]);
  EXPECT_TRUE(r[4]);
  EXPECT_FALSE(r[5]);
  EXPECT_TRUE(r[6]);
  EXPECT_FALSE(r[7]);  // K-alpha2 lines are not scored
}

TEST(ScanScoring, PairsResolvedLinesFirstAndCountsFalseReflections) {
  ScratchDir d;
  const scans::ScanTruth t = writeTruth(d, {
      {1, "alpha1", 30.0, 1000.0, 100.0},
      {1, "alpha2", 30.08, 500.0, 100.0},
      {2, "alpha1", 30.01, 50.0, 100.0},   // under line 1: takes no reflection of line 1
      {3, "alpha1", 40.0, 400.0, 100.0},
      {4, "alpha1", 50.0, 30.0, 100.0},    // 2.6 sigma: not relevant, matched all the same
      {5, "alpha1", 10.05, 1000.0, 100.0}, // within a FWHM of the start: not inside
  });
  // 30.011 lies nearer line 2 than line 1; 40.05 misses line 3 by more
  // than 0.03 degrees (a shifted line); 30.08 is line 1's companion.
  const scans::ScanScore s = scans::scoreReflections(t, {30.011, 30.08, 40.05, 50.002, 10.05});
  EXPECT_EQ(s.lines, 4);
  EXPECT_EQ(s.relevant, 2);  // lines 1 and 3
  EXPECT_EQ(s.found, 1);
  EXPECT_EQ(s.shifted, 1);
  EXPECT_DOUBLE_EQ(s.recall(), 0.5);
  EXPECT_EQ(s.listed, 5);
  EXPECT_EQ(s.matched, 3);  // lines 1, 4 and 5
  EXPECT_DOUBLE_EQ(s.precision(), 0.6);
  EXPECT_EQ(s.atAlpha2, 1);
  ASSERT_EQ(s.falses.size(), 2u);
  EXPECT_EQ(s.verdicts[0].match, 0);  // line 1 took 30.011
  EXPECT_EQ(s.verdicts[1].match, -1);
  EXPECT_NEAR(s.verdicts[2].sigma, std::sqrt(500.0), 1.0);
  // The position error counts the relevant lines matched only: line 1's
  // 0.011, not line 4's 0.002 nor line 5's 0.
  EXPECT_NEAR(scans::medianPositionError(t, s), 0.011, 1e-9);
}

}  // namespace
}  // namespace draveko

// What prep reads off the strongest lines besides their width
// (companion/measure/lines.h): whether they carry K-alpha2 companions, and
// whether their low-angle sides are wider than their high-angle sides.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "companion/companion_support.h"
#include "measure/lines.h"
#include "measure/values.h"

namespace draveko {
namespace {

using testing::TestScan;

// Lines from 30 to 86 degrees every `spacing` (a scan from 10 by 0.02 on
// a background of 200), half widths of 2 steps: with or without a K-alpha2
// companion of half the height at Cu's separation, and below `skewBelow`
// degrees with a low-angle side 1.6 times wider than the high-angle side.
TestScan companionScan(bool alpha2, double skewBelow, double spacing = 8.0) {
  TestScan d;
  const std::vector<double> shifts = tool::alpha2Shifts(4001, 10.0, 0.02, 0.00248);
  testing::TestNoise noise(7);
  for (size_t k = 0; k < 4001; ++k) {
    double v = 200.0;
    for (double t = 30.0; t < 87.0; t += spacing) {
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
    const TestScan d = companionScan(alpha2, 0.0, 4.0);
    const LineScanOf l(d);
    const tool::Alpha2Finding f = tool::findAlpha2({d.counts, l.background, l.noise, 10.0, 0.02});
    EXPECT_TRUE(f.decided) << alpha2;
    EXPECT_EQ(f.present, alpha2);
    EXPECT_GE(f.lines.size(), tool::kCompanionLinesForAbsence);
    ASSERT_NE(f.anode, nullptr);
    EXPECT_STREQ(f.anode->name, "Cu");
    EXPECT_NEAR(f.evidence, alpha2 ? 1.0 : 0.0, 0.2) << alpha2;
    // The values at the companion's place stand half the line higher than
    // at the mirror place, or as high.
    EXPECT_NEAR(f.contrast, alpha2 ? 0.5 : 0.0, 0.1) << alpha2;
  }
  // Two lines tell nothing: undecided. Lines every 8 degrees (five of them
  // tested: the others' companions stand too close) tell either way: with
  // companions by the counts, without them by no excess at all.
  TestScan few = companionScan(true, 0.0);
  few.counts.resize(1300);  // lines at 30 and 38 only
  const LineScanOf l(few);
  EXPECT_FALSE(tool::findAlpha2({few.counts, l.background, l.noise, 10.0, 0.02}).decided);
  for (bool alpha2 : {true, false}) {
    const TestScan every8 = companionScan(alpha2, 0.0);
    const LineScanOf ls(every8);
    const tool::Alpha2Finding f =
        tool::findAlpha2({every8.counts, ls.background, ls.noise, 10.0, 0.02});
    EXPECT_LT(f.lines.size(), tool::kCompanionLinesForAbsence) << alpha2;
    EXPECT_GE(f.lines.size(), tool::kFewestLinesForAbsence) << alpha2;
    EXPECT_TRUE(f.decided) << alpha2;
    EXPECT_EQ(f.present, alpha2) << alpha2;
  }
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

}  // namespace
}  // namespace draveko

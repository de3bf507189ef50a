// Heights and half widths: fitHeights against closed forms,
// fitCommonHalfWidth on groups of squared-Lorentzian peaks.
#include "detect/half_widths.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "records/fail.h"
#include "support/detect_lists.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::CandidateRow;
using testing::StageFixture;

// Squared Lorentzian of height H and half width HW at distance x.
double peakShape(double H, double HW, double x) {
  const double t = 1.0 + 0.4142 * (x / HW) * (x / HW);
  return H / (t * t);
}

// f(d) for half width W, as the height system uses it.
double profileAt(double W, double d) { return peakShape(1.0, W, d); }

class HeightsTest : public ::testing::Test, public StageFixture {
 protected:
  void setRows(const std::vector<CandidateRow>& rows) { testing::setCandidates(S(), rows); }
};

TEST_F(HeightsTest, TwoPeaksMatchTheClosedForm) {
  struct Case {
    float p1, p2, W, B1, B2;
  };
  const Case cases[] = {{100.0f, 106.0f, 3.0f, 500.0f, 300.0f},
                        {200.0f, 203.0f, 2.5f, 80.0f, 120.0f},
                        {50.0f, 60.0f, 8.0f, 1000.0f, 10.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p2 - c.p1);
    S().working(static_cast<int>(c.p1)) = c.B1;
    S().working(static_cast<int>(c.p2)) = c.B2;
    setRows({{c.p1, 1.0f}, {-c.p2, 1.0f}});  // a position mark does not matter
    const FittedHeights fit = fitHeights(S(), c.W);
    const double F = profileAt(c.W, c.p2 - c.p1);
    const double h1 = (c.B1 - F * c.B2) / (1 - F * F);
    const double h2 = (c.B2 - F * c.B1) / (1 - F * F);
    ASSERT_EQ(fit.count, 2);
    EXPECT_NEAR(fit(1), h1, 1e-4 * std::fabs(h1) + 1e-3);
    EXPECT_NEAR(fit(2), h2, 1e-4 * std::fabs(h2) + 1e-3);
    EXPECT_EQ(fit.failed(), h1 < 0 || h2 < 0);  // a negative height is a failed fit
    EXPECT_EQ(S().candidateHeight(1), 1.0f);  // the estimates are not touched
  }
}

TEST_F(HeightsTest, ClippedPeakIsFittedBeyondItsInterval) {
  // One clipped peak at the centre of 100..106: its equation is written
  // for point 108, 5 points from the centre.
  testing::setTruncations(S(), {{100, 106}});
  S().working(108) = 200.0f;
  setRows({{-103.0f, -900.0f}});
  EXPECT_NEAR(fitHeights(S(), 4.0f)(1), 200.0 / profileAt(4.0, 5.0), 1e-2);

  // An interval ending at the store's last point but one: the peak keeps
  // its own equation.
  testing::setTruncations(S(), {{100, 106}, {8990, 8999}});
  S().working(8995) = 300.0f;
  setRows({{-8994.5f, -900.0f}});
  EXPECT_EQ(fitHeights(S(), 4.0f)(1), 300.0f);

  // Outside every interval the peak keeps its own equation.
  S().working(150) = 70.0f;
  setRows({{150.0f, -5.0f}});
  EXPECT_EQ(fitHeights(S(), 4.0f)(1), 70.0f);
}

TEST_F(HeightsTest, TwoPeaksAtOnePositionGiveAFailedFit) {
  S().working(100) = 50.0f;
  setRows({{100.0f, 10.0f}, {-100.0f, 10.0f}});
  const FittedHeights fit = fitHeights(S(), 3.0f);
  EXPECT_LT(fit(1), 0.0f);
  EXPECT_LT(fit(2), 0.0f);
  EXPECT_TRUE(fit.failed());
}

TEST_F(HeightsTest, MoreCandidatesThanTheSystemHoldsEndTheRun) {
  std::vector<CandidateRow> rows;
  for (int k = 0; k <= kMaxFittedPeaks; ++k) rows.push_back({100.0f + 10.0f * static_cast<float>(k), 1.0f});
  setRows(rows);
  try {
    fitHeights(S(), 3.0f);
    FAIL() << "no failure";
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), kExitInternal);
    EXPECT_STREQ(e.what(), "HEIGHT: 9 peaks do not fit the 8 by 8 height system");
  }
}

class HalfWidthTest : public HeightsTest {
 protected:
  // Peaks (position, height) of half width hw in the working intensities;
  // returns the area over [b, e].
  float pattern(const std::vector<std::array<double, 2>>& peaks, double hw, int b, int e) {
    for (int i = 1; i <= kMaxPoints; ++i) {
      double y = 0.0;
      for (const auto& p : peaks) y += peakShape(p[1], hw, i - p[0]);
      S().working(i) = static_cast<float>(y);
    }
    float area = 0.0f;
    for (int i = b; i <= e; ++i) area += S().working(i);
    return area;
  }
};

TEST_F(HalfWidthTest, LonePeakTakesItsWidthFromTheArea) {
  setRows({{300.0f, 500.0f}});
  fitCommonHalfWidth(S(), 3.0f, 4097.0f);
  EXPECT_FLOAT_EQ(S().candidateHalfWidth(1), 0.4097f * 4097.0f / 500.0f);
  EXPECT_EQ(S().candidateHeight(1), 500.0f);

  // A height of 0 gives no width: the expected width is kept.
  setRows({{300.0f, 0.0f}});
  fitCommonHalfWidth(S(), 3.0f, 4097.0f);
  EXPECT_EQ(S().candidateHalfWidth(1), 3.0f);
}

TEST_F(HalfWidthTest, LonePeakAreaAgreesWithTheShape) {
  // The area of a squared Lorentzian summed point by point is H W / 0.4097.
  const float area = pattern({{1000.0, 800.0}}, 4.0, 900, 1100);
  setRows({{1000.0f, 800.0f}});
  fitCommonHalfWidth(S(), 2.0f, area);
  EXPECT_NEAR(S().candidateHalfWidth(1), 4.0, 0.02);
}

TEST_F(HalfWidthTest, OverlappingPeaksGiveTheirWidthAndHeights) {
  // Two peaks 7 points apart, half width 3; the expected width is off by
  // half. The common width and the heights come back.
  const float area = pattern({{500.0, 1000.0}, {507.0, 600.0}}, 3.0, 470, 540);
  setRows({{500.0f, 900.0f}, {-507.0f, 500.0f}});
  fitCommonHalfWidth(S(), 4.5f, area);
  EXPECT_NEAR(S().candidateHalfWidth(1), 3.0, 0.1);
  EXPECT_EQ(S().candidateHalfWidth(2), S().candidateHalfWidth(1));
  EXPECT_NEAR(S().candidateHeight(1), 1000.0, 30.0);
  EXPECT_NEAR(S().candidateHeight(2), 600.0, 30.0);
  EXPECT_EQ(S().candidatePosition(2), -507.0f);
}

TEST_F(HalfWidthTest, SettledFirstPassTakesTheExtraFit) {
  // Expected width right: the first re-estimate settles (ratio < 1.05) and
  // its fit is taken. The same fit computed by hand from fitHeights.
  const float area = pattern({{500.0, 1000.0}, {508.0, 700.0}}, 3.0, 460, 550);
  setRows({{500.0f, 1.0f}, {508.0f, 1.0f}});
  const FittedHeights first = fitHeights(S(), 3.0f);
  const float sum = first(1) + first(2);
  const float W1 = 0.4097f * area / sum;
  ASSERT_LT(std::fabs(W1 / 3.0f - 1.0f), 0.05f);
  const FittedHeights second = fitHeights(S(), W1);

  fitCommonHalfWidth(S(), 3.0f, area);
  EXPECT_FLOAT_EQ(S().candidateHalfWidth(1), W1);
  EXPECT_FLOAT_EQ(S().candidateHeight(1), second(1));
  EXPECT_FLOAT_EQ(S().candidateHeight(2), second(2));
}

TEST_F(HalfWidthTest, FailingTrialsKeepTheEstimatesAndTheExpectedWidth) {
  // A negative intensity at peak 2 makes its fitted height negative at
  // every trial width down to a sixteenth of the expected one.
  S().working(100) = 500.0f;
  S().working(106) = -1.0f;
  setRows({{100.0f, 400.0f}, {106.0f, 30.0f}});
  fitCommonHalfWidth(S(), 4.0f, 3000.0f);
  EXPECT_EQ(S().candidateHeight(1), 400.0f);
  EXPECT_EQ(S().candidateHeight(2), 30.0f);
  EXPECT_EQ(S().candidateHalfWidth(1), 4.0f);
  EXPECT_EQ(S().candidateHalfWidth(2), 4.0f);

  // Two peaks at one position (a singular system) end the same way.
  S().working(106) = 50.0f;
  setRows({{106.0f, 40.0f}, {-106.0f, 30.0f}});
  fitCommonHalfWidth(S(), 4.0f, 3000.0f);
  EXPECT_EQ(S().candidateHeight(1), 40.0f);
  EXPECT_EQ(S().candidateHeight(2), 30.0f);
  EXPECT_EQ(S().candidateHalfWidth(1), 4.0f);
}

TEST_F(HalfWidthTest, FailingPassKeepsTheFirstFit) {
  // At the expected width 2 the fit is positive; the area asks for a width
  // near 8, where peak 2's fitted height turns negative: the expected
  // width and the first fit stand.
  S().working(100) = 100.0f;
  S().working(106) = 30.0f;
  setRows({{100.0f, 1.0f}, {106.0f, 1.0f}});
  const FittedHeights first = fitHeights(S(), 2.0f);
  ASSERT_GT(first(2), 0.0f);
  fitCommonHalfWidth(S(), 2.0f, 2000.0f);
  EXPECT_EQ(S().candidateHalfWidth(1), 2.0f);
  EXPECT_EQ(S().candidateHeight(1), first(1));
  EXPECT_EQ(S().candidateHeight(2), first(2));
}

TEST_F(HalfWidthTest, ClippedPeakIsFittedWithoutReestimate) {
  // A lone clipped peak: fitted at the expected width and kept negative;
  // no width re-estimate from the area.
  testing::setTruncations(S(), {{100, 106}});
  S().working(108) = 200.0f;
  setRows({{-103.0f, -900.0f}});
  fitCommonHalfWidth(S(), 4.0f, 1.0e6f);
  EXPECT_EQ(S().candidateHalfWidth(1), 4.0f);
  EXPECT_NEAR(S().candidateHeight(1), -200.0 / profileAt(4.0, 5.0), 1e-2);
}

TEST_F(HalfWidthTest, ZeroHeightSumKeepsTheTrialWidth) {
  // All fitted heights 0: no width follows from the area.
  setRows({{100.0f, 5.0f}, {120.0f, 6.0f}});
  fitCommonHalfWidth(S(), 3.0f, 100.0f);
  EXPECT_EQ(S().candidateHalfWidth(1), 3.0f);
  EXPECT_EQ(S().candidateHeight(1), 0.0f);
  EXPECT_EQ(S().candidateHeight(2), 0.0f);
}

}  // namespace
}  // namespace draveko

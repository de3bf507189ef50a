// Background samples, their lowering under peaks, and the subtraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "prepare/background.h"
#include "prepare/smooth.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

// A smoothed pattern as the smoothing leaves it: 1008 points (the last
// smoothed one 1000), gap 97..203, the values from `value(i)` elsewhere.
template <class F>
void smoothedPattern(PatternStore& S, F value, int32_t npts = 1008) {
  S.pointCount = npts;
  S.lastSmoothedPoint = npts - 8;
  S.gapBegin = 97;
  S.gapEnd = 203;
  for (int32_t i = 1; i <= 9000; ++i) {
    const bool inGap = i >= S.gapBegin && i <= S.gapEnd;
    S.working(i) = (inGap || i > S.lastSmoothedPoint) ? 0.0f : value(i);
  }
}

// The background without curvature allowance, and its subtraction without
// the printed signal.
void fitWithoutAllowance(PatternStore& S) { fitBackground(S, 0, 0, 0.0f); }
constexpr int32_t kNoPrint = 0;

TEST(TakeBackgroundSamples, SamplesEveryTwentyPointsUpToTheLastSmoothedPoint) {
  StageFixture f;
  auto& S = f.S();
  smoothedPattern(S, [](int32_t i) { return static_cast<float>(i); });
  takeBackgroundSamples(S, 20);
  EXPECT_EQ(S.sampleCount, 50);   // points 2, 22, ..., 982
  EXPECT_EQ(S.lastSampleInGap, 11);  // point 202 is the last sample inside the gap
  for (int32_t k = 1; k <= 50; ++k) {
    const int32_t p = 20 * k - 18;
    EXPECT_EQ(S.backgroundSamples(k), S.working(p)) << "sample " << k;
  }
  EXPECT_EQ(S.backgroundSamples(51), 0.0f);
}

// A constant pattern keeps every sample at its value (the neighbours' mean
// times 0.33333334 lies slightly above it) and is corrected to zero.
TEST(FitBackground, ConstantPatternIsCorrectedToZero) {
  StageFixture f;
  auto& S = f.S();
  smoothedPattern(S, [](int32_t) { return 123.4f; });
  fitWithoutAllowance(S);
  for (int32_t k = S.lastSampleInGap + 1; k <= S.sampleCount; ++k) {
    ASSERT_EQ(S.backgroundSamples(k), 123.4f) << "sample " << k;
  }

  subtractBackground(S, f.U(), kNoPrint);
  EXPECT_EQ(S.lastPointBeforeCorrection, 241);  // 20*(lastSampleInGap+1) + 1
  EXPECT_EQ(S.lastCorrectedPoint, 961);  // 20*(sampleCount-2) + 1
  EXPECT_EQ(S.correctedGapBegin, 97);
  for (int32_t i = 1; i <= 96; ++i) ASSERT_EQ(S.working(i), 123.4f) << "uncorrected point " << i;
  for (int32_t i = 97; i <= 1008; ++i) ASSERT_EQ(S.working(i), 0.0f) << "point " << i;
  EXPECT_TRUE(f.listing().empty());
}

// Between two samples the background is a straight line: a linear pattern
// is corrected to zero, and a peak on top of it keeps its shape.
TEST(SubtractBackground, SubtractsTheLinearBackgroundUnderAPeak) {
  auto line = [](int32_t i) { return 50.0f + 0.5f * static_cast<float>(i); };
  auto peak = [](int32_t i) {
    const double x = (i - 600) / 4.0;
    return static_cast<float>(200.0 / ((1.0 + 0.4142 * x * x) * (1.0 + 0.4142 * x * x)));
  };
  StageFixture f;
  auto& S = f.S();
  smoothedPattern(S, [&](int32_t i) { return line(i) + peak(i); });
  fitWithoutAllowance(S);
  // The samples under the peak are lowered back towards the line.
  EXPECT_NEAR(S.backgroundSamples(31), line(602), 2.0f);
  subtractBackground(S, f.U(), kNoPrint);
  for (int32_t i = S.lastPointBeforeCorrection + 1; i <= S.lastCorrectedPoint; ++i) {
    ASSERT_NEAR(S.working(i), peak(i), 2.5f) << "point " << i;
  }
  EXPECT_NEAR(S.working(600), 200.0f, 2.5f);
  // Far from the peak only its faint tail remains.
  for (int32_t i = 250; i <= 400; ++i) ASSERT_NEAR(S.working(i), 0.0f, 1e-3f) << "point " << i;
}

// One raised sample c + d among flat neighbours c. Inside the allowance
// interval it must exceed its neighbours' mean by the curvature before it
// is first lowered; the mean is taken with the factor 0.33333334 and compared before
// rounding, so d = 1.5*curvature exactly is not enough.
TEST(FitBackground, CurvatureAllowanceDecidesTheFirstLowering) {
  // Sample 31 (point 602) has the allowance when begin/20 < 31 <= end/20.
  struct Case {
    int32_t begin, end;  // the allowance interval
    float d;
    bool lowered;
  };
  const Case cases[] = {
      {400, 800, 3.0f, false},  // d = 1.5*curvature: the mean lies slightly above c + d/3
      {400, 800, 3.25f, true},  // d above 1.5*curvature
      {400, 800, 2.0f, false},
      {600, 800, 0.5f, false},  // begin/20 = 30: sample 31 is the first with it
      {620, 800, 0.5f, true},   // begin/20 = 31: sample 31 has none
      {400, 620, 0.5f, false},  // end/20 = 31: sample 31 is the last with it
      {400, 619, 0.5f, true},   // end/20 = 30
      {1, 19, 0.5f, true},      // end/20 = 0: no sample has an allowance
      {0, 20000, 3.0f, false},  // end beyond 9000: every sample has it
  };
  for (const Case& c : cases) {
    StageFixture f;
    auto& S = f.S();
    const float base = 100.0f;
    smoothedPattern(S, [&](int32_t i) { return i == 602 ? base + c.d : base; });
    const float curvature = 2.0f;
    fitBackground(S, c.begin, c.end, curvature);
    if (c.lowered) {
      // lowered at every pass once its allowance is used up
      EXPECT_LT(S.backgroundSamples(31), base + 0.001f) << c.begin << " " << c.end << " " << c.d;
    } else {
      EXPECT_EQ(S.backgroundSamples(31), base + c.d) << c.begin << " " << c.end << " " << c.d;
    }
    EXPECT_EQ(S.backgroundSamples(30), base);
    EXPECT_EQ(S.backgroundSamples(32), base);
  }
}

// The passes lower the samples in place: each sample sees the value its
// lower neighbour got in the same pass. The sample behind the last one in
// the gap and the last sample stay as taken.
TEST(FitBackground, PassesWorkInPlaceAndKeepTheEndSamples) {
  // A broad plateau (samples 21 to 40) erodes slowly from its edges.
  auto sampleValue = [](int k) {
    return (k == 12 || k == 50) ? 500.0 : (k >= 21 && k <= 40) ? 1000.0 : 10.0;
  };
  StageFixture f;
  auto& S = f.S();
  smoothedPattern(S, [&](int32_t i) { return static_cast<float>(sampleValue((i + 18) / 20)); });
  fitWithoutAllowance(S);
  EXPECT_EQ(S.backgroundSamples(12), 500.0f);  // lastSampleInGap + 1
  EXPECT_EQ(S.backgroundSamples(50), 500.0f);  // sampleCount
  EXPECT_EQ(S.backgroundSamples(13), 10.0f);   // below its neighbours' mean: never lowered

  // The same passes in double precision, in place and with all samples of
  // a pass updated together.
  auto passes = [&](bool inPlace) {
    std::vector<double> b(51);
    for (int k = 1; k <= 50; ++k) b[static_cast<size_t>(k)] = sampleValue(k);
    for (int pass = 0; pass < 30; ++pass) {
      const std::vector<double> old = b;
      for (size_t j = 13; j <= 49; ++j) {
        const double a = (b[j] + b[j + 1] + (inPlace ? b : old)[j - 1]) / 3.0;
        if (a <= b[j]) b[j] = a;
      }
    }
    return b;
  };
  const auto inPlace = passes(true);
  const auto together = passes(false);
  double largestDifference = 0.0;
  for (int k = 13; k <= 49; ++k) {
    const size_t j = static_cast<size_t>(k);
    EXPECT_NEAR(S.backgroundSamples(k), inPlace[j], 0.05) << "sample " << k;
    largestDifference = std::max(largestDifference, std::fabs(inPlace[j] - together[j]));
  }
  EXPECT_GT(largestDifference, 1.0);  // the order of the updates shows
  EXPECT_GT(S.backgroundSamples(30), 500.0f);      // the middle of the plateau is still high
}

TEST(SubtractBackground, PrintsTheCorrectedSignalOnRequest) {
  StageFixture f;
  auto& S = f.S();
  S.title.assign("QUARTZ TEST PATTERN");
  smoothedPattern(
      S, [](int32_t) { return 7.0f; }, 1208);  // last smoothed point 1200: two blocks
  fitWithoutAllowance(S);
  S.working(5) = 12.5f;  // uncorrected, printed as it stands
  const int32_t printLevel = 1;
  subtractBackground(S, f.U(), printLevel);
  const auto r = f.listingRecords();
  const std::string heading = "0SIGNAL AFTER SUBTRACTION OF THE BACKGROUND  ";
  const std::string title = " " + std::string(S.title.view());
  // title page: 1 + 5 * 2 records; per block: 1 + 2 + 3 + 50 records (the
  // slash behind the last column heading leaves no empty record)
  ASSERT_EQ(r.size(), 11u + 2u * 56u);
  EXPECT_EQ(r[0], "1");
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(r[static_cast<size_t>(1 + 2 * n)], heading);
    EXPECT_EQ(r[static_cast<size_t>(2 + 2 * n)], title);
  }
  std::string columns = "      ";
  for (int c = 1; c <= 20; ++c) {
    std::string n = std::to_string(c);
    columns += std::string(6 - n.size(), ' ') + n;
  }
  EXPECT_EQ(r[11], "1");
  EXPECT_EQ(r[12], heading);
  EXPECT_EQ(r[13], title);
  EXPECT_EQ(r[14], "0NUMBER OF RECORD  1");
  EXPECT_EQ(r[15], "");
  EXPECT_EQ(r[16], columns);
  // first row: points 1 to 20 before the gap, not corrected
  EXPECT_EQ(r[17].substr(0, 6), "    0 ");
  EXPECT_EQ(r[17].substr(6, 30), "   7.0   7.0   7.0   7.0  12.5");
  EXPECT_EQ(r[17].size(), 6u + 120u + 7u);
  EXPECT_EQ(r[17].substr(126), "     20");
  EXPECT_EQ(r[66],
            "  980    0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.0"
            "   0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.0   1000");
  EXPECT_EQ(r[67], "1");
  EXPECT_EQ(r[70], "0NUMBER OF RECORD  2");
  EXPECT_EQ(r[73].substr(0, 6), " 1000 ");
  EXPECT_EQ(r.back().substr(0, 6), " 1980 ");
}

// The slope between two samples is held in single precision before the
// background at each point is formed.
TEST(SubtractBackground, SlopeIsHeldInSinglePrecision) {
  StageFixture f;
  auto& S = f.S();
  S.pointCount = 100;
  S.gapBegin = 10;
  S.gapEnd = 20;
  S.lastSampleInGap = 1;
  S.sampleCount = 5;  // corrects with samples 3 and 4 only: points 42 to 61
  S.backgroundSamples(3) = 0.0f;
  S.backgroundSamples(4) = 7.0f;
  subtractBackground(S, f.U(), kNoPrint);
  const long double wide = -((0.0L - 7.0f) * static_cast<long double>(0.05f));
  const float slope = static_cast<float>(wide);  // 0.349999994
  int differing = 0;
  for (int32_t M = 0; M <= 19; ++M) {
    const float expected = static_cast<float>(-(static_cast<long double>(M) * slope));
    EXPECT_EQ(S.working(42 + M), expected) << "point " << 42 + M;
    if (static_cast<float>(-(static_cast<long double>(M) * wide)) != expected) ++differing;
  }
  EXPECT_GT(differing, 0);  // an unrounded slope would give other values
  EXPECT_EQ(S.lastPointBeforeCorrection, 41);
  EXPECT_EQ(S.lastCorrectedPoint, 61);
}

// A pattern that leaves fewer than three samples after the gap, or a gap
// reaching the end of the store: nothing is corrected and nothing is
// written outside the store.
TEST(SubtractBackground, EmptyCorrectedRangeStaysInsideTheStore) {
  {
    StageFixture f;
    auto& S = f.S();
    smoothedPattern(
        S, [](int32_t) { return 5.0f; }, 20);  // last smoothed point 12: no sample after the gap
    fitWithoutAllowance(S);
    EXPECT_EQ(S.sampleCount, 1);
    subtractBackground(S, f.U(), kNoPrint);
    EXPECT_EQ(S.lastCorrectedPoint, -19);
    for (int32_t i = 1; i <= 1000; ++i) ASSERT_EQ(S.working(i), 0.0f) << "point " << i;
  }
  {
    StageFixture f;
    auto& S = f.S();
    smoothedPattern(
        S, [](int32_t) { return 5.0f; }, 9000);
    S.gapEnd = 9003;  // skipped part up to the last point
    fitWithoutAllowance(S);
    EXPECT_EQ(S.sampleCount, 450);
    EXPECT_EQ(S.lastSampleInGap, 451);
    subtractBackground(S, f.U(), kNoPrint);
    EXPECT_EQ(S.lastPointBeforeCorrection, 9041);
    EXPECT_EQ(S.working(96), 5.0f);
  }
}

// The whole chain on a smoothed pattern: smoothing, background and its
// subtraction.
TEST(FitBackground, AfterSmoothingAFlatPatternWithAPeak) {
  StageFixture f;
  auto& S = f.S();
  S.pointCount = 1008;
  S.skipBegin = 100;
  S.skipEnd = 200;
  for (int32_t i = 1; i <= 9000; ++i) {
    const double x = (i - 700) / 5.0;
    S.observed(i) =
        static_cast<float>(40.0 + 300.0 / ((1 + 0.4142 * x * x) * (1 + 0.4142 * x * x)));
  }
  smoothAndRepair(S, f.U());
  fitWithoutAllowance(S);
  subtractBackground(S, f.U(), kNoPrint);
  float top = 0.0f;
  int32_t at = 0;
  for (int32_t i = S.lastPointBeforeCorrection + 1; i <= S.lastCorrectedPoint; ++i) {
    if (S.working(i) > top) {
      top = S.working(i);
      at = i;
    }
  }
  EXPECT_EQ(at, 700);
  EXPECT_NEAR(top, 300.0f, 12.0f);
  EXPECT_NEAR(S.working(400), 0.0f, 0.5f);
}

}  // namespace
}  // namespace draveko

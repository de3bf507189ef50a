// The reflections a lower FACSTD adds and whether they stand out of the
// earlier run's residual (companion/trials/added_reflections.h), on made-up
// runs whose residual is known by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "trials/added_reflections.h"

namespace draveko {
namespace {

using tool::AddedReflection;
using tool::CountingNoise;
using tool::Curve;
using tool::LineGeometry;
using tool::Reflection;
using tool::RunResult;

constexpr double kStart = 10.0, kStep = 0.01;
constexpr int kSteps = 1000;  // 10 to 20 degrees
// A film-like noise: every value varies by 0.1.
const CountingNoise kNoise{.gain = 0.0, .constant = 0.01};
// Lines of half width 0.04 degrees (4 steps), no K-alpha2.
const LineGeometry kLines{.step = kStep, .halfWidth = 0.04, .alpha2 = false, .dlol = 0.0};

double twoTheta(int i) { return kStart + kStep * i; }

Reflection reflection(double x, double height, double halfWidth = 0.04) {
  Reflection r;
  r.twoTheta = x;
  r.height = height;
  r.halfWidth = halfWidth;
  return r;
}

// A squared Lorentzian line of this height and half width.
double line(double x, double centre, double height, double halfWidth) {
  const double u = (x - centre) / halfWidth;
  const double l = 1.0 / (1.0 + 0.4142 * u * u);
  return height * l * l;
}

// The earlier run: a line of height 50 at 12 degrees that its one
// reflection follows exactly, on a background of 1; `residual` is added to
// the observed signal only (what the earlier run did not explain).
RunResult earlierRun(double (*residual)(double x)) {
  RunResult r;
  r.reflections = {reflection(12.0, 50.0)};
  for (int i = 0; i < kSteps; ++i) {
    const double x = twoTheta(i);
    const double fitted = line(x, 12.0, 50.0, 0.04);
    r.observed.x.push_back(x);
    r.observed.y.push_back(fitted + residual(x));
    if (x >= 11.5 && x <= 12.5) {
      r.calculated.x.push_back(x);
      r.calculated.y.push_back(fitted);
    }
  }
  for (int i = 0; i < kSteps; i += 20) {
    r.background.x.push_back(twoTheta(i));
    r.background.y.push_back(1.0);
  }
  return r;
}

// The later run: the earlier reflection and those given.
RunResult laterRun(const std::vector<Reflection>& more) {
  RunResult r;
  r.reflections = {reflection(12.0, 50.0)};
  r.reflections.insert(r.reflections.end(), more.begin(), more.end());
  return r;
}

// A line of height 1 (10 deviations) at 15 degrees that the earlier run
// missed.
double missedLine(double x) { return line(x, 15.0, 1.0, 0.04); }
// The same line among a misfit of +-1.2 (12 deviations) step by step.
double missedLineInMisfit(double x) {
  const long i = std::lround((x - kStart) / kStep);
  return missedLine(x) + (std::fabs(x - 15.0) > 0.08 ? (i % 2 == 0 ? 1.2 : -1.2) : 0.0);
}

TEST(AddedReflections, ALineTheEarlierRunMissedStandsOut) {
  const std::vector<AddedReflection> added =
      tool::addedReflections(earlierRun(missedLine), laterRun({reflection(15.0, 1.0)}), kLines, kNoise);
  ASSERT_EQ(added.size(), 1u);  // the line at 12 degrees was listed before
  const AddedReflection& a = added[0];
  EXPECT_DOUBLE_EQ(a.reflection.twoTheta, 15.0);
  // The mean of the line over +-1 half width: between 0.5 and 1 of its 10
  // deviations; nothing but the line around it.
  EXPECT_GT(a.bump, 5.0);
  EXPECT_LT(a.bump, 10.0);
  EXPECT_LT(a.misfit, 1.0);  // the line's own far tails
  EXPECT_FALSE(a.underTail);
  EXPECT_FALSE(a.atAlpha2);
  EXPECT_TRUE(a.standsOut);
  EXPECT_TRUE(tool::addsLines(added));
}

TEST(AddedReflections, ABumpNoHigherThanTheMisfitAroundItDoesNotStandOut) {
  const std::vector<AddedReflection> added = tool::addedReflections(
      earlierRun(missedLineInMisfit), laterRun({reflection(15.0, 1.0)}), kLines, kNoise);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_GT(added[0].bump, tool::kLeastBump);
  EXPECT_NEAR(added[0].misfit, 12.0, 0.5);
  EXPECT_FALSE(added[0].standsOut);
  EXPECT_FALSE(tool::addsLines(added));
}

TEST(AddedReflections, AWeakBumpDoesNotStandOut) {
  // A line of 4 deviations: its mean over its half width is below 4.5.
  const std::vector<AddedReflection> added = tool::addedReflections(
      earlierRun([](double x) { return line(x, 15.0, 0.4, 0.04); }),
      laterRun({reflection(15.0, 0.4)}), kLines, kNoise);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_LT(added[0].bump, tool::kLeastBump);
  EXPECT_LT(added[0].misfit, 1.0);
  EXPECT_FALSE(added[0].standsOut);
}

TEST(AddedReflections, AReflectionNearOneListedBeforeIsNotAdded) {
  // Within half a half width (0.02 degrees) of the earlier reflection.
  EXPECT_TRUE(tool::addedReflections(earlierRun(missedLine), laterRun({reflection(12.015, 3.0)}),
                                     kLines, kNoise)
                  .empty());
  // Two steps at least: a narrow earlier reflection still covers 0.02.
  RunResult narrow = earlierRun(missedLine);
  narrow.reflections[0].halfWidth = 0.01;
  EXPECT_TRUE(tool::addedReflections(narrow, laterRun({reflection(12.015, 3.0)}), kLines, kNoise)
                  .empty());
  EXPECT_EQ(tool::addedReflections(narrow, laterRun({reflection(12.025, 3.0)}), kLines, kNoise)
                .size(),
            1u);
}

TEST(AddedReflections, OnTheTailOfAStrongerReflection) {
  // 3 half widths from the line of 50: its Lorentzian tail there is 5.
  const double x = 12.12;
  const auto judged = [&](double height) {
    return tool::addedReflections(
        earlierRun([](double v) { return line(v, 12.12, 1.0, 0.04); }),
        laterRun({reflection(x, height)}), kLines, kNoise)[0];
  };
  EXPECT_TRUE(judged(4.9).underTail);
  EXPECT_FALSE(judged(5.1).underTail);
  EXPECT_FALSE(judged(4.9).standsOut);
  // A split: the later run's own stronger reflection beside it.
  const std::vector<AddedReflection> split = tool::addedReflections(
      earlierRun(missedLine), laterRun({reflection(15.0, 1.0), reflection(15.05, 3.0)}), kLines,
      kNoise);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_TRUE(split[0].underTail);
  EXPECT_FALSE(split[1].underTail);
}

TEST(AddedReflections, AtTheAlpha2PlaceOfAStrongerReflection) {
  LineGeometry withAlpha2 = kLines;
  withAlpha2.alpha2 = true;
  withAlpha2.dlol = 0.00248;
  // 2 tan(6 degrees) DLOL radians above 12 degrees.
  const double shift = 2.0 * std::tan(6.0 * std::numbers::pi / 180.0) * 0.00248 * 180.0 / std::numbers::pi;
  // A narrow strong line, so that its tail is below the companion there.
  RunResult earlier = earlierRun([](double) { return 0.0; });
  earlier.reflections[0].halfWidth = 0.01;
  RunResult later = laterRun({reflection(12.0 + shift, 20.0, 0.01)});
  later.reflections[0].halfWidth = 0.01;
  const std::vector<AddedReflection> added =
      tool::addedReflections(earlier, later, withAlpha2, kNoise);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(added[0].atAlpha2);
  EXPECT_FALSE(added[0].underTail);
  EXPECT_FALSE(added[0].standsOut);
  // Without K-alpha2 that place is none; nor for a reflection 0.7 as high.
  EXPECT_FALSE(tool::addedReflections(earlier, later, kLines, kNoise)[0].atAlpha2);
  later.reflections[1].height = 35.0;
  EXPECT_FALSE(tool::addedReflections(earlier, later, withAlpha2, kNoise)[0].atAlpha2);
}

TEST(AddedReflections, ALowerFacstdAddsLinesWhenThreeInTenStandOut) {
  const auto judged = [](int standing, int others) {
    std::vector<AddedReflection> added(static_cast<size_t>(standing + others));
    for (int k = 0; k < standing; ++k) added[static_cast<size_t>(k)].standsOut = true;
    return added;
  };
  EXPECT_TRUE(tool::addsLines(judged(0, 0)));
  EXPECT_TRUE(tool::addsLines(judged(3, 7)));
  EXPECT_FALSE(tool::addsLines(judged(2, 8)));
  EXPECT_TRUE(tool::addsLines(judged(1, 0)));
  EXPECT_FALSE(tool::addsLines(judged(0, 1)));
  EXPECT_EQ(tool::standingOut(judged(3, 7)), 3u);
}

TEST(AddedReflections, TheCountingNoiseOfCountsGrowsWithTheValue) {
  const CountingNoise counts{.gain = 0.02, .constant = 0.0004};
  EXPECT_DOUBLE_EQ(counts.variance(50.0), 1.0);
  EXPECT_DOUBLE_EQ(counts.variance(0.0), 0.0004);  // at least one count's
  EXPECT_DOUBLE_EQ(kNoise.variance(50.0), 0.01);
}

}  // namespace
}  // namespace draveko

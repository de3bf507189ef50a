// Direct estimates of the peaks of weak groups.
#include <gtest/gtest.h>

#include "refine/small_groups.h"
#include "support/refine_fixtures.h"
#include "support/refinement_window.h"

namespace draveko {
namespace {

using testing::StageFixture;

// Group 4 (or 2) at noise level 2.
void weakGroupDefaults(GroupFit& fit, int group = 4) {
  fit.group = group;
  fit.noiseSigma = 2.0f;
}

// Reference line at point 100 and 5 degrees, steps of 0.02 degrees.
class SmallGroupTest : public testing::RefineStageTest {
 protected:
  GroupFit fit;  // the weak group

  void SetUp() override {
    scale.stepWidth = 0.02f;
    weakGroupDefaults(fit);
  }

  void group(int ibeg, int iend, float hw, std::initializer_list<float> positions) {
    testing::putDetectedGroup(S(), fit, ibeg, iend, hw, positions);
  }

  void run() { estimateWeakGroupPeaks(S(), U(), fit, scale); }
};

TEST_F(SmallGroupTest, WindowsMeetBetweenNeighboursAndGiveTheCentreOfGravity) {
  // Peaks at 70.4 and 81.0 (the second marked as taken from the data):
  // windows 60..75 and 75..91 over a flat signal of 10.
  group(50, 110, 5.0f, {70.4f, -81.0f});
  for (int i = 50; i <= 110; ++i) S().working(i) = 10.0f;
  S().reflectionCount = 3;
  run();

  ASSERT_EQ(S().reflectionCount, 5);
  EXPECT_FLOAT_EQ(S().reflectionArea(4), 160.0f);                     // 16 points
  EXPECT_FLOAT_EQ(S().reflectionPosition(4), (67.5f - 100.0f) * 0.02f + 5.0f);  // middle of 60..75
  EXPECT_FLOAT_EQ(S().reflectionHeight(4), 16.0f);                    // 160 / (2 half widths)
  EXPECT_EQ(S().reflectionBackground(4), 0.0f);
  EXPECT_FLOAT_EQ(S().reflectionHalfWidth(4), 0.1f);
  EXPECT_EQ(S().reflectionSkewness(4), 0.0f);
  EXPECT_FLOAT_EQ(S().reflectionArea(5), 170.0f);                     // 75..91
  EXPECT_FLOAT_EQ(S().reflectionPosition(5), (83.0f - 100.0f) * 0.02f + 5.0f);

  auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0], " PEAK NOT REFINED    4      4.35     16.00    160.00");
  EXPECT_EQ(rec[1], " PEAK NOT REFINED    5      4.66     17.00    170.00");
}

TEST_F(SmallGroupTest, CentreFollowsTheIntensity) {
  // A squared Lorentzian at 200.3 with half width 4: the centre of gravity
  // of the window 192..208 lies at the peak (the shape is symmetric).
  group(150, 250, 4.0f, {200.0f});
  const float W = 0.4142f / 16.0f;
  for (int i = 150; i <= 250; ++i) {
    float x = static_cast<float>(i) - 200.3f;
    float d = 1.0f + W * x * x;
    S().working(i) = 100.0f / (d * d);
  }
  run();
  ASSERT_EQ(S().reflectionCount, 1);
  double sy = 0, siy = 0;
  for (int i = 192; i <= 208; ++i) {
    sy += S().working(i);
    siy += i * static_cast<double>(S().working(i));
  }
  EXPECT_NEAR(S().reflectionArea(1), sy, 1e-3);
  EXPECT_NEAR(S().reflectionPosition(1), (siy / sy - 100.0) * 0.02 + 5.0, 1e-5);
  EXPECT_NEAR(S().reflectionPosition(1), (200.3 - 100.0) * 0.02 + 5.0, 0.1 * 0.02);  // within 0.1 point
}

TEST_F(SmallGroupTest, NoiseTestsDecideEntry) {
  // Window 90..110 cut by the group to 95..105 (last - first = 10), half
  // length 10, noise level 2: the window's sum must reach 30 for the first
  // test and 80 for the second.
  struct Case {
    float level;  // value of 8 of the 11 points; the other 3 are 0
    bool entered;
  };
  for (Case c : {Case{10.0f, true}, Case{9.98f, false}, Case{-1.0f, false}}) {
    StageFixture f;
    GroupFit weak;
    weakGroupDefaults(weak, 2);
    testing::putDetectedGroup(f.S(), weak, 95, 105, 5.0f, {100.0f});
    for (int i = 95; i <= 102; ++i) f.S().working(i) = c.level;
    estimateWeakGroupPeaks(f.S(), f.U(), weak, scale);
    EXPECT_EQ(f.S().reflectionCount, c.entered ? 1 : 0) << c.level;
    EXPECT_EQ(f.listingRecords().size(), c.entered ? 1u : 0u);
  }
}

TEST_F(SmallGroupTest, AllPeaksFailingLeaveTableAndListingUnchanged) {
  group(50, 110, 5.0f, {70.0f, 90.0f});
  for (int i = 50; i <= 110; ++i) S().working(i) = 3.0f;  // below 4 noise levels
  S().reflectionCount = 2;
  S().reflectionPosition(3) = 9.0f;
  run();
  EXPECT_EQ(S().reflectionCount, 2);
  EXPECT_EQ(S().reflectionPosition(3), 9.0f);
  EXPECT_TRUE(listingRecords().empty());
}

TEST_F(SmallGroupTest, ZeroNoiseLevelEnterNoEmptyWindow) {
  fit.noiseSigma = 0.0f;
  // The peak lies beyond the group end: its window 115..110 is empty.
  group(50, 110, 5.0f, {125.0f});
  run();
  EXPECT_EQ(S().reflectionCount, 0);
  // A window of zeros is not entered either.
  group(50, 110, 5.0f, {80.0f});
  run();
  EXPECT_EQ(S().reflectionCount, 0);
  EXPECT_TRUE(listingRecords().empty());
}

TEST_F(SmallGroupTest, FullTableTakesNoEstimateAndCountsIt) {
  group(50, 110, 5.0f, {80.0f});
  for (int i = 50; i <= 110; ++i) S().working(i) = 50.0f;
  S().reflectionCount = kMaxReflections;
  run();
  EXPECT_EQ(S().reflectionCount, kMaxReflections);
  EXPECT_EQ(S().dropped.reflections, 1);
  EXPECT_TRUE(listingRecords().empty());
}

}  // namespace
}  // namespace draveko

// Refined subgroups become reflections with their share of the observed
// area, saturation sign and the two summary records.
#include <gtest/gtest.h>

#include "report/group_store.h"
#include "support/refine_fixtures.h"

namespace draveko {
namespace {

using testing::PeakEntry;

constexpr float kW = 0.4142f;

// Group 3, the width refined, saturation at 1000; reference line at point
// 100 and 5 degrees, steps of 0.01 degrees.
class StoreTest : public testing::RefineStageTest {
 protected:
  RefinedGroup G;  // the group the refinement hands over
  GroupSummary summary{};

  void SetUp() override {
    G.group = 3;
    G.refineWidth = true;
    G.saturationLevel = 1000.0f;
  }

  // Subgroup K with the given peaks (position, height), width parameter,
  // calculated areas and skew.
  void subgroup(int K, const std::vector<PeakEntry>& peaks, float W,
                std::initializer_list<float> areas, float skew = 0.0f) {
    testing::putSubgroup(G, K, peaks, W, skew);
    int j = 0;
    for (float a : areas) G.peakArea(++j, K) = a;
  }

  void run() { summary = storeGroupReflections(S(), U(), G, scale); }
};

TEST_F(StoreTest, OnePeakTakesTheObservedAreaAndIsConvertedToDegrees) {
  subgroup(1, {{250.3f, 80.0f}}, kW / 25.0f, {400.0f});  // half width 5 points
  S().groupArea(3) = 500.0f;
  G.backgroundConstant = 2.0f;
  G.window = GroupWindow{226, 275};  // 50 points
  S().reflectionCount = 7;  // reflections of earlier groups stay
  run();

  ASSERT_EQ(S().reflectionCount, 8);
  EXPECT_FLOAT_EQ(S().reflectionArea(8), 500.0f);  // 400 / (400/500)
  EXPECT_FLOAT_EQ(S().reflectionPosition(8), (250.3f - 100.0f) * 0.01f + 5.0f);
  EXPECT_FLOAT_EQ(S().reflectionHeight(8), 80.0f);
  EXPECT_EQ(S().reflectionBackground(8), 0.0f);
  EXPECT_FLOAT_EQ(S().reflectionHalfWidth(8), 0.05f);
  EXPECT_EQ(S().reflectionSkewness(8), 0.0f);
  EXPECT_FLOAT_EQ(summary.meanHalfWidth, 0.05f);
  // 0.8 plus the constant's share 50*2/500 over the window.
  EXPECT_FLOAT_EQ(summary.areaRatio, 1.0f);

  auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0], " END   5.00  2.0         1.00   250.30   80.0  500.0");
  EXPECT_EQ(rec[1], " END  .0500  2.0         1.00   6.5030   80.0  500.0");
}

TEST_F(StoreTest, NineReflectionsGoFourToARecordAndShareTheObservedArea) {
  G.refineSkew = true;
  G.tanThetaOverStepSquared = 2.0f;
  subgroup(1, {{201, 10}, {205, 20}, {209, 30}, {213, 40}}, kW / 16.0f, {10, 20, 30, 40}, 0.25f);
  subgroup(2, {{301, 50}, {305, 60}, {309, 70}, {313, 80}}, kW / 25.0f, {50, 60, 70, 80}, 0.5f);
  subgroup(3, {{401, 90}}, kW / 36.0f, {90}, 1.0f);
  S().groupArea(3) = 900.0f;  // calculated 450: every area doubles
  run();

  ASSERT_EQ(S().reflectionCount, 9);
  float sum = 0.0f;
  for (int R = 1; R <= 9; ++R) sum += S().reflectionArea(R);
  EXPECT_FLOAT_EQ(sum, 900.0f);
  EXPECT_FLOAT_EQ(S().reflectionArea(9), 180.0f);
  // Half width and skewness term per subgroup.
  EXPECT_FLOAT_EQ(S().reflectionHalfWidth(1), 0.04f);
  EXPECT_FLOAT_EQ(S().reflectionHalfWidth(5), 0.05f);
  EXPECT_FLOAT_EQ(S().reflectionHalfWidth(9), 0.06f);
  EXPECT_FLOAT_EQ(S().reflectionSkewness(4), 0.5f);
  EXPECT_FLOAT_EQ(S().reflectionSkewness(5), 1.0f);
  EXPECT_FLOAT_EQ(S().reflectionSkewness(9), 2.0f);
  EXPECT_FLOAT_EQ(summary.meanHalfWidth, 0.05f);  // mean of 4, 5, 6 points

  auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 6u);
  EXPECT_EQ(rec[0].substr(0, 29), " END   5.00  0.0         0.50");
  EXPECT_EQ(rec[0].substr(29), "   201.00   10.0   20.0   205.00   20.0   40.0   209.00   30.0   60.0   213.00   40.0   80.0");
  EXPECT_EQ(rec[1], std::string(29, ' ') +
                        "   301.00   50.0  100.0   305.00   60.0  120.0   309.00   70.0  140.0   313.00   80.0  160.0");
  EXPECT_EQ(rec[2], "   401.00   90.0  180.0");  // the layout resumes at its last group
  EXPECT_EQ(rec[3].substr(0, 29), " END  .0500  0.0         0.50");
  EXPECT_EQ(rec[5], "   8.0100   90.0  180.0");
}

TEST_F(StoreTest, HeightIsNegativeWhereTheDataExceedTheSaturationLevel) {
  subgroup(1, {{150.6f, 70.0f}, {160.4f, 60.0f}, {170.0f, 50.0f}}, kW / 25.0f, {1, 1, 1});
  S().groupArea(3) = 3.0f;
  S().working(151) = 1200.0f;  // the rounded position of peak 1
  S().working(160) = 1000.0f;  // at the level: not above it
  S().working(171) = 5000.0f;  // next to peak 3 only
  run();
  EXPECT_FLOAT_EQ(S().reflectionHeight(1), -70.0f);
  EXPECT_FLOAT_EQ(S().reflectionHeight(2), 60.0f);
  EXPECT_FLOAT_EQ(S().reflectionHeight(3), 50.0f);
}

TEST_F(StoreTest, ZeroObservedAreaOrWidthParameterKeepsCalculatedValues) {
  subgroup(1, {{250.0f, 80.0f}}, 0.0f, {400.0f});
  S().groupArea(3) = 0.0f;
  G.halfWidth = 3.0f;  // the half width in force
  G.backgroundConstant = 1.0f;
  G.window = GroupWindow{231, 270};  // 40 points
  run();
  ASSERT_EQ(S().reflectionCount, 1);
  EXPECT_FLOAT_EQ(S().reflectionArea(1), 400.0f);
  EXPECT_EQ(summary.areaRatio, 0.0f);
  EXPECT_FLOAT_EQ(S().reflectionHalfWidth(1), 0.03f);
}

// The table holds every reflection the groups can give; should it ever be
// full, a further reflection is counted as dropped for the run's report.
TEST_F(StoreTest, FullTableTakesNoFurtherReflectionsAndCountsThem) {
  static_assert(kMaxReflections >= kMaxGroups * kMaxSubgroups * kMaxSubgroupPeaks);
  subgroup(1, {{250.0f, 80.0f}, {260.0f, 70.0f}, {270.0f, 60.0f}}, kW / 25.0f, {1, 1, 1});
  S().groupArea(3) = 3.0f;
  const int32_t last = kMaxReflections;
  S().reflectionCount = last - 2;
  S().reflectionPosition(last - 2) = 7.0f;
  run();
  EXPECT_EQ(S().reflectionCount, last);
  EXPECT_FLOAT_EQ(S().reflectionPosition(last - 2), 7.0f);
  EXPECT_FLOAT_EQ(S().reflectionPosition(last - 1), 6.5f);
  EXPECT_FLOAT_EQ(S().reflectionPosition(last), 6.6f);
  EXPECT_EQ(S().dropped.reflections, 1);
  auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0].size(), 29u + 2 * 23);  // two reflections printed
}

}  // namespace
}  // namespace draveko

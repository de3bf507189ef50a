// STORE: refined subgroups become reflections with their share of the
// observed area, saturation sign and the two summary records.
#include <gtest/gtest.h>

#include "report/group_store.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

constexpr float kW = 0.4142f;

class StoreTest : public ::testing::Test, public StageFixture {
 protected:
  float REFLIN = 5.0f;
  float STEPW = 0.01f;

  void SetUp() override {
    S().currentGroup = 3;
    S().referencePosition = 100.0f;
    S().refineWidth = 1;
    S().saturationLevel = 1000.0f;
  }

  // Subgroup K with the given peaks (position, height), width parameter
  // and calculated areas.
  void subgroup(int K, std::initializer_list<std::pair<float, float>> peaks, float W,
                std::initializer_list<float> areas, float skew = 0.0f) {
    int n = 0;
    for (auto [p, h] : peaks) {
      ++n;
      S().subgroupVector(K, 2 * n - 1) = p;
      S().subgroupVector(K, 2 * n) = h;
    }
    S().subgroupVector(K, 2 * n + 1) = 0.0f;
    S().subgroupVector(K, 2 * n + 2) = W;
    if (S().refineSkew == 1) S().subgroupVector(K, 2 * n + 3) = skew;
    int j = 0;
    for (float a : areas) S().peakArea(++j, K) = a;
    S().subgroupPeakCount(K) = n;
    S().subgroupCount = K > S().subgroupCount ? K : S().subgroupCount;
  }
};

TEST_F(StoreTest, OnePeakTakesTheObservedAreaAndIsConvertedToDegrees) {
  subgroup(1, {{250.3f, 80.0f}}, kW / 25.0f, {400.0f});  // half width 5 points
  S().groups(3, 3) = 500.0f;
  S().backgroundConstant = 2.0f;
  S().windowPointCount = 50;
  S().reflectionCount = 7;  // reflections of earlier groups stay
  STORE(S(), U(), REFLIN, STEPW);

  ASSERT_EQ(S().reflectionCount, 8);
  EXPECT_FLOAT_EQ(S().reflectionArea(8), 500.0f);  // 400 / (400/500)
  EXPECT_FLOAT_EQ(S().reflections(1, 8), (250.3f - 100.0f) * 0.01f + 5.0f);
  EXPECT_FLOAT_EQ(S().reflections(2, 8), 80.0f);
  EXPECT_EQ(S().reflections(3, 8), 0.0f);
  EXPECT_FLOAT_EQ(S().reflectionShape(1, 8), 0.05f);
  EXPECT_EQ(S().reflectionShape(2, 8), 0.0f);
  EXPECT_FLOAT_EQ(S().meanHalfWidth, 0.05f);
  // 0.8 plus the constant's share 50*2/500 over the window.
  EXPECT_FLOAT_EQ(S().areaRatio, 1.0f);
  EXPECT_FLOAT_EQ(S().halfWidth, 5.0f);

  auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0], " END   5.00  2.0         1.00   250.30   80.0  500.0");
  EXPECT_EQ(rec[1], " END  .0500  2.0         1.00   6.5030   80.0  500.0");
}

TEST_F(StoreTest, NineReflectionsGoFourToARecordAndShareTheObservedArea) {
  S().refineSkew = 1;
  S().tanThetaOverStepSquared = 2.0f;
  subgroup(1, {{201, 10}, {205, 20}, {209, 30}, {213, 40}}, kW / 16.0f, {10, 20, 30, 40}, 0.25f);
  subgroup(2, {{301, 50}, {305, 60}, {309, 70}, {313, 80}}, kW / 25.0f, {50, 60, 70, 80}, 0.5f);
  subgroup(3, {{401, 90}}, kW / 36.0f, {90}, 1.0f);
  S().groups(3, 3) = 900.0f;  // calculated 450: every area doubles
  STORE(S(), U(), REFLIN, STEPW);

  ASSERT_EQ(S().reflectionCount, 9);
  float sum = 0.0f;
  for (int R = 1; R <= 9; ++R) sum += S().reflectionArea(R);
  EXPECT_FLOAT_EQ(sum, 900.0f);
  EXPECT_FLOAT_EQ(S().reflectionArea(9), 180.0f);
  // Half width and skewness term per subgroup.
  EXPECT_FLOAT_EQ(S().reflectionShape(1, 1), 0.04f);
  EXPECT_FLOAT_EQ(S().reflectionShape(1, 5), 0.05f);
  EXPECT_FLOAT_EQ(S().reflectionShape(1, 9), 0.06f);
  EXPECT_FLOAT_EQ(S().reflectionShape(2, 4), 0.5f);
  EXPECT_FLOAT_EQ(S().reflectionShape(2, 5), 1.0f);
  EXPECT_FLOAT_EQ(S().reflectionShape(2, 9), 2.0f);
  EXPECT_FLOAT_EQ(S().skewCoefficient, 1.0f);
  EXPECT_FLOAT_EQ(S().meanHalfWidth, 0.05f);  // mean of 4, 5, 6 points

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
  S().groups(3, 3) = 3.0f;
  S().working(151) = 1200.0f;  // the rounded position of peak 1
  S().working(160) = 1000.0f;  // at the level: not above it
  S().working(171) = 5000.0f;  // next to peak 3 only
  STORE(S(), U(), REFLIN, STEPW);
  EXPECT_FLOAT_EQ(S().reflections(2, 1), -70.0f);
  EXPECT_FLOAT_EQ(S().reflections(2, 2), 60.0f);
  EXPECT_FLOAT_EQ(S().reflections(2, 3), 50.0f);
}

TEST_F(StoreTest, ZeroObservedAreaOrWidthParameterKeepsCalculatedValues) {
  subgroup(1, {{250.0f, 80.0f}}, 0.0f, {400.0f});
  S().groups(3, 3) = 0.0f;
  S().halfWidth = 3.0f;  // the half width in force
  S().backgroundConstant = 1.0f;
  S().windowPointCount = 40;
  STORE(S(), U(), REFLIN, STEPW);
  ASSERT_EQ(S().reflectionCount, 1);
  EXPECT_FLOAT_EQ(S().reflectionArea(1), 400.0f);
  EXPECT_EQ(S().areaRatio, 0.0f);
  EXPECT_FLOAT_EQ(S().reflectionShape(1, 1), 0.03f);
  EXPECT_FLOAT_EQ(S().halfWidth, 3.0f);
}

TEST_F(StoreTest, FullTableTakesNoFurtherReflections) {
  subgroup(1, {{250.0f, 80.0f}, {260.0f, 70.0f}, {270.0f, 60.0f}}, kW / 25.0f, {1, 1, 1});
  S().groups(3, 3) = 3.0f;
  S().reflectionCount = 198;
  S().reflections(1, 198) = 7.0f;
  STORE(S(), U(), REFLIN, STEPW);
  EXPECT_EQ(S().reflectionCount, 200);
  EXPECT_FLOAT_EQ(S().reflections(1, 198), 7.0f);
  EXPECT_FLOAT_EQ(S().reflections(1, 199), 6.5f);
  EXPECT_FLOAT_EQ(S().reflections(1, 200), 6.6f);
  auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0].size(), 29u + 2 * 23);  // two reflections printed
}

}  // namespace
}  // namespace draveko

// Clipped tops (estimateClippedTops) on small working lists.
#include "detect/clipped_tops.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/detect_lists.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::CandidateRow;
using testing::StageFixture;

class ClippedTopsTest : public ::testing::Test, public StageFixture {
 protected:
  // working(i) = i, the given intervals and candidates, then the clipped
  // tops for the expected half width.
  void clip(const std::vector<std::pair<int, int>>& intervals,
            const std::vector<CandidateRow>& rows, float expectedHalfWidth) {
    testing::rampWorking(S());
    testing::setTruncations(S(), intervals);
    testing::setCandidates(S(), rows);
    estimateClippedTops(S(), expectedHalfWidth);
  }
};

// A single candidate within 2 points of an interval moves to its centre; 3
// points outside it stays.
TEST_F(ClippedTopsTest, SingleCandidateNearAnInterval) {
  struct Case {
    float pos;
    bool clipped;
  };
  // Interval 100..105 (6 points); HW = 5, so 2 HW = 10 and the denominator
  // is 10 - 6 = 4.
  const Case cases[] = {{102.0f, true},  {107.0f, true},  {107.9f, true}, {108.0f, false},
                        {98.0f, true},   {97.0f, false},  {100.0f, true}, {105.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    clip({{100, 105}}, {{c.pos, 50.0f}}, 5.0f);
    ASSERT_EQ(S().candidateCount, 1);
    if (c.clipped) {
      const int point = static_cast<int>(c.pos);
      EXPECT_EQ(S().candidatePosition(1), -102.5f);
      EXPECT_FLOAT_EQ(S().candidateHeight(1), -(10.0f / 4.0f) * static_cast<float>(point));
    } else {
      EXPECT_EQ(S().candidatePosition(1), c.pos);
      EXPECT_EQ(S().candidateHeight(1), 50.0f);
    }
  }
}

TEST_F(ClippedTopsTest, LongClippedStretchHoldsTheDenominatorAtOne) {
  // 12 points, 2 HW = 6: the denominator is max(6 - 12, 1) = 1, the height
  // -2 HW * working(point).
  clip({{200, 211}}, {{205.0f, 10.0f}}, 3.0f);
  EXPECT_EQ(S().candidatePosition(1), -205.5f);
  EXPECT_EQ(S().candidateHeight(1), -6.0f * 205.0f);
}

TEST_F(ClippedTopsTest, RowsWithoutPositiveHeightAreLeftAlone) {
  clip({{100, 110}}, {{104.0f, 0.0f}, {130.0f, -3.0f}}, 3.0f);
  EXPECT_EQ(S().candidatePosition(1), 104.0f);
  EXPECT_EQ(S().candidateHeight(1), 0.0f);
  EXPECT_EQ(S().candidatePosition(2), 130.0f);
}

TEST_F(ClippedTopsTest, PairInOneIntervalMergesUpToDistance100) {
  // Interval 10..300, HW = 3 (2 HW = 6). Row 1 at 20: the point after it
  // is 21.
  struct Case {
    float pos2;
    bool merged;
  };
  const Case cases[] = {{121.5f, true}, {122.5f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos2);
    clip({{10, 300}}, {{20.0f, 7.0f}, {c.pos2, 8.0f}, {400.0f, 9.0f}}, 3.0f);
    if (c.merged) {
      // The point before row 2 is 121, the distance 100, the denominator
      // max(6 - 100, 1) = 1.
      ASSERT_EQ(S().candidateCount, 2);
      EXPECT_EQ(S().candidatePosition(1), -71.0f);
      EXPECT_EQ(S().candidateHeight(1), -6.0f * 21.0f);
      EXPECT_EQ(S().candidatePosition(2), 400.0f);  // moved up, beyond the interval
      EXPECT_EQ(S().candidateHeight(2), 9.0f);
    } else {
      // Not merged: both are then clipped singles at the interval centre.
      ASSERT_EQ(S().candidateCount, 3);
      EXPECT_EQ(S().candidatePosition(1), -155.0f);
      EXPECT_EQ(S().candidatePosition(2), -155.0f);
      EXPECT_EQ(S().candidatePosition(3), 400.0f);
    }
  }
}

TEST_F(ClippedTopsTest, MergedRowIsNotMergedAgainAndAThirdRowGetsTheCentre) {
  // Interval 40..60, HW = 4 (2 HW = 8).
  clip({{40, 60}}, {{45.0f, 5.0f}, {50.0f, 6.0f}, {55.0f, 7.0f}}, 4.0f);
  // Pair (45, 50): points 46 and 49, distance 3, denominator 5: height
  // -(8/5) * 46.
  ASSERT_EQ(S().candidateCount, 2);
  EXPECT_EQ(S().candidatePosition(1), -47.5f);
  EXPECT_FLOAT_EQ(S().candidateHeight(1), -(8.0f / 5.0f) * 46.0f);
  // The third row: interval of 21 points, denominator 1, height
  // -8 * working(55).
  EXPECT_EQ(S().candidatePosition(2), -50.0f);
  EXPECT_EQ(S().candidateHeight(2), -8.0f * 55.0f);
}

TEST_F(ClippedTopsTest, PairOutsideEveryIntervalEndsTheMerging) {
  // The first pair lies beyond the only interval: nothing is merged, and
  // no row finds an interval to move to either.
  clip({{10, 20}}, {{30.0f, 1.0f}, {32.0f, 2.0f}}, 3.0f);
  ASSERT_EQ(S().candidateCount, 2);
  EXPECT_EQ(S().candidatePosition(1), 30.0f);
  EXPECT_EQ(S().candidatePosition(2), 32.0f);
}

}  // namespace
}  // namespace draveko

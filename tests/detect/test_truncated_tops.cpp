// Clipped tops (KNOT) and added maxima (EXTREM) on small working lists.
#include "detect/truncated_tops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

struct Row {
  float pos;
  float height;
};

void setList(PatternStore& S, const std::vector<Row>& rows) {
  S.candidateCount = static_cast<int32_t>(rows.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    S.candidates(1, static_cast<int>(k + 1)) = rows[k].pos;
    S.candidates(2, static_cast<int>(k + 1)) = rows[k].height;
    S.candidates(3, static_cast<int>(k + 1)) = 0.0f;
  }
}

void setIntervals(PatternStore& S, const std::vector<std::pair<int, int>>& iv) {
  S.truncationCount = static_cast<int32_t>(iv.size());
  for (size_t j = 0; j < iv.size(); ++j) {
    S.truncations(1, static_cast<int>(j + 1)) = iv[j].first;
    S.truncations(2, static_cast<int>(j + 1)) = iv[j].second;
  }
}

// YSMO(i) = i makes the intensity used for a height visible in the result.
void rampYsmo(PatternStore& S) {
  for (int i = 1; i <= kMaxPoints; ++i) S.working(i) = static_cast<float>(i);
}

class KnotTest : public ::testing::Test, public StageFixture {};

// Phase 2 alone: a candidate within 2 points of an interval moves to its
// centre; 3 points outside it stays.
TEST_F(KnotTest, SingleCandidateNearAnInterval) {
  struct Case {
    float pos;
    bool truncated;
  };
  // Interval 100..105 (6 points); W = 5, so W2 = 10 and T = 10 - 6 = 4.
  const Case cases[] = {{102.0f, true},  {107.0f, true},  {107.9f, true}, {108.0f, false},
                        {98.0f, true},   {97.0f, false},  {100.0f, true}, {105.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    rampYsmo(S());
    setIntervals(S(), {{100, 105}});
    setList(S(), {{c.pos, 50.0f}});
    KNOT(S(), 5.0f);
    ASSERT_EQ(S().candidateCount, 1);
    if (c.truncated) {
      const int IK = static_cast<int>(c.pos);
      EXPECT_EQ(S().candidates(1, 1), -102.5f);
      EXPECT_FLOAT_EQ(S().candidates(2, 1), -(10.0f / 4.0f) * static_cast<float>(IK));
    } else {
      EXPECT_EQ(S().candidates(1, 1), c.pos);
      EXPECT_EQ(S().candidates(2, 1), 50.0f);
    }
  }
}

TEST_F(KnotTest, LongClippedStretchHoldsTheDenominatorAtOne) {
  rampYsmo(S());
  // 12 points, W2 = 6: T = max(6 - 12, 1) = 1, the height is -W2 * YSMO(IK).
  setIntervals(S(), {{200, 211}});
  setList(S(), {{205.0f, 10.0f}});
  KNOT(S(), 3.0f);
  EXPECT_EQ(S().candidates(1, 1), -205.5f);
  EXPECT_EQ(S().candidates(2, 1), -6.0f * 205.0f);
}

TEST_F(KnotTest, RowsWithoutPositiveHeightAreLeftAlone) {
  rampYsmo(S());
  setIntervals(S(), {{100, 110}});
  setList(S(), {{104.0f, 0.0f}, {130.0f, -3.0f}});
  KNOT(S(), 3.0f);
  EXPECT_EQ(S().candidates(1, 1), 104.0f);
  EXPECT_EQ(S().candidates(2, 1), 0.0f);
  EXPECT_EQ(S().candidates(1, 2), 130.0f);
}

TEST_F(KnotTest, PairInOneIntervalMergesUpToDistance100) {
  // Interval 10..300, W = 3 (W2 = 6). Row 1 at 20 gives I1 = 21.
  struct Case {
    float pos2;
    bool merged;
  };
  const Case cases[] = {{121.5f, true}, {122.5f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos2);
    rampYsmo(S());
    setIntervals(S(), {{10, 300}});
    setList(S(), {{20.0f, 7.0f}, {c.pos2, 8.0f}, {400.0f, 9.0f}});
    KNOT(S(), 3.0f);
    if (c.merged) {
      // I2 = 121, D = 100, T = max(6 - 100, 1) = 1.
      ASSERT_EQ(S().candidateCount, 2);
      EXPECT_EQ(S().candidates(1, 1), -71.0f);
      EXPECT_EQ(S().candidates(2, 1), -6.0f * 21.0f);
      EXPECT_EQ(S().candidates(1, 2), 400.0f);  // moved up, beyond the interval
      EXPECT_EQ(S().candidates(2, 2), 9.0f);
    } else {
      // Not merged: both are then truncated singles at the interval centre.
      ASSERT_EQ(S().candidateCount, 3);
      EXPECT_EQ(S().candidates(1, 1), -155.0f);
      EXPECT_EQ(S().candidates(1, 2), -155.0f);
      EXPECT_EQ(S().candidates(1, 3), 400.0f);
    }
  }
}

TEST_F(KnotTest, MergedRowIsNotMergedAgainAndAThirdRowGetsTheCentre) {
  rampYsmo(S());
  // Interval 40..60, W = 4 (W2 = 8).
  setIntervals(S(), {{40, 60}});
  setList(S(), {{45.0f, 5.0f}, {50.0f, 6.0f}, {55.0f, 7.0f}});
  KNOT(S(), 4.0f);
  // Pair (45, 50): I1 = 46, I2 = 49, D = 3, T = 5: height -(8/5) * 46.
  ASSERT_EQ(S().candidateCount, 2);
  EXPECT_EQ(S().candidates(1, 1), -47.5f);
  EXPECT_FLOAT_EQ(S().candidates(2, 1), -(8.0f / 5.0f) * 46.0f);
  // The third row: interval of 21 points, T = 1, height -8 * YSMO(55).
  EXPECT_EQ(S().candidates(1, 2), -50.0f);
  EXPECT_EQ(S().candidates(2, 2), -8.0f * 55.0f);
}

TEST_F(KnotTest, PairOutsideEveryIntervalEndsPhaseOne) {
  rampYsmo(S());
  setIntervals(S(), {{10, 20}});
  // The first pair lies beyond the only interval: nothing is merged, and
  // phase 2 finds no interval for any row either.
  setList(S(), {{30.0f, 1.0f}, {32.0f, 2.0f}});
  KNOT(S(), 3.0f);
  ASSERT_EQ(S().candidateCount, 2);
  EXPECT_EQ(S().candidates(1, 1), 30.0f);
  EXPECT_EQ(S().candidates(1, 2), 32.0f);
}

class ExtremTest : public ::testing::Test, public StageFixture {
 protected:
  // Group 2 spans [b, e]; noise 1 (T2 = 2).
  void group(int b, int e) {
    S().groups(1, 2) = static_cast<float>(b);
    S().groups(2, 2) = static_cast<float>(e);
    S().noiseSigma = 1.0f;
  }
  void bump(int at, float h, int half) {
    for (int i = at - half; i <= at + half; ++i)
      S().working(i) = std::max(S().working(i), h - static_cast<float>(std::abs(i - at)) * (h / half));
  }
};

TEST_F(ExtremTest, MissedMaximumIsAddedAndReported) {
  group(100, 140);
  bump(110, 50.0f, 8);
  bump(130, 40.0f, 8);
  setList(S(), {{110.0f, 60.0f}});
  EXTREM(S(), U(), 2);
  ASSERT_EQ(S().candidateCount, 2);
  EXPECT_EQ(S().candidates(1, 1), 110.0f);
  EXPECT_EQ(S().candidates(1, 2), -130.0f);
  EXPECT_EQ(S().candidates(2, 2), 40.0f);
  const auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0], "0A PEAK WAS ADDED BY THE ROUTINE EXTREM TO PEAK GROUP    2");
}

TEST_F(ExtremTest, RepresentedWithinFourPointsAfterButNotFourBefore) {
  // One maximum at 120; a strong lone candidate keeps its position.
  struct Case {
    float candidate;
    bool added;
  };
  const Case cases[] = {{116.0f, false}, {116.5f, false}, {123.5f, false}, {124.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidate);
    S().working.fill(0.0f);
    group(100, 140);
    bump(120, 50.0f, 10);
    setList(S(), {{c.candidate, 500.0f}});
    EXTREM(S(), U(), 2);
    EXPECT_EQ(S().candidates(2, 1), 50.0f);  // the lone peak takes the data's height
    if (c.added) {
      ASSERT_EQ(S().candidateCount, 2);
      EXPECT_EQ(S().candidates(1, 1), -120.0f);  // inserted before the candidate
      EXPECT_EQ(S().candidates(1, 2), c.candidate);
    } else {
      ASSERT_EQ(S().candidateCount, 1);
      EXPECT_EQ(S().candidates(1, 1), c.candidate);
    }
  }
}

TEST_F(ExtremTest, WeakLonePeakMovesToTheMaximum) {
  group(100, 140);
  bump(120, 50.0f, 10);
  // |height| 10 <= 10 * STDNS: the position is taken from the data.
  setList(S(), {{117.0f, 10.0f}});
  EXTREM(S(), U(), 2);
  ASSERT_EQ(S().candidateCount, 1);
  EXPECT_EQ(S().candidates(1, 1), -120.0f);
  EXPECT_EQ(S().candidates(2, 1), 50.0f);
  EXPECT_TRUE(listingRecords().empty());
}

TEST_F(ExtremTest, ShallowDipGivesOneMaximumDeepDipTwo) {
  for (float dip : {1.5f, 2.5f}) {
    SCOPED_TRACE(dip);
    S().working.fill(0.0f);
    group(100, 140);
    for (int i = 101; i <= 124; ++i) S().working(i) = 20.0f;
    S().working(110) = 30.0f;
    for (int i = 111; i <= 115; ++i) S().working(i) = 30.0f - dip;  // the dip between the tops
    S().working(116) = 30.0f;  // the later of two equal tops wins
    // Two rows (so the lone-peak rule stays out), both beyond the group.
    setList(S(), {{200.0f, 1.0f}, {210.0f, 1.0f}});
    EXTREM(S(), U(), 2);
    if (dip > 2.0f) {
      ASSERT_EQ(S().candidateCount, 4);
      EXPECT_EQ(S().candidates(1, 1), -110.0f);
      EXPECT_EQ(S().candidates(1, 2), -116.0f);
      EXPECT_EQ(S().candidates(2, 2), 30.0f);
      EXPECT_EQ(S().candidates(1, 3), 200.0f);
    } else {
      ASSERT_EQ(S().candidateCount, 3);
      EXPECT_EQ(S().candidates(1, 1), -116.0f);
      EXPECT_EQ(S().candidates(1, 2), 200.0f);
    }
  }
}

TEST_F(ExtremTest, TruncatedMaximumIsSkippedUnlessTheGroupEndsRising) {
  // A confirmed maximum inside a truncation interval is not recorded.
  group(100, 140);
  bump(120, 50.0f, 10);
  setIntervals(S(), {{118, 122}});
  setList(S(), {{200.0f, 1.0f}});
  EXTREM(S(), U(), 2);
  EXPECT_EQ(S().candidateCount, 1);

  // Rising to the end point: the end point is recorded all the same.
  S().working.fill(0.0f);
  for (int i = 100; i <= 140; ++i) S().working(i) = static_cast<float>(i - 100);
  setIntervals(S(), {{136, 141}});
  setList(S(), {{10.0f, 1.0f}, {20.0f, 1.0f}});
  EXTREM(S(), U(), 2);
  ASSERT_EQ(S().candidateCount, 3);
  EXPECT_EQ(S().candidates(1, 3), -140.0f);
  EXPECT_EQ(S().candidates(2, 3), 40.0f);
}

TEST_F(ExtremTest, ManyMaximaStayWithinTheTables) {
  // 30 separated tops: at most 20 maxima are kept.
  group(10, 400);
  for (int m = 0; m < 30; ++m) bump(20 + 12 * m, 30.0f, 5);
  setList(S(), {});
  EXTREM(S(), U(), 2);
  EXPECT_EQ(S().candidateCount, 20);
  for (int k = 1; k <= 20; ++k) EXPECT_EQ(S().candidates(1, k), -static_cast<float>(8 + 12 * k));

  // A list of 10 rows far away leaves room for 15 more: 25 in all.
  std::vector<Row> far;
  for (int k = 0; k < 10; ++k) far.push_back({1000.0f + static_cast<float>(k), 1.0f});
  setList(S(), far);
  EXTREM(S(), U(), 2);
  EXPECT_EQ(S().candidateCount, 25);
  EXPECT_EQ(S().candidates(1, 25), 1009.0f);
}

}  // namespace
}  // namespace draveko

// Maxima added to the working list (addMissedMaxima).
#include "detect/missed_maxima.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "support/detect_lists.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::CandidateRow;
using testing::StageFixture;

class MissedMaximaTest : public ::testing::Test, public StageFixture {
 protected:
  // Group 2 spans [b, e].
  void group(int b, int e) {
    S().groupBegin(2) = static_cast<float>(b);
    S().groupEnd(2) = static_cast<float>(e);
  }
  // A triangle of height h reaching `half` points either side of `at`.
  void bump(int at, float h, int half) {
    for (int i = at - half; i <= at + half; ++i)
      S().working(i) =
          std::max(S().working(i), h - static_cast<float>(std::abs(i - at)) * (h / half));
  }
  // The maxima added to the list for group 2 with noise 1 (a maximum
  // counts after a fall of more than 2).
  void addTo(const std::vector<CandidateRow>& rows) {
    testing::setCandidates(S(), rows);
    addMissedMaxima(S(), U(), 2, 1.0f);
  }
};

TEST_F(MissedMaximaTest, MissedMaximumIsAddedAndReported) {
  group(100, 140);
  bump(110, 50.0f, 8);
  bump(130, 40.0f, 8);
  addTo({{110.0f, 60.0f}});
  ASSERT_EQ(S().candidateCount, 2);
  EXPECT_EQ(S().candidatePosition(1), 110.0f);
  EXPECT_EQ(S().candidatePosition(2), -130.0f);
  EXPECT_EQ(S().candidateHeight(2), 40.0f);
  const auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0], "0A PEAK WAS ADDED BY THE ROUTINE EXTREM TO PEAK GROUP    2");
}

TEST_F(MissedMaximaTest, RepresentedWithinFourPointsAfterButNotFourBefore) {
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
    addTo({{c.candidate, 500.0f}});
    EXPECT_EQ(S().candidateHeight(1), 50.0f);  // the lone peak takes the data's height
    if (c.added) {
      ASSERT_EQ(S().candidateCount, 2);
      EXPECT_EQ(S().candidatePosition(1), -120.0f);  // inserted before the candidate
      EXPECT_EQ(S().candidatePosition(2), c.candidate);
    } else {
      ASSERT_EQ(S().candidateCount, 1);
      EXPECT_EQ(S().candidatePosition(1), c.candidate);
    }
  }
}

TEST_F(MissedMaximaTest, WeakLonePeakMovesToTheMaximum) {
  group(100, 140);
  bump(120, 50.0f, 10);
  // |height| 10 <= 10 noise deviations: the position is taken from the
  // data.
  addTo({{117.0f, 10.0f}});
  ASSERT_EQ(S().candidateCount, 1);
  EXPECT_EQ(S().candidatePosition(1), -120.0f);
  EXPECT_EQ(S().candidateHeight(1), 50.0f);
  EXPECT_TRUE(listingRecords().empty());
}

TEST_F(MissedMaximaTest, ShallowDipGivesOneMaximumDeepDipTwo) {
  for (float dip : {1.5f, 2.5f}) {
    SCOPED_TRACE(dip);
    S().working.fill(0.0f);
    group(100, 140);
    for (int i = 101; i <= 124; ++i) S().working(i) = 20.0f;
    S().working(110) = 30.0f;
    for (int i = 111; i <= 115; ++i) S().working(i) = 30.0f - dip;  // the dip between the tops
    S().working(116) = 30.0f;  // the later of two equal tops wins
    // Two rows (so the lone-peak rule stays out), both beyond the group.
    addTo({{200.0f, 1.0f}, {210.0f, 1.0f}});
    if (dip > 2.0f) {
      ASSERT_EQ(S().candidateCount, 4);
      EXPECT_EQ(S().candidatePosition(1), -110.0f);
      EXPECT_EQ(S().candidatePosition(2), -116.0f);
      EXPECT_EQ(S().candidateHeight(2), 30.0f);
      EXPECT_EQ(S().candidatePosition(3), 200.0f);
    } else {
      ASSERT_EQ(S().candidateCount, 3);
      EXPECT_EQ(S().candidatePosition(1), -116.0f);
      EXPECT_EQ(S().candidatePosition(2), 200.0f);
    }
  }
}

TEST_F(MissedMaximaTest, ClippedMaximumIsSkippedUnlessTheGroupEndsRising) {
  // A confirmed maximum inside a truncation interval is not recorded.
  group(100, 140);
  bump(120, 50.0f, 10);
  testing::setTruncations(S(), {{118, 122}});
  addTo({{200.0f, 1.0f}});
  EXPECT_EQ(S().candidateCount, 1);

  // Rising to the end point: the end point is recorded all the same.
  S().working.fill(0.0f);
  for (int i = 100; i <= 140; ++i) S().working(i) = static_cast<float>(i - 100);
  testing::setTruncations(S(), {{136, 141}});
  addTo({{10.0f, 1.0f}, {20.0f, 1.0f}});
  ASSERT_EQ(S().candidateCount, 3);
  EXPECT_EQ(S().candidatePosition(3), -140.0f);
  EXPECT_EQ(S().candidateHeight(3), 40.0f);
}

TEST_F(MissedMaximaTest, ManyMaximaStayWithinTheTables) {
  // 30 separated tops: at most 20 maxima are kept.
  group(10, 400);
  for (int m = 0; m < 30; ++m) bump(20 + 12 * m, 30.0f, 5);
  addTo({});
  EXPECT_EQ(S().candidateCount, 20);
  for (int k = 1; k <= 20; ++k) EXPECT_EQ(S().candidatePosition(k), -static_cast<float>(8 + 12 * k));

  // A list of 10 rows far away leaves room for 15 more: 25 in all.
  std::vector<CandidateRow> far;
  for (int k = 0; k < 10; ++k) far.push_back({1000.0f + static_cast<float>(k), 1.0f});
  addTo(far);
  EXPECT_EQ(S().candidateCount, 25);
  EXPECT_EQ(S().candidatePosition(25), 1009.0f);
}

TEST_F(MissedMaximaTest, TheNoiseDeviationPassedSetsTheFall) {
  // Tops at 110 and 130 with a dip of 3 between them: with noise 1 (a fall
  // of more than 2) both count, with noise 2 (more than 4) one, the later
  // of the two equal tops.
  for (float noise : {1.0f, 2.0f}) {
    SCOPED_TRACE(noise);
    S().working.fill(0.0f);
    group(100, 140);
    for (int i = 101; i <= 139; ++i) S().working(i) = 27.0f;
    S().working(110) = 30.0f;
    S().working(130) = 30.0f;
    S().noiseSigma = 99.0f;  // not what is read
    testing::setCandidates(S(), {{200.0f, 1.0f}, {210.0f, 1.0f}});
    addMissedMaxima(S(), U(), 2, noise);
    if (noise == 1.0f) {
      ASSERT_EQ(S().candidateCount, 4);
      EXPECT_EQ(S().candidatePosition(1), -110.0f);
      EXPECT_EQ(S().candidatePosition(2), -130.0f);
    } else {
      ASSERT_EQ(S().candidateCount, 3);
      EXPECT_EQ(S().candidatePosition(1), -130.0f);
    }
  }
}

}  // namespace
}  // namespace draveko

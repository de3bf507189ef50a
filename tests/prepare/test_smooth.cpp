// Smoothing and repair of single bad points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prepare/smooth.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

// "(11H0DATA POINT,I6,21H CONTAINES THE VALUE ,F20.1,21H THIS IS REPLACED BY ,F20.1)"
std::string repairRecord(const char* point, const char* oldValue, const char* newValue) {
  auto right = [](const char* s, size_t w) {
    return std::string(w - std::string(s).size(), ' ') + s;
  };
  return "0DATA POINT" + right(point, 6) + " CONTAINES THE VALUE " + right(oldValue, 20) +
         " THIS IS REPLACED BY " + right(newValue, 20);
}

const std::string kZeroDeviations =
    "0       0.0       0.0       0.0       0.0       0.0       0.0       0.0";

void fillObserved(PatternStore& S, int32_t from, int32_t to, float v) {
  for (int32_t i = from; i <= to; ++i) S.observed(i) = v;
}

// A film pattern as the reader leaves it for the smoothing: `points`
// points, the skipped part skipBegin..skipEnd, every observed value of the
// store `level`.
class FlatFilm : public StageFixture {
 public:
  FlatFilm(int32_t points, int32_t skipBegin, int32_t skipEnd, float level) {
    S().pointCount = points;
    S().skipBegin = skipBegin;
    S().skipEnd = skipEnd;
    fillObserved(S(), 1, 9000, level);
  }
};

// Least-squares smoothing over 7 points keeps a cubic unchanged: the
// deviations of a cubic pattern are all zero (exact with these integers).
TEST(SmoothRange, KeepsACubicUnchanged) {
  StageFixture f;
  auto& S = f.S();
  for (int32_t i = 1; i <= 60; ++i) {
    const int32_t x = i - 30;
    S.observed(i) = static_cast<float>(2 * x * x * x - 3 * x * x + 5 * x + 7);
  }
  smoothRange(S, 4, 56);
  for (int32_t i = 4; i <= 56; ++i) EXPECT_EQ(S.working(i), S.observed(i)) << "point " << i;
  EXPECT_EQ(S.working(3), 0.0f);  // outside the range: untouched
  EXPECT_EQ(S.working(57), 0.0f);
}

TEST(SmoothRange, ObservedValuesBeforePointOneCountAsZero) {
  StageFixture f;
  auto& S = f.S();
  fillObserved(S, 1, 20, 21.0f);
  smoothRange(S, 1, 4);
  // weights 7, 6, 3, -2 of the points that exist (sum 21 for a full window)
  EXPECT_EQ(S.working(1), 14.0f);  // 7 + 6 + 3 - 2
  EXPECT_EQ(S.working(2), 20.0f);  // 7 + 12 + 3 - 2
  EXPECT_EQ(S.working(3), 23.0f);  // 7 + 12 + 6 - 2
  EXPECT_EQ(S.working(4), 21.0f);
  smoothRange(S, 5, 4);  // empty range
  EXPECT_EQ(S.working(5), 0.0f);
}

// The zeros and limits that the smoothing leaves: points 1 to 3, the gap
// skipBegin-3 to skipEnd+3 and the tail pointCount-7 to the end of its
// block of 1000 points.
TEST(SmoothAndRepair, FlatPatternLayoutOfTheSmoothedArray) {
  FlatFilm f(508, 100, 200, 50.0f);
  auto& S = f.S();
  S.working.fill(999.0f);  // left over from an earlier run
  smoothAndRepair(S, f.U());
  EXPECT_EQ(S.gapBegin, 97);
  EXPECT_EQ(S.gapEnd, 203);
  EXPECT_EQ(S.lastSmoothedPoint, 500);
  EXPECT_EQ(S.repairCount, 0);
  for (int32_t i = 1; i <= 1001; ++i) {
    float expected = 50.0f;
    if (i <= 3 || (i >= 97 && i <= 203) || (i >= 501 && i <= 1000)) expected = 0.0f;
    if (i == 1001) expected = 999.0f;
    ASSERT_EQ(S.working(i), expected) << "point " << i;
  }
  EXPECT_TRUE(f.listing().empty());
}

TEST(SmoothAndRepair, TailIsClearedToTheEndOfTheFollowingBlock) {
  FlatFilm f(3008, 100, 200, 50.0f);  // the last smoothed point 3000 is itself a multiple of 1000
  auto& S = f.S();
  S.working.fill(999.0f);
  smoothAndRepair(S, f.U());
  EXPECT_EQ(S.lastSmoothedPoint, 3000);
  EXPECT_EQ(S.working(3000), 50.0f);
  for (int32_t i = 3001; i <= 4000; ++i) ASSERT_EQ(S.working(i), 0.0f) << "point " << i;
  EXPECT_EQ(S.working(4001), 999.0f);
}

// A skipped part that ends at the last point of the store, and a pattern
// too short for either segment: nothing is written outside the store.
TEST(SmoothAndRepair, GapAndTailStayInsideTheStore) {
  {
    FlatFilm f(9000, 200, 9000, 80.0f);
    auto& S = f.S();
    S.working.fill(999.0f);
    smoothAndRepair(S, f.U());
    EXPECT_EQ(S.gapEnd, 9003);
    for (int32_t i = 197; i <= 9000; ++i) ASSERT_EQ(S.working(i), 0.0f) << "point " << i;
    EXPECT_EQ(S.working(196), 80.0f);
  }
  {
    FlatFilm f(5, 60, 600, 80.0f);
    auto& S = f.S();
    smoothAndRepair(S, f.U());
    EXPECT_EQ(S.lastSmoothedPoint, -3);
    for (int32_t i = 1; i <= 1000; ++i) ASSERT_EQ(S.working(i), 0.0f) << "point " << i;
  }
}

// A repair at the end of a first segment that reaches the end of the store
// re-smooths with observed values behind point 9000 counted as 0.
TEST(SmoothAndRepair, RepairNearTheEndOfTheStore) {
  FlatFilm f(9000, 8999, 9000, 100.0f);  // first segment 4..8995
  auto& S = f.S();
  S.observed(8995) = 70.0f;
  smoothAndRepair(S, f.U());
  EXPECT_EQ(S.repairCount, 1);
  EXPECT_EQ(S.repairPoints(1), 8995);
  EXPECT_EQ(S.observed(8995), 100.0f);
  const auto records = f.listingRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], repairRecord("8995", "70.0", "100.0"));
  // deviations of 8992..8998 after the re-smoothing; 8998 sees observed(9001) = 0
  EXPECT_EQ(records[1].substr(61), "       9.5");  // (2300 / 21) - 100
  for (int32_t i = 8996; i <= 9000; ++i) EXPECT_EQ(S.working(i), 0.0f);  // the gap
}

// A single spike on a flat pattern is reported, replaced by the mean of its
// neighbours and the seven points around it re-smoothed.
TEST(SmoothAndRepair, RepairsASingleSpike) {
  FlatFilm f(1000, 100, 200, 100.0f);
  auto& S = f.S();
  S.observed(50) = 130.0f;  // first segment
  S.observed(400) = 70.0f;  // second segment, a dip
  smoothAndRepair(S, f.U());
  EXPECT_EQ(S.repairCount, 2);
  EXPECT_EQ(S.repairPoints(1), 50);
  EXPECT_EQ(S.repairValues(1), 100.0f);
  EXPECT_EQ(S.repairPoints(2), 400);
  EXPECT_EQ(S.repairValues(2), 100.0f);
  EXPECT_EQ(S.observed(50), 100.0f);
  EXPECT_EQ(S.observed(400), 100.0f);
  for (int32_t i = 44; i <= 56; ++i) EXPECT_EQ(S.working(i), 100.0f) << "point " << i;
  EXPECT_EQ(f.listingRecords(),
            (std::vector<std::string>{repairRecord("50", "130.0", "100.0"), kZeroDeviations,
                                      repairRecord("400", "70.0", "100.0"), kZeroDeviations}));
}

TEST(SmoothAndRepair, TwoAdjacentEqualSpikesAreNotErroneous) {
  FlatFilm f(1000, 100, 200, 100.0f);
  auto& S = f.S();
  S.observed(50) = 130.0f;
  S.observed(51) = 130.0f;
  smoothAndRepair(S, f.U());
  EXPECT_EQ(S.repairCount, 0);
  EXPECT_EQ(S.observed(50), 130.0f);
  EXPECT_TRUE(f.listing().empty());
}

// The limits of the test: a deviation below 2 is good, and a neighbour
// product equal to -D0*D0/4 still counts. The deviations are set directly.
TEST(RepairBadPoints, ThresholdsOfTheErrorTest) {
  struct Case {
    float d0, dm, dp;
    bool erroneous;
  };
  const Case cases[] = {
      {2.0f, -0.5f, -0.5f, true},          // |D0| = 2 and both products = -D0²/4
      {1.99999988f, -0.5f, -0.5f, false},  // just below 2
      {-2.0f, 0.5f, 0.5f, true},           // the other sign
      {2.0f, -0.49999997f, -0.5f, false},  // one neighbour too small
      {2.0f, -0.5f, -0.49999997f, false}, {4.0f, -1.0f, -3.0f, true},
      {4.0f, 1.0f, -3.0f, false},  // a neighbour on the same side
  };
  for (const Case& c : cases) {
    StageFixture f;
    auto& S = f.S();
    // observed all 0, so the deviations are the smoothed values
    S.working(19) = c.dm;
    S.working(20) = c.d0;
    S.working(21) = c.dp;
    const int32_t lastRepaired = repairBadPoints(S, f.U(), 5, 30);
    EXPECT_EQ(S.repairCount, c.erroneous ? 1 : 0) << c.d0 << " " << c.dm << " " << c.dp;
    EXPECT_EQ(f.listingRecords().size(), c.erroneous ? 2u : 0u);
    EXPECT_EQ(lastRepaired, c.erroneous ? 20 : 5);  // the repaired point
  }
}

// Pattern with a point that is still erroneous after its repair by the
// neighbours' mean (here the mean equals the old value): the scan restarts
// at the point, counts the detection as the second one and sets the point
// to its smoothed value, which overwrites its own table entry.
void putRepeatedRepair(PatternStore& S, int32_t at) {
  // The point found twice lies 4 points behind `at`.
  S.observed(at) = 60.0f;
  S.observed(at + 1) = 120.0f;
  S.observed(at + 2) = 90.0f;
}

TEST(RepairBadPoints, RepeatedRepairOfTheSamePointUsesTheSmoothedValue) {
  StageFixture f;
  auto& S = f.S();
  fillObserved(S, 1, 40, 100.0f);
  putRepeatedRepair(S, 19);
  smoothRange(S, 4, 36);
  const float smoothed = S.working(23);  // 96.666664
  const int32_t lastRepaired = repairBadPoints(S, f.U(), 10, 30);
  EXPECT_EQ(lastRepaired, 23);
  EXPECT_EQ(S.repairCount, 1);
  EXPECT_EQ(S.repairPoints(1), 23);
  EXPECT_EQ(S.repairValues(1), smoothed);
  EXPECT_EQ(S.observed(23), smoothed);
  EXPECT_FLOAT_EQ(smoothed, 96.666664f);
  // The adjacent deviations of 19 and 20 have opposite signs but are too
  // unequal: neither point is erroneous.
  EXPECT_EQ(S.observed(19), 60.0f);
  EXPECT_EQ(S.observed(20), 120.0f);
  EXPECT_EQ(f.listingRecords(),
            (std::vector<std::string>{
                repairRecord("23", "100.0", "100.0"),
                "0     -27.6       6.7       3.8      -3.3       1.0       0.0       0.0",
                repairRecord("23", "100.0", "96.7"),
                "0     -27.3       6.2       2.9      -1.1       0.0      -0.5       0.3"}));
}

// A repair at point 4 re-smooths points 1 to 7; observed values before
// point 1 count as 0, so the working values of points 1 to 3 are no longer
// 0.
TEST(SmoothAndRepair, RepairAtPointFourResmoothsTheFirstPoints) {
  FlatFilm f(1000, 100, 200, 0.0f);
  auto& S = f.S();
  S.observed(3) = -30.0f;
  S.observed(4) = 60.0f;
  S.observed(5) = -30.0f;
  smoothAndRepair(S, f.U());
  ASSERT_GE(S.repairCount, 1);
  EXPECT_EQ(S.repairPoints(1), 4);
  EXPECT_EQ(S.repairValues(1), -30.0f);
  // Observed now: 0 0 -30 -30 -30 0 0 ...; working(1) = (7*0 + 6*0 + 3*(-30) - 2*(-30)) / 21
  EXPECT_FLOAT_EQ(S.working(1), -30.0f / 21.0f);
  EXPECT_NE(S.working(2), 0.0f);
  EXPECT_NE(S.working(3), 0.0f);
}

// More than 50 repaired points: every repair takes place and is listed,
// the table keeps the first 50, and a repeated repair of a point without an
// entry leaves entry 50 alone.
TEST(SmoothAndRepair, MoreThanFiftyRepairsKeepTheFirstFiftyEntries) {
  FlatFilm f(2000, 1000, 1100, 100.0f);
  auto& S = f.S();
  std::vector<int32_t> spikes;
  for (int32_t k = 0; k < 55; ++k) spikes.push_back(20 + 15 * k);  // 20 .. 830
  for (int32_t p : spikes) S.observed(p) = 130.0f;
  putRepeatedRepair(S, 900);  // point 904 is repaired twice, as the 56th
  smoothAndRepair(S, f.U());
  EXPECT_EQ(S.repairCount, 50);
  for (int32_t k = 1; k <= 50; ++k) {
    EXPECT_EQ(S.repairPoints(k), spikes[static_cast<size_t>(k - 1)]);
    EXPECT_EQ(S.repairValues(k), 100.0f);
  }
  for (int32_t p : spikes) EXPECT_EQ(S.observed(p), 100.0f) << "point " << p;
  EXPECT_NE(S.observed(904), 100.0f);  // set to its smoothed value
  const auto records = f.listingRecords();
  ASSERT_EQ(records.size(), 2u * 57u);
  EXPECT_EQ(records[2 * 54], repairRecord("830", "130.0", "100.0"));
  EXPECT_EQ(records[2 * 55], repairRecord("904", "100.0", "100.0"));
  EXPECT_EQ(records[2 * 56], repairRecord("904", "100.0", "96.7"));
}

}  // namespace
}  // namespace draveko

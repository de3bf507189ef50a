// The plot of a group: scale factor, line-printer plot and curve files.
#include <gtest/gtest.h>

#include "report/plot.h"
#include "support/refine_fixtures.h"

namespace draveko {
namespace {

using testing::StageFixture;
using testing::splitRecords;

// Tick labels every fifth plot column up to 120, after the 8-column margin that holds each line's
// position.
const char* kTicks =
    "            5   10   15   20   25   30   35   40   45   50   55   60   65   70   75   80   85   90   95   100  105  110  115  120";
const char* kRule =
    "        ----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I";

// Group 2 over 101 .. 110, every point plotted; point I at 0.01*I + 5
// degrees.
class GraphTest : public testing::RefineStageTest {
 protected:
  RefinedGroup G;  // the group the refinement hands over
  // A value of 2 prints points 101, 103 and so on.
  int step = 1;    // every how many points the plot prints

  void SetUp() override {
    // Unit 11 takes the observed curve, 12 the calculated one and 13 the difference.
    for (int u = 11; u <= 13; ++u)
      U().open(u, scratch().path("curve" + std::to_string(u)), Units::Status::Unknown);
    scale.referencePosition = 0.0f;
    G.group = 2;
    window(101, 110);
  }

  void window(int b, int e) { G.window = GroupWindow{b, e}; }

  std::vector<std::string> curve(int unit) {
    // Closing the unit first makes its file complete before it is read.
    U().close(unit);
    return splitRecords(scratch().read("curve" + std::to_string(unit)));
  }

  void run() { plotGroup(S(), U(), G, scale, step); }
};

TEST_F(GraphTest, ScaleFactorIsTheLargestThatKeepsTheMaximumWithin120) {
  struct Case {
    float ymax;
    int factor;
  };
  // The factor is the largest integer up to 10 that keeps ymax times the factor at or under 120.
  // For 13, 9 gives 117 but 10 would give 130. For 60.5, 2 gives 121, so the factor is 1. A zero
  // or negative maximum keeps the cap of 10.
  for (Case c : {Case{12.0f, 10}, Case{13.0f, 9}, Case{60.0f, 2}, Case{60.5f, 1}, Case{61.0f, 1},
                 Case{300.0f, 1}, Case{0.0f, 10}, Case{-5.0f, 10}}) {
    StageFixture f;
    RefinedGroup one;
    one.window = GroupWindow{50, 50};
    one.group = 1;  // no .cal/.dif records; no .obs range either
    f.S().working(50) = c.ymax;
    plotGroup(f.S(), f.U(), one, scale, 1);
    auto rec = f.listingRecords();
    // Four records: the factor, the tick labels, the rule and a single plot line.
    ASSERT_EQ(rec.size(), 4u);
    char want[32];
    std::snprintf(want, sizeof want, " SCALING FACTOR%5d", c.factor);
    EXPECT_EQ(rec[0], want) << "YMAX " << c.ymax;
    EXPECT_EQ(rec[1], kTicks);
    EXPECT_EQ(rec[2], kRule);
  }
}

TEST_F(GraphTest, PlotLinesMarkObservedAndCalculatedColumns) {
  window(101, 104);
  // YMAX 12: scale 10.
  S().working(101) = 12.0f;  G.calculated(1) = 3.04f;   // + in 120, * in 30
  S().working(102) = 2.0f;   G.calculated(2) = 2.04f;   // both in 20: only +
  // Where both marks fall in the same column, only the + is printed.
  S().working(103) = 0.0f;   G.calculated(3) = 0.0f;    // both in column 1
  S().working(104) = -3.0f;  G.calculated(4) = 20.0f;   // + below 1 -> 1, * beyond 120 -> 120
  run();
  auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 7u);
  EXPECT_EQ(rec[3], "   6.010" + std::string(29, ' ') + "*" + std::string(89, ' ') + "+");
  EXPECT_EQ(rec[4], "   6.020" + std::string(19, ' ') + "+");
  EXPECT_EQ(rec[5], "   6.030+");
  EXPECT_EQ(rec[6], "   6.040+" + std::string(118, ' ') + "*");
}

// Only every second point is plotted, and the .cal and .dif files follow the plot step. The
// difference is observed minus calculated: point 109 gives 9 - 0.5 = 8.5.
TEST_F(GraphTest, CurveFilesEveryPlotStepForOrdinaryGroups) {
  step = 2;
  for (int I = 101; I <= 110; ++I) {
    S().working(I) = static_cast<float>(I - 100);
    G.calculated(I - 100) = 0.5f;
  }
  run();
  auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 3u + 5u);  // points 101, 103, 105, 107, 109
  EXPECT_EQ(rec[7].substr(0, 8), "   6.090");
  auto cal = curve(12);
  auto dif = curve(13);
  auto obs = curve(11);
  ASSERT_EQ(cal.size(), 5u);
  ASSERT_EQ(dif.size(), 5u);
  EXPECT_TRUE(obs.empty());
  EXPECT_EQ(cal[0], "     6.010" "     " "     0.500");
  EXPECT_EQ(dif[0], "     6.010" "     " "     0.500");
  EXPECT_EQ(cal[4], "     6.090" "     " "     0.500");
  EXPECT_EQ(dif[4], "     6.090" "     " "     8.500");
}

// Group 1 writes the observed signal from gapEnd + 1 to lastSmoothedPoint. That is points 151 to
// 155, so point 151 gives 151 / 4 = 37.75 at 6.51 degrees.
TEST_F(GraphTest, ReferenceLineWritesTheWholeObservedSignalOnly) {
  G.group = 1;
  S().gapEnd = 150;
  S().lastSmoothedPoint = 155;
  for (int I = 151; I <= 155; ++I) S().working(I) = static_cast<float>(I) / 4.0f;
  run();
  auto obs = curve(11);
  ASSERT_EQ(obs.size(), 5u);
  EXPECT_EQ(obs[0], "     6.510" "     " "    37.750");
  EXPECT_EQ(obs[4], "     6.550" "     " "    38.750");
  EXPECT_TRUE(curve(12).empty());
  EXPECT_TRUE(curve(13).empty());
}

TEST_F(GraphTest, MaximumOf300IsDrawnInTheLastColumn) {
  window(101, 101);
  S().working(101) = 300.0f;
  G.calculated(1) = 150.0f;
  run();
  auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 4u);
  EXPECT_EQ(rec[0], " SCALING FACTOR    1");
  // 300 at factor 1 is clipped to column 120. The calculated 150 is clipped there too, and the +
  // takes the column.
  EXPECT_EQ(rec[3], "   6.010" + std::string(119, ' ') + "+");
}

}  // namespace
}  // namespace draveko

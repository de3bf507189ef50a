// Peak group detection on the background-corrected signal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "prepare/background.h"
#include "prepare/noise.h"
#include "prepare/peak_groups.h"
#include "prepare/smooth.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

// A corrected signal of zeros: group 1 region 8..correctedGapBegin-7 =
// 8..93, the scanned range starts behind lastPointBeforeCorrection + 7 =
// 250 and ends at lastCorrectedPoint - 7 = 1993.
// Blocks: one block, or two blocks split at `split` with their own noise.
void signal(PatternStore& S, std::initializer_list<std::pair<int32_t, float>> points,
            float sd1 = 2.0f, int32_t split = 0, float sd2 = 0.0f) {
  S.working.fill(0.0f);
  S.correctedGapBegin = 100;
  S.lastPointBeforeCorrection = 243;
  S.lastCorrectedPoint = 2000;
  if (split == 0) {
    S.noiseBlockCount = 1;
    S.noiseBlockEnd(1) = 2008;  // the last point, replaced by lastCorrectedPoint - 7
    S.noiseBlockSigma(1) = sd1;
  } else {
    S.noiseBlockCount = 2;
    S.noiseBlockEnd(1) = split;
    S.noiseBlockSigma(1) = sd1;
    S.noiseBlockEnd(2) = 2008;
    S.noiseBlockSigma(2) = sd2;
  }
  for (const auto& [p, v] : points) S.working(p) = v;
}

struct Group {
  float begin, end, area, largest;
};

std::vector<Group> groups(const PatternStore& S) {
  std::vector<Group> out;
  for (int32_t k = 2; k <= S.groupCount; ++k) {
    out.push_back({S.groupBegin(k), S.groupEnd(k), S.groupArea(k), S.groupLargest(k)});
  }
  return out;
}

void expectGroups(const PatternStore& S, const std::vector<Group>& want) {
  const auto got = groups(S);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].begin, want[k].begin) << "group " << k + 2;
    EXPECT_EQ(got[k].end, want[k].end) << "group " << k + 2;
    EXPECT_EQ(got[k].area, want[k].area) << "group " << k + 2;
    EXPECT_EQ(got[k].largest, want[k].largest) << "group " << k + 2;
  }
}

// Finds the groups with the half width HWBST and the smallest largest
// value HWMIN.
void findGroups(StageFixture& f, float HWBST, float HWMIN) {
  findPeakGroups(f.S(), f.U(), Params{.IBROAD = 1, .HWBST = HWBST, .HWMIN = HWMIN});
}

// With a noise level of 2: threshold 6, smallest height 10, smallest area
// 4 * HWBST * 2.
TEST(FindPeakGroups, SinglePointGroupSpansItsNeighbours) {
  StageFixture f;
  auto& S = f.S();
  signal(S, {{499, 1.5f}, {500, 30.0f}, {501, 2.5f}});
  findGroups(f, 2.0f, 0.0f);  // smallest area 16
  expectGroups(S, {{499.0f, 501.0f, 34.0f, 30.0f}});
  EXPECT_EQ(S.noiseBlockEnd(1), 1993);
  EXPECT_EQ(S.noiseSigma, 2.0f);
}

TEST(FindPeakGroups, AcceptanceTests) {
  struct Case {
    std::vector<std::pair<int32_t, float>> run;  // the points of the run
    float HWMIN;
    bool stored;
    float largest;
  };
  // The smallest height is 10, the smallest area 16.
  const Case cases[] = {
      {{{500, 10.0f}, {501, 6.0f}}, 0.0f, true, 10.0f},              // both just reached
      {{{500, 9.99f}, {501, 6.02f}}, 0.0f, false, 0.0f},             // largest below 10
      {{{500, 10.0f}, {501, 5.99f}}, 0.0f, false, 0.0f},             // one point: area 15.99
      {{{500, 6.0f}, {501, 6.0f}, {502, 6.0f}}, 0.0f, false, 0.0f},  // stays at the threshold 6
      {{{500, 12.0f}, {501, 12.0f}}, 12.0f, true, 12.0f},            // largest = HWMIN
      {{{500, 12.0f}, {501, 12.0f}}, 12.5f, false, 0.0f},            // largest below HWMIN
  };
  for (const Case& c : cases) {
    StageFixture f;
    auto& S = f.S();
    signal(S, {});
    for (const auto& [p, v] : c.run) S.working(p) = v;
    findGroups(f, 2.0f, c.HWMIN);
    ASSERT_EQ(S.groupCount, c.stored ? 2 : 1) << c.run.size() << " " << c.HWMIN;
    if (c.stored) {
      EXPECT_EQ(S.groupLargest(2), c.largest);
    }
  }
}

// A rejected run still moves the search behind its end, and a group may
// begin at the end point of the one before.
TEST(FindPeakGroups, SearchResumesBehindTheEndOfEveryRun) {
  StageFixture f;
  auto& S = f.S();
  signal(S, {{600, 8.0f},
             {601, 7.0f},  // too low (largest below 10): rejected
             {603, 20.0f},
             {604, 20.0f},    // ends at 605
             {606, 30.0f}});  // begins at 605
  findGroups(f, 2.0f, 0.0f);
  expectGroups(S, {{602.0f, 605.0f, 40.0f, 20.0f}, {605.0f, 607.0f, 30.0f, 30.0f}});
}

// A run crossing into the next block goes on with that block's threshold
// and is judged with its limits; its largest value may still be the first
// block's threshold.
TEST(FindPeakGroups, RunCrossingABlockBorder) {
  StageFixture f;
  auto& S = f.S();
  // block 1 to 800 with noise level 2 (threshold 6), block 2 with noise
  // level 1 (threshold 3, smallest height 5, smallest area 4)
  signal(S, {{799, 6.0f}, {800, 6.0f}, {801, 4.0f}, {802, 4.0f}}, 2.0f, 800, 1.0f);
  findGroups(f, 1.0f, 0.0f);
  // largest starts at the threshold 6 of block 1 and 6 is not exceeded:
  // the smallest height of block 2 (5) accepts it, that of block 1 (10)
  // would not
  expectGroups(S, {{798.0f, 803.0f, 20.0f, 6.0f}});
  EXPECT_EQ(S.noiseSigma, 1.0f);
  EXPECT_EQ(S.noiseBlockEnd(2), 1993);
}

TEST(FindPeakGroups, GroupStillOpenAfterTheLastBlockIsDropped) {
  StageFixture f;
  auto& S = f.S();
  signal(S, {{1990, 20.0f}, {1991, 20.0f}, {1992, 20.0f}, {1993, 20.0f}, {1994, 0.0f}});
  findGroups(f, 1.0f, 0.0f);
  EXPECT_EQ(S.groupCount, 1);  // the scan ends at lastCorrectedPoint - 7 = 1993
}

TEST(FindPeakGroups, GroupOneCoversTheRegionBeforeTheSkippedPart) {
  StageFixture f;
  auto& S = f.S();
  signal(S, {{7, 500.0f}, {8, 1.0f}, {40, 300.0f}, {41, 250.0f}, {93, 2.0f}, {94, 900.0f}});
  findGroups(f, 1.0f, 0.0f);
  EXPECT_EQ(S.groupBegin(1), 8.0f);
  EXPECT_EQ(S.groupEnd(1), 93.0f);
  EXPECT_EQ(S.groupArea(1), 553.0f);
  EXPECT_EQ(S.groupLargest(1), 300.0f);

  // correctedGapBegin <= 14: empty sum, group 1 still stored with begin 8
  StageFixture g;
  auto& S2 = g.S();
  signal(S2, {{8, 50.0f}});
  S2.correctedGapBegin = 14;
  findGroups(g, 1.0f, 0.0f);
  EXPECT_EQ(S2.groupCount, 1);
  EXPECT_EQ(S2.groupBegin(1), 8.0f);
  EXPECT_EQ(S2.groupEnd(1), 7.0f);
  EXPECT_EQ(S2.groupArea(1), 0.0f);
  EXPECT_EQ(S2.groupLargest(1), 0.0f);
}

TEST(FindPeakGroups, PrintsNoPeakGroupsFound) {
  StageFixture f;
  auto& S = f.S();
  signal(S, {{500, 5.9f}});
  findGroups(f, 1.0f, 0.0f);
  EXPECT_EQ(S.groupCount, 1);
  EXPECT_EQ(f.listingRecords(), std::vector<std::string>{"1NO PEAK GROUPS FOUND  "});
}

TEST(FindPeakGroups, PrintsTheTable) {
  StageFixture f;
  auto& S = f.S();
  S.title.assign("QUARTZ");
  signal(S, {{40, 12.5f}, {499, 1.5f}, {500, 30.0f}, {501, 2.5f}, {700, 1234.567f}, {701, 8.0f}});
  findGroups(f, 2.0f, 0.0f);
  ASSERT_EQ(S.groupCount, 3);
  auto right = [](const std::string& t, size_t w) { return std::string(w - t.size(), ' ') + t; };
  auto row = [&](const char* lead, int32_t k, const char* b, const char* e, const char* a,
                 const char* l) {
    return lead + right(std::to_string(k), 7) + right(b, 15) + right(e, 15) + right(a, 20) +
           right(l, 20);
  };
  const std::vector<std::string> expected = {
      "1RESULTS OF THE PEAK GROUP DETECTION ACTING ON    ",
      " QUARTZ" + std::string(74, ' '),
      "0PEAK GROUPS  ",
      "",
      std::string(6, ' ') + "NR" + std::string(10, ' ') + "BEGIN" + std::string(11, ' ') + " END" +
          std::string(16, ' ') + "AREA" + std::string(6, ' ') + " LARGEST VALUE",
      row("0", 1, "8.0", "93.0", "12.50", "12.50"),
      row(" ", 2, "499.0", "501.0", "34.00", "30.00"),
      row(" ", 3, "699.0", "702.0", "1242.57", "1234.57"),
  };
  EXPECT_EQ(f.listingRecords(), expected);
}

// The whole preparation on a synthetic film pattern: smoothing, background,
// noise, subtraction and groups. The peaks come back as groups where they
// were put, each with its height.
TEST(FindPeakGroups, FindsThePeaksOfASyntheticPattern) {
  StageFixture f;
  auto& S = f.S();
  S.pointCount = 3000;
  S.skipBegin = 200;  // as the reader sets them for a reference line at 150
  S.skipEnd = 650;
  struct Peak {
    double at, height, hw;
  };
  const Peak peaks[] = {
      {150, 3000, 3}, {1000, 500, 4}, {1500, 150, 4}, {1512, 120, 4}, {2400, 60, 4}};
  uint32_t seed = 12345;  // a small fixed generator: noise of +-3 counts
  auto noise = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0 * 6.0 - 3.0;
  };
  for (int32_t i = 2; i <= 9000; ++i) {
    double y = 100.0 + 0.01 * i;
    for (const Peak& p : peaks) {
      const double x = (i - p.at) / p.hw;
      y += p.height / ((1 + 0.4142 * x * x) * (1 + 0.4142 * x * x));
    }
    S.observed(i) = static_cast<float>(std::round((y + noise()) * 100.0) / 100.0);
  }
  S.observed(1) = 3000.0f;
  smoothAndRepair(S, f.U());
  fitBackground(S, 0, 0, 0.0f);          // no curvature allowance
  measureNoise(S, f.U(), 1.0f, 1.0f);    // deviation factor 1, lowest level 1
  subtractBackground(S, f.U(), 0);       // nothing printed
  findGroups(f, 4.0f, 0.0f);

  ASSERT_EQ(S.noiseBlockCount, 4);
  for (int32_t k = 1; k <= S.noiseBlockCount; ++k) {
    EXPECT_NEAR(S.noiseBlockSigma(k), 1.0, 0.6) << "block " << k;
  }
  EXPECT_EQ(S.groupBegin(1), 8.0f);
  EXPECT_EQ(S.groupEnd(1), 190.0f);
  EXPECT_NEAR(S.groupLargest(1), 3100.0f, 150.0f);  // the reference line
  // Groups 2 to 4: the single peak, the pair and the weak peak.
  ASSERT_EQ(S.groupCount, 4);
  const double centres[] = {1000, 1506, 2400};
  const double tops[] = {500, 150, 60};
  for (int k = 2; k <= 4; ++k) {
    const double c = centres[k - 2];
    EXPECT_LT(S.groupBegin(k), c - 6) << "group " << k;
    EXPECT_GT(S.groupEnd(k), c + 6) << "group " << k;
    EXPECT_LT(S.groupEnd(k) - S.groupBegin(k), 80.0f) << "group " << k;
    EXPECT_NEAR(S.groupLargest(k), tops[k - 2], 0.12 * tops[k - 2] + 5) << "group " << k;
  }
}

}  // namespace
}  // namespace draveko

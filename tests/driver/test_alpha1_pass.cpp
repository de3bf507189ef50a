// Detection on the generated alpha1 pattern: the saved peaks with their
// group-sign rule, their hand-over to the measured groups and the whole
// chain on a generated doublet pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/alpha1_pass.h"
#include "driver/detection_pass.h"
#include "pattern/transform.h"
#include "records/arith.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

struct Peak {
  float pos, height, hw;
};

void setGroups(PatternStore& S, const std::vector<std::pair<float, float>>& groups) {
  S.groupCount = int32_t(groups.size());
  for (int K = 1; K <= S.groupCount; ++K) {
    S.groupBegin(K) = groups[size_t(K - 1)].first;
    S.groupEnd(K) = groups[size_t(K - 1)].second;
    S.groupPeaks(K) = 7.0f;  // what the measured detection left: replaced
  }
  // Rows the hand-over does not fill keep what the measured detection left.
  for (int K = 1; K <= S.groupCount; ++K)
    for (int J = 1; J <= 10; ++J) {
      S.peakPosition(J, K) = 999.0f;
      S.peakHeight(J, K) = 999.0f;
      S.peakHalfWidth(J, K) = 999.0f;
    }
}

void setSaved(PatternStore& S, const std::vector<Peak>& peaks) {
  S.alpha1PeakCount = int32_t(peaks.size());
  for (int N = 1; N <= S.alpha1PeakCount; ++N) {
    S.alpha1Position(N) = peaks[size_t(N - 1)].pos;
    S.alpha1Height(N) = peaks[size_t(N - 1)].height;
    S.alpha1HalfWidth(N) = peaks[size_t(N - 1)].hw;
  }
}

void expectRow(PatternStore& S, int J, int K, Peak p) {
  EXPECT_EQ(S.peakPosition(J, K), p.pos) << "peak " << J << " of group " << K;
  EXPECT_EQ(S.peakHeight(J, K), p.height) << "peak " << J << " of group " << K;
  EXPECT_EQ(S.peakHalfWidth(J, K), p.hw) << "peak " << J << " of group " << K;
}

// Two alpha1 groups with half widths (+3, +3) and (+4, -4): the second is
// multiplied by -1 because the first ended positive. Every group boundary
// changes the sign: a group that ended negative makes the next keep its own.
TEST(SavingAlpha1Peaks, SavedPeaksChangeSignBetweenGroups) {
  StageFixture f;
  PatternStore& S = f.S();
  const std::vector<std::vector<Peak>> groups = {
      {{100.0f, 50.0f, 3.0f}, {104.0f, 40.0f, 3.0f}},
      {{-200.0f, 60.0f, 4.0f}, {206.0f, -30.0f, -4.0f}},
      {{300.0f, 20.0f, 5.0f}},
      {{400.0f, 25.0f, 6.0f}},
  };
  S.groupCount = int32_t(groups.size());
  for (int K = 1; K <= S.groupCount; ++K) {
    const auto& g = groups[size_t(K - 1)];
    S.groupPeaks(K) = FLOAT(int32_t(g.size()));
    for (int J = 1; J <= int(g.size()); ++J) {
      S.peakPosition(J, K) = g[size_t(J - 1)].pos;
      S.peakHeight(J, K) = g[size_t(J - 1)].height;
      S.peakHalfWidth(J, K) = g[size_t(J - 1)].hw;
    }
  }
  saveAlpha1Peaks(S);

  ASSERT_EQ(S.alpha1PeakCount, 6);
  const float hw[] = {3.0f, 3.0f, -4.0f, 4.0f, -5.0f, 6.0f};
  for (int N = 1; N <= 6; ++N) EXPECT_EQ(S.alpha1HalfWidth(N), hw[N - 1]) << N;
  // Positions and heights keep their own sign marks.
  EXPECT_EQ(S.alpha1Position(3), -200.0f);
  EXPECT_EQ(S.alpha1Height(4), -30.0f);
  EXPECT_EQ(S.alpha1Position(6), 400.0f);
  EXPECT_TRUE(f.listingRecords().empty());
}

// The saved peaks have room for a full group table of full groups: none
// is dropped, and nothing is noted.
TEST(SavingAlpha1Peaks, EveryPeakOfAFullGroupTableIsSaved) {
  StageFixture f;
  PatternStore& S = f.S();
  S.groupCount = kMaxGroups;
  for (int K = 1; K <= kMaxGroups; ++K) {
    S.groupPeaks(K) = FLOAT(kMaxGroupPeaks);
    for (int J = 1; J <= kMaxGroupPeaks; ++J) {
      S.peakPosition(J, K) = FLOAT(100 * K + J);
      S.peakHeight(J, K) = 10.0f;
      S.peakHalfWidth(J, K) = 2.0f;
    }
  }
  saveAlpha1Peaks(S);
  EXPECT_EQ(S.alpha1PeakCount, kMaxGroups * kMaxGroupPeaks);
  EXPECT_EQ(S.alpha1Position(kMaxGroups * kMaxGroupPeaks), FLOAT(100 * kMaxGroups + 10));
  EXPECT_FALSE(S.dropped.any());
  EXPECT_TRUE(f.listingRecords().empty());
}

// Saved peaks at 100, 210 and 305, measured groups 90 to 150 and 200 to 260:
// one peak each, the peak at 305 is dropped; rows behind the assigned ones
// keep what was there. The first peak of a group gets a positive half width.
TEST(HandingOverAlpha1Peaks, SavedPeaksGoToTheGroupsHoldingThem) {
  StageFixture f;
  PatternStore& S = f.S();
  setGroups(S, {{90.0f, 150.0f}, {200.0f, 260.0f}});
  setSaved(S, {{100.0f, 50.0f, 3.0f}, {210.0f, 40.0f, -4.0f}, {305.0f, 30.0f, 5.0f}});
  handOverAlpha1Peaks(S, f.U(), Params{});
  EXPECT_EQ(S.groupPeaks(1), 1.0f);
  EXPECT_EQ(S.groupPeaks(2), 1.0f);
  expectRow(S, 1, 1, {100.0f, 50.0f, 3.0f});
  expectRow(S, 1, 2, {210.0f, 40.0f, 4.0f});
  expectRow(S, 2, 1, {999.0f, 999.0f, 999.0f});
  expectRow(S, 2, 2, {999.0f, 999.0f, 999.0f});
}

// Positions are placed by their rounded absolute value and keep their sign;
// the half widths of a group are multiplied by the sign of its first one,
// so subgroup changes inside the group stay. Peaks before the first group
// and between groups are dropped.
TEST(HandingOverAlpha1Peaks, PlacementAndSigns) {
  StageFixture f;
  PatternStore& S = f.S();
  setGroups(S, {{89.5f, 150.4f}, {200.0f, 260.0f}, {300.0f, 320.0f}});
  setSaved(S, {
                  {-80.0f, 10.0f, 2.0f},      // before group 1: dropped
                  {-89.6f, 60.0f, -2.5f},     // |pos| rounds to 90: group 1, first
                  {130.0f, -70.0f, -2.5f},    // truncated top, same subgroup
                  {150.4f, 20.0f, 3.0f},      // rounds to 150: new subgroup
                  {150.6f, 20.0f, 3.0f},      // rounds to 151: between groups
                  {199.4f, 20.0f, 3.0f},      // rounds to 199: between groups
                  {-260.2f, 33.0f, 0.0f},     // rounds to 260: group 2, half width 0
                  {261.0f, 1.0f, 1.0f},       // dropped
                  {310.0f, 44.0f, -6.0f},     // group 3
              });
  handOverAlpha1Peaks(S, f.U(), Params{});
  EXPECT_EQ(S.groupPeaks(1), 3.0f);
  expectRow(S, 1, 1, {-89.6f, 60.0f, 2.5f});
  expectRow(S, 2, 1, {130.0f, -70.0f, 2.5f});
  expectRow(S, 3, 1, {150.4f, 20.0f, -3.0f});
  // A half width of exactly 0 has no sign: it counts as positive.
  EXPECT_EQ(S.groupPeaks(2), 1.0f);
  expectRow(S, 1, 2, {-260.2f, 33.0f, 0.0f});
  EXPECT_EQ(S.groupPeaks(3), 1.0f);
  expectRow(S, 1, 3, {310.0f, 44.0f, 6.0f});
}

// A group without saved peaks gets none; a group with more than the 10
// rows of the peak table keeps the first 10 and the rest are counted on the
// listing; the next group still gets its own.
TEST(HandingOverAlpha1Peaks, EmptyAndOverfullGroups) {
  StageFixture f;
  PatternStore& S = f.S();
  setGroups(S, {{10.0f, 20.0f}, {100.0f, 150.0f}, {160.0f, 170.0f}});
  std::vector<Peak> saved;
  for (int i = 0; i < 12; ++i) saved.push_back({FLOAT(101 + 4 * i), 10.0f, 2.0f});
  saved.push_back({165.0f, 5.0f, -1.5f});
  setSaved(S, saved);
  handOverAlpha1Peaks(S, f.U(), Params{});
  EXPECT_EQ(S.groupPeaks(1), 0.0f);
  EXPECT_EQ(S.groupPeaks(2), 10.0f);
  expectRow(S, 10, 2, {137.0f, 10.0f, 2.0f});
  EXPECT_EQ(S.groupPeaks(3), 1.0f);
  expectRow(S, 1, 3, {165.0f, 5.0f, 1.5f});
  EXPECT_EQ(S.dropped.alpha1Peaks, 2);  // for the run's report at its end
  auto rec = f.listingRecords();
  EXPECT_EQ(rec.back(),
            "0     2 PEAKS OF THE GENERATED A1 DATA DROPPED: ROOM FOR 10 PEAKS PER PEAKGROUP");
}

// A measured group that receives no saved peak keeps the peaks found in it
// on the measured data -- a line the alpha1 pass missed -- unless they are
// the K-alpha2 companions of saved peaks elsewhere. With the reference line
// at point 51 for 10 degrees and 0.01 degrees a step, the companion of a
// line at point 1000 (19.49 degrees) lies 4.9 points above it (DLOL 0.00248).
TEST(HandingOverAlpha1Peaks, AGroupWithoutSavedPeaksKeepsItsOwnButNotAlpha2Companions) {
  StageFixture f;
  PatternStore& S = f.S();
  setGroups(S, {{40.0f, 60.0f}, {990.0f, 1001.0f}, {1002.0f, 1012.0f}, {2000.0f, 2012.0f}});
  setSaved(S, {{51.0f, 100.0f, 3.0f}, {1000.0f, 80.0f, 3.0f}});
  // What the measured detection found in groups 3 and 4.
  S.groupPeaks(3) = 1.0f;
  S.peakPosition(1, 3) = 1005.0f;
  S.peakHeight(1, 3) = 40.0f;
  S.peakHalfWidth(1, 3) = 3.0f;
  S.groupPeaks(4) = 2.0f;
  S.peakPosition(1, 4) = 2004.0f;
  S.peakHeight(1, 4) = 12.0f;
  S.peakHalfWidth(1, 4) = -3.0f;
  S.peakPosition(2, 4) = 2008.0f;
  S.peakHeight(2, 4) = 9.0f;
  S.peakHalfWidth(2, 4) = 3.0f;
  Params P;
  P.STEPW = 0.01f;
  P.REFLIN = 10.0f;
  P.DLOL = 0.00248f;
  handOverAlpha1Peaks(S, f.U(), P);
  EXPECT_EQ(S.groupPeaks(2), 1.0f);
  EXPECT_EQ(S.groupPeaks(3), 0.0f);  // the companion of the line at 1000
  ASSERT_EQ(S.groupPeaks(4), 2.0f);  // kept, its first half width made positive
  expectRow(S, 1, 4, {2004.0f, 12.0f, 3.0f});
  expectRow(S, 2, 4, {2008.0f, 9.0f, -3.0f});
  EXPECT_EQ(f.listingRecords().back(),
            "0     1 PEAK GROUPS WITHOUT PEAKS OF THE GENERATED A1 DATA KEEP THE PEAKS FOUND IN "
            "THE ORIGINAL DATA");
}

// The printed table, record by record: the half-width column has no
// heading; a group without peaks prints an empty record and its number.
TEST(HandingOverAlpha1Peaks, PrintedTable) {
  StageFixture f;
  PatternStore& S = f.S();
  setGroups(S, {{40.0f, 60.0f}, {100.0f, 150.0f}, {200.0f, 260.0f}});
  setSaved(S, {{51.0f, 111.0f, 2.25f},
               {120.5f, 45.25f, -3.5f},
               {-130.0f, -80.0f, -3.5f},
               {230.0f, 12.5f, 4.0f}});
  handOverAlpha1Peaks(S, f.U(), Params{});
  auto rec = f.listingRecords();
  const std::vector<std::string> expected = {
      "1",
      " *******************************************************",
      " THESE ARE THE DETECTION RESULTS OBTAINED FROM THE GENERATED",
      " A1 DATA,WHICH WILL BE REFINED USING THE ORIGINAL A1+2 DATA",
      " *******************************************************",
      "0PEAKGROUP                          PEAK            POSITION              HEIGHT",
      "",
      "         1                             1                51.0              111.00"
      "                2.25",
      "",
      "         2                             1               120.5               45.25"
      "                3.50",
      "                                       2              -130.0              -80.00"
      "                3.50",
      "",
      "         3                             1               230.0               12.50"
      "                4.00",
  };
  EXPECT_EQ(rec, expected);

  // Without saved peaks in a group: an empty record and the group number.
  StageFixture g;
  setGroups(g.S(), {{40.0f, 60.0f}});
  g.S().alpha1PeakCount = 0;
  handOverAlpha1Peaks(g.S(), g.U(), Params{});
  auto rec2 = g.listingRecords();
  ASSERT_EQ(rec2.size(), 8u);
  EXPECT_EQ(rec2[6], "");
  EXPECT_EQ(rec2[7], "         1");
}

}  // namespace
}  // namespace draveko

namespace draveko {
namespace {

// The whole chain on a generated alpha1 pattern: a diffractometer scan of
// K-alpha1/K-alpha2 doublets is transformed and stripped, then the alpha1
// pass finds the alpha1 lines and saves them.
class Alpha1Chain : public StageFixture {
 public:
  static constexpr int kIn = 15, kPattern = 20, kAlpha1 = 16, kRaw = 17;
  static constexpr float kStart = 20.0f, kFinish = 100.0f, kStep = 0.02f;
  static constexpr float kQlabda = 0.99752134f;
  // Two-theta of the alpha1 lines.
  const std::vector<double> lines = {27.5, 36.1, 45.7, 58.3, 71.9, 84.4, 95.2};

  // Writes the scan and transforms it with alpha2 stripping (as the run
  // driver would).
  void transform() {
    const int n = 4001;
    const double B = 40.0, H = 900.0, HW = 3.5;  // counts; half width in steps
    std::string s = "GENERATED DOUBLETS\r\n";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%10.5f%10.5f%10.5f%10.5f\r\n", double(kStart),
                  double(kFinish), double(kStep), 1.0);
    s += buf;
    uint32_t seed = 12345;
    for (int k = 0; k < n; ++k) {
      const double tt = kStart + k * double(kStep);
      double y = B + 0.02 * (tt - kStart);  // slightly rising background
      for (double c1 : lines) {
        const double th2 = std::asin(std::sin(c1 * M_PI / 360.0) / double(kQlabda));
        const double c2 = th2 * 360.0 / M_PI;
        for (auto [c, h] : {std::pair{c1, H}, std::pair{c2, 0.5 * H}}) {
          const double u = (tt - c) / (HW * double(kStep));
          y += h / ((1 + 0.4142 * u * u) * (1 + 0.4142 * u * u));
        }
      }
      seed = seed * 1103515245u + 12345u;
      y += double((seed >> 16) % 7) - 3.0;  // a little counting noise
      std::snprintf(buf, sizeof buf, "%8.1f", y);
      s += buf;
      if (k % 10 == 9 || k + 1 == n) s += "\r\n";
    }
    scratch().write("job.npi", s);
    S().patternUnit() = kPattern;
    S().patternFileUnit() = kIn;
    S().traceUnit() = kAlpha1;
    U().open(kIn, scratch().path("job.npi"), Units::Status::Old);
    U().open(kPattern, scratch().path("pattern.tmp"), Units::Status::Unknown);
    U().open(kAlpha1, scratch().path("alpha1.tmp"), Units::Status::Unknown);
    U().open(kRaw, scratch().path("job.raw"), Units::Status::Unknown);
    Params t = params();
    t.QLABDA = kQlabda;
    t.FRNL = 0.5f;
    t.DLOL = 0.002487f;
    t.IALFA2 = 1;
    const ScanPlacement scan = transformScan(S(), U(), t);
    STEPW = scan.stepWidth;
    ISKIP1 = scan.skipBegin;
    ISKIP2 = scan.skipEnd;
    REFLIN = scan.referenceTwoTheta;
  }
  void detect() { runAlpha1Pass(S(), U(), params(), nullptr); }
  Params params() const {
    return Params{.STEPW = STEPW, .IBROAD = IBROAD, .HWBST = HWBST, .MAXPNT = MAXPNT,
                  .HWMIN = HWMIN, .REFLIN = REFLIN, .ISKIP1 = ISKIP1, .ISKIP2 = ISKIP2,
                  .CURV = CURV, .NC1 = NC1, .NC2 = NC2, .IPRNT1 = IPRNT1, .MAXPK = MAXPK,
                  .DSTMIN = DSTMIN, .FACSTD = FACSTD, .STDMIN = STDMIN, .TRUNC = TRUNC,
                  .ISBMOD = ISBMOD, .IPRPG1 = IPRPG1, .IPRPG2 = IPRPG2};
  }
  double point(double twoTheta) const { return 51.0 + (twoTheta - REFLIN) / STEPW; }

  float STEPW = 0, REFLIN = 0;
  int32_t ISKIP1 = 0, ISKIP2 = 0, IBROAD = 1, MAXPNT = 9000;
  float TRUNC = 1000.0f;
  int32_t NC1 = 0, NC2 = 0;
  float CURV = 0.0f, FACSTD = 1.0f, STDMIN = 0.1f;
  int32_t IPRNT1 = 0;
  float HWBST = 3.5f, HWMIN = 1.0f;
  int32_t MAXPK = 6, IPRPG1 = 0, IPRPG2 = 0, ISBMOD = 0;
  float DSTMIN = 1.0f;
};

TEST(Alpha1PassOnAStrippedScan, FindsTheAlpha1LinesOfAStrippedDoubletPattern) {
  Alpha1Chain c;
  c.transform();
  c.detect();
  PatternStore& S = c.S();

  EXPECT_EQ(S.patternUnit(), Alpha1Chain::kPattern);  // restored
  // The reference line and one peak per alpha1 line, nothing else.
  ASSERT_EQ(S.alpha1PeakCount, int32_t(c.lines.size()) + 1);
  EXPECT_NEAR(S.alpha1Position(1), 51.0f, 0.5f);
  // Every alpha1 line has a saved peak within a point; no saved peak lies
  // at an alpha2 position clear of its alpha1 line.
  for (double tt : c.lines) {
    const double p1 = c.point(tt);
    const double th2 = std::asin(std::sin(tt * M_PI / 360.0) / double(Alpha1Chain::kQlabda));
    const double p2 = c.point(th2 * 360.0 / M_PI);
    bool found = false;
    for (int N = 1; N <= S.alpha1PeakCount; ++N) {
      const double pos = std::fabs(S.alpha1Position(N));
      if (std::fabs(pos - p1) <= 1.0) found = true;
      if (p2 - p1 >= 8.0) {
        EXPECT_GT(std::fabs(pos - p2), 2.0) << "alpha2 of " << tt;
      }
    }
    EXPECT_TRUE(found) << "alpha1 line at " << tt << " (point " << p1 << ")";
  }
  // The saved peaks are the detection's peaks in table order, the half
  // widths changing sign at every group boundary.
  int N = 0;
  float sign = 1.0f;
  for (int K = 1; K <= S.groupCount; ++K) {
    for (int J = 1; J <= NINT(S.groupPeaks(K)); ++J) {
      ++N;
      ASSERT_LE(N, S.alpha1PeakCount);
      EXPECT_EQ(S.alpha1Position(N), S.peakPosition(J, K));
      EXPECT_EQ(S.alpha1Height(N), S.peakHeight(J, K));
      EXPECT_EQ(S.alpha1HalfWidth(N), sign * S.peakHalfWidth(J, K));
    }
    if (N > 0) sign = S.alpha1HalfWidth(N) > 0.0f ? -1.0f : 1.0f;
  }
  EXPECT_EQ(N, S.alpha1PeakCount);

  auto rec = c.listingRecords();
  // The transformation and the stripping print first; the detection report
  // of the alpha1 pattern starts on a new page.
  size_t page = 0;
  while (page < rec.size() && rec[page] != "1") ++page;
  ASSERT_LT(page + 5, rec.size());
  EXPECT_EQ(rec[page + 1], " *******************************************************");
  EXPECT_EQ(rec[page + 2],
            " THE RESULTS WHICH WILL BE PRINTED HAVE BEEN OBTAINED FROM THE GENERATED A1 DATA");
  EXPECT_EQ(rec[page + 3], " HOWEVER,ONLY PEAK DETECTION RESULTS WILL BE USED");
  EXPECT_EQ(rec[page + 4], " *******************************************************");
}

// The detection on the measured pattern sees the alpha2 lines as peaks of
// their own; after the hand-over every doublet's group holds just its
// alpha1 peak.
TEST(Alpha1PassOnAStrippedScan, MeasuredGroupsReceiveTheAlpha1PeaksOnly) {
  Alpha1Chain c;
  c.transform();
  c.detect();
  PatternStore& S = c.S();
  Units& U = c.U();
  runDetectionPass(S, U, c.params(), nullptr);
  int measuredPeaks = 0;
  for (int K = 1; K <= S.groupCount; ++K) measuredPeaks += NINT(S.groupPeaks(K));
  ASSERT_GT(measuredPeaks, int(c.lines.size()) + 1);

  handOverAlpha1Peaks(S, U, c.params());
  int peaks = 0;
  for (int K = 1; K <= S.groupCount; ++K) peaks += NINT(S.groupPeaks(K));
  EXPECT_EQ(peaks, int(c.lines.size()) + 1);
  for (double tt : c.lines) {
    const double p1 = c.point(tt);
    int holding = 0;
    for (int K = 1; K <= S.groupCount; ++K) {
      if (p1 < S.groupBegin(K) || p1 > S.groupEnd(K)) continue;
      ++holding;
      ASSERT_EQ(NINT(S.groupPeaks(K)), 1) << tt;
      EXPECT_NEAR(std::fabs(S.peakPosition(1, K)), p1, 1.0) << tt;
      EXPECT_GT(S.peakHalfWidth(1, K), 0.0f) << tt;
    }
    EXPECT_EQ(holding, 1) << tt;
  }
}

// With broad lines NC1 and NC2 come back rounded up to a multiple of
// IBROAD; CURV and HWBST come back as they were.
TEST(Alpha1PassOnAStrippedScan, BroadLineScalingOfTheBackgroundParameters) {
  Alpha1Chain c;
  c.transform();
  c.IBROAD = 2;
  c.NC1 = 45;
  c.NC2 = 300;
  c.CURV = 1.5f;
  c.HWBST = 10.0f;
  const ScaledBack back = runAlpha1Pass(c.S(), c.U(), c.params(), nullptr);
  EXPECT_EQ(back.NC1, 46);
  EXPECT_EQ(back.NC2, 302);
  EXPECT_EQ(back.CURV, 1.5f);
  EXPECT_EQ(back.HWBST, 10.0f);
  EXPECT_EQ(c.S().patternUnit(), Alpha1Chain::kPattern);
}

}  // namespace
}  // namespace draveko

// Peak detection on groups of squared-Lorentzian peaks put where we want
// them.
#include "detect/peak_detection.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "records/arith.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

struct Peak {
  double pos;
  double height;
  double hw;
};

double peakShape(const Peak& p, double x) {
  const double d = (x - p.pos) / p.hw;
  const double t = 1.0 + 0.4142 * d * d;
  return p.height / (t * t);
}

class PeakDetectionTest : public ::testing::Test, public StageFixture {
 protected:
  int32_t IBROAD = 1, MAXPK = 6, IPRPG1 = 0, IPRPG2 = -1, ISBMOD = 0;
  float HWBST = 3.0f, DSTMIN = 0.0f;
  float sigma = 5.0f;

  // The pattern: the reference line at point 40 (group 1 spans 8..200),
  // the given peaks, one noise block with deviation sigma. Groups are the
  // runs at or above 3 sigma after point 250, as the group detection
  // finds them (begin and end one point outside the run).
  void build(const std::vector<Peak>& peaks, int npts = 3000, int refPos = 40) {
    PatternStore& s = S();
    s.pointCount = npts;
    const Peak ref{static_cast<double>(refPos), 5000.0, 3.0};
    for (int i = 1; i <= kMaxPoints; ++i) {
      double y = i <= npts ? peakShape(ref, i) : 0.0;
      if (i <= npts)
        for (const Peak& p : peaks) y += peakShape(p, i);
      s.working(i) = static_cast<float>(y);
    }
    s.noiseBlockCount = 1;
    s.noiseBlockEnd(1) = npts - 7;
    s.noiseBlockSigma(1) = sigma;
    s.candidateCount = 1;
    s.candidatePosition(1) = static_cast<float>(refPos);
    s.candidateHeight(1) = s.working(refPos);
    s.groupCount = 1;
    setGroup(1, 8, 200);
    const float T = 3.0f * sigma;
    int i = 251;
    while (i <= npts - 8) {
      if (s.working(i) >= T) {
        int j = i;
        while (j <= npts - 8 && s.working(j) >= T) ++j;
        ++s.groupCount;
        setGroup(s.groupCount, i - 1, j);
        i = j + 1;
      } else {
        ++i;
      }
    }
  }
  // Group k spans b..e; area and largest value as the group detection
  // leaves them.
  void setGroup(int k, int b, int e) {
    float area = 0.0f, top = 0.0f;
    for (int i = b; i <= e; ++i) {
      area += S().working(i);
      top = std::max(top, S().working(i));
    }
    S().groupBegin(k) = static_cast<float>(b);
    S().groupEnd(k) = static_cast<float>(e);
    S().groupArea(k) = area;
    S().groupLargest(k) = top;
  }
  Params params() const {
    return Params{.IBROAD = IBROAD, .HWBST = HWBST, .MAXPK = MAXPK, .DSTMIN = DSTMIN,
                  .ISBMOD = ISBMOD, .IPRPG1 = IPRPG1, .IPRPG2 = IPRPG2};
  }
  void run() { detectPeaks(S(), U(), params()); }
  int peakCount(int k) { return static_cast<int>(S().groupPeaks(k) + 0.5f); }
  float pos(int j, int k) { return std::fabs(S().peakPosition(j, k)); }
  // Every peak put is found once, in order, over the groups after group 1,
  // and no group keeps more than maxPerGroup peaks.
  void expectEachPeakFoundOnce(const std::vector<Peak>& put, int maxPerGroup) {
    std::vector<float> found;
    for (int k = 2; k <= S().groupCount; ++k) {
      EXPECT_LE(peakCount(k), maxPerGroup);
      for (int j = 1; j <= peakCount(k); ++j) found.push_back(pos(j, k));
    }
    ASSERT_EQ(found.size(), put.size());
    for (size_t n = 0; n < put.size(); ++n) EXPECT_NEAR(found[n], put[n].pos, 1.0);
  }
};

// Text of the records: the layouts' fields made with printf.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

const std::string kGroupHeading = std::string(6, ' ') + "NR" + std::string(10, ' ') + "BEGIN" +
                                  std::string(11, ' ') + " END" + std::string(16, ' ') + "AREA" +
                                  std::string(6, ' ') + " LARGEST VALUE";

TEST_F(PeakDetectionTest, FindsSeparatedPeaksWhereTheyWere) {
  const std::vector<Peak> put = {{500, 1000, 3}, {800, 200, 3}, {1100, 1000, 3}, {1108, 600, 3}};
  build(put);
  S().title.assign("QUARTZ TEST PATTERN");
  ASSERT_EQ(S().groupCount, 4);
  run();
  EXPECT_EQ(S().noiseSigma, sigma);
  ASSERT_EQ(S().groupCount, 4);
  // Group 1: the reference line alone.
  ASSERT_EQ(peakCount(1), 1);
  EXPECT_EQ(S().peakPosition(1, 1), 40.0f);
  // One peak each in groups 2 and 3, two in group 4.
  ASSERT_EQ(peakCount(2), 1);
  ASSERT_EQ(peakCount(3), 1);
  ASSERT_EQ(peakCount(4), 2);
  const std::array<std::pair<int, int>, 4> where = {{{1, 2}, {1, 3}, {1, 4}, {2, 4}}};
  for (size_t n = 0; n < put.size(); ++n) {
    SCOPED_TRACE(put[n].pos);
    const int j = where[n].first, k = where[n].second;
    EXPECT_NEAR(pos(j, k), put[n].pos, 1.0);
    EXPECT_NEAR(S().peakHeight(j, k), put[n].height, 0.05 * put[n].height);
    EXPECT_NEAR(std::fabs(S().peakHalfWidth(j, k)), 3.0, 0.3);
  }
  // 8 points apart is more than 2.5 half widths: two subgroups.
  EXPECT_GT(S().peakHalfWidth(1, 4), 0.0f);
  EXPECT_LT(S().peakHalfWidth(2, 4), 0.0f);

  // The listing: no group table (no split, IBROAD 1), then the results.
  const auto rec = listingRecords();
  std::vector<std::string> want = {
      "1RESULTS OF THE PEAK DETECTION ACTING ON    ",
      " " + std::string(S().title.view()),
      "0PEAKGROUP" + std::string(26, ' ') + "PEAK" + std::string(12, ' ') + "POSITION" +
          std::string(14, ' ') + "HEIGHT"};
  for (int k = 1; k <= S().groupCount; ++k) {
    want.push_back("");
    for (int j = 1; j <= peakCount(k); ++j) {
      const std::string lead = j == 1 ? fmt("%10d%30d", k, j) : fmt("%40d", j);
      want.push_back(lead + fmt("%20.1f%20.2f%20.2f", S().peakPosition(j, k), S().peakHeight(j, k),
                                S().peakHalfWidth(j, k)));
    }
  }
  EXPECT_EQ(rec, want);
}

TEST_F(PeakDetectionTest, GroupOneIsNarrowedAroundTheReferenceLine) {
  struct Case {
    float ref, begin, end, wantBegin, wantEnd;
  };
  const Case cases[] = {{100, 8, 300, 60, 140},   {100, 70, 120, 70, 120},
                        {100, 59, 141, 60, 140},  {100, 60, 140, 60, 140},
                        {40, 8, 200, 8, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.begin);
    build({});
    S().candidatePosition(1) = c.ref;
    S().groupBegin(1) = c.begin;
    S().groupEnd(1) = c.end;
    const float area = S().groupArea(1);
    run();
    EXPECT_EQ(S().groupBegin(1), c.wantBegin);
    EXPECT_EQ(S().groupEnd(1), c.wantEnd);
    EXPECT_EQ(S().groupArea(1), area);  // not recomputed
    EXPECT_EQ(peakCount(1), 1);
  }
}

TEST_F(PeakDetectionTest, SecondDerivativeOfAParabolaAndItsPrint) {
  // Working intensities 0.5 (i - 320)^2 around group 2: the second derivative is 1
  // everywhere. Nothing is negative: the group's peak is its highest point,
  // taken from the data.
  build({});
  for (int i = 290; i <= 350; ++i) S().working(i) = 0.5f * static_cast<float>((i - 320) * (i - 320));
  S().groupCount = 3;
  setGroup(2, 300, 309);
  setGroup(3, 330, 334);
  IPRPG1 = 2;
  IPRPG2 = 2;
  run();
  // Exactly 1: (5*9*2 - 3*2) * 0.5 = 42, times the single-precision 1/42.
  for (int l = 1; l <= 10; ++l) EXPECT_EQ(S().secondDerivative(l), 1.0f);
  ASSERT_EQ(peakCount(2), 1);
  EXPECT_EQ(S().peakPosition(1, 2), -300.0f);
  EXPECT_EQ(S().peakHeight(1, 2), 200.0f);
  const auto rec = listingRecords();
  // Group 2's ten values, one per record; group 3 is not printed.
  ASSERT_GE(rec.size(), 10u);
  EXPECT_EQ(rec[0], "0      1.00");
  for (int l = 1; l < 10; ++l) EXPECT_EQ(rec[static_cast<size_t>(l)], "       1.00");
  EXPECT_EQ(rec[10], "1RESULTS OF THE PEAK DETECTION ACTING ON    ");
}

TEST_F(PeakDetectionTest, NoSecondDerivativePrintWhenTheRangeIsEmpty) {
  build({{500, 1000, 3}});
  IPRPG1 = 3;
  IPRPG2 = 1;
  run();
  EXPECT_EQ(listingRecords()[0], "1RESULTS OF THE PEAK DETECTION ACTING ON    ");
  // Group 1 never gets one either.
  StageFixture other;
  build({{500, 1000, 3}});
  other.S() = S();
  IPRPG1 = 1;
  IPRPG2 = 1;
  detectPeaks(other.S(), other.U(), params());
  EXPECT_EQ(other.listingRecords()[0], "1RESULTS OF THE PEAK DETECTION ACTING ON    ");
}

// A group whose second derivative is the given sequence: the working
// intensities are solved for it point by point (the coefficients
// annihilate a straight line, so a rising slope keeps every maximum at the
// group's end, where the missed-maxima search finds it represented).
class DeepRunTest : public PeakDetectionTest {
 protected:
  static constexpr int IB = 400;  // the group's first point
  void craft(const std::vector<double>& d2, float noise) {
    build({});
    std::vector<double> y(6, 0.0);
    for (size_t k = 0; k < d2.size(); ++k) {
      const size_t i = k + 3;
      y.push_back((42.0 * d2[k] - 5.0 * y[i - 3] + 3.0 * y[i - 1] + 4.0 * y[i] + 3.0 * y[i + 1]) /
                  5.0);
    }
    for (size_t m = 0; m < y.size(); ++m) {
      const int i = IB - 3 + static_cast<int>(m);
      S().working(i) = static_cast<float>(y[m] + 100.0 * (i - IB));
    }
    S().groupCount = 2;
    S().groupBegin(2) = IB;
    S().groupEnd(2) = IB + static_cast<float>(d2.size()) - 1;
    S().groupArea(2) = 5000.0f;
    S().noiseBlockSigma(1) = noise;
    MAXPK = 8;
  }
  void checkSecondDerivative(const std::vector<double>& d2) {
    for (size_t k = 0; k < d2.size(); ++k) EXPECT_NEAR(S().secondDerivative(static_cast<int>(k + 1)), d2[k], 2e-3);
  }
};

TEST_F(DeepRunTest, StretchesAndTheirDeepParts) {
  struct Case {
    const char* what;
    std::vector<double> d2;
    float noise;
    std::vector<float> wantAt;  // indices of the second derivative table
  };
  const std::vector<double> twoRuns = {1, 1, 1, -10, -30, -10, -0.01, -10, -40, -10, 1, 1};
  const Case cases[] = {
      // Runs at 4..6 (sum -50, strength 54) and 8..10 (sum -60, strength
      // 64.8), one shallow value between them; threshold 25.
      {"two strong deep runs give two peaks", twoRuns, 10.0f, {5.0f, 9.0f}},
      // Threshold 75: both runs are weak, the stretch (strength 0.54 *
      // 110.01 * 6) is strong and sits at its smallest value.
      {"two weak deep runs are judged as one stretch", twoRuns, 30.0f, {9.0f}},
      // The single value -10 at 4 is a deep run of strength 0: even with a
      // tiny threshold only the run at 6..8 is a peak.
      {"a single-index run has no strength",
       {1, 1, 1, -10, -0.01, -10, -40, -10, 1, 1, 1, 1}, 0.001f, {7.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    craft(c.d2, c.noise);
    run();
    checkSecondDerivative(c.d2);
    ASSERT_EQ(peakCount(2), static_cast<int>(c.wantAt.size()));
    for (size_t j = 0; j < c.wantAt.size(); ++j)
      EXPECT_EQ(S().peakPosition(static_cast<int>(j + 1), 2), IB - 1 + c.wantAt[j]);
  }
}

TEST_F(DeepRunTest, OuterPeaksTooCloseSplitInTheMiddle) {
  // Two peaks 4 points apart with MAXPK 1: no point lies 5.5 after the
  // first and 4.5 before the last, so the group is split half way.
  const std::vector<double> d2 = {1, 1, 1, -10, -30, -10, -0.01, -10, -40, -10, 1, 1};
  craft(d2, 10.0f);
  MAXPK = 1;
  run();
  ASSERT_GE(S().groupCount, 3);
  EXPECT_EQ(S().groupEnd(2), IB - 1 + 6.0f);
  EXPECT_EQ(S().groupBegin(3), IB - 1 + 7.0f);
  for (int k = 2; k <= S().groupCount; ++k) EXPECT_EQ(peakCount(k), 1);
}

TEST_F(PeakDetectionTest, WeakGroupGetsOnePeak) {
  // A peak of 30 with noise 5: every stretch is below the threshold 12.5.
  build({{1700, 30, 3}});
  ASSERT_EQ(S().groupCount, 2);
  run();
  ASSERT_EQ(peakCount(2), 1);
  EXPECT_NEAR(pos(1, 2), 1700.0, 1.0);
}

TEST_F(PeakDetectionTest, FlatGroupGetsOnePeakAndTheExpectedWidth) {
  // Nothing but zeros: no candidate of positive strength.
  build({});
  for (int i = 590; i <= 630; ++i) S().working(i) = 0.0f;
  S().groupCount = 2;
  setGroup(2, 600, 620);
  S().groupArea(2) = 0.0f;
  run();
  ASSERT_EQ(peakCount(2), 1);
  EXPECT_EQ(S().peakHalfWidth(1, 2), HWBST);
}

TEST_F(PeakDetectionTest, OverfullGroupIsSplitAtItsLowestPoint) {
  const std::vector<Peak> put = {{500, 1000, 3}, {510, 800, 3}, {520, 600, 3}};
  build(put);
  ASSERT_EQ(S().groupCount, 2);
  const float area = S().groupArea(2);
  const float ie = S().groupEnd(2);
  // The lowest working intensity from 5.5 points after the first peak to 4.5 before the
  // last.
  int imin = 505;
  for (int i = 505; i <= 515; ++i)
    if (S().working(i) < S().working(imin)) imin = i;
  MAXPK = 2;
  run();
  ASSERT_EQ(S().groupCount, 3);
  EXPECT_EQ(S().groupEnd(2), static_cast<float>(imin - 1));
  EXPECT_EQ(S().groupBegin(3), static_cast<float>(imin));
  EXPECT_EQ(S().groupEnd(3), ie);
  EXPECT_NEAR(S().groupArea(2) + S().groupArea(3), area, 1e-3 * area);
  ASSERT_EQ(peakCount(2), 2);
  ASSERT_EQ(peakCount(3), 1);
  EXPECT_NEAR(pos(1, 2), 500.0, 1.0);
  EXPECT_NEAR(pos(2, 2), 510.0, 1.0);
  EXPECT_NEAR(pos(1, 3), 520.0, 1.0);

  // The changed group table is printed before the results.
  const auto rec = listingRecords();
  ASSERT_GE(rec.size(), 6u);
  EXPECT_EQ(rec[0], "1PEAK GROUPS  ");
  EXPECT_EQ(rec[1], "");
  EXPECT_EQ(rec[2], kGroupHeading);
  for (int k = 1; k <= 3; ++k) {
    const std::string lead = k == 1 ? "0" + fmt("%7d", k) : fmt("%8d", k);
    EXPECT_EQ(rec[static_cast<size_t>(2 + k)],
              lead + fmt("%15.1f%15.1f%20.2f%20.2f", S().groupBegin(k), S().groupEnd(k),
                         S().groupArea(k), S().groupLargest(k)));
  }
  EXPECT_EQ(rec[6], "1RESULTS OF THE PEAK DETECTION ACTING ON    ");
}

TEST_F(PeakDetectionTest, SplitWithEveryValueAboveTheCeiling) {
  // Strong peaks on a high floor: nothing below 10000.0 between the outer
  // peaks; the split still takes the lowest point there.
  build({{500, 50000, 3}, {512, 40000, 3}, {524, 50000, 3}});
  for (int i = 400; i <= 650; ++i) S().working(i) += 20000.0f;
  S().groupCount = 2;
  setGroup(2, 480, 545);
  int imin = 506;
  for (int i = 506; i <= 519; ++i)
    if (S().working(i) < S().working(imin)) imin = i;
  MAXPK = 2;
  run();
  ASSERT_EQ(S().groupCount, 3);
  EXPECT_EQ(S().groupBegin(3), static_cast<float>(imin));
  EXPECT_EQ(peakCount(2) + peakCount(3), 3);
}

TEST_F(PeakDetectionTest, MaxpkIsHeldBetweenOneAndEight) {
  // Ten peaks 12 points apart in one group.
  std::vector<Peak> put;
  for (int n = 0; n < 10; ++n) put.push_back({500.0 + 12 * n, 1000, 2.5});
  for (int maxpk : {0, 12}) {
    SCOPED_TRACE(maxpk);
    build(put);
    ASSERT_EQ(S().groupCount, 2);
    MAXPK = maxpk;
    run();
    EXPECT_EQ(MAXPK, maxpk);  // the parameter is not changed
    expectEachPeakFoundOnce(put, maxpk == 0 ? 1 : 8);
  }
}

TEST_F(PeakDetectionTest, BroadLinesAreConvertedBack) {
  build({{500, 1000, 3}, {800, 200, 3}});
  ASSERT_EQ(S().groupCount, 3);
  // Group 3's area makes its lone peak's half width 0.01.
  S().groupArea(3) = 0.01f * S().working(800) / 0.4097f;
  S().lastSmoothedPoint = 2992;
  S().gapBegin = 7;
  S().gapEnd = 213;
  S().repairCount = 2;
  S().repairPoints(1) = 333;
  S().repairPoints(2) = 444;
  const int iblke = S().noiseBlockEnd(1);
  const float top = S().groupLargest(2);
  IBROAD = 2;
  run();
  // Positions: 40 -> 80, 500 -> 1000; widths doubled except the tiny one.
  EXPECT_EQ(S().peakPosition(1, 1), 80.0f);
  EXPECT_NEAR(pos(1, 2), 1000.0, 2.0);
  EXPECT_NEAR(S().peakHalfWidth(1, 2), 6.0, 0.6);
  EXPECT_NEAR(S().peakHalfWidth(1, 3), 0.01, 1e-4);
  EXPECT_EQ(S().peakHeight(1, 3), S().working(800));
  EXPECT_EQ(S().groupBegin(1), 16.0f);
  EXPECT_EQ(S().groupEnd(1), 160.0f);
  EXPECT_EQ(S().groupLargest(2), top);  // the largest value stays
  EXPECT_EQ(S().noiseBlockEnd(1), 2 * iblke);
  EXPECT_EQ(S().lastSmoothedPoint, 5984);
  EXPECT_EQ(S().gapBegin, 14);
  EXPECT_EQ(S().gapEnd, 426);
  EXPECT_EQ(S().repairPoints(1), 666);
  EXPECT_EQ(S().repairPoints(2), 888);
  // The group table is printed although nothing was split.
  EXPECT_EQ(listingRecords()[0], "1PEAK GROUPS  ");
}

TEST_F(PeakDetectionTest, GroupsAtTheEndsOfTheStore) {
  // Groups reaching the first and the last point; a clipped top whose
  // equation would lie beyond the last point.
  build({{10, 500, 2}, {8993, 500, 2}}, kMaxPoints, 150);
  S().groupCount = 3;
  setGroup(2, 1, 25);
  setGroup(3, 8980, 9000);
  S().truncationCount = 1;
  S().truncations(1, 1) = 8990;
  S().truncations(2, 1) = 8999;
  S().noiseBlockEnd(1) = kMaxPoints;
  run();
  ASSERT_EQ(peakCount(2), 1);
  EXPECT_NEAR(pos(1, 2), 10.0, 1.0);
  ASSERT_GE(peakCount(3), 1);
  EXPECT_EQ(S().peakPosition(1, 3), -8994.5f);  // the centre of the clipped stretch
  EXPECT_LT(S().peakHeight(1, 3), 0.0f);
}

TEST_F(PeakDetectionTest, GroupLongerThanTheSecondDerivativeTable) {
  // Twelve peaks 130 points apart on a plateau: one group of about 1600
  // points. The first 1000 points are searched, the missed-maxima search sees them all, and
  // the splits bring every peak into a group that is searched.
  std::vector<Peak> put;
  for (int n = 0; n < 12; ++n) put.push_back({1060.0 + 130 * n, 800, 3});
  build(put);
  for (int i = 900; i <= 2700; ++i) S().working(i) += 50.0f;
  S().groupCount = 2;
  setGroup(2, 999, 2601);
  MAXPK = 8;
  run();
  expectEachPeakFoundOnce(put, 8);
}

TEST_F(PeakDetectionTest, FullGroupTableIsNotSplitFurther) {
  // The table is full: the over-full group keeps its first MAXPK peaks.
  build({{500, 1000, 3}, {510, 800, 3}, {520, 600, 3}});
  ASSERT_EQ(S().groupCount, 2);
  for (int k = 3; k <= kMaxGroups; ++k) setGroup(k, 2900, 2902);
  S().groupCount = kMaxGroups;
  MAXPK = 2;
  run();
  EXPECT_EQ(S().groupCount, kMaxGroups);
  ASSERT_EQ(peakCount(2), 2);
  EXPECT_NEAR(pos(1, 2), 500.0, 1.0);
  EXPECT_NEAR(pos(2, 2), 510.0, 1.0);
  EXPECT_EQ(peakCount(kMaxGroups), 1);
}

}  // namespace
}  // namespace draveko

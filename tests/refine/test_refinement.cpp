// The whole refinement of a film pattern, and with the final reflection
// list the reflections at the two-theta where the peaks were put.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "refine/refinement.h"
#include "report/reflection_list.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;
using testing::splitRecords;

constexpr float kW = 0.4142f;
constexpr int kSimplexUnit = 20;
constexpr int kShortListUnit = 30;

// The run parameters of these tests (the others 0).
struct RunArgs : draveko::Params {
  RunArgs() {
    LAAG = 1;
    REFLIN = 5.0f;
    HWBST = 4.0f;
    STEPW = 0.01f;
    RATHWB = 2.0f;
    DSTMIN = 0.75f;
    ITERSG = 2;
    HWMIN = 5.0f;
  }
};

struct Peak {
  float pos, height;  // detected values as the peak table holds them
  float hw;           // with the subgroup sign
};

// One noise block over the pattern, noise level 2.
void oneNoiseBlock(PatternStore& S) {
  S.noiseBlockCount = 1;
  S.noiseBlockEnd(1) = 8990;
  S.noiseBlockSigma(1) = 2.0f;
}

class RefineTest : public ::testing::Test, public StageFixture {
 protected:
  RunArgs P;
  GroupFit fit;  // the refinement's state as the last group left it

  void SetUp() override {
    S().reflectionListUnit() = kShortListUnit;
    S().traceUnit() = kSimplexUnit;
    U().open(kShortListUnit, scratch().path("job.npr"), Units::Status::Unknown);
    U().open(kSimplexUnit, scratch().path("simplex.txt"), Units::Status::Unknown);
    for (int u = 11; u <= 14; ++u)
      U().open(u, scratch().path("curve" + std::to_string(u)), Units::Status::Unknown);
    oneNoiseBlock(S());
    S().sampleCount = 450;
    S().lastSampleInGap = 5;
    for (int K = 1; K <= 450; ++K) S().backgroundSamples(K) = 10.0f;
  }

  // A squared-Lorentzian peak of height H and half width HW added to the
  // working intensities.
  void putPeak(float pos, float H, float HW) {
    const float W = kW / (HW * HW);
    for (int i = 1; i <= 9000; ++i) {
      const double x = i - pos;
      const double d = 1.0 + W * x * x;
      S().working(i) += static_cast<float>(H / (d * d));
    }
  }

  // Group K with its window and detected peaks; area and largest value
  // from the data.
  void group(int K, int ibeg, int iend, std::initializer_list<Peak> peaks) {
    float area = 0.0f, largest = 0.0f;
    for (int i = ibeg; i <= iend; ++i) {
      area += S().working(i);
      if (S().working(i) > largest) largest = S().working(i);
    }
    S().groupBegin(K) = static_cast<float>(ibeg);
    S().groupEnd(K) = static_cast<float>(iend);
    S().groupArea(K) = area;
    S().groupLargest(K) = largest;
    int J = 0;
    for (const Peak& p : peaks) {
      ++J;
      S().peakPosition(J, K) = p.pos;
      S().peakHeight(J, K) = p.height;
      S().peakHalfWidth(J, K) = p.hw;
    }
    S().groupPeaks(K) = static_cast<float>(J);
    if (K > S().groupCount) S().groupCount = K;
  }

  float posref_ = 0.0f;

  GroupFit refineIn(StageFixture& f) { return refineGroups(f.S(), f.U(), P); }

  void refine() { fit = refineGroups(S(), U(), P); }

  std::vector<std::string> simplexRecords() {
    U().close(kSimplexUnit);
    return splitRecords(scratch().read("simplex.txt"));
  }

  static std::vector<std::string> starting(const std::vector<std::string>& recs,
                                           const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& r : recs)
      if (r.rfind(prefix, 0) == 0) out.push_back(r);
    return out;
  }

  // The reference line: a strong peak at 60.3, detected at 60.
  void referenceLine() {
    putPeak(60.3f, 500.0f, 4.0f);
    group(1, 30, 90, {{60.0f, 480.0f, 4.0f}});
  }

  float twoTheta(float point) { return (point - S().referencePosition) * P.STEPW + P.REFLIN; }
};

TEST_F(RefineTest, FilmPatternDecomposesIntoItsReflections) {
  referenceLine();
  putPeak(300.4f, 100.0f, 4.0f);
  putPeak(500.2f, 80.0f, 4.0f);
  putPeak(512.0f, 50.0f, 4.0f);
  putPeak(700.0f, 14.0f, 4.0f);  // weak: estimated directly
  group(2, 270, 330, {{300.0f, 95.0f, 4.0f}});
  group(3, 400, 420, {});  // a group left without peaks
  group(4, 470, 545, {{-500.0f, 75.0f, 4.0f}, {512.5f, 52.0f, 4.0f}});
  group(5, 680, 720, {{700.0f, 14.0f, 4.0f}});
  refine();

  // The reference line fixes the origin of two-theta.
  EXPECT_NEAR(S().referencePosition, 60.3f, 0.05f);
  // Groups 2 and 4 refined (three reflections), group 5 estimated.
  ASSERT_EQ(S().reflectionCount, 4);
  writeReflectionList(S(), U(), P);
  ASSERT_EQ(S().reflectionCount, 4);

  const float want[4][2] = {{300.4f, 100.0f}, {500.2f, 80.0f}, {512.0f, 50.0f}, {700.0f, 14.0f}};
  for (int R = 1; R <= 3; ++R) {
    SCOPED_TRACE(R);
    EXPECT_NEAR(S().reflectionPosition(R), twoTheta(want[R - 1][0]), 0.0005f);  // 0.05 point
    EXPECT_NEAR(S().reflectionHeight(R), want[R - 1][1], 0.02f * want[R - 1][1]);
    EXPECT_NEAR(S().reflectionHalfWidth(R), 0.04f, 0.002f);
    EXPECT_FLOAT_EQ(S().reflectionBackground(R), 10.0f);
  }
  // The direct estimate: centre of gravity of the window, no width fit.
  EXPECT_NEAR(S().reflectionPosition(4), twoTheta(700.0f), 0.0005f);
  EXPECT_FLOAT_EQ(S().reflectionHalfWidth(4), 0.04f);
  // The areas of group 4 share its observed area.
  EXPECT_NEAR(S().reflectionArea(2) + S().reflectionArea(3), S().groupArea(4), 0.01f * S().groupArea(4));

  // Group 3 leaves its number on the simplex unit and nothing else.
  auto recs = simplexRecords();
  auto numbers = starting(recs, "0PEAKGROUP  NUMBER");
  ASSERT_EQ(numbers.size(), 5u);
  EXPECT_EQ(numbers[2], "0PEAKGROUP  NUMBER   3");
  auto lst = listingRecords();
  for (const auto& r : lst) {
    EXPECT_EQ(r.find("  3 PEAKGROUP"), std::string::npos) << r;
    EXPECT_EQ(r.find("OUTSIDE"), std::string::npos) << r;
  }
  EXPECT_EQ(starting(lst, "0  2 PEAKGROUP").size(), 1u);
  EXPECT_EQ(starting(lst, "0  4 PEAKGROUP").size(), 1u);
  EXPECT_EQ(starting(lst, " PEAK NOT REFINED    4").size(), 1u);
}

TEST_F(RefineTest, GroupsWithoutPeaksAreSkippedQuietly) {
  // A count that rounds to 0 between two groups, and a last group without
  // peaks: only their number records are written.
  referenceLine();
  putPeak(300.0f, 60.0f, 4.0f);
  putPeak(500.0f, 60.0f, 4.0f);
  group(2, 270, 330, {{300.0f, 60.0f, 4.0f}});
  group(3, 400, 420, {});
  S().groupPeaks(3) = 0.4f;
  group(4, 470, 530, {{500.0f, 60.0f, 4.0f}});
  group(5, 600, 640, {});
  refine();
  ASSERT_EQ(S().reflectionCount, 2);
  EXPECT_NEAR(S().reflectionPosition(1), twoTheta(300.0f), 0.0005f);
  EXPECT_NEAR(S().reflectionPosition(2), twoTheta(500.0f), 0.0005f);
  auto numbers = starting(simplexRecords(), "0PEAKGROUP  NUMBER");
  ASSERT_EQ(numbers.size(), 5u);
  EXPECT_EQ(numbers[4], "0PEAKGROUP  NUMBER   5");
  auto lst = listingRecords();
  EXPECT_EQ(starting(lst, "0ONE ESTIMATE").size(), 0u);
  EXPECT_EQ(starting(lst, "0  3 PEAKGROUP").size(), 0u);
  EXPECT_EQ(starting(lst, "0  5 PEAKGROUP").size(), 0u);
  EXPECT_EQ(starting(lst, " END").size(), 3u * 2u);  // groups 1, 2 and 4
}

TEST_F(RefineTest, EverySubgroupIsRefinedWhateverItsHeight) {
  // Subgroup 1 starts with height 0: it is refined after subgroup 2, not
  // left out for subgroup 2 twice.
  referenceLine();
  putPeak(340.0f, 50.0f, 4.0f);
  group(2, 280, 360, {{300.0f, 0.0f, 4.0f}, {340.0f, 50.0f, -4.0f}});
  P.ITERSG = 1;
  refine();
  auto outputs = starting(simplexRecords(), " OUTPUT SIMPLEX");
  ASSERT_GE(outputs.size(), 3u);
  EXPECT_NEAR(std::stof(outputs[1].substr(15, 10)), 340.0f, 1.0f);
  EXPECT_NEAR(std::stof(outputs[2].substr(15, 10)), 300.0f, 3.0f);
}

TEST_F(RefineTest, GroupHeaderAndStartVectorRecords) {
  referenceLine();
  putPeak(300.4f, 100.0f, 4.0f);
  group(2, 270, 330, {{-300.0f, -95.0f, 4.0f}});  // taken from the data, truncated
  refine();

  auto lst = listingRecords();
  auto at = std::find_if(lst.begin(), lst.end(),
                         [](const std::string& r) { return r.rfind("0  2 PEAKGROUP", 0) == 0; });
  ASSERT_TRUE(at != lst.end());
  ASSERT_TRUE(lst.end() - at >= 3);
  EXPECT_EQ(at[0],
            "0  2 PEAKGROUP   BEGIN   270    END   330           1 PEAKS       SHIFTS --ALFA2  0.00"
            "  -SECOND COATING  0.00");
  EXPECT_EQ(at[1],
            "     WIDTH CONST ASYMM INTC/O POSITION HEIGHT  AREA  POSITION HEIGHT  AREA  "
            "POSITION HEIGHT  AREA  POSITION HEIGHT AREA");
  std::string begin = at[2];
  begin.erase(begin.find_last_not_of(' ') + 1);
  EXPECT_EQ(begin, " BEGIN 4.00" + std::string(18, ' ') + "  -300.00  -95.0");

  auto input = starting(simplexRecords(), "  INPUT SIMPLEX");
  ASSERT_GE(input.size(), 2u);
  EXPECT_EQ(input[1], "  INPUT SIMPLEX   300.000    95.000     0.000     0.026");
}

TEST_F(RefineTest, GroupsBeforeTheStartGroupAreSkippedWithoutRecords) {
  P.IPGST = 4;
  referenceLine();
  for (int K = 2; K <= 5; ++K) {
    const float p = 200.0f * K;
    putPeak(p, 60.0f, 4.0f);
    group(K, static_cast<int>(p) - 30, static_cast<int>(p) + 30, {{p, 60.0f, 4.0f}});
  }
  refine();
  auto numbers = starting(simplexRecords(), "0PEAKGROUP  NUMBER");
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_EQ(numbers[0], "0PEAKGROUP  NUMBER   1");
  EXPECT_EQ(numbers[1], "0PEAKGROUP  NUMBER   4");
  EXPECT_EQ(numbers[2], "0PEAKGROUP  NUMBER   5");
  EXPECT_EQ(S().reflectionCount, 2);
  EXPECT_NEAR(S().reflectionPosition(1), twoTheta(800.0f), 0.0005f);
}

TEST_F(RefineTest, PlotStepFromTheExpectedHalfWidth) {
  // The plot of the reference line (points 30 .. 90) prints every
  // INT(HWBST/5 + 0.1)-th point, at least every point.
  P.IPRNT2 = 1;
  referenceLine();
  for (auto [hwbst, nhwb] : {std::pair{4.0f, 1}, std::pair{14.6f, 3}, std::pair{24.4f, 4},
                             std::pair{0.0f, 1}}) {
    StageFixture f;
    f.S() = S();
    f.U().open(kSimplexUnit, f.scratch().path("simplex.txt"), Units::Status::Unknown);
    P.HWBST = hwbst;
    refineIn(f);
    const auto lst = f.listingRecords();
    const auto at = std::find_if(lst.begin(), lst.end(), [](const std::string& r) {
      return r.rfind(" SCALING FACTOR", 0) == 0;
    });
    ASSERT_TRUE(lst.end() - at > 3) << hwbst;
    const std::vector<std::string> lines(at + 3, lst.end());  // behind the scale and the rule
    ASSERT_EQ(lines.size(), static_cast<size_t>((61 + nhwb - 1) / nhwb)) << hwbst;
    for (size_t i = 1; i < lines.size(); ++i)
      EXPECT_NEAR(std::stod(lines[i].substr(1, 7)) - std::stod(lines[i - 1].substr(1, 7)),
                  nhwb * P.STEPW, 0.0015)
          << hwbst << " line " << i;
  }
}

TEST_F(RefineTest, OutsideEstimatesAndGroupsBeyondTheNoiseBlocksAreSkipped) {
  referenceLine();
  putPeak(300.0f, 100.0f, 4.0f);
  putPeak(400.0f, 100.0f, 4.0f);
  putPeak(8995.0f, 100.0f, 4.0f);
  group(2, 270, 330, {{269.4f, 95.0f, 4.0f}});                      // first before the window
  group(3, 370, 430, {{400.0f, 95.0f, 4.0f}, {431.0f, 5.0f, 4.0f}});  // last after the window
  group(4, 8985, 8999, {{8995.0f, 95.0f, 4.0f}});                   // centre 8992, beyond 8990
  refine();
  EXPECT_EQ(S().reflectionCount, 0);
  auto lst = listingRecords();
  auto out = starting(lst, "0ONE ESTIMATE OF POSITION IS OUTSIDE THE INTER VAL OF PEAK GROUP");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "0ONE ESTIMATE OF POSITION IS OUTSIDE THE INTER VAL OF PEAK GROUP    2");
  EXPECT_EQ(out[1], "0ONE ESTIMATE OF POSITION IS OUTSIDE THE INTER VAL OF PEAK GROUP    3");
  EXPECT_TRUE(starting(lst, "0  4 PEAKGROUP").empty());
}

TEST_F(RefineTest, HalfWidthSignsMakeSubgroupsUpToFive) {
  referenceLine();
  std::initializer_list<Peak> peaks = {{300, 50, 4},  {320, 50, -4}, {340, 50, 4},
                                       {360, 50, -4}, {380, 50, 4},  {400, 50, -4}};
  for (const Peak& p : peaks) putPeak(p.pos, p.height, 4.0f);
  group(2, 280, 420, peaks);
  refine();
  auto input = starting(simplexRecords(), "  INPUT SIMPLEX");
  ASSERT_EQ(input.size(), 1u + 5u);
  // Subgroups 1 to 4 one peak each (4 values), subgroup 5 peaks 5 and 6.
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(input[k].size(), 15u + 4 * 10) << k;
  EXPECT_EQ(input[5].size(), 15u + 6 * 10);
  EXPECT_EQ(input[5].substr(15, 20), "   380.000    50.000");
  EXPECT_EQ(input[5].substr(35, 20), "   400.000    50.000");
}

TEST_F(RefineTest, NinthPeakOfASubgroupOpensTheNext) {
  referenceLine();
  std::vector<Peak> peaks;
  for (int j = 0; j < 9; ++j) {
    const float p = 300.0f + 12.0f * j;
    putPeak(p, 60.0f, 4.0f);
    peaks.push_back({p, 60.0f, 4.0f});
  }
  group(2, 280, 420, {});
  for (int j = 1; j <= 9; ++j) {
    S().peakPosition(j, 2) = peaks[j - 1].pos;
    S().peakHeight(j, 2) = peaks[j - 1].height;
    S().peakHalfWidth(j, 2) = peaks[j - 1].hw;
  }
  S().groupPeaks(2) = 9.0f;
  refine();
  auto input = starting(simplexRecords(), "  INPUT SIMPLEX");
  ASSERT_EQ(input.size(), 1u + 2u);
  EXPECT_EQ(input[1].size(), 15u + 10 * 10);  // 8 peaks, the constant, then a new record
  EXPECT_EQ(input[2], "  INPUT SIMPLEX   396.000    60.000     0.000     0.026");
}

TEST_F(RefineTest, CyclesDependOnSubgroupsAndTruncatedPeaks) {
  struct Case {
    std::vector<Peak> peaks;
    size_t outputs;  // OUTPUT SIMPLEX records of the first run
  };
  P.ITERSG = 3;
  const std::vector<Case> cases = {
      {{{300, 60, 4}, {312, 40, 4}}, 1},                   // one subgroup: one cycle
      {{{300, 60, 4}, {340, 40, -4}}, 2 * 3},              // two subgroups: ITERSG cycles
      {{{300, -60, 4}, {340, 40, -4}}, 2 * 4}};            // and a truncated peak: one more
  for (const Case& c : cases) {
    StageFixture f;
    f.S().traceUnit() = kSimplexUnit;
    f.U().open(kSimplexUnit, f.scratch().path("simplex.txt"), Units::Status::Unknown);
    oneNoiseBlock(f.S());
    PatternStore& T = f.S();
    auto put = [&](float pos, float H) {
      const float W = kW / 16.0f;
      for (int i = 1; i <= 600; ++i) {
        const double x = i - pos;
        const double d = 1.0 + W * x * x;
        T.working(i) += static_cast<float>(H / (d * d));
      }
    };
    put(60.0f, 500.0f);
    for (const Peak& p : c.peaks) put(p.pos, std::fabs(p.height));
    T.groupCount = 2;
    T.groupBegin(1) = 30; T.groupEnd(1) = 90; T.groupLargest(1) = 500; T.groupPeaks(1) = 1;
    T.peakPosition(1, 1) = 60; T.peakHeight(1, 1) = 500; T.peakHalfWidth(1, 1) = 4;
    T.groupBegin(2) = 280; T.groupEnd(2) = 360; T.groupArea(2) = 1000; T.groupLargest(2) = 60;
    T.groupPeaks(2) = static_cast<float>(c.peaks.size());
    for (size_t j = 0; j < c.peaks.size(); ++j) {
      T.peakPosition(static_cast<int>(j) + 1, 2) = c.peaks[j].pos;
      T.peakHeight(static_cast<int>(j) + 1, 2) = c.peaks[j].height;
      T.peakHalfWidth(static_cast<int>(j) + 1, 2) = c.peaks[j].hw;
    }
    const GroupFit last = refineGroups(T, f.U(), P);
    f.U().close(kSimplexUnit);
    auto recs = splitRecords(f.scratch().read("simplex.txt"));
    // The data match the start vectors, so group 2 is refined in one run:
    // its OUTPUT SIMPLEX records are those of its cycles over its subgroups.
    size_t i = 0;
    while (i < recs.size() && recs[i] != "0PEAKGROUP  NUMBER   2") ++i;
    size_t outputs = 0;
    for (++i; i < recs.size(); ++i)
      if (recs[i].rfind(" OUTPUT SIMPLEX", 0) == 0) ++outputs;
    EXPECT_EQ(outputs, c.outputs) << c.peaks.size();
    EXPECT_EQ(last.hasClippedPeak, c.peaks[0].height < 0);
    if (c.peaks[0].height < 0) {
      EXPECT_FLOAT_EQ(last.saturationLevel, T.working(300) - 2.0f);
    }
  }
}

TEST_F(RefineTest, EqualSubgroupMaximaRefineTheLastNumberedFirst) {
  referenceLine();
  putPeak(300.0f, 60.0f, 4.0f);
  putPeak(340.0f, 60.0f, 4.0f);
  group(2, 280, 360, {{300.0f, 60.0f, 4.0f}, {340.0f, 60.0f, -4.0f}});
  P.ITERSG = 1;
  refine();
  auto recs = simplexRecords();
  auto outputs = starting(recs, " OUTPUT SIMPLEX");
  ASSERT_GE(outputs.size(), 3u);  // group 1, then the two subgroups of group 2
  EXPECT_NEAR(std::stof(outputs[1].substr(15, 10)), 340.0f, 1.0f);
  EXPECT_NEAR(std::stof(outputs[2].substr(15, 10)), 300.0f, 1.0f);
}

TEST_F(RefineTest, SkewStartsBelowSkwposAndNotAtIt) {
  P.IASMRF = 1;
  P.SKEW = 50.0f;
  referenceLine();
  putPeak(300.0f, 60.0f, 4.0f);
  group(2, 270, 330, {{300.0f, 60.0f, 4.0f}});
  // Learn the refined reference line, then form the centre's two-theta as
  // the driver does.
  {
    StageFixture f;
    f.S() = S();
    f.S().traceUnit() = kSimplexUnit;
    f.U().open(kSimplexUnit, f.scratch().path("simplex.txt"), Units::Status::Unknown);
    refineIn(f);
    posref_ = f.S().referencePosition;
  }
  const float T = static_cast<float>((300.0L - posref_) * P.STEPW + P.REFLIN);
  for (auto [skwpos, values] : {std::pair{T, 4u}, std::pair{std::nextafter(T, 90.0f), 5u}}) {
    StageFixture f;
    f.S() = S();
    f.S().traceUnit() = kSimplexUnit;
    f.U().open(kSimplexUnit, f.scratch().path("simplex.txt"), Units::Status::Unknown);
    P.SKWPOS = skwpos;
    const GroupFit last = refineIn(f);
    f.U().close(kSimplexUnit);
    auto input = starting(splitRecords(f.scratch().read("simplex.txt")), "  INPUT SIMPLEX");
    ASSERT_EQ(input.size(), 2u);
    EXPECT_EQ(input[1].size(), 15u + 10 * values) << skwpos;
    EXPECT_EQ(last.skewed, values == 5u);
  }
}

TEST_F(RefineTest, Alpha2ShiftAndHeightFactor) {
  // FM = 0: the shift is 2 tan(theta) DLOL in degrees over STEPW.
  P.IALFA2 = 1;
  P.FRNL = 0.5f;
  P.DLOL = 0.0025f;
  P.RADIUS = 57.3f;
  referenceLine();
  putPeak(3000.0f, 100.0f, 4.0f);
  group(2, 2970, 3030, {{3000.0f, 100.0f, 4.0f}});
  refine();
  // Centre point 3000, against the refined reference line.
  const double theta = ((3000.0 - S().referencePosition) * 0.01 + 5.0) / 2.0 * M_PI / 180.0;
  const double shift = 2.0 * std::tan(theta) * 0.0025 * 180.0 / M_PI / 0.01;
  auto lst = listingRecords();
  auto hdr = starting(lst, "0  2 PEAKGROUP");
  ASSERT_EQ(hdr.size(), 1u);
  EXPECT_NEAR(std::stod(hdr[0].substr(80, 6)), shift, 0.006);
  // Start height = detected height / height factor, the factor being
  // 1 + FRNL/(1 + W s^2)^2.
  const double W = 0.4142 / 16.0;
  const double hfac = 1.0 + 0.5 / ((1 + W * shift * shift) * (1 + W * shift * shift));
  auto recs = simplexRecords();
  auto input = starting(recs, "  INPUT SIMPLEX");
  ASSERT_EQ(input.size(), 2u);
  EXPECT_NEAR(std::stod(input[1].substr(25, 10)), 100.0 / hfac, 0.0006);
  // The reference line of transformed data has no alpha2 companion: it is
  // refined as a single line (position, height, constant, width) and stays
  // where it is; the ratio record gives the ratio in force.
  EXPECT_EQ(input[0].size(), 15u + 4 * 10);
  EXPECT_NEAR(S().referencePosition, 60.3f, 0.02f);
  auto ratio = starting(lst, " ALPHA2/ALPHA1= ");
  ASSERT_EQ(ratio.size(), 1u);
  EXPECT_EQ(ratio[0], " ALPHA2/ALPHA1=  0.50");
  EXPECT_EQ(fit.alpha2Ratio, 0.5f);  // later groups use the given ratio
}

TEST_F(RefineTest, WeakAndOverlongGroupsAreEstimatedDirectly) {
  referenceLine();
  putPeak(300.0f, 15.0f, 4.0f);   // at most 8 noise deviations
  putPeak(1000.0f, 80.0f, 4.0f);  // strong, but in a window of 601 points
  group(2, 280, 320, {{300.0f, 15.0f, 4.0f}});
  group(3, 700, 1300, {{1000.0f, 80.0f, 4.0f}});
  refine();
  ASSERT_EQ(S().reflectionCount, 2);
  EXPECT_NEAR(S().reflectionPosition(1), twoTheta(300.0f), 0.001f);
  EXPECT_NEAR(S().reflectionPosition(2), twoTheta(1000.0f), 0.001f);
  auto lst = listingRecords();
  EXPECT_EQ(starting(lst, " PEAK NOT REFINED").size(), 2u);
  EXPECT_EQ(starting(lst, " END").size(), 2u);  // only the reference line stored
}

TEST_F(RefineTest, GroupWithoutNetIntensityIsRefinedUnscaled) {
  referenceLine();
  group(2, 270, 330, {{300.0f, 60.0f, 4.0f}});
  for (int i = 270; i <= 330; ++i) S().working(i) = 0.0f;
  S().groupLargest(2) = 60.0f;  // detected on other data; nothing left here
  refine();
  EXPECT_EQ(fit.inverseSumOfSquares, 1.0f);
  for (int R = 1; R <= S().reflectionCount; ++R) {
    EXPECT_TRUE(std::isfinite(S().reflectionPosition(R)));
    EXPECT_TRUE(std::isfinite(S().reflectionHeight(R)));
  }
}

TEST_F(RefineTest, PlotsEveryStoredGroupWhenAsked) {
  P.IPRNT2 = 1;
  referenceLine();
  putPeak(300.0f, 60.0f, 4.0f);
  group(2, 270, 330, {{300.0f, 60.0f, 4.0f}});
  S().gapEnd = 100;
  S().lastSmoothedPoint = 200;
  refine();
  auto lst = listingRecords();
  EXPECT_EQ(starting(lst, " SCALING FACTOR").size(), 2u);
  U().close(11);
  U().close(12);
  EXPECT_EQ(splitRecords(scratch().read("curve11")).size(), 100u);  // points 101 .. 200
  EXPECT_EQ(splitRecords(scratch().read("curve12")).size(), 61u);   // points 270 .. 330
}

}  // namespace
}  // namespace draveko

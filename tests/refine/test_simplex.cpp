// Simplex minimiser: the start simplex, the moves of one iteration, and
// whole refinements of synthetic groups made from the profile model.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "records/fail.h"
#include "records/layout.h"
#include "refine/profile.h"
#include "refine/simplex.h"
#include "support/refine_fixtures.h"
#include "support/refinement_window.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;
using Peaks = std::vector<std::pair<float, float>>;  // (position, height)

float widthFor(float hw) { return 0.4142f / (hw * hw); }

class SimplexTest : public ::testing::Test {
 protected:
  static constexpr int kUnit5 = 15;  // the trace unit: the simplex records
  StageFixture fx;
  PatternStore& S = fx.S();  // the working intensities and the trace unit
  GroupFit fit;              // the group being refined
  SubgroupOrder order;       // the order of refinement handed to the simplex

  void SetUp() override {
    S.traceUnit() = kUnit5;
    fx.U().open(kUnit5, fx.scratch().path("simplex.out"), Units::Status::Unknown);
  }

  std::vector<std::string> records() {
    fx.U().close(kUnit5);
    return testing::splitRecords(fx.scratch().read("simplex.out"));
  }

  // The refinement of a group over ibeg .. iend (not the reference line,
  // no alpha2, one coating, no skew).
  void group(int ibeg, int iend) {
    testing::plainGroupWindow(fit, ibeg, iend);
    fit.noiseSigma = 2.0f;
    fit.maxConstant = 16.0f;
    fit.saturationLevel = 1000.0f;
    fit.subgroupCount = 0;
  }

  // Subgroup K with its peaks, width W and alpha2 shift s; constant 0.
  void subgroup(int K, const Peaks& peaks, float W, float s = 0.0f) {
    testing::putSubgroup(fit, K, peaks, W);
    fit.subgroupVector(K, fit.layoutOf(K).alpha2Shift()) = s;
  }

  // Subgroup K's vector (with its alpha2 shift) into row 1 of the simplex.
  void intoSimplex(int K) {
    fit.inSimplex = fit.layoutOf(K);
    for (int j = 1; j <= fit.inSimplex.alpha2Shift(); ++j)
      fit.simplex(1, j) = fit.subgroupVector(K, j);
  }

  // Net intensities made by the profile model from the subgroups' vectors
  // (the true peaks), and inverseSumOfSquares = 1 / sum of their squares.
  void synthesize() {
    fit.minWidthParameter = 0.0001f;
    for (int I = 1; I <= fit.window.pointCount(); ++I) fit.fixedProfile(I) = 0.0f;
    for (int K = 1; K <= fit.subgroupCount; ++K) {
      intoSimplex(K);
      evaluateProfile(fit, S.working, ProfileUse::FixedPart, 1, K);
    }
    float sum = 0.0f;
    for (int I = 1; I <= fit.window.pointCount(); ++I) {
      S.working(fit.window.offset() + I) = fit.fixedProfile(I);
      sum += fit.fixedProfile(I) * fit.fixedProfile(I);
    }
    fit.inverseSumOfSquares = 1.0f / sum;
  }

  // A one-point window whose discrepancy is c^2 for the constant c: a
  // subgroup without peaks (columns: constant, width[, skew]) on the
  // reference line, so the constant has no upper bound.
  void constantSimplex(std::initializer_list<float> constants, bool refineSkew = false) {
    group(1, 1);
    fit.refineSkew = refineSkew;
    fit.group = 1;
    fit.noiseSigma = 100.0f;
    fit.minWidthParameter = 0.01f;
    fit.inverseSumOfSquares = 1.0f;
    S.working(1) = 0.0f;
    fit.fixedProfile(1) = 0.0f;
    fit.subgroupCount = 1;
    fit.subgroupPeakCount(1) = 0;
    fit.inSimplex = fit.layoutOf(1);
    int M = 0;
    for (float c : constants) {
      ++M;
      fit.simplex(M, fit.inSimplex.constant()) = c;
      fit.simplex(M, fit.inSimplex.width()) = 0.1f;
      if (refineSkew) fit.simplex(M, fit.inSimplex.skewOrRatio()) = 0.0f;
    }
    fit.simplex(1, fit.inSimplex.alpha2Shift()) = 0.0f;
  }

  std::vector<float> column(int j, int rows) const {
    std::vector<float> v;
    for (int M = 1; M <= rows; ++M) v.push_back(fit.simplex(M, j));
    return v;
  }

  // The records of two cycles over three one-peak subgroups refined in the
  // given sequence: per subgroup an OUTPUT SIMPLEX record whose best vertex
  // lies near the true peak and carries the subgroup's number as its alpha2
  // shift, then a DISCREPANCIES record; in the second cycle the printed best
  // vertex is what is stored back.
  void expectTwoCyclesOfOnePeakSubgroups(const std::vector<std::string>& recs,
                                         const std::array<int, 3>& sequence, const Peaks& truth) {
    for (int i = 0; i < 6; ++i) {
      const std::string& out = recs[static_cast<size_t>(2 * i)];
      EXPECT_EQ(out.substr(0, 15), " OUTPUT SIMPLEX") << i;
      EXPECT_EQ(recs[static_cast<size_t>(2 * i + 1)].substr(0, 14), " DISCREPANCIES") << i;
      const int K = sequence[static_cast<size_t>(i % 3)];
      EXPECT_NEAR(field(out, 0), truth[static_cast<size_t>(K - 1)].first, 1.0f) << i;
      EXPECT_EQ(field(out, 5), float(K)) << i;  // the alpha2 shift, behind the discrepancy
      if (i < 3) continue;
      for (int j : {1, 2, 4})
        EXPECT_NEAR(field(out, j - 1), fit.subgroupVector(K, j), 0.0006f) << i;
    }
  }

  // The real in field i (0-based) of an "OUTPUT SIMPLEX" record.
  static float field(const std::string& rec, int i) {
    return std::stof(rec.substr(static_cast<size_t>(15 + 10 * i), 10));
  }
};

TEST_F(SimplexTest, StartSimplexVariesOneParameterPerVertex) {
  struct Case {
    float height, expected;
  };
  // Noise level 2: a height of 4 noise levels becomes 6 + 5 = 11, one of 8
  // becomes 12, larger heights just 1.5 times.
  const Case cases[] = {{8.0f, 22.0f}, {16.0f, 24.0f}, {100.0f, 150.0f}};
  for (const Case& k : cases) {
    group(101, 300);
    subgroup(1, {{150.0f, k.height}}, 0.02f);
    intoSimplex(1);
    ASSERT_EQ(fit.inSimplex.parameterCount(), 4);  // position, height, constant, width
    fit.backgroundConstant = 1.5f;
    buildStartSimplex(fit);
    const float start[4] = {150.0f, k.height, 1.5f, 0.02f};
    float expect[5][4];
    for (auto& row : expect)
      for (int j = 0; j < 4; ++j) row[j] = start[j];
    expect[0][0] = 152.0f;
    expect[1][1] = k.expected;
    expect[2][3] = 1.5f * 0.02f;
    expect[3][3] = 1.2f * 0.02f;
    for (int M = 1; M <= 5; ++M)
      for (int j = 1; j <= 4; ++j)
        EXPECT_FLOAT_EQ(fit.simplex(M, j), expect[M - 1][j - 1]) << "H " << k.height << " row " << M
                                                           << " col " << j;
  }
}

TEST_F(SimplexTest, StartSimplexVariesSkewAndReferenceLineRatio) {
  // Two peaks with refined skew: 7 parameters, rows 5 and 6 vary the width,
  // row 7 the skew, row 8 is the start vector.
  group(101, 300);
  fit.refineSkew = true;
  subgroup(1, {{150.0f, 100.0f}, {170.0f, 60.0f}}, 0.02f);
  intoSimplex(1);
  ASSERT_EQ(fit.inSimplex.skewOrRatio(), 7);
  fit.simplex(1, 7) = 0.004f;
  fit.backgroundConstant = 0.0f;
  buildStartSimplex(fit);
  EXPECT_EQ(fit.simplex(1, 1), 152.0f);
  EXPECT_EQ(fit.simplex(2, 2), 150.0f);
  EXPECT_EQ(fit.simplex(3, 3), 172.0f);
  EXPECT_EQ(fit.simplex(4, 4), 90.0f);
  EXPECT_FLOAT_EQ(fit.simplex(5, 6), 0.03f);
  EXPECT_FLOAT_EQ(fit.simplex(6, 6), 0.024f);
  EXPECT_FLOAT_EQ(fit.simplex(7, 7), 0.006f);
  for (int j = 1; j <= 7; ++j)
    EXPECT_EQ(fit.simplex(8, j), fit.simplex(1, j) + (j == 1 ? -2.0f : 0.0f));

  // The reference line with alpha2: the last vertex varies the ratio by 0.3.
  group(101, 300);
  fit.group = 1;
  fit.fitsAlpha2 = 1;
  subgroup(1, {{150.0f, 100.0f}}, 0.02f);
  intoSimplex(1);
  ASSERT_EQ(fit.inSimplex.parameterCount(), 5);  // the ratio follows the width
  fit.simplex(1, 5) = 0.5f;
  buildStartSimplex(fit);
  EXPECT_FLOAT_EQ(fit.simplex(5, 5), 0.8f);
  EXPECT_EQ(fit.simplex(6, 5), 0.5f);
}

TEST_F(SimplexTest, SortTakesTheEarliestOfEqualRowsAtEachStep) {
  // Discrepancies 4, 1, 4, 1 (constants 2, 1, -2, -1). Selection by
  // exchange: step 1 takes row 2 (c = 1), step 2 row 4 (c = -1), which moves
  // c = 2 behind c = -2.
  constantSimplex({2.0f, 1.0f, -2.0f, -1.0f}, true);
  ASSERT_EQ(fit.inSimplex.parameterCount(), 3);
  evaluateAndSortVertices(fit, S.working, 1);
  EXPECT_EQ(column(1, 4), (std::vector<float>{1.0f, -1.0f, -2.0f, 2.0f}));
  EXPECT_EQ(column(4, 4), (std::vector<float>{1.0f, 1.0f, 4.0f, 4.0f}));
}

TEST_F(SimplexTest, ExpansionIsAcceptedWhenNotWorseThanTheBestVertex) {
  // Constants 2, 4, 5.2: centroid 3, reflected 0.8 (D 0.64 < 4), expanded
  // -1.4 (D 1.96 <= 4): the expanded point is taken though the reflected
  // one is better.
  constantSimplex({2.0f, 4.0f, 5.2f});
  evaluateAndSortVertices(fit, S.working, 1);
  EXPECT_EQ(moveSimplex(fit, S.working, 1, 0.5f), SimplexMove::Expanded);
  EXPECT_NEAR(fit.simplex(1, 1), -1.4f, 1e-5f);
  EXPECT_EQ(fit.simplex(2, 1), 2.0f);
  EXPECT_EQ(fit.simplex(3, 1), 4.0f);
  EXPECT_NEAR(fit.simplex(1, 3), 1.96f, 1e-5f);

  // Constants 1, 5, 5.2: the expanded point (D 1.96) is worse than the best
  // (D 1), so the reflected point 0.8 is taken.
  constantSimplex({1.0f, 5.0f, 5.2f});
  evaluateAndSortVertices(fit, S.working, 1);
  EXPECT_EQ(moveSimplex(fit, S.working, 1, 0.5f), SimplexMove::Reflected);
  EXPECT_NEAR(fit.simplex(1, 1), 0.8f, 1e-5f);
  EXPECT_EQ(fit.simplex(2, 1), 1.0f);
  EXPECT_EQ(fit.simplex(3, 1), 5.0f);
}

TEST_F(SimplexTest, AcceptedPointGoesBehindAnEqualDiscrepancy) {
  // Constants 1, 3, 5: the reflected point -1 has D = 1, equal to the best:
  // not an improvement on it, better than the second; it is inserted as
  // row 2.
  constantSimplex({1.0f, 3.0f, 5.0f});
  evaluateAndSortVertices(fit, S.working, 1);
  EXPECT_EQ(moveSimplex(fit, S.working, 1, 0.5f), SimplexMove::Reflected);
  EXPECT_EQ(column(1, 3), (std::vector<float>{1.0f, -1.0f, 3.0f}));
  EXPECT_EQ(column(3, 3), (std::vector<float>{1.0f, 1.0f, 9.0f}));
}

TEST_F(SimplexTest, ContractionTowardsTheBetterOfReflectedAndWorst) {
  // Constants 1, -2, -3: reflected 2 (D 4, not below Dn = 4, below Dw = 9):
  // contracted towards it, (-0.5 + 2)/2 = 0.75, the new best.
  constantSimplex({1.0f, -2.0f, -3.0f});
  evaluateAndSortVertices(fit, S.working, 1);
  EXPECT_EQ(moveSimplex(fit, S.working, 1, 0.5f), SimplexMove::Contracted);
  EXPECT_EQ(column(1, 3), (std::vector<float>{0.75f, 1.0f, -2.0f}));

  // Constants 1, -2, 3: reflected -4 (D 16 >= Dw): contracted towards the
  // worst vertex, (-0.5 + 3)/2 = 1.25, second.
  constantSimplex({1.0f, -2.0f, 3.0f});
  evaluateAndSortVertices(fit, S.working, 1);
  EXPECT_EQ(moveSimplex(fit, S.working, 1, 0.5f), SimplexMove::Contracted);
  EXPECT_EQ(column(1, 3), (std::vector<float>{1.0f, 1.25f, -2.0f}));
}

TEST_F(SimplexTest, ShrinkHalvesEveryVertexTowardsTheBest) {
  // Constants -1, 1, 10: reflected -10 (D 100 = Dw), contracted 5 (D 25 >
  // Dn = 1): every vertex moves halfway to row 1; the discrepancies are not
  // updated.
  constantSimplex({-1.0f, 1.0f, 10.0f});
  evaluateAndSortVertices(fit, S.working, 1);
  EXPECT_EQ(moveSimplex(fit, S.working, 1, 0.5f), SimplexMove::Shrunk);
  EXPECT_EQ(column(1, 3), (std::vector<float>{-1.0f, 0.0f, 4.5f}));
  EXPECT_EQ(column(2, 3), (std::vector<float>{0.1f, 0.1f, 0.1f}));
  EXPECT_EQ(column(3, 3), (std::vector<float>{1.0f, 1.0f, 100.0f}));
}

TEST_F(SimplexTest, SubgroupStartedNearKnownPeaksConvergesToThem) {
  // Three peaks with alpha2 companions (ratio 0.5, shift 6 points), half
  // width 3.5 points, on a 200-point window.
  group(101, 300);
  fit.fitsAlpha2 = 1;
  fit.alpha2Ratio = 0.5f;
  const float W = widthFor(3.5f);
  const Peaks truth = {{170.0f, 400.0f}, {182.5f, 250.0f}, {205.3f, 320.0f}};
  subgroup(1, truth, W, 6.0f);
  synthesize();
  fit.minWidthParameter = 0.1f * W;
  subgroup(1, {{171.2f, 340.0f}, {181.5f, 210.0f}, {206.1f, 280.0f}}, 1.25f * W, 6.0f);
  order(1) = 1;
  fit.fixedProfile.fill(7.0f);
  fit.peakArea.fill(-1.0f);

  refineBySimplex(fit, S, fx.U(), 1, order);

  const SubgroupLayout layout = fit.layoutOf(1);
  for (int J = 1; J <= 3; ++J) {
    EXPECT_NEAR(fit.subgroupVector(1, layout.position(J)), truth[J - 1].first, 0.05f) << J;
    EXPECT_NEAR(fit.subgroupVector(1, layout.height(J)), truth[J - 1].second,
                0.01f * truth[J - 1].second)
        << J;
    // Alpha1 and alpha2 areas of the refined peak.
    EXPECT_NEAR(fit.peakArea(J, 1), 1.5f * truth[J - 1].second * 3.5f / 0.4097f,
                0.02f * 1.5f * truth[J - 1].second * 3.5f / 0.4097f)
        << J;
  }
  EXPECT_NEAR(fit.subgroupVector(1, layout.width()), W, 0.01f * W);
  // The constant travels in backgroundConstant.
  EXPECT_EQ(fit.subgroupVector(1, layout.constant()), 0.0f);
  EXPECT_EQ(fit.backgroundConstant, 0.0f);
  // The alpha2 shift is not written back.
  EXPECT_EQ(fit.subgroupVector(1, layout.alpha2Shift()), 6.0f);
  // With one subgroup the fixed part stays zero.
  for (int I = 1; I <= fit.window.pointCount(); ++I) ASSERT_EQ(fit.fixedProfile(I), 0.0f) << I;
  EXPECT_EQ(fit.peakArea(4, 1), -1.0f);
  // The calculated profile is the refined one: close to the data.
  for (int I = 1; I <= fit.window.pointCount(); ++I)
    ASSERT_NEAR(fit.calculated(I), S.working(fit.window.offset() + I), 5.0f) << I;

  // The best vertex with its discrepancy and alpha2 shift fills the ten
  // fields of the first record.
  const auto recs = records();
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(recs.front().substr(0, 15), " OUTPUT SIMPLEX");
  for (int j : {1, 2, 3, 4, 5, 6})
    EXPECT_NEAR(field(recs.front(), j - 1), fit.subgroupVector(1, j), 0.0006f);
  EXPECT_EQ(field(recs.front(), 9), 6.0f);
  EXPECT_EQ(recs.back().substr(0, 14), " DISCREPANCIES");
}

TEST_F(SimplexTest, CyclesRefineEverySubgroupInOrderAndPrintTwoRecordsEach) {
  // Three one-peak subgroups, refined in the order 2, 1, 3, two cycles.
  group(101, 400);
  const float W = widthFor(4.0f);
  const Peaks truth = {{160.0f, 300.0f}, {250.0f, 500.0f}, {330.0f, 200.0f}};
  for (int K = 1; K <= 3; ++K) subgroup(K, {truth[K - 1]}, W, 0.0f);
  synthesize();
  fit.minWidthParameter = 0.1f * W;
  subgroup(1, {{161.0f, 260.0f}}, 1.2f * W, 1.0f);
  subgroup(2, {{249.0f, 450.0f}}, 1.2f * W, 2.0f);
  subgroup(3, {{331.0f, 170.0f}}, 1.2f * W, 3.0f);
  order(1) = 2;
  order(2) = 1;
  order(3) = 3;
  fit.peakArea.fill(-1.0f);

  refineBySimplex(fit, S, fx.U(), 2, order);

  const std::vector<float> ycalc(fit.calculated.data(),
                                 fit.calculated.data() + fit.window.pointCount());
  const auto recs = records();
  ASSERT_EQ(recs.size(), 12u);
  expectTwoCyclesOfOnePeakSubgroups(recs, {2, 1, 3}, truth);
  for (int K = 1; K <= 3; ++K) {
    const float H = truth[static_cast<size_t>(K - 1)].second;
    const SubgroupLayout layout = fit.layoutOf(K);
    EXPECT_NEAR(fit.subgroupVector(K, layout.position(1)), truth[static_cast<size_t>(K - 1)].first,
                0.05f)
        << K;
    EXPECT_NEAR(fit.subgroupVector(K, layout.height(1)), H, 0.01f * H) << K;
    EXPECT_EQ(fit.subgroupVector(K, layout.constant()), 0.0f) << K;
    EXPECT_EQ(fit.subgroupVector(K, layout.alpha2Shift()), float(K)) << K;
    EXPECT_NEAR(fit.peakArea(1, K), H * 4.0f / 0.4097f, 0.02f * H * 4.0f / 0.4097f) << K;
    for (int J = 2; J <= 8; ++J) EXPECT_EQ(fit.peakArea(J, K), -1.0f) << K;
  }

  // The areas belong to the final vectors (filled in the last cycle), and
  // the calculated profile is complete: all three final vectors plus the
  // constant.
  const float areas[3] = {fit.peakArea(1, 1), fit.peakArea(1, 2), fit.peakArea(1, 3)};
  const float constant = fit.backgroundConstant;
  for (int I = 1; I <= fit.window.pointCount(); ++I) fit.fixedProfile(I) = 0.0f;
  for (int K = 1; K <= 3; ++K) {
    intoSimplex(K);
    evaluateProfile(fit, S.working, ProfileUse::DiscrepancyAndAreas, 1, K);
    EXPECT_EQ(fit.peakArea(1, K), areas[K - 1]) << K;
  }
  for (int K = 1; K <= 3; ++K) {
    intoSimplex(K);
    if (K == 3) fit.simplex(1, fit.inSimplex.constant()) = constant;
    evaluateProfile(fit, S.working, ProfileUse::FixedPart, 1, K);
  }
  for (int I = 1; I <= fit.window.pointCount(); ++I)
    ASSERT_NEAR(ycalc[static_cast<size_t>(I - 1)], fit.fixedProfile(I), 1e-3f) << I;
}

TEST_F(SimplexTest, FlatDiscrepancyEndsAtTheFirstTest) {
  // inverseSumOfSquares = 0: every vertex has discrepancy 0, every contraction is
  // accepted, and the first test after ten iterations finds MEAN = 0.
  group(101, 200);
  subgroup(1, {{150.0f, 100.0f}}, widthFor(4.0f));
  synthesize();
  fit.inverseSumOfSquares = 0.0f;
  order(1) = 1;
  refineBySimplex(fit, S, fx.U(), 1, order);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1], " DISCREPANCIES" + editExponent(0.0f, 10, 3) + "  MEAN" +
                         editExponent(0.0f, 10, 3) + " TENCYCLES   1");
}

TEST_F(SimplexTest, UndecreasableDiscrepancyEndsAfterTenShrinks) {
  // A NaN factor makes every discrepancy NaN: no move is ever
  // accepted, no row is ever exchanged, and after ten shrinks towards row 1
  // (the start vector with the position moved by 2) the refinement ends
  // without a convergence test.
  group(101, 200);
  const float W = widthFor(4.0f);
  subgroup(1, {{150.0f, 100.0f}}, W);
  synthesize();
  fit.inverseSumOfSquares = std::numeric_limits<float>::quiet_NaN();
  order(1) = 1;
  refineBySimplex(fit, S, fx.U(), 1, order);
  EXPECT_EQ(fit.subgroupVector(1, 1), 152.0f);
  EXPECT_EQ(fit.subgroupVector(1, 2), 100.0f);
  EXPECT_EQ(fit.subgroupVector(1, 4), W);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  ASSERT_GE(recs[1].size(), 14u);
  EXPECT_EQ(recs[1].substr(recs[1].size() - 14), " TENCYCLES   0");
}

TEST_F(SimplexTest, NothingIsRefinedWithoutCyclesOrSubgroups) {
  for (int ncyc : {0, -1}) {
    group(101, 200);
    subgroup(1, {{150.0f, 100.0f}}, widthFor(4.0f));
    order(1) = 1;
    fit.backgroundConstant = 5.0f;
    refineBySimplex(fit, S, fx.U(), ncyc, order);
    EXPECT_EQ(fit.backgroundConstant, 0.0f);
    EXPECT_EQ(fit.subgroupVector(1, 1), 150.0f);
  }
  group(101, 200);
  fit.subgroupCount = 0;
  refineBySimplex(fit, S, fx.U(), 2, order);
  EXPECT_TRUE(records().empty());
}

TEST_F(SimplexTest, RefusesWhatTheTablesCannotHold) {
  struct Case {
    const char* what;
    int iend, npeaks, nsub, iseq2;
  };
  const Case cases[] = {
      {"window of 501 points", 600, 1, 2, 1},
      {"subgroup of 9 peaks", 300, 9, 2, 1},
      {"order names a subgroup that does not exist", 300, 1, 2, 3},
  };
  for (const Case& k : cases) {
    group(100, k.iend);
    Peaks peaks;
    for (int J = 0; J < k.npeaks; ++J) peaks.push_back({110.0f + 10.0f * J, 100.0f});
    subgroup(1, peaks, widthFor(4.0f));
    subgroup(2, {{250.0f, 100.0f}}, widthFor(4.0f));
    fit.subgroupCount = k.nsub;
    order(1) = 2;
    order(2) = k.iseq2;
    fit.fixedProfile.fill(3.0f);
    EXPECT_THROW(refineBySimplex(fit, S, fx.U(), 1, order), RunError) << k.what;
    EXPECT_EQ(fit.fixedProfile(1), 3.0f) << k.what;
    EXPECT_EQ(fit.subgroupVector(1, 1), 110.0f) << k.what;
  }
  EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace draveko

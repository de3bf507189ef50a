// Review of the peak set after a refinement run.
#include <gtest/gtest.h>

#include <vector>

#include "refine/peak_review.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

constexpr float kW = 0.4142f;

class ReviewTest : public ::testing::Test, public StageFixture {
 protected:
  float STEPW = 0.01f;
  float RATHWB = 2.0f;
  float DSTMIN = 0.75f;
  float HW0 = 4.0f;

  void SetUp() override {
    S().IWIDRF = 1;
    S().STDNS = 8.0f;
    S().LAAG = 1;
  }

  // Subgroup K: peaks (position, height), then constant 0, the width
  // parameter, the optional skew, the discrepancy slot and the alpha2 shift
  // (marked values so that their moves can be followed).
  void subgroup(int K, std::initializer_list<std::pair<float, float>> peaks, float W,
                float shift = 77.0f) {
    int n = 0;
    for (auto [p, h] : peaks) {
      ++n;
      S().SPAR(K, 2 * n - 1) = p;
      S().SPAR(K, 2 * n) = h;
    }
    int M = 2 * n + 1;
    S().SPAR(K, M++) = 0.0f;
    S().SPAR(K, M++) = W;
    if (S().ISKWRF == 1) S().SPAR(K, M++) = 0.123f;
    S().SPAR(K, M++) = 55.0f;  // discrepancy slot
    S().SPAR(K, M++) = shift;
    S().NPSUB(K) = n;
    if (K > S().NSUB) S().NSUB = K;
  }

  std::vector<float> row(int K, int upto) {
    std::vector<float> v;
    for (int M = 1; M <= upto; ++M) v.push_back(S().SPAR(K, M));
    return v;
  }

  ReviewOutcome run() { return reviewPeaks(S(), U(), STEPW, RATHWB, DSTMIN, HW0); }
};

TEST_F(ReviewTest, BroadSinglePeakIsSplitInTwo) {
  S().ISKWRF = 1;
  subgroup(1, {{150.0f, 100.0f}}, kW / 100.0f);  // refined half width 10 = 2.5 HW0
  EXPECT_EQ(run(), ReviewOutcome::Changed);
  EXPECT_EQ(S().NPSUB(1), 2);
  const float W0 = kW / 16.0f;
  EXPECT_EQ(row(1, 9), (std::vector<float>{146.0f, 70.0f, 154.0f, 70.0f, 0.0f, W0, 0.123f,
                                            55.0f, 77.0f}));
  EXPECT_EQ(S().NCON, 5);
  EXPECT_FLOAT_EQ(S().HWG, 4.0f);
  EXPECT_EQ(S().WPAR, W0);
  EXPECT_TRUE(listingRecords().empty());
}

TEST_F(ReviewTest, BroadPeakStaysSingleWithALargerRatioOrATruncatedPeak) {
  RATHWB = 3.0f;
  subgroup(1, {{150.0f, 100.0f}}, kW / 100.0f);
  EXPECT_EQ(run(), ReviewOutcome::Unchanged);
  EXPECT_EQ(S().NPSUB(1), 1);
  EXPECT_FLOAT_EQ(S().HWG, 10.0f);

  RATHWB = 2.0f;
  S().INEGH = 1;
  EXPECT_EQ(run(), ReviewOutcome::Unchanged);
  EXPECT_EQ(S().NPSUB(1), 1);
  EXPECT_EQ(row(1, 5), (std::vector<float>{150.0f, 100.0f, 0.0f, kW / 100.0f, 55.0f}));
}

TEST_F(ReviewTest, PeaksWithinTheMinimumDistanceAreMerged) {
  // HWG 4, DSTMIN 0.75: DMIN = 3.0 and the distance is exactly 3.0.
  subgroup(1, {{100.0f, 40.0f}, {103.0f, 60.0f}, {120.0f, 30.0f}}, kW / 16.0f);
  EXPECT_EQ(run(), ReviewOutcome::Changed);
  EXPECT_EQ(S().NPSUB(1), 2);
  EXPECT_EQ(row(1, 8), (std::vector<float>{103.0f, 100.0f, 120.0f, 30.0f, 0.0f, kW / 16.0f,
                                            55.0f, 77.0f}));
  EXPECT_EQ(S().NPAR, 4 + 1 + 1);
}

TEST_F(ReviewTest, WeakPeakAtTheAlpha2DistanceIsRemoved) {
  S().IALFA2 = 1;
  S().FRNLG = 0.5f;
  S().SHA2 = 12.0f;
  // A2MIN 8, A2TOL 4, HWEAK 48: |12.3 - 12| <= 4 and 40 <= 48.
  subgroup(1, {{50.0f, 500.0f}, {62.3f, 40.0f}}, kW / 9.0f);
  EXPECT_EQ(run(), ReviewOutcome::Changed);
  EXPECT_EQ(S().NPSUB(1), 1);
  EXPECT_EQ(row(1, 2), (std::vector<float>{50.0f, 500.0f}));

  // A stronger companion stays, and so does one that is too far off.
  for (auto [h, p] : {std::pair{50.0f, 62.3f}, std::pair{40.0f, 66.5f}}) {
    StageFixture f;
    PatternStore& T = f.S();
    T.IWIDRF = 1; T.STDNS = 8.0f; T.LAAG = 1; T.IALFA2 = 1; T.FRNLG = 0.5f; T.SHA2 = 12.0f;
    T.NSUB = 1; T.NPSUB(1) = 2;
    T.SPAR(1, 1) = 50.0f; T.SPAR(1, 2) = 500.0f; T.SPAR(1, 3) = p; T.SPAR(1, 4) = h;
    T.SPAR(1, 6) = kW / 9.0f;
    EXPECT_EQ(reviewPeaks(T, f.U(), STEPW, RATHWB, DSTMIN, HW0), ReviewOutcome::Unchanged);
    EXPECT_EQ(T.SPAR(1, 4), h);
  }
}

TEST_F(ReviewTest, Alpha2MarkStaysWhenTheConstantLiftsIt) {
  S().IALFA2 = 1;
  S().SHA2 = 12.0f;
  S().CONST = 10.0f;  // HFAC 1: -10 + 10 is not below 0
  subgroup(1, {{50.0f, 500.0f}, {62.3f, 40.0f}}, kW / 9.0f);
  EXPECT_EQ(run(), ReviewOutcome::Unchanged);
  EXPECT_EQ(S().NPSUB(1), 2);
  EXPECT_EQ(S().SPAR(1, 4), -10.0f);
}

TEST_F(ReviewTest, PeakBelowZeroIsRemoved) {
  subgroup(1, {{100.0f, 30.0f}, {120.0f, -5.0f}}, kW / 16.0f);
  EXPECT_EQ(run(), ReviewOutcome::Changed);
  EXPECT_EQ(S().NPSUB(1), 1);
  EXPECT_EQ(S().NPAR, 3 + 1 + 0);  // 2n+1 + width, after dropping by 2
  EXPECT_EQ(row(1, 6), (std::vector<float>{100.0f, 30.0f, 0.0f, kW / 16.0f, 55.0f, 77.0f}));
}

TEST_F(ReviewTest, EmptiedSubgroupIsRemovedAndTheNextMovesDown) {
  subgroup(1, {{100.0f, 30.0f}}, kW / 16.0f, 1.0f);
  subgroup(2, {{150.0f, -8.0f}}, kW / 16.0f, 2.0f);
  subgroup(3, {{200.0f, 20.0f}, {230.0f, 25.0f}}, kW / 16.0f, 3.0f);
  S().SPAR(3, 24) = 9.0f;
  EXPECT_EQ(run(), ReviewOutcome::Changed);
  EXPECT_EQ(S().NSUB, 2);
  EXPECT_EQ(S().NPSUB(2), 2);
  EXPECT_EQ(row(2, 8), (std::vector<float>{200.0f, 20.0f, 230.0f, 25.0f, 0.0f, kW / 16.0f,
                                            55.0f, 3.0f}));
  EXPECT_EQ(S().SPAR(2, 24), 9.0f);  // all 24 entries move
  EXPECT_EQ(row(1, 6), (std::vector<float>{100.0f, 30.0f, 0.0f, kW / 16.0f, 55.0f, 1.0f}));
  auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0], " PEAKS ARE TOO SMALL  ");
}

TEST_F(ReviewTest, GroupWithoutPeaksLeftIsEmpty) {
  subgroup(1, {{100.0f, -1.0f}, {130.0f, -2.0f}}, kW / 16.0f);
  subgroup(2, {{150.0f, -8.0f}}, kW / 16.0f);
  EXPECT_EQ(run(), ReviewOutcome::Empty);
  EXPECT_EQ(S().NSUB, 0);
  EXPECT_EQ(listingRecords().size(), 2u);
}

TEST_F(ReviewTest, WellSeparatedPeaksAreUnchanged) {
  S().FRNLG = 0.5f;
  S().SHA2 = 10.0f;
  S().LAAG = 2;
  S().SHCOAT = 2.0f;
  subgroup(1, {{100.0f, 30.0f}, {110.0f, 25.0f}}, kW / 16.0f);
  subgroup(2, {{160.0f, 30.0f}}, kW / 9.0f);
  const auto before1 = row(1, 24);
  const auto before2 = row(2, 24);
  EXPECT_EQ(run(), ReviewOutcome::Unchanged);
  EXPECT_EQ(row(1, 24), before1);
  EXPECT_EQ(row(2, 24), before2);
  // Values of the last subgroup reviewed.
  EXPECT_EQ(S().NCON, 3);
  EXPECT_EQ(S().NPAR, 4);
  EXPECT_FLOAT_EQ(S().HWG, 3.0f);
  const double W = kW / 9.0f;
  const double hfac = 1 + 0.5 / ((1 + W * 100) * (1 + W * 100)) +
                      0.5 / ((1 + W * 4) * (1 + W * 4)) +
                      0.25 / ((1 + W * 144) * (1 + W * 144));
  EXPECT_NEAR(S().HFAC, hfac, 1e-6);
}

}  // namespace
}  // namespace draveko

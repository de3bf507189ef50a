// Review of the peak set after a refinement run.
#include <gtest/gtest.h>

#include <vector>

#include "refine/peak_review.h"
#include "support/refine_fixtures.h"

namespace draveko {
namespace {

using testing::PeakEntry;
using testing::StageFixture;

// kW is the width parameter of a half width of one point; dividing by hw squared gives half width
// hw, so kW/100 is 10 points, kW/16 is 4 and kW/9 is 3.
constexpr float kW = 0.4142f;

// The group state of these tests: the width refined, noise level 8, one
// film coating.
void reviewDefaults(GroupFit& fit) {
  fit.refineWidth = true;
  fit.noiseSigma = 8.0f;
  fit.filmLayers = 1;
}

// Subgroup K: peaks, constant 0, the width parameter, the skew 0.123 when
// refined, the discrepancy slot and the alpha2 shift (marked values so
// that their moves can be followed).
void putReviewSubgroup(GroupFit& fit, int K, const std::vector<PeakEntry>& peaks, float W,
                       float shift = 77.0f) {
  // The discrepancy and the alpha2 shift go into the slot M returned by putSubgroup and the slot
  // after it, so they follow the peaks, constant, width and skew.
  int M = testing::putSubgroup(fit, K, peaks, W, 0.123f);
  fit.subgroupVector(K, M++) = 55.0f;  // discrepancy slot
  fit.subgroupVector(K, M++) = shift;
}

class ReviewTest : public testing::RefineStageTest {
 protected:
  // RATHWB is the ratio of refined half width to HW0 beyond which one peak is split, and DSTMIN
  // times the half width is the distance within which two peaks merge.
  Params P{.STEPW = 0.01f, .RATHWB = 2.0f, .DSTMIN = 0.75f};
  float HW0 = 4.0f;
  GroupFit fit;  // the refined group under review

  void SetUp() override { reviewDefaults(fit); }

  void subgroup(int K, const std::vector<PeakEntry>& peaks, float W, float shift = 77.0f) {
    putReviewSubgroup(fit, K, peaks, W, shift);
  }

  // Returns slots 1 to upto of subgroup K's vector, so tests can compare whole layouts after peaks
  // have moved.
  std::vector<float> row(int K, int upto) {
    std::vector<float> v;
    for (int M = 1; M <= upto; ++M) v.push_back(fit.subgroupVector(K, M));
    return v;
  }

  ReviewOutcome run() { return reviewPeakSet(fit, U(), S().listingUnit(), P, HW0); }
};

TEST_F(ReviewTest, BroadSinglePeakIsSplitInTwo) {
  fit.refineSkew = true;
  // Half width 10 is 2.5 times HW0 4, above RATHWB 2, so the peak is split into 146 and 154 at
  // height 70 each, and the width goes back to half width 4 (kW/16).
  subgroup(1, {{150.0f, 100.0f}}, kW / 100.0f);  // refined half width 10 = 2.5 HW0
  EXPECT_EQ(run(), ReviewOutcome::Changed);
  EXPECT_EQ(fit.subgroupPeakCount(1), 2);
  const float W0 = kW / 16.0f;
  EXPECT_EQ(row(1, 9), (std::vector<float>{146.0f, 70.0f, 154.0f, 70.0f, 0.0f, W0, 0.123f,
                                            55.0f, 77.0f}));
  // Two peaks take four slots, which moves the constant from slot 3 to slot 5.
  EXPECT_EQ(fit.layoutOf(1).constant(), 5);
  EXPECT_FLOAT_EQ(fit.halfWidth, 4.0f);
  EXPECT_EQ(fit.widthParameter, W0);
  EXPECT_TRUE(listingRecords().empty());
}

TEST_F(ReviewTest, BroadPeakStaysSingleWithALargerRatioOrATruncatedPeak) {
  // At RATHWB 3, a ratio of 2.5 is not enough to split, and halfWidth keeps the refined 10.
  P.RATHWB = 3.0f;
  subgroup(1, {{150.0f, 100.0f}}, kW / 100.0f);
  EXPECT_EQ(run(), ReviewOutcome::Unchanged);
  EXPECT_EQ(fit.subgroupPeakCount(1), 1);
  EXPECT_FLOAT_EQ(fit.halfWidth, 10.0f);

  P.RATHWB = 2.0f;
  // A clipped peak blocks the split even at RATHWB 2; without refineSkew no skew slot is laid out,
  // so 55 follows the width directly.
  fit.hasClippedPeak = true;
  EXPECT_EQ(run(), ReviewOutcome::Unchanged);
  EXPECT_EQ(fit.subgroupPeakCount(1), 1);
  EXPECT_EQ(row(1, 5), (std::vector<float>{150.0f, 100.0f, 0.0f, kW / 100.0f, 55.0f}));
}

TEST_F(ReviewTest, PeaksWithinTheMinimumDistanceAreMerged) {
  // Half width 4, DSTMIN 0.75: the minimum distance is 3.0 and the distance
  // is exactly 3.0.
  subgroup(1, {{100.0f, 40.0f}, {103.0f, 60.0f}, {120.0f, 30.0f}}, kW / 16.0f);
  // The peaks at 100 and 103 become one at 103 with the summed height 100, leaving two peaks: four
  // peak slots plus constant and width.
  EXPECT_EQ(run(), ReviewOutcome::Changed);
  EXPECT_EQ(fit.subgroupPeakCount(1), 2);
  EXPECT_EQ(row(1, 8), (std::vector<float>{103.0f, 100.0f, 120.0f, 30.0f, 0.0f, kW / 16.0f,
                                            55.0f, 77.0f}));
  EXPECT_EQ(fit.layoutOf(1).parameterCount(), 4 + 1 + 1);
}

TEST_F(ReviewTest, WeakPeakAtTheAlpha2DistanceIsRemoved) {
  fit.fitsAlpha2 = 1;
  fit.alpha2Ratio = 0.5f;
  fit.alpha2Shift = 12.0f;
  // Alpha2 shifts from 8 points looked for, within 4 points, weak up to 48:
  // |12.3 - 12| <= 4 and 40 <= 48.
  subgroup(1, {{50.0f, 500.0f}, {62.3f, 40.0f}}, kW / 9.0f);
  // The companion 12.3 points from the 500 peak lies within 4 of alpha2Shift 12, and its height 40
  // is at most 48, so it is removed.
  EXPECT_EQ(run(), ReviewOutcome::Changed);
  EXPECT_EQ(fit.subgroupPeakCount(1), 1);
  EXPECT_EQ(row(1, 2), (std::vector<float>{50.0f, 500.0f}));

  // A stronger companion stays, and so does one that is too far off.
  for (auto [h, p] : {std::pair{50.0f, 62.3f}, std::pair{40.0f, 66.5f}}) {
    StageFixture f;
    GroupFit T;
    reviewDefaults(T);
    T.fitsAlpha2 = 1;
    T.alpha2Ratio = 0.5f;
    T.alpha2Shift = 12.0f;
    putReviewSubgroup(T, 1, {{50.0f, 500.0f}, {p, h}}, kW / 9.0f);
    EXPECT_EQ(reviewPeakSet(T, f.U(), f.S().listingUnit(), P, HW0), ReviewOutcome::Unchanged);
    EXPECT_EQ(T.subgroupVector(1, 4), h);
  }
}

TEST_F(ReviewTest, Alpha2MarkStaysWhenTheConstantLiftsIt) {
  fit.fitsAlpha2 = 1;
  fit.alpha2Shift = 12.0f;
  fit.backgroundConstant = 10.0f;  // height factor 1: -10 + 10 is not below 0
  subgroup(1, {{50.0f, 500.0f}, {62.3f, 40.0f}}, kW / 9.0f);
  EXPECT_EQ(run(), ReviewOutcome::Unchanged);
  EXPECT_EQ(fit.subgroupPeakCount(1), 2);
  // The companion is marked with height -10, but the constant 10 lifts it to 0, which is not below
  // 0, so it stays and the result is Unchanged.
  EXPECT_EQ(fit.subgroupVector(1, 4), -10.0f);
}

TEST_F(ReviewTest, PeakBelowZeroIsRemoved) {
  // The peak of height -5 is dropped, which shortens the vector by two slots.
  subgroup(1, {{100.0f, 30.0f}, {120.0f, -5.0f}}, kW / 16.0f);
  EXPECT_EQ(run(), ReviewOutcome::Changed);
  EXPECT_EQ(fit.subgroupPeakCount(1), 1);
  EXPECT_EQ(fit.layoutOf(1).parameterCount(), 3 + 1 + 0);  // 2n+1 + width, after dropping by 2
  EXPECT_EQ(row(1, 6), (std::vector<float>{100.0f, 30.0f, 0.0f, kW / 16.0f, 55.0f, 77.0f}));
}

TEST_F(ReviewTest, EmptiedSubgroupIsRemovedAndTheNextMovesDown) {
  // Shifts 1, 2 and 3 tag each subgroup so its row can be recognised after the others move.
  subgroup(1, {{100.0f, 30.0f}}, kW / 16.0f, 1.0f);
  subgroup(2, {{150.0f, -8.0f}}, kW / 16.0f, 2.0f);
  subgroup(3, {{200.0f, 20.0f}, {230.0f, 25.0f}}, kW / 16.0f, 3.0f);
  fit.subgroupVector(3, 24) = 9.0f;
  // Subgroup 2's only peak is negative, which empties it; it is removed, subgroup 3 moves into its
  // place, and one listing record reports it.
  EXPECT_EQ(run(), ReviewOutcome::Changed);
  EXPECT_EQ(fit.subgroupCount, 2);
  EXPECT_EQ(fit.subgroupPeakCount(2), 2);
  EXPECT_EQ(row(2, 8), (std::vector<float>{200.0f, 20.0f, 230.0f, 25.0f, 0.0f, kW / 16.0f,
                                            55.0f, 3.0f}));
  EXPECT_EQ(fit.subgroupVector(2, 24), 9.0f);  // all 24 entries move
  EXPECT_EQ(row(1, 6), (std::vector<float>{100.0f, 30.0f, 0.0f, kW / 16.0f, 55.0f, 1.0f}));
  auto rec = listingRecords();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0], " PEAKS ARE TOO SMALL  ");
}

TEST_F(ReviewTest, GroupWithoutPeaksLeftIsEmpty) {
  subgroup(1, {{100.0f, -1.0f}, {130.0f, -2.0f}}, kW / 16.0f);
  subgroup(2, {{150.0f, -8.0f}}, kW / 16.0f);
  // Every peak is negative, so no subgroup is left, the outcome is Empty and two listing records
  // are written.
  EXPECT_EQ(run(), ReviewOutcome::Empty);
  EXPECT_EQ(fit.subgroupCount, 0);
  EXPECT_EQ(listingRecords().size(), 2u);
}

TEST_F(ReviewTest, WellSeparatedPeaksAreUnchanged) {
  fit.alpha2Ratio = 0.5f;
  fit.alpha2Shift = 10.0f;
  fit.filmLayers = 2;
  fit.coatingShift = 2.0f;
  subgroup(1, {{100.0f, 30.0f}, {110.0f, 25.0f}}, kW / 16.0f);
  subgroup(2, {{160.0f, 30.0f}}, kW / 9.0f);
  const auto before1 = row(1, 24);
  const auto before2 = row(2, 24);
  EXPECT_EQ(run(), ReviewOutcome::Unchanged);
  EXPECT_EQ(row(1, 24), before1);
  EXPECT_EQ(row(2, 24), before2);
  // Values of the last subgroup reviewed.
  EXPECT_EQ(fit.layoutOf(2).constant(), 3);
  EXPECT_EQ(fit.layoutOf(2).parameterCount(), 4);
  EXPECT_FLOAT_EQ(fit.halfWidth, 3.0f);
  // The factor is 1 plus each companion weighted by the squared Lorentzian at its distance with
  // subgroup 2's W: alpha2 0.5 at 10 points, the second coating 0.5 at 2, and both together 0.25
  // at 12.
  const double W = kW / 9.0f;
  const double hfac = 1 + 0.5 / ((1 + W * 100) * (1 + W * 100)) +
                      0.5 / ((1 + W * 4) * (1 + W * 4)) +
                      0.25 / ((1 + W * 144) * (1 + W * 144));
  EXPECT_NEAR(fit.observedHeightFactor, hfac, 1e-6);
}

}  // namespace
}  // namespace draveko

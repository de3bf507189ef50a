// The final reflection list: weak reflections dropped, background under
// each reflection, the list on the listing, the short list and the
// background curve.
#include <gtest/gtest.h>

#include <cstdio>

#include "report/reflection_list.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;
using testing::splitRecords;

// One reflection's values in the order put() stores them: position (two-theta), height,
// background, area, half width and skewness.
struct Refl {
  float pos, height, bgr, area, hw, skew;
};

// Each test sees unit 30 open for the short list and unit 14 for the background curve, a noise
// sigma of 2, reference position 100 and twenty background samples, the last three of them in the
// gap.
class ReflectionListTest : public ::testing::Test, public StageFixture {
 protected:
  // Together with STEPW, the two-theta that twoTheta() gives at the reference position; both are
  // passed to writeReflectionList by run().
  float REFLIN = 5.0f;
  float STEPW = 0.01f;
  // The height threshold handed to the writer; a test may change it before calling run().
  float HWMIN = 5.0f;

  void SetUp() override {
    S().reflectionListUnit() = 30;
    U().open(30, scratch().path("job.npr"), Units::Status::Unknown);
    U().open(14, scratch().path("job.bgr"), Units::Status::Unknown);
    S().title.assign("QUARTZ TEST PATTERN");
    S().referencePosition = 100.0f;
    S().noiseSigma = 2.0f;
    // Background samples: sample K (point 20K-18) has the value 10 + K.
    S().sampleCount = 20;
    S().lastSampleInGap = 3;
    // Sample 1 is therefore 11 at point 2, and sample 20 is 30 at point 382, the end values the
    // out-of-range test expects.
    for (int K = 1; K <= 20; ++K) S().backgroundSamples(K) = 10.0f + static_cast<float>(K);
  }

  // Fills the 1-based reflection arrays in list order and sets the count, so an empty list leaves
  // no reflections.
  void put(std::initializer_list<Refl> rs) {
    int R = 0;
    for (const Refl& r : rs) {
      ++R;
      S().reflectionPosition(R) = r.pos;
      S().reflectionHeight(R) = r.height;
      S().reflectionBackground(R) = r.bgr;
      S().reflectionArea(R) = r.area;
      S().reflectionHalfWidth(R) = r.hw;
      S().reflectionSkewness(R) = r.skew;
    }
    S().reflectionCount = R;
  }

  // Point 182 gives (182 - 100) * 0.01 + 5 = 5.82, the two-theta of sample 10 in the listing and
  // curve checks.
  float twoTheta(float point) { return (point - S().referencePosition) * STEPW + REFLIN; }

  // The unit is closed first so that everything written to it is in the file before it is read
  // back.
  std::vector<std::string> fileRecords(int unit, const char* name) {
    U().close(unit);
    return splitRecords(scratch().read(name));
  }

  void run() { writeReflectionList(S(), U(), Params{.STEPW = STEPW, .HWMIN = HWMIN, .REFLIN = REFLIN}); }
};

// With noise 2 the threshold is 6; heights 5.9 and 3.0 go, 6.0 and -6.5 stay, and the third and
// fifth reflections become the second and third with every field moved along.
TEST_F(ReflectionListTest, WeakReflectionsAreRemovedAndTheOthersMoveDownWholly) {
  put({{6.0f, 20.0f, 0, 100, 0.05f, 0.1f},
       {6.2f, 5.9f, 0, 30, 0.06f, 0.2f},    // below the threshold 6
       {6.4f, -6.5f, 0, 40, 0.07f, 0.3f},   // saturated: counts by magnitude
       {6.6f, 3.0f, 0, 10, 0.08f, 0.4f},
       {6.8f, 6.0f, 0, 50, 0.09f, 0.5f}});  // exactly at the threshold
  run();  // the threshold HWMIN 5 is raised to 3 noise levels = 6
  ASSERT_EQ(S().reflectionCount, 3);
  EXPECT_FLOAT_EQ(S().reflectionPosition(2), 6.4f);
  EXPECT_FLOAT_EQ(S().reflectionHeight(2), -6.5f);
  EXPECT_FLOAT_EQ(S().reflectionArea(2), 40.0f);
  EXPECT_FLOAT_EQ(S().reflectionHalfWidth(2), 0.07f);
  EXPECT_FLOAT_EQ(S().reflectionSkewness(2), 0.3f);
  EXPECT_FLOAT_EQ(S().reflectionPosition(3), 6.8f);
  EXPECT_FLOAT_EQ(S().reflectionArea(3), 50.0f);
  EXPECT_FLOAT_EQ(S().reflectionSkewness(3), 0.5f);
}

// 3 * 2 = 6 is below HWMIN 8, so 8 stays the threshold: 7.9 is dropped and 8.0 is kept.
TEST_F(ReflectionListTest, ThresholdStaysWhenAboveThreeNoiseDeviations) {
  HWMIN = 8.0f;
  put({{6.0f, 7.9f, 0, 1, 0, 0}, {6.1f, 8.0f, 0, 1, 0, 0}});
  run();
  ASSERT_EQ(S().reflectionCount, 1);
  EXPECT_FLOAT_EQ(S().reflectionHeight(1), 8.0f);
}

// The background already in a reflection (1.5 for the first) is added to the interpolated value.
TEST_F(ReflectionListTest, BackgroundIsInterpolatedBetweenTheSamplesAndAdded) {
  // Sample 10 lies at point 182; point 192 is half-way to sample 11; point
  // 187 a quarter of the way.
  put({{twoTheta(182.0f), 50, 1.5f, 1, 0, 0},
       {twoTheta(192.0f), 50, 0.0f, 1, 0, 0},
       {twoTheta(186.8f), 50, 0.0f, 1, 0, 0}});
  run();
  EXPECT_FLOAT_EQ(S().reflectionBackground(1), 20.0f + 1.5f);
  EXPECT_FLOAT_EQ(S().reflectionBackground(2), 20.0f + (21.0f - 20.0f) * 10.0f / 20.0f);
  EXPECT_FLOAT_EQ(S().reflectionBackground(3), 20.0f + (21.0f - 20.0f) * 5.0f / 20.0f);
}

// Point 1 lies one point before sample 1 at point 2; the slope (12 - 11) / 20 per point gives 11 -
// 0.05.
TEST_F(ReflectionListTest, PositionsOutsideTheSamplesTakeTheNearestEndSample) {
  put({{twoTheta(-40.0f), 50, 0, 1, 0, 0},   // before sample 1
       {twoTheta(1.0f), 50, 0, 1, 0, 0},     // one point before sample 1: extrapolated
       {twoTheta(382.0f), 50, 0, 1, 0, 0},   // on the last sample (20)
       {twoTheta(395.0f), 50, 0, 1, 0, 0},   // beyond it
       {twoTheta(9500.0f), 50, 0, 1, 0, 0}}); // beyond the table
  run();
  EXPECT_FLOAT_EQ(S().reflectionBackground(1), 11.0f);
  EXPECT_FLOAT_EQ(S().reflectionBackground(2), 11.0f - 0.05f);
  EXPECT_FLOAT_EQ(S().reflectionBackground(3), 30.0f);
  EXPECT_FLOAT_EQ(S().reflectionBackground(4), 30.0f);
  EXPECT_FLOAT_EQ(S().reflectionBackground(5), 30.0f);
}

// The two reflections fall at points 182 and 250, so their backgrounds are sample 10's 20 and 10 +
// 13.4 = 23.4; the short list gives heights relative to the strongest, 200, as 25 and 100.
TEST_F(ReflectionListTest, ListingAndShortListRecords) {
  put({{5.82f, 50.0f, 0, 123.4f, 0.0512f, 0.26f}, {6.5f, 200.0f, 0, 987.6f, 0.0498f, 0.0f}});
  run();

  // Blank records between the heading and the rows come from the layouts'
  // slashes; the rows are the last records.
  auto rec = listingRecords();
  ASSERT_GE(rec.size(), 5u);
  EXPECT_EQ(rec[0], "1LIST OF REFLECTIONS (AFTER REFINEMENT OF POSITION  AND HEIGHT) OF    ");
  EXPECT_EQ(rec[1], " " + std::string(S().title.view()));
  EXPECT_EQ(rec[2],
            "0LINE       TWOTHETA    PEAK HEIGHT     BACKGROUND           AREA     HALF WIDTH       SKEWNESS");
  for (size_t i = 3; i + 2 < rec.size(); ++i) EXPECT_EQ(rec[i], "");
  const size_t n = rec.size();
  //                   I5   F15.3          F15.1          F15.1          F15.1          F15.4          F15.1
  EXPECT_EQ(rec[n - 2], "    1          5.820           50.0           20.0          123.4         0.0512            0.3");
  EXPECT_EQ(rec[n - 1], "    2          6.500          200.0           23.4          987.6         0.0498            0.0");

  auto npr = fileRecords(30, "job.npr");
  ASSERT_EQ(npr.size(), 5u);
  EXPECT_EQ(npr[0], " " + std::string(S().title.view()));
  EXPECT_EQ(npr[1], " Number of peaks =    2");
  EXPECT_EQ(npr[2], " Nr.    2theta    height      bgr.      area");
  EXPECT_EQ(npr[3], "   1     5.820    25.000    20.000   123.400");
  EXPECT_EQ(npr[4], "   2     6.500   100.000    23.400   987.600");
}

// Sample 4 lies at point 62, so the first record is (62 - 100) * 0.01 + 5 = 4.62 with the value
// 14; sample 20 at point 382 gives 7.82 and 30.
TEST_F(ReflectionListTest, BackgroundCurveFromTheSampleAfterTheGap) {
  put({});
  run();
  auto bgr = fileRecords(14, "job.bgr");
  ASSERT_EQ(bgr.size(), 17u);  // samples 4 to 20
  EXPECT_EQ(bgr[0], "     4.620" "     " "    14.000");
  EXPECT_EQ(bgr[6], "     5.820" "     " "    20.000");  // sample 10, point 182
  EXPECT_EQ(bgr[16], "     7.820" "     " "    30.000");
}

// All the headings are still written when every reflection has been removed.
TEST_F(ReflectionListTest, EmptyTableGivesHeadersAndNoRows) {
  put({{6.0f, 1.0f, 0, 1, 0, 0}});  // removed as weak
  run();
  EXPECT_EQ(S().reflectionCount, 0);
  auto rec = listingRecords();
  ASSERT_GE(rec.size(), 3u);
  EXPECT_EQ(rec[2].substr(0, 5), "0LINE");
  for (size_t i = 3; i < rec.size(); ++i) EXPECT_EQ(rec[i], "");
  auto npr = fileRecords(30, "job.npr");
  ASSERT_GE(npr.size(), 3u);
  EXPECT_EQ(npr[1], " Number of peaks =    0");
  EXPECT_EQ(npr[2], " Nr.    2theta    height      bgr.      area");
  for (size_t i = 3; i < npr.size(); ++i) EXPECT_EQ(npr[i], "");
}

// With no positive height, 80 is the reference: -40 / 80 * 100 = -50 and -80 gives -100.
TEST_F(ReflectionListTest, RelativeHeightsWithoutAPositiveHeight) {
  // All saturated: the largest magnitude is the reference.
  put({{6.0f, -40.0f, 0, 1, 0, 0}, {6.5f, -80.0f, 0, 1, 0, 0}});
  run();
  auto npr = fileRecords(30, "job.npr");
  ASSERT_EQ(npr.size(), 5u);
  // Columns 14 to 23 of a short-list record hold the relative height.
  EXPECT_EQ(npr[3].substr(14, 10), "   -50.000");
  EXPECT_EQ(npr[4].substr(14, 10), "  -100.000");
}

// The positive 200 is the reference even though |-300| is larger: -300 / 200 * 100 = -150.
TEST_F(ReflectionListTest, RelativeHeightsMixedSignsAndAllZero) {
  put({{6.0f, 200.0f, 0, 1, 0, 0}, {6.5f, -300.0f, 0, 1, 0, 0}});
  run();
  auto npr = fileRecords(30, "job.npr");
  ASSERT_EQ(npr.size(), 5u);
  EXPECT_EQ(npr[3].substr(14, 10), "   100.000");
  EXPECT_EQ(npr[4].substr(14, 10), "  -150.000");  // negative never the reference

  // A second fixture with nothing but one reflection set, so its height, noise and threshold are
  // all zero and the relative height comes out as 0.000.
  StageFixture other;
  other.S().reflectionListUnit() = 30;
  other.U().open(30, other.scratch().path("job.npr"), Units::Status::Unknown);
  other.S().reflectionPosition(1) = 6.0f;
  other.S().reflectionCount = 1;  // height 0 kept with HWMIN 0 and no noise
  float hw = 0.0f;
  writeReflectionList(other.S(), other.U(), Params{.STEPW = STEPW, .HWMIN = hw, .REFLIN = REFLIN});
  other.U().close(30);
  auto z = splitRecords(other.scratch().read("job.npr"));
  ASSERT_EQ(z.size(), 4u);
  EXPECT_EQ(z[3].substr(14, 10), "     0.000");
}

}  // namespace
}  // namespace draveko

// A series of scans prepared with one set of values
// (companion/prep/series.cpp): from the sum of the series, from --like or
// from --parameters-from; the series' scans must share one grid.
#include <gtest/gtest.h>

#include <string>

#include "companion/companion_support.h"
#include "companion/prep/prep_support.h"
#include "pattern/params.h"

namespace draveko {
namespace {

using testing::ReadBack;
using testing::ScratchDir;
using testing::kPeaks;
using testing::readBack;

// The values of a job that a series shares.
void expectSharedValues(const Params& a, const Params& b, const std::string& what) {
  EXPECT_EQ(a.IALFA2, b.IALFA2) << what;
  EXPECT_FLOAT_EQ(a.DLOL, b.DLOL) << what;
  EXPECT_FLOAT_EQ(a.HWBST, b.HWBST) << what;
  EXPECT_EQ(a.IBROAD, b.IBROAD) << what;
  EXPECT_FLOAT_EQ(a.SKWPOS, b.SKWPOS) << what;
  EXPECT_EQ(a.IASMRF, b.IASMRF) << what;
  EXPECT_FLOAT_EQ(a.FACSTD, b.FACSTD) << what;
  EXPECT_FLOAT_EQ(a.STDMIN, b.STDMIN) << what;
  EXPECT_FLOAT_EQ(a.HWMIN, b.HWMIN) << what;
  EXPECT_FLOAT_EQ(a.TRUNC, b.TRUNC) << what;
}

TEST(PrepJob, ASeriesSharesOneSetOfValues) {
  // Three scans of one series: the same lines, ever fewer counts, the last
  // on a shifted range. Alone each gets values of its own; as a series
  // every folder gets the values of the series' sum, each its own STEPW and
  // REFLIN.
  ScratchDir d;
  testing::writeXy(d.path("s1.xy"), testing::makeScan(2500, 300.0, kPeaks, 0.0, 1.0));
  testing::writeXy(d.path("s2.xy"), testing::makeScan(2500, 30.0, kPeaks, 0.0, 0.1));
  testing::writeXy(d.path("s3.xy"), testing::makeScan(2500, 3.0, kPeaks, 0.0, 0.01));
  ASSERT_EQ(testing::dravtool(d.dir(), "prep s1.xy --out a1 --job S --mode peak-search").status, 0);
  ASSERT_EQ(testing::dravtool(d.dir(), "prep s3.xy --out a3 --job S --mode peak-search").status, 0);
  EXPECT_NE(readBack(d.dir() / "a1", "S").P.HWMIN, readBack(d.dir() / "a3", "S").P.HWMIN);

  const testing::ToolRun r =
      testing::dravtool(d.dir(), "prep --series s1.xy s2.xy s3.xy --out series --explain --mode peak-search");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("shared by the series: the values prep derives for the sum of the series' 3 scans"),
            std::string::npos) << r.out;
  const ReadBack first = readBack(d.dir() / "series" / "s1", "s1");
  for (const char* job : {"s2", "s3"}) {
    const ReadBack b = readBack(d.dir() / "series" / job, job);
    expectSharedValues(first.P, b.P, job);
    EXPECT_FLOAT_EQ(b.P.STEPW, 0.02f) << job;
  }
  // --like and --parameters-from give one scan the values of another.
  ASSERT_EQ(
      testing::dravtool(d.dir(), "prep s3.xy --out like --job S --like s1.xy --mode peak-search")
          .status,
      0);
  expectSharedValues(readBack(d.dir() / "like", "S").P, readBack(d.dir() / "a1", "S").P, "--like");
  ASSERT_EQ(testing::dravtool(d.dir(), "prep s3.xy --out from --job S --parameters-from a1").status, 0);
  expectSharedValues(readBack(d.dir() / "from", "S").P, readBack(d.dir() / "a1", "S").P,
                     "--parameters-from");
  // The series' scans must share one grid for their sum.
  testing::writeXy(d.path("other.xy"), testing::makeScan(2400, 300.0, kPeaks, 0.0, 1.0));
  const testing::ToolRun bad = testing::dravtool(d.dir(), "prep --series s1.xy other.xy --out bad");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("does not lie on the grid"), std::string::npos) << bad.err;
  EXPECT_EQ(testing::dravtool(d.dir(), "prep s1.xy s2.xy --out two").status, 2);
}

// A series gets one mode for all its scans: the profile decomposition
// (prep's default) in every folder of a series, the mode of the job
// --parameters-from names (a job of the peak search: no DECOMP record), and
// a --mode that differs from the shared job's is refused.
TEST(PrepJob, ASeriesGetsOneModeForAllItsScans) {
  ScratchDir d;
  testing::writeXy(d.path("s1.xy"), testing::makeScan(2500, 300.0, kPeaks, 0.0, 1.0));
  testing::writeXy(d.path("s2.xy"), testing::makeScan(2500, 30.0, kPeaks, 0.0, 0.1));
  const testing::ToolRun r =
      testing::dravtool(d.dir(), "prep --series s1.xy s2.xy --out series --explain");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* job : {"s1", "s2"}) {
    const ReadBack b = readBack(d.dir() / "series" / job, job);
    EXPECT_EQ(b.P.MODE, 2) << job;
    EXPECT_FLOAT_EQ(b.P.SIGNIF, 4.0f) << job;
    EXPECT_EQ(b.P.PASSES, 3) << job;
  }
  EXPECT_NE(r.out.find("    MODE            2  shared by the series: the values prep derives for "
                       "the sum of the series' 2 scans"),
            std::string::npos)
      << r.out;

  ASSERT_EQ(testing::dravtool(d.dir(), "prep s1.xy --out ps --job P --mode peak-search --facstd 2")
                .status,
            0);
  ASSERT_EQ(testing::dravtool(d.dir(), "prep s2.xy --out from --job S --parameters-from ps").status,
            0);
  EXPECT_EQ(readBack(d.dir() / "from", "S").P.DECOMP, 0);
  const testing::ToolRun other =
      testing::dravtool(d.dir(), "prep s2.xy --out no --job S --parameters-from ps --mode profile");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("--mode profile: the values shared (the values of the job in ps "
                           "(--parameters-from)) were chosen for the other mode"),
            std::string::npos)
      << other.err;
  EXPECT_FALSE(d.exists("no/draveko.mem"));
}

}  // namespace
}  // namespace draveko

// The values prep chooses (companion/prep/choices.cpp): every derived value
// can be given instead, and a saturated scan's flat tops set TRUNC so that
// the program takes them as truncated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "companion/companion_support.h"
#include "companion/prep/prep_support.h"
#include "jobs/job_folder.h"
#include "measure/values.h"
#include "prep/prep.h"

namespace draveko {
namespace {

using testing::ReadBack;
using testing::ScratchDir;
using testing::TestScan;
using testing::fourLineScan;
using testing::readBack;

// Every derived value given on the command line is written as given and
// explained as given; a TRUNC of 1000 or more is written so that the
// program reads it in its five columns.
TEST(PrepJob, EveryDerivedValueCanBeGiven) {
  ScratchDir d;
  testing::writeXy(d.path("s.xy"), fourLineScan());
  const std::string given =
      " --hwbst 7.3 --ibroad 2 --skew 1.5 --facstd 1.25 --stdmin 0.07 --hwmin 0.9 --trunc 1500 "
      "--maxpk 5 --itersg 3 --rathwb 2.5 --dstmin 1.1";
  const testing::ToolRun r =
      testing::dravtool(d.dir(), "prep s.xy --out j --job G --monochromatic --explain" + given);
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack b = readBack(d.dir() / "j", "G");
  EXPECT_FLOAT_EQ(b.P.HWBST, 7.3f);
  EXPECT_EQ(b.P.IBROAD, 2);
  EXPECT_FLOAT_EQ(b.P.SKEW, 1.5f);
  EXPECT_FLOAT_EQ(b.P.FACSTD, 1.25f);
  EXPECT_FLOAT_EQ(b.P.STDMIN, 0.07f);
  EXPECT_FLOAT_EQ(b.P.HWMIN, 0.9f);
  EXPECT_FLOAT_EQ(b.P.TRUNC, 1500.0f);
  EXPECT_EQ(b.P.MAXPK, 5);
  EXPECT_EQ(b.P.ITERSG, 3);
  EXPECT_FLOAT_EQ(b.P.RATHWB, 2.5f);
  EXPECT_FLOAT_EQ(b.P.DSTMIN, 1.1f);
  for (const char* opt : {"--hwbst", "--ibroad", "--skew", "--facstd", "--stdmin", "--hwmin",
                          "--trunc", "--maxpk", "--itersg", "--rathwb", "--dstmin"})
    EXPECT_NE(r.out.find(std::string("  ") + opt + "\n"), std::string::npos) << opt << "\n" << r.out;
  // The PROGR3 record: "1500." in columns 17 to 21.
  const std::vector<std::string> fix = testing::splitRecords(b.fixText);
  const auto progr3 = std::find_if(fix.begin(), fix.end(), [](const std::string& x) { return x.rfind("PROGR3", 0) == 0; });
  ASSERT_NE(progr3, fix.end());
  EXPECT_EQ(progr3->substr(16, 5), "1500.");

  // Without the options: the derived values, FACSTD 2 and the program's
  // recommended MAXPK 6, ITERSG 2, RATHWB 2, DSTMIN 0.75; TRUNC above the
  // scaled maximum.
  ASSERT_EQ(testing::dravtool(d.dir(), "prep s.xy --out k --job G --monochromatic").status, 0);
  const ReadBack k = readBack(d.dir() / "k", "G");
  EXPECT_FLOAT_EQ(k.P.FACSTD, 2.0f);
  EXPECT_EQ(k.P.MAXPK, 6);
  EXPECT_EQ(k.P.ITERSG, 2);
  EXPECT_FLOAT_EQ(k.P.RATHWB, 2.0f);
  EXPECT_FLOAT_EQ(k.P.DSTMIN, 0.75f);
  EXPECT_FLOAT_EQ(k.P.TRUNC, 200.0f);
  EXPECT_FLOAT_EQ(k.P.SKEW, tool::skewStart(k.P.HWBST));
}

// A detector that saturates: the clipped tops make TRUNC just below the
// program's 100, and the program takes the tops as truncated.
TEST(PrepJob, SaturatedScanMarksTruncatedTops) {
  ScratchDir d;
  TestScan s = testing::makeScan(2500, 300.0, {{21.0, 4000.0, 4.0}, {26.6, 40000.0, 4.5}, {36.5, 3000.0, 5.0}},
                                 0.0, 1.0);
  for (double& c : s.counts) c = std::min(c, 20000.0);
  testing::writeXy(d.path("sat.xy"), s);
  testing::ToolRun r = testing::dravtool(d.dir(), "prep sat.xy --out j --job SAT --monochromatic");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FLOAT_EQ(readBack(d.dir() / "j", "SAT").P.TRUNC, 99.9f);
  r = testing::runProgram(d.dir() / "j");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(testing::slurp(d.dir() / "j" / "SAT.npo").find("TRUNCATION INTERVALS"), std::string::npos);
  const tool::ReflectionTable list = tool::readListingReflections(d.dir() / "j" / "SAT.npo");
  const auto top = std::find_if(list.rows.begin(), list.rows.end(),
                                [](const tool::Reflection& x) { return std::fabs(x.twoTheta - 26.6) < 0.05; });
  ASSERT_NE(top, list.rows.end());
  EXPECT_LT(top->height, 0.0) << "a saturated reflection has a negative height";

  // The detector's saturation named on the command line, above the counts.
  testing::writeXy(d.path("s.xy"), fourLineScan());
  r = testing::dravtool(d.dir(), "prep s.xy --out k --job S --monochromatic --saturation 30000");
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack k = readBack(d.dir() / "k", "S");
  const float largest = *std::max_element(k.counts.begin(), k.counts.end());
  EXPECT_NEAR(k.P.TRUNC, 30000.0 * 0.999 * 100.0 / largest, 0.11);
}

}  // namespace
}  // namespace draveko

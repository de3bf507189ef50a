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
  ASSERT_EQ(
      testing::dravtool(d.dir(), "prep s.xy --out k --job G --monochromatic --mode peak-search")
          .status,
      0);
  const ReadBack k = readBack(d.dir() / "k", "G");
  EXPECT_FLOAT_EQ(k.P.FACSTD, 2.0f);
  EXPECT_EQ(k.P.MAXPK, 6);
  EXPECT_EQ(k.P.ITERSG, 2);
  EXPECT_FLOAT_EQ(k.P.RATHWB, 2.0f);
  EXPECT_FLOAT_EQ(k.P.DSTMIN, 0.75f);
  EXPECT_FLOAT_EQ(k.P.TRUNC, 200.0f);
  EXPECT_FLOAT_EQ(k.P.SKEW, tool::skewStart(k.P.HWBST));
}

// The records of a parameter file other than those named.
std::vector<std::string> recordsBut(const std::string& fixText,
                                    const std::vector<std::string>& keywords) {
  std::vector<std::string> kept;
  for (const std::string& x : testing::splitRecords(fixText)) {
    const bool named = std::any_of(keywords.begin(), keywords.end(),
                                   [&](const std::string& k) { return x.rfind(k, 0) == 0; });
    if (!named) kept.push_back(x);
  }
  return kept;
}

// Without --mode a scan's job asks for the profile decomposition: the
// DECOMP record with the program's SIGNIF and PASSES, explained first;
// --mode peak-search writes the job as before, without the record, and
// explains no mode; the jobs differ in the record and in FACSTD and STDMIN
// (measured by runs for the peak search) only. --signif and --passes are
// written and explained as given.
TEST(PrepJob, TheProfileDecompositionIsTheDefaultAndThePeakSearchAnOption) {
  ScratchDir d;
  testing::writeXy(d.path("s.xy"), fourLineScan());
  const testing::ToolRun profile =
      testing::dravtool(d.dir(), "prep s.xy --out p --job G --monochromatic --explain");
  ASSERT_EQ(profile.status, 0) << profile.err;
  const ReadBack p = readBack(d.dir() / "p", "G");
  EXPECT_EQ(p.P.DECOMP, 1);
  EXPECT_EQ(p.P.MODE, 2);
  EXPECT_FLOAT_EQ(p.P.SIGNIF, 4.0f);
  EXPECT_EQ(p.P.PASSES, 3);
  const size_t modeLine = profile.out.find(
      "    MODE            2  the profile decomposition, prep's default for an instrument scan");
  ASSERT_NE(modeLine, std::string::npos) << profile.out;
  EXPECT_LT(modeLine, profile.out.find("    STEPW")) << "the mode is explained first";
  EXPECT_NE(profile.out.find("    SIGNIF        4.0  the program's default"), std::string::npos);
  EXPECT_NE(profile.out.find("    PASSES          3  the program's default"), std::string::npos);
  EXPECT_NE(profile.out.find("  analysis    the profile decomposition (DECOMP MODE 2, SIGNIF 4.0, "
                             "PASSES 3)"),
            std::string::npos)
      << profile.out;

  const testing::ToolRun search = testing::dravtool(
      d.dir(), "prep s.xy --out s --job G --monochromatic --explain --mode peak-search");
  ASSERT_EQ(search.status, 0) << search.err;
  const ReadBack k = readBack(d.dir() / "s", "G");
  EXPECT_EQ(k.P.DECOMP, 0);
  EXPECT_EQ(k.P.MODE, 0);
  EXPECT_EQ(k.fixText.find("DECOMP"), std::string::npos);
  for (const char* absent : {"    MODE", "    SIGNIF", "    PASSES", "  analysis", "DECOMP"})
    EXPECT_EQ(search.out.find(absent), std::string::npos) << absent << "\n" << search.out;
  EXPECT_EQ(recordsBut(p.fixText, {"PROGR2", "DECOMP"}), recordsBut(k.fixText, {"PROGR2"}));
  EXPECT_EQ(p.npiText, k.npiText);

  const testing::ToolRun given = testing::dravtool(
      d.dir(), "prep s.xy --out g --job G --monochromatic --explain --signif 6.5 --passes 1");
  ASSERT_EQ(given.status, 0) << given.err;
  const ReadBack g = readBack(d.dir() / "g", "G");
  EXPECT_FLOAT_EQ(g.P.SIGNIF, 6.5f);
  EXPECT_EQ(g.P.PASSES, 1);
  EXPECT_NE(given.out.find("    SIGNIF        6.5  --signif\n"), std::string::npos) << given.out;
  EXPECT_NE(given.out.find("    PASSES          1  --passes\n"), std::string::npos) << given.out;
}

// A detector that saturates: the clipped tops make TRUNC just below the
// program's 100, and the program takes the tops as truncated.
TEST(PrepJob, SaturatedScanMarksTruncatedTops) {
  ScratchDir d;
  TestScan s = testing::makeScan(2500, 300.0, {{21.0, 4000.0, 4.0}, {26.6, 40000.0, 4.5}, {36.5, 3000.0, 5.0}},
                                 0.0, 1.0);
  for (double& c : s.counts) c = std::min(c, 20000.0);
  testing::writeXy(d.path("sat.xy"), s);
  testing::ToolRun r =
      testing::dravtool(d.dir(), "prep sat.xy --out j --job SAT --monochromatic --mode peak-search");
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

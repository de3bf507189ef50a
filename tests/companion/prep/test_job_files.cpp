// The job folder's files (companion/prep/job_files.cpp): a step the
// pattern file's header cannot place, more steps than the program takes,
// and a folder that already holds a job.
#include <gtest/gtest.h>

#include <string>

#include "companion/companion_support.h"
#include "companion/prep/prep_support.h"

namespace draveko {
namespace {

using testing::ScratchDir;
using testing::TestScan;
using testing::kOneLine;

// Scans the pattern file or the program cannot hold, and a folder that
// already holds a job.
TEST(PrepJob, ScansBeyondTheFileOrTheProgramAreRefused) {
  ScratchDir d;
  // A step with more decimals than the header's five: the program's
  // two-theta would drift from the scan's by more than half a step.
  const TestScan fine = testing::makeScan(6000, 100.0, kOneLine, 0.0, 1.0, 1, 10.0, 0.0131579);
  testing::writeXy(d.path("fine.xy"), fine, 6);
  testing::ToolRun fr = testing::dravtool(d.dir(), "prep fine.xy --out fine");
  EXPECT_EQ(fr.status, 1);
  EXPECT_NE(fr.err.find("the step 0.01315790 becomes 0.01316 and the last steps would lie 0.96 steps from their two-theta"),
            std::string::npos)
      << fr.err;
  EXPECT_EQ(testing::dravtool(d.dir(), "prep fine.xy --out fine --range :30").status, 0);

  // More steps than the program takes: the message offers a range that fits.
  const TestScan big = testing::makeScan(9000, 100.0, kOneLine, 0.0, 1.0, 1, 10.0, 0.01);
  testing::writeXy(d.path("big.xy"), big);
  testing::ToolRun r = testing::dravtool(d.dir(), "prep big.xy --out big");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("9000 steps from 10 to 99.99; the program takes at most 8850: crop the scan "
                       "with --range, for example --range 10.000:98.490"),
            std::string::npos)
      << r.err;
  r = testing::dravtool(d.dir(), "prep big.xy --out big --range 10.000:98.490");
  EXPECT_EQ(r.status, 0) << r.err;

  // A second prep into the same folder needs --force.
  r = testing::dravtool(d.dir(), "prep big.xy --out big --range 10:98");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("exists; --force replaces"), std::string::npos) << r.err;
  EXPECT_EQ(testing::dravtool(d.dir(), "prep big.xy --out big --range 10:98 --force").status, 0);
}

}  // namespace
}  // namespace draveko

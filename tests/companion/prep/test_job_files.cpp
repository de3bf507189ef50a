// The job folder's files (companion/prep/job_files.cpp): a step the
// pattern file's header cannot place, more steps than the program takes
// (summed), and a folder that already holds a job.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "companion/companion_support.h"
#include "companion/prep/prep_support.h"

namespace draveko {
namespace {

using testing::ScratchDir;
using testing::TestScan;
using testing::kOneLine;

// A scan the pattern file cannot hold, and a folder that
// already holds a job.
TEST(PrepJob, ScansBeyondThePatternFileAreRefused) {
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

  // A second prep into the same folder needs --force.
  const TestScan big = testing::makeScan(9000, 100.0, kOneLine, 0.0, 1.0, 1, 10.0, 0.01);
  testing::writeXy(d.path("big.xy"), big);
  testing::ToolRun r = testing::dravtool(d.dir(), "prep big.xy --out big --range 10:98");
  EXPECT_EQ(r.status, 0) << r.err;
  r = testing::dravtool(d.dir(), "prep big.xy --out big --range 10:98");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("exists; --force replaces"), std::string::npos) << r.err;
  EXPECT_EQ(testing::dravtool(d.dir(), "prep big.xy --out big --range 10:98 --force").status, 0);
}

// More steps than the program takes (a synchrotron's fine steps): every
// N summed into one, the fewest N that fit, said in a note with the range
// that would fit unsummed; --range that fits sums nothing.
TEST(PrepJob, ScansLongerThanTheProgramTakesAreSummed) {
  ScratchDir d;
  const TestScan big = testing::makeScan(18000, 100.0, kOneLine, 0.0, 1.0, 1, 10.0, 0.005);
  testing::writeXy(d.path("big.xy"), big);
  testing::ToolRun r = testing::dravtool(d.dir(), "prep big.xy --out big --explain");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("18000 steps from 10 to 99.995, more than the program takes (8850): every 3 "
                       "summed into one, 6000 steps of 0.015 degrees (--range crops the scan "
                       "instead, for example --range 10.000:54.245)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("STEPW    0.015000"), std::string::npos) << r.out;
  // The counts of three steps in each value: the strongest written is the
  // sum of the three around the line's top.
  double topSum = 0.0;
  for (size_t k = 0; k + 3 <= big.counts.size(); k += 3)
    topSum = std::max(topSum, big.counts[k] + big.counts[k + 1] + big.counts[k + 2]);
  const testing::ReadBack written = testing::readBack(d.path("big"), "big");
  ASSERT_EQ(written.counts.size(), 6000u);
  EXPECT_NEAR(*std::max_element(written.counts.begin(), written.counts.end()), topSum, 0.5);

  r = testing::dravtool(d.dir(), "prep big.xy --out cropped --range 10:50 --explain");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("summed into one"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("STEPW    0.005000"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace draveko

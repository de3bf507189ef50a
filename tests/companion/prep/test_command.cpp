// The prep command as a whole (companion/prep/command.cpp): a generated
// scan from an XY file goes through prep and the program back into its
// reflections, and the last line names the program so that it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/tool.h"
#include "companion/companion_support.h"
#include "companion/prep/prep_support.h"
#include "jobs/job_folder.h"
#include "support/generated_jobs.h"

namespace draveko {
namespace {

using testing::ScratchDir;

TEST(PrepJob, GeneratedScanFromXyIsDecomposedIntoItsReflections) {
  // The generator's diffractometer job, converted to an XY file: prep and a
  // run of the program find every generated K-alpha1 line of some height.
  ScratchDir d;
  ASSERT_EQ(testing::finishedJob(d.dir() / "gen", "diffractometer", "GEN", "--preset sparse"), 0);
  const std::vector<float> counts = *tool::readDiffractometerCounts(d.dir() / "gen" / "GEN.npi");
  testing::writeXy(d.path("gen.xy"), testing::scanOf(counts, 10.0, 0.01), 2);
  testing::ToolRun r = testing::dravtool(d.dir(), "prep gen.xy --out job --job FROMXY --anode Cu --mode peak-search");
  ASSERT_EQ(r.status, 0) << r.err;
  // The next step names the program so that it starts from here: its full
  // name while PATH does not lead to it, its bare name once it does.
  const std::string program = std::filesystem::canonical(DRAVEKO_BINARY).string();
  EXPECT_NE(r.out.find("next: cd job && " + tool::shellWord(program) + "\n"), std::string::npos)
      << r.out;
  const testing::ToolRun onPath = testing::runIn(
      d.dir(), "PATH=" + testing::quoted(std::filesystem::path(program).parent_path().string()) +
                   ":\"$PATH\" " + testing::quoted(DRAVTOOL_BINARY) +
                   " prep gen.xy --out 'job two' --job FROMXY --anode Cu --facstd 2");
  ASSERT_EQ(onPath.status, 0) << onPath.err;
  EXPECT_NE(onPath.out.find("next: cd 'job two' && draveko\n"), std::string::npos) << onPath.out;
  r = testing::runProgram(d.dir() / "job");
  ASSERT_EQ(r.status, 0) << r.err;

  const tool::ShortList found = tool::readShortList(d.dir() / "job" / "FROMXY.npr");
  const tool::ShortList generated = tool::readShortList(d.dir() / "gen" / "GEN.npr");
  EXPECT_EQ(found.count, generated.count);
  int checked = 0;
  for (const testing::GeneratedLine& t : testing::readTruth(d.dir() / "gen" / "GEN.truth")) {
    if (t.kind != "alpha1" || t.height < 1000.0) continue;
    double best = 1e9;
    for (const tool::ShortReflection& x : found.rows) best = std::min(best, std::fabs(x.twoTheta - t.twoTheta));
    EXPECT_LT(best, 0.02) << "line at " << t.twoTheta;
    ++checked;
  }
  EXPECT_GE(checked, 5);
}

}  // namespace
}  // namespace draveko

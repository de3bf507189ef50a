// dravtool batch --slurm on a real, one-node Slurm cluster that the test
// starts on this machine (tools/start-test-slurm.sh: munged, slurmctld and
// slurmd as root, everything in a scratch folder): the array is submitted
// with sbatch, waited for, its summaries merged, and every job's outcome
// compared with a local dravtool batch over the same folders.
//
// The test is skipped, saying why, where Slurm cannot start: the Debian
// packages slurm-wlm and munge are missing, the test does not run as root,
// or a daemon does not come up.
#include <gtest/gtest.h>

#include <chrono>

#include "slurm_support.h"

namespace draveko {
namespace {

using testing::ScratchDir;

constexpr std::chrono::seconds kArrayTimeLimit{300};

TEST(SlurmCluster, ArrayRunsEveryJobAsLocalBatchDoes) {
  ScratchDir d;
  const testing::TestCluster cluster(d.dir() / "cluster");
  if (!cluster.running()) {
    ASSERT_TRUE(cluster.cannotRunHere()) << "tools/start-test-slurm.sh failed:\n" << cluster.why();
    GTEST_SKIP() << "Slurm cannot start on this machine, so the array is not run:\n"
                 << cluster.why();
  }
  const std::vector<std::string> folders = testing::writeJobFolders(d.dir());
  // Five folders in chunks of two: three tasks, more than the node's
  // cores take at once.
  testing::ToolRun r = testing::dravtool(d.dir(), "batch --slurm 2 jobs");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.out.find("  sbatch slurm/array.sh\n"), std::string::npos) << r.out;

  r = cluster.command(d.dir(), "sbatch --parsable slurm/array.sh");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string jobId = r.out.substr(0, r.out.find_first_of(";\n"));
  ASSERT_FALSE(jobId.empty());
  ASSERT_TRUE(cluster.waitFor(jobId, kArrayTimeLimit))
      << "the array " << jobId << " has not ended after " << kArrayTimeLimit.count() << " s\n"
      << cluster.command(d.dir(), "squeue; scancel " + jobId).out << cluster.logs();

  // Every task ran and wrote its table and its summary.
  for (const char* task : {"0", "1", "2"}) {
    const std::string out = d.read("slurm/task-" + std::string(task) + ".out");
    EXPECT_NE(out.find(" job(s): "), std::string::npos) << "task " << task << ":\n" << out;
    EXPECT_TRUE(d.exists("slurm/summary-" + std::string(task) + ".csv")) << cluster.logs();
  }
  r = testing::dravtool(d.dir(), "batch --merge slurm --csv merged.csv");
  EXPECT_EQ(r.status, 1) << r.err;  // the broken folder
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\n5 job(s): 4 succeeded, 1 failed\n"), std::string::npos) << r.out;

  std::string names;
  for (const std::string& f : folders) names += " " + testing::quoted(f);
  r = testing::dravtool(d.dir(), "batch --no-bar --csv local.csv" + names);
  EXPECT_EQ(r.status, 1) << r.err;
  const auto local = testing::summaryByJob(d.dir() / "local.csv");
  EXPECT_EQ(local.at("jobs/broken").status, 1);
  EXPECT_GT(local.at("jobs/diffr-si").reflections, 0);
  testing::expectSameOutcomes(testing::summaryByJob(d.dir() / "merged.csv"), local);
}

}  // namespace
}  // namespace draveko

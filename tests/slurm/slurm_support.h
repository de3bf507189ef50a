// Support for the tests of dravtool batch --slurm and --merge: a folder of
// generated job folders (one of them broken, one with a blank in its name),
// the summaries read back by job, and a one-node Slurm cluster on this
// machine (tools/start-test-slurm.sh), ended when the test ends.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch.h"
#include "companion/companion_support.h"
#include "batch/slurm.h"
#include "common/tool.h"

namespace draveko::testing {

// jobs/ under `dir`: two films and two diffractometer scans (one with a
// blank in its folder name) and a folder whose parameter file is missing
// (the program's error stop). The folder names, sorted, as
// --slurm expands jobs/.
inline std::vector<std::string> writeJobFolders(const std::filesystem::path& dir) {
  const char* const generated[] = {
      "--kind film --job FILM --out jobs/film-a",
      "--kind film --job FILM --seed 3 --preset sparse --out jobs/film-b",
      "--kind diffractometer --job DIFFR --out 'jobs/diffr a'",
      "--kind diffractometer --job SI --preset silicon --seed 5 --out jobs/diffr-si",
  };
  for (const char* args : generated) EXPECT_EQ(generateJob(dir, args).status, 0) << args;
  std::filesystem::create_directories(dir / "jobs" / "broken");
  std::ofstream(dir / "jobs" / "broken" / "draveko.mem", std::ios::binary) << "NOFIX\r\n";
  return {"jobs/broken", "jobs/diffr a", "jobs/diffr-si", "jobs/film-a", "jobs/film-b"};
}

// The rows of a summary CSV by job.
inline std::map<std::string, tool::JobOutcome> summaryByJob(const std::filesystem::path& csv) {
  std::map<std::string, tool::JobOutcome> rows;
  for (const tool::JobOutcome& row : tool::readSummaryCsv(slurp(csv), csv.string()))
    rows[row.folder] = row;
  return rows;
}

// Every job of `expected` has the same outcome in `actual`: it ran (or
// not), its exit status, signal and number of reflections.
inline void expectSameOutcomes(const std::map<std::string, tool::JobOutcome>& actual,
                               const std::map<std::string, tool::JobOutcome>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& [job, want] : expected) {
    const auto got = actual.find(job);
    ASSERT_NE(got, actual.end()) << job;
    EXPECT_EQ(got->second.ran, want.ran) << job;
    EXPECT_EQ(got->second.status, want.status) << job;
    EXPECT_EQ(got->second.signal, want.signal) << job;
    EXPECT_EQ(got->second.reflections, want.reflections) << job;
  }
}

// The exit status with which tools/start-test-slurm.sh says that Slurm
// cannot run on this machine.
inline constexpr int kSlurmCannotRun = 77;

// A one-node Slurm cluster in `dir`, started by tools/start-test-slurm.sh
// and stopped by the destructor. When it cannot start, running() is false
// and why() tells the reason.
class TestCluster {
 public:
  explicit TestCluster(const std::filesystem::path& dir) : dir_(dir) {
    start_ = runIn(dir.parent_path(), quoted(script()) + " start " + quoted(dir.string()));
  }
  ~TestCluster() { runIn(dir_.parent_path(), quoted(script()) + " stop " + quoted(dir_.string())); }
  TestCluster(const TestCluster&) = delete;
  TestCluster& operator=(const TestCluster&) = delete;

  bool running() const { return start_.status == 0; }
  bool cannotRunHere() const { return start_.status == kSlurmCannotRun; }
  std::string why() const { return start_.out + start_.err; }

  // A Slurm command line run in `where` against this cluster.
  ToolRun command(const std::filesystem::path& where, const std::string& commandLine) const {
    return runIn(where, "(export SLURM_CONF=" + quoted((dir_ / "slurm.conf").string()) + "; " +
                            commandLine + ")");
  }

  // Waits until the job has left the queue; false after `limit`.
  bool waitFor(const std::string& jobId, std::chrono::seconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const ToolRun q = command(dir_, "squeue -h -j " + jobId);
      if (q.status == 0 && q.out.empty()) return true;
      // A job that ended long ago is no longer known.
      if (q.err.find("Invalid job id") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }

  // The end of the daemons' logs, for a failure message.
  std::string logs() const {
    return runIn(dir_, "tail -n 20 slurmctld.log slurmd.log 2>&1").out;
  }

 private:
  static std::string script() { return std::string(DRAVEKO_SOURCE_DIR) + "/tools/start-test-slurm.sh"; }
  std::filesystem::path dir_;
  ToolRun start_;
};

}  // namespace draveko::testing

// The results of a run appear under their names only when the run ends
// well; a failed or stopped run leaves its listing with the failure note and
// nothing else that looks like a result.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/job_outputs.h"
#include "driver/run.h"
#include "driver/stages.h"
#include "records/fail.h"
#include "example_runs.h"
#include "support/scratch.h"

namespace draveko {
namespace {

namespace fs = std::filesystem;
using testing::copyExample;
using testing::runJobIn;
using testing::ScratchDir;

const char* const kResults[] = {"FILM.npo", "FILM.npr", "FILM.obs", "FILM.cal",
                                "FILM.dif", "FILM.bgr", "fort.5"};

std::vector<std::string> partFiles(const ScratchDir& d) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d.dir()))
    if (e.path().extension() == JobOutputs::kPartSuffix) names.push_back(e.path().filename());
  return names;
}

TEST(JobOutputs, ResultsTakeTheirNamesOnlyWhenTheRunEndsWell) {
  ScratchDir d;
  copyExample(d, "film");
  StageTimer timer;
  std::vector<std::string> seenDuringRun, partsDuringRun;
  timer.onMark = [&](const char* stage) {
    if (std::string(stage) != "refinement") return;
    for (const char* r : kResults)
      if (d.exists(r)) seenDuringRun.push_back(r);
    partsDuringRun = partFiles(d);
  };
  ASSERT_EQ(runJobIn(d, &timer), kExitOk);
  // In the middle of the run (where a kill would leave the folder) no
  // result stands under its name; the run writes them under temporary names.
  EXPECT_TRUE(seenDuringRun.empty()) << seenDuringRun.front();
  EXPECT_GE(partsDuringRun.size(), 7u);
  for (const char* r : kResults) EXPECT_TRUE(d.exists(r)) << r;
  EXPECT_TRUE(partFiles(d).empty());
}

TEST(JobOutputs, AStoppedRunKeepsItsListingWithTheNoteAndNothingElse) {
  for (int signal : {SIGTERM, SIGINT}) {
    ScratchDir d;
    copyExample(d, "film");
    ASSERT_EQ(runJobIn(d, nullptr), kExitOk);  // an earlier complete run
    installStopSignals();
    StageTimer timer;
    timer.onMark = [&](const char* stage) {
      if (std::string(stage) == "refinement") std::raise(signal);
    };
    const int status = runJobIn(d, &timer);
    forgetStopSignal();
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    EXPECT_EQ(status, signal == SIGTERM ? kExitTerminated : kExitInterrupted);
    ASSERT_TRUE(d.exists("FILM.npo"));
    const std::string listing = d.read("FILM.npo");
    const std::string note =
        std::string("*** RUN FAILED: stopped by ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT");
    EXPECT_NE(listing.find(note), std::string::npos);
    for (const char* r : kResults) {
      if (std::string(r) != "FILM.npo") {
        EXPECT_FALSE(d.exists(r)) << r;
      }
    }
    EXPECT_TRUE(partFiles(d).empty());
  }
}

TEST(JobOutputs, ARunThatFailsBeforeItsOutputsLeavesNoOlderResult) {
  ScratchDir d;
  copyExample(d, "film");
  ASSERT_EQ(runJobIn(d, nullptr), kExitOk);
  // IBROAD 0: no half width for the refinement, refused before any output.
  std::string fix = d.read("FILM.fix");
  const size_t at = fix.find("IBROAD");
  ASSERT_NE(at, std::string::npos);
  fix.replace(fix.find(" 1", at), 2, " 0");
  d.write("FILM.fix", fix);
  EXPECT_EQ(runJobIn(d, nullptr), kExitParameter);
  for (const char* r : kResults) EXPECT_FALSE(d.exists(r)) << r;
  EXPECT_TRUE(partFiles(d).empty());
}

// A write that fails while the files are completed (a file size limit stands
// in for a full disk) ends the run as a failure: no final message.
TEST(JobOutputs, AFailureWhileCompletingTheFilesGivesNoFinalMessage) {
  for (int kib : {4, 64, 200}) {
    ScratchDir d;
    copyExample(d, "film");
    const std::string cmd = "cd '" + d.dir().string() + "' && bash -c \"ulimit -f " +
                            std::to_string(kib) + "; trap '' XFSZ; exec '" + DRAVEKO_BINARY +
                            "'\" > out.txt 2> err.txt";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), kExitIo) << kib;
    const std::string err = d.read("err.txt");
    EXPECT_EQ(err.find("END OF PEAK FINDING ROUTINE"), std::string::npos) << kib;
    EXPECT_NE(err.find("Run failed : cannot "), std::string::npos) << err;
    for (const char* r : kResults) {
      if (std::string(r) != "FILM.npo") {
        EXPECT_FALSE(d.exists(r)) << kib << " " << r;
      }
    }
    EXPECT_TRUE(partFiles(d).empty());
  }
}

}  // namespace
}  // namespace draveko

// The stage-boundary timer: an observer sees every stage of a run in order,
// and a run with an observer writes exactly what a run without one writes.
#include "driver/overview.h"
#include "driver/stages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "driver/run.h"
#include "records/fail.h"
#include "example_runs.h"
#include "support/scratch.h"

namespace draveko {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Runs the example job `name` in a fresh copy of its folder, in this
// process, with or without an observer. Returns the exit status.
int runExample(const ScratchDir& d, const std::string& name, StageTimer* timer) {
  testing::copyExample(d, name);
  return testing::runJobIn(d, timer);
}

std::vector<std::string> stagesOf(const StageTimer& t) {
  std::vector<std::string> s;
  for (const auto& m : t.marks()) s.push_back(m.stage);
  return s;
}

TEST(StageTimer, NoObserverRecordsNothingAndTheMarksFollowTheCalls) {
  markStage(nullptr, "pattern reader");
  StageTimer t;
  markStage(&t, "pattern reader");
  markStage(&t, "smoothing");
  ASSERT_EQ(stagesOf(t), (std::vector<std::string>{"pattern reader", "smoothing"}));
  EXPECT_LE(t.marks()[0].at, t.marks()[1].at);
  EXPECT_LE(t.marks()[0].cpu, t.marks()[1].cpu);
  t.clear();
  EXPECT_TRUE(t.marks().empty());
}

TEST(StageTimer, ObservesEveryStageOfAWholeRunWithoutChangingAnyOutput) {
  struct Case {
    const char* example;
    std::vector<std::string> stages;
  } cases[] = {
      {"film",
       {"parameters and files", "parameter echo", "pattern reader", "smoothing", "background",
        "noise", "background subtraction", "peak groups", "peak detection", "pattern re-read",
        "background subtraction", "refinement", "reflection list", "closing files", "end"}},
      {"diffractometer",
       {"parameters and files", "transformation", "parameter echo", "alpha1 pass",
        "pattern reader", "smoothing", "background", "noise", "background subtraction",
        "peak groups", "peak detection", "pattern reader", "smoothing", "background", "noise",
        "background subtraction", "peak groups", "peak detection", "alpha1 peaks handed over",
        "pattern re-read", "background subtraction", "refinement", "reflection list",
        "closing files", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.example);
    ScratchDir plain, observed;
    StageTimer timer;
    ASSERT_EQ(runExample(plain, c.example, nullptr), kExitOk);
    ASSERT_EQ(runExample(observed, c.example, &timer), kExitOk);
    EXPECT_EQ(stagesOf(timer), c.stages);
    for (size_t i = 1; i < timer.marks().size(); ++i)
      EXPECT_LE(timer.marks()[i - 1].at, timer.marks()[i].at);

    size_t files = 0;
    for (const auto& e : fs::directory_iterator(plain.dir())) {
      const std::string name = e.path().filename().string();
      ASSERT_TRUE(observed.exists(name)) << name;
      EXPECT_EQ(plain.read(name), observed.read(name)) << name;
      ++files;
    }
    EXPECT_GE(files, 10u);  // the inputs, the listing, the list and the curve files
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(observed.dir()),
                                                fs::directory_iterator())),
              files);
  }
}

}  // namespace
}  // namespace draveko

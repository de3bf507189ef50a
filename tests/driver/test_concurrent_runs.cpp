// A run keeps everything it uses to itself: two different jobs run in two
// threads of one process at once write exactly what each writes when the
// jobs run one after the other, each in its own folder, and the process's
// working directory stays where it was.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "driver/run.h"
#include "driver/stages.h"
#include "example_runs.h"
#include "records/fail.h"
#include "support/scratch.h"

namespace draveko {
namespace {

namespace fs = std::filesystem;
using testing::copyExample;
using testing::ScratchDir;

// Everything a run leaves: its exit status, its console streams and every
// file of its folder by name.
struct RunRecord {
  int status = -1;
  std::string out, err;
  std::map<std::string, std::string> files;
};

std::string contentOf(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

RunRecord runAndRecord(const ScratchDir& d, StageTimer* timer) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunRecord r;
  r.status = runProgram(d.dir(), out, err, timer);
  r.out = contentOf(out);
  r.err = contentOf(err);
  std::fclose(out);
  std::fclose(err);
  for (const auto& e : fs::directory_iterator(d.dir()))
    r.files[e.path().filename().string()] = d.read(e.path().filename().string());
  return r;
}

// Holds the first run that reaches it until the second arrives too, so that
// both runs are in the middle of their work at the same time. A run that
// ends without arriving lets the other go on.
class Meeting {
 public:
  void arrive() {
    std::unique_lock<std::mutex> lock(m_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return arrived_ >= 2; });
  }
  void leave() {
    std::lock_guard<std::mutex> lock(m_);
    arrived_ = 2;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int arrived_ = 0;
};

void expectSameRun(const RunRecord& alone, const RunRecord& together, const std::string& job) {
  EXPECT_EQ(together.status, alone.status) << job;
  EXPECT_EQ(together.out, alone.out) << job;
  EXPECT_EQ(together.err, alone.err) << job;
  ASSERT_EQ(together.files.size(), alone.files.size()) << job;
  for (const auto& [name, bytes] : alone.files) {
    const auto other = together.files.find(name);
    ASSERT_NE(other, together.files.end()) << job << ": " << name;
    EXPECT_TRUE(other->second == bytes) << job << ": " << name << " differs";
  }
}

TEST(ConcurrentRuns, TwoJobsInTwoThreadsWriteWhatEachWritesAlone) {
  const char* const jobs[] = {"film", "diffractometer"};
  const fs::path workingDirectory = fs::current_path();

  RunRecord alone[2];
  for (int i = 0; i < 2; ++i) {
    ScratchDir d;
    copyExample(d, jobs[i]);
    alone[i] = runAndRecord(d, nullptr);
    ASSERT_EQ(alone[i].status, kExitOk) << jobs[i] << ": " << alone[i].err;
  }
  // Both runs wrote their trace unit (fort.NN) in their own folder.
  EXPECT_EQ(alone[0].files.count("fort.5"), 1u);
  EXPECT_EQ(alone[1].files.count("fort.15"), 1u);

  ScratchDir folders[2];
  RunRecord together[2];
  Meeting meeting;
  {
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
      copyExample(folders[i], jobs[i]);
      threads[i] = std::thread([&, i] {
        StageTimer timer;
        timer.onMark = [&](const char* stage) {
          if (std::string(stage) == "refinement") meeting.arrive();
        };
        together[i] = runAndRecord(folders[i], &timer);
        meeting.leave();
      });
    }
    for (std::thread& t : threads) t.join();
  }
  for (int i = 0; i < 2; ++i) expectSameRun(alone[i], together[i], jobs[i]);
  EXPECT_EQ(fs::current_path(), workingDirectory);
}

}  // namespace
}  // namespace draveko

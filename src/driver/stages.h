// The stage boundaries of a run: where a stop signal is noticed and where
// an optional observer (the benchmarks' timer) records the time.
#pragma once
#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

namespace draveko {

// An observer of the stage boundaries of a run: every boundary records the
// stage that begins and the time. A run with an observer writes exactly
// what it writes without one.
class StageTimer {
 public:
  using Clock = std::chrono::steady_clock;
  struct Mark {
    const char* stage;  // the stage that begins here ("end": the run is over)
    Clock::time_point at;
    std::clock_t cpu;   // processor time of the process (CLOCKS_PER_SEC)
  };
  void mark(const char* stage) {
    marks_.push_back(Mark{stage, Clock::now(), std::clock()});
    if (onMark) onMark(stage);
  }
  const std::vector<Mark>& marks() const { return marks_; }
  void clear() { marks_.clear(); }

  // Called at every boundary after it is recorded (the tests look at the
  // job folder, or raise a signal, in the middle of a run).
  std::function<void(const char* stage)> onMark;

 private:
  std::vector<Mark> marks_;
};

// A stage boundary: a run stopped by SIGTERM or SIGINT ends here as a
// failure (exit status 143 or 130); with an observer the boundary is
// recorded.
void markStage(StageTimer* timer, const char* stage);

// SIGTERM and SIGINT end a run cleanly at its next stage boundary (its
// temporary files removed, its listing noting the stop). Installed by the
// program's main only; a second signal ends the process at once.
void installStopSignals();

// The stop signal noted so far, 0 when none.
int pendingStopSignal();
// Forgets a noted stop signal (a process that runs jobs one after another,
// as the tests do, after a stopped run).
void forgetStopSignal();

}  // namespace draveko

// The parameter overview (help text on the listing) and the stage-boundary
// timer.
#pragma once
#include <chrono>
#include <ctime>
#include <vector>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Writes the overview of the parameters (27 help entries, INFORM in the
// listing's terms) on the listing unit.
void writeParameterOverview(Units& U, int listingUnit);

// An observer of the stage boundaries of a run (the benchmarks use one):
// every boundary records the stage that begins and the time. A run with an
// observer writes exactly what it writes without one.
class StageTimer {
 public:
  using Clock = std::chrono::steady_clock;
  struct Mark {
    const char* stage;  // the stage that begins here ("end": the run is over)
    Clock::time_point at;
    std::clock_t cpu;   // processor time of the process (CLOCKS_PER_SEC)
  };
  void mark(const char* stage) { marks_.push_back(Mark{stage, Clock::now(), std::clock()}); }
  const std::vector<Mark>& marks() const { return marks_; }
  void clear() { marks_.clear(); }

 private:
  std::vector<Mark> marks_;
};

// Stage boundary: without an observer it does nothing; with one it records
// that `stage` begins now.
void markStage(StageTimer* timer, const char* stage);

}  // namespace draveko

// The run driver: finds the job, reads its parameters, opens its files and
// calls every stage in order.
#pragma once
#include <cstdio>

#include "driver/banner.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

class JobOutputs;
class StageTimer;

// Runs the job of the current directory and returns when every stage is
// done; an error stop or a failure ends it by throwing RunError. A timer,
// when given, observes the stage boundaries (driver/stages.h).
// How the run's console looks: the block characters of the banner.
struct ConsoleStyle {
  BannerCharacters banner = BannerCharacters::SingleBytes;
};

void runJob(PatternStore& S, Units& U, JobOutputs& outputs, StageTimer* timer = nullptr,
            ConsoleStyle style = {});

// The whole program: runs the job and turns its end into an exit status.
int runProgram(std::FILE* out, std::FILE* err, StageTimer* timer = nullptr,
               ConsoleStyle style = {});

}  // namespace draveko

// The run driver: finds the job, reads its parameters, opens its files and
// calls every stage in order.
#pragma once
#include <cstdio>
#include <filesystem>

#include "driver/banner.h"
#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

class JobOutputs;
class StageTimer;

// How the run's console looks: the block characters of the banner.
struct ConsoleStyle {
  BannerCharacters banner = BannerCharacters::SingleBytes;
};

// Runs the job of the units' folder and returns when every stage is done;
// an error stop or a failure ends it by throwing RunError. A timer, when
// given, observes the stage boundaries (driver/stages.h).
void runJob(PatternStore& S, Units& U, JobOutputs& outputs, StageTimer* timer = nullptr,
            ConsoleStyle style = {});

// The whole program: runs the job of `folder` (draveko.mem there names it;
// every file of the job is read and written there) and turns its end into
// an exit status. The process's working directory is neither used nor
// changed, and a run keeps everything it uses to itself: runs of different
// folders may go on in several threads at once.
int runProgram(const std::filesystem::path& folder, std::FILE* out, std::FILE* err,
               StageTimer* timer = nullptr, ConsoleStyle style = {});

}  // namespace draveko

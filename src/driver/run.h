// The run driver: finds the job, reads its parameters, opens its files and
// calls every stage in order.
#pragma once
#include "driver/params.h"
#include "pattern/store.h"
#include "records/arith.h"
#include "records/units.h"

namespace draveko {

class StageTimer;

// Runs the job of the current directory and returns when every stage is
// done; an error stop or a failure ends it by throwing RunError. A timer,
// when given, observes the stage boundaries (driver/overview.h).
void MAIN(PatternStore& S, Units& U, Params& P, StageTimer* timer = nullptr);

// The whole program: runs MAIN and turns its end into an exit status.
int runProgram(std::FILE* out, std::FILE* err, StageTimer* timer = nullptr);

}  // namespace draveko

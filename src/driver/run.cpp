#include "driver/run.h"

namespace draveko {

void MAIN(PatternStore& S, Units& U, Params& P) {
  (void)S;
  (void)P;
  U.stop("END OF PEAK FINDING ROUTINE", kExitOk);
}

int runProgram(std::FILE* out, std::FILE* err) {
  (void)out;
  (void)err;
  return 0;
}

}  // namespace draveko

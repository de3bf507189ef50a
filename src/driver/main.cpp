// The program: started without arguments in the job's working directory.
#include <cstdio>

#include "driver/run.h"
#include "driver/stages.h"

int main() {
  draveko::installStopSignals();
  return draveko::runProgram(stdout, stderr);
}

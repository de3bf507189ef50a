// The program: started without arguments in the job's working directory.
#include <cstdio>

#include "driver/run.h"

int main() { return draveko::runProgram(stdout, stderr); }

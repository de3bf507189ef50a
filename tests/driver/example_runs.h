// Runs of the bundled example jobs inside the test process: copied into a
// scratch folder, run there with the console going nowhere.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/run.h"
#include "driver/stages.h"
#include "support/scratch.h"

namespace draveko::testing {

// Copies the files of examples/`name` into the scratch folder (replacing
// what is there).
inline void copyExample(const ScratchDir& d, const std::string& name) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(fs::path(DRAVEKO_SOURCE_DIR) / "examples" / name))
    fs::copy_file(e.path(), d.dir() / e.path().filename(), fs::copy_options::overwrite_existing);
}

// Runs the job of the scratch folder in this process, with or without an
// observer of the stages; returns the exit status.
inline int runJobIn(const ScratchDir& d, StageTimer* timer) {
  std::FILE* null = std::fopen("/dev/null", "w");
  const int status = runProgram(d.dir(), null, null, timer);
  std::fclose(null);
  return status;
}

}  // namespace draveko::testing

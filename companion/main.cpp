// dravtool: the companion of the peak finding program. It prepares job
// folders from measured scans, plots and exports finished jobs, and runs
// many jobs at once.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "batch.h"
#include "export.h"
#include "plot.h"
#include "prep.h"
#include "records/fail.h"
#include "tool.h"

// Under the leak checker of a sanitizer build: fontconfig keeps a few
// allocations of its own configuration to the end of the process, which
// this program cannot release (it reaches fontconfig only through cairo).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

const char* kHelp =
    "usage: dravtool COMMAND [options]\n"
    "\n"
    "The companion of the peak finding program draveko.\n"
    "\n"
    "  prep INPUT --out DIR   a measured scan (XY, Bruker RAW, Philips RD, UXD, ...)\n"
    "                         becomes a ready job folder\n"
    "  plot JOBDIR            PNG and SVG plots of a finished job\n"
    "  export JOBDIR          the final reflection list as CSV and JSON\n"
    "  batch JOBDIR...        runs the program over many job folders in parallel\n"
    "\n"
    "dravtool COMMAND --help describes each command.\n"
    "\n"
    "Exit status: 0 done, 1 an input cannot be used (batch: a job failed),\n"
    "2 wrong command line, 3 an output cannot be written (batch: cannot start).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace draveko::tool;
  std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  const std::string command = argc >= 2 ? argv[1] : "";
  try {
    if (command == "--help" || command == "-h" || command == "help") {
      std::cout << kHelp;
      return kToolOk;
    }
    if (command == "prep") return prepCommand(args, std::cout);
    if (command == "plot") return plotCommand(args, std::cout);
    if (command == "export") return exportCommand(args, std::cout);
    if (command == "batch") return batchCommand(args, std::cout);
    std::cerr << (command.empty() ? std::string("dravtool: a command is missing")
                                  : "dravtool: unknown command '" + command + "'")
              << "\n\n"
              << kHelp;
    return kToolUsage;
  } catch (const ToolError& e) {
    std::cout.flush();
    std::cerr << "dravtool " << command << ": " << e.what() << "\n";
    return e.status();
  } catch (const draveko::RunError& e) {
    std::cout.flush();
    std::cerr << "dravtool " << command << ": " << e.what() << "\n";
    return kToolBadInput;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "dravtool " << command << ": " << e.what() << "\n";
    return kToolBadInput;
  }
}

// The program. Without arguments it runs the job named by draveko.mem in
// the current folder; `draveko JOBDIR` runs the job of that folder;
// --help and --version answer without touching any folder.
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "draveko_version.h"
#include "driver/run.h"
#include "driver/stages.h"
#include "records/fail.h"

namespace {

constexpr const char* kUsage = "usage: draveko [JOBDIR | --help | --version]\n";

constexpr const char* kHelp =
    "Decomposes one measured X-ray powder pattern into reflections.\n"
    "\n"
    "Without arguments the program runs the job of the current folder: draveko.mem\n"
    "names the job JOB; it reads JOB.fix (parameters) and JOB.npi (the pattern) and\n"
    "writes the listing JOB.npo, the reflection list JOB.npr and the curve files\n"
    "JOB.raw, .obs, .cal, .dif, .bgr (kept as the UNITS record says).\n"
    "\n"
    "  JOBDIR     run the job of that folder instead\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit status: 0 done, 1 an error stop (draveko.mem, JOB.fix or JOB.npi missing),\n"
    "2 a read or write failed (or a wrong command line), 3 the parameters or the\n"
    "scan header cannot be used, 4 an internal fault, 5 done but a full table\n"
    "dropped data, 130/143 stopped by SIGINT/SIGTERM.\n";

// A console whose locale is UTF-8 gets the banner's block characters in
// UTF-8; any other gets the single bytes of code page 437.
draveko::ConsoleStyle consoleStyle() {
  draveko::ConsoleStyle style;
  if (std::setlocale(LC_CTYPE, "") != nullptr &&
      std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
    style.banner = draveko::BannerCharacters::Utf8;
  std::setlocale(LC_CTYPE, "C");
  return style;
}

// Whether the job can be run in the folder `dir`: 0, or why not as an errno
// value (no such folder, not a folder, no permission to enter it).
int folderRefusal(const char* dir) {
  struct stat st {};
  if (::stat(dir, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (::access(dir, X_OK) != 0) return errno;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fputs(kUsage, stderr);
    return draveko::kExitIo;
  }
  std::string folder = ".";
  if (argc == 2) {
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return draveko::kExitOk;
    }
    if (arg == "--version") {
      std::printf("draveko %s\n", draveko::kVersion);
      return draveko::kExitOk;
    }
    const int refusal = arg.empty() || arg[0] == '-' ? EINVAL : folderRefusal(arg.c_str());
    if (refusal != 0) {
      if (!arg.empty() && arg[0] != '-')
        std::fprintf(stderr, "draveko: cannot enter the folder %s: %s\n", arg.c_str(),
                     std::strerror(refusal));
      std::fputs(kUsage, stderr);
      return draveko::kExitIo;
    }
    folder = arg;
  }
  const draveko::ConsoleStyle style = consoleStyle();
  draveko::installStopSignals();
  return draveko::runProgram(folder, stdout, stderr, nullptr, style);
}

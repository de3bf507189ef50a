/*
 * Locates the programs the tool runs. It checks that a path is a regular file this process may
 * execute and searches the folders of PATH. findProgram picks draveko from --program, then the
 * tool's own folder, then PATH, and fails with kToolCannotStart when none qualifies.
 * programCommand gives the shortest text a shell here needs to start that program.
 */
#include "common/programs.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "common/tool.h"

namespace draveko::tool {

bool executable(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code form makes a missing or unreadable path plain false instead of throwing; access
  // with X_OK then asks whether this process may execute it.
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    // An empty PATH entry ("a::b" or a leading colon) stands for the current folder, so the result
    // is relative, e.g. "./draveko".
    const std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
    const std::filesystem::path p = folder / name;
    if (executable(p)) return p;
  }
  return std::nullopt;
}

namespace {

// draveko beside this tool's own executable, when there is one.
std::optional<std::filesystem::path> programBesideTool() {
  std::error_code ec;
  // On Linux, /proc/self/exe links to this process's executable; if it cannot be read, nothing
  // counts as beside the tool.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const std::filesystem::path beside = self.parent_path() / "draveko";
  if (!executable(beside)) return std::nullopt;
  return beside;
}

}  // namespace

std::filesystem::path findProgram(const std::string& given) {
  if (!given.empty()) {
    if (!executable(given))
      toolFail("--program " + given + " is not an executable file", kToolCannotStart);
    // A relative --program is resolved against the current folder.
    return std::filesystem::absolute(given);
  }
  if (auto beside = programBesideTool()) return *beside;
  if (auto p = onPath("draveko")) return std::filesystem::absolute(*p);
  toolFail("the program draveko is neither beside dravtool nor on PATH; give --program PATH",
           kToolCannotStart);
}

std::string programCommand() {
  const std::optional<std::filesystem::path> beside = programBesideTool();
  const std::optional<std::filesystem::path> found = onPath("draveko");
  // With nothing beside the tool, the bare name is given whether or not PATH finds one.
  if (!beside) return "draveko";
  std::error_code ec;
  // The bare name is enough only when PATH leads to the same file as the one beside the tool; if
  // equivalent fails it sets ec and yields false, so the full path is given.
  if (found && std::filesystem::equivalent(*found, *beside, ec)) return "draveko";
  return beside->string();
}

}  // namespace draveko::tool

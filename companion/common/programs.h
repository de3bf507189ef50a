// dravtool: finding the programs it runs or names (draveko, GNU parallel).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace draveko::tool {

// A regular file this process may execute.
bool executable(const std::filesystem::path& p);

// The first executable `name` in the folders of PATH (an empty entry is the
// current folder), as PATH names it.
std::optional<std::filesystem::path> onPath(const std::string& name);

// The program draveko: `given` (which must be executable), else the one
// beside this tool (one build or install folder), else the one on PATH;
// none is kToolCannotStart.
std::filesystem::path findProgram(const std::string& given);

// How to start draveko from a shell here: "draveko" when PATH finds the
// program that findProgram would run (or finds one and none is beside this
// tool), else the full name of the one beside this tool.
std::string programCommand();

}  // namespace draveko::tool

// dravtool's one command-line parser (CLI11). Every subcommand registers
// its options here, so that each gets the same help layout, --help and
// --version, the same messages for a wrong command line and the same exit
// statuses (common/tool.h). Option values go through the tool's own parsers
// (parseReal, parseInteger, ...), so that a wrong value is named as a
// person would say it ("--hwbst must lie between 1 and 99.9").
#pragma once
#include <CLI/CLI.hpp>

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace draveko::tool {

// Sets up the parser of the whole tool: its help, --help, --version and
// room for one subcommand.
void configureToolParser(CLI::App& tool);

// What the help of a subcommand says.
struct CommandHelp {
  std::string name;
  std::string summary;  // its line in the tool's list of commands
  std::string usage;    // what follows "usage: dravtool NAME" (e.g. "JOBDIR... [options]")
  std::string about;    // what it does: the paragraph above its options
  std::string details;  // the paragraphs below its options
};
CLI::App* addCommand(CLI::App& tool, const CommandHelp& help);

// An option with a value, handed as text to `take`, which checks and
// stores it (throwing a usage ToolError with its own message).
CLI::Option* addValueOption(CLI::App& command, const std::string& name,
                            const std::string& valueName, const std::string& help,
                            std::function<void(const std::string&)> take);
// An option whose value is kept as given.
CLI::Option* addTextOption(CLI::App& command, const std::string& name,
                           const std::string& valueName, const std::string& help,
                           std::string& into);
// An option whose value must be one of `choices` ("png, svg or both").
CLI::Option* addChoiceOption(CLI::App& command, const std::string& name,
                             const std::vector<std::string>& choices, const std::string& help,
                             std::string& into);
// An option without a value.
CLI::Option* addFlag(CLI::App& command, const std::string& name, const std::string& help,
                     bool& into);
// The positional arguments (every argument that is not an option).
CLI::Option* addArguments(CLI::App& command, const std::string& name, const std::string& help,
                          std::vector<std::string>& into);

// Parses the command line. Help and --version are written to `out`;
// a wrong command line is named on `err` with its subcommand and a hint.
// Returns the exit status when the run ends here (help, version, a wrong
// command line, no subcommand), nullopt when the chosen subcommand runs.
std::optional<int> parseCommandLine(CLI::App& tool, int argc, char** argv, std::ostream& out,
                                    std::ostream& err);

// The subcommand the command line chose ("" before parsing or without one).
std::string chosenCommand(const CLI::App& tool);

}  // namespace draveko::tool

// dravtool: what every subcommand shares — the exit statuses, the one
// failure type, and a small command-line parser.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace draveko::tool {

// Exit statuses of dravtool (listed in its --help and in the README).
inline constexpr int kToolOk = 0;
inline constexpr int kToolBadInput = 1;    // an input file or job folder cannot be used
inline constexpr int kToolUsage = 2;       // the command line is wrong
inline constexpr int kToolCannotWrite = 3; // an output cannot be written
inline constexpr int kToolJobsFailed = 1;  // batch: at least one job did not succeed

// Ends a subcommand: the message goes to the error stream, the status
// becomes the exit status.
class ToolError : public std::runtime_error {
 public:
  ToolError(const std::string& message, int status)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

[[noreturn]] inline void toolFail(const std::string& message, int status = kToolBadInput) {
  throw ToolError(message, status);
}
[[noreturn]] inline void usageFail(const std::string& command, const std::string& message) {
  throw ToolError(message + "\n(dravtool " + command + " --help lists the options)", kToolUsage);
}

// Walks the arguments of one subcommand: options (--name or --name VALUE)
// and positional arguments in any order.
class ArgReader {
 public:
  ArgReader(std::string command, std::vector<std::string> args)
      : command_(std::move(command)), args_(std::move(args)) {}

  bool done() const { return pos_ >= args_.size(); }
  // The next argument; true when it is an option (starts with "--", or is -h).
  bool nextIsOption() const;
  const std::string& next() { return args_[pos_++]; }
  // The value of the option just taken by next().
  std::string value(const std::string& option);

  const std::string& command() const { return command_; }

 private:
  std::string command_;
  std::vector<std::string> args_;
  size_t pos_ = 0;
};

// Number parsing for option values: the whole text must be a number.
double parseReal(const std::string& command, const std::string& option, const std::string& text);
long parseInteger(const std::string& command, const std::string& option, const std::string& text,
                  long lo, long hi);

// Reads a whole file; a missing or unreadable file is bad input naming it.
std::string readFile(const std::string& path, const std::string& what);
// Writes a whole file (replacing it); a failure is kToolCannotWrite.
void writeFile(const std::string& path, const std::string& content);

// A real for messages and text outputs: shortest form that reads back.
std::string realText(double v);

}  // namespace draveko::tool

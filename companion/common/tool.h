// dravtool: what every subcommand shares — the exit statuses, the one
// failure type, number parsing and printing, whole-file reading and writing.
// The command line itself goes through one parser (cli/cli.h).
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "draveko_version.h"

namespace draveko::tool {

// The version `dravtool --version` prints: the project's, as draveko's.
inline constexpr const char* kToolVersion = draveko::kVersion;

// Exit statuses of dravtool, the same in every subcommand (listed in its
// --help and in the README).
inline constexpr int kToolOk = 0;
inline constexpr int kToolBadInput = 1;    // an input file or job folder cannot be used
inline constexpr int kToolJobsFailed = 1;  // batch: at least one job did not succeed
inline constexpr int kToolUsage = 2;       // the command line is wrong
inline constexpr int kToolCannotWrite = 3; // an output cannot be written
// A program that dravtool runs (draveko, GNU parallel) cannot be started:
// like an output that cannot be written, the machine stands in the way,
// not the input.
inline constexpr int kToolCannotStart = 3;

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
// The hint below every message about a wrong command line.
inline std::string usageHint(const std::string& command) {
  return "(dravtool " + (command.empty() ? std::string() : command + " ") +
         "--help lists the options)";
}
// A wrong command line of `command`.
[[noreturn]] inline void usageFail(const std::string& command, const std::string& message) {
  throw ToolError(message + "\n" + usageHint(command), kToolUsage);
}

// Number parsing for option values: the whole text must be a number.
double parseReal(const std::string& command, const std::string& option, const std::string& text);
long parseInteger(const std::string& command, const std::string& option, const std::string& text,
                  long lo, long hi);

// Reads a whole file; a missing or unreadable file is bad input naming it.
std::string readFile(const std::string& path, const std::string& what);
// Writes a whole file (replacing it); a failure is kToolCannotWrite.
void writeFile(const std::string& path, const std::string& content);

// A word of a shell command line that stands for `s` whatever it holds:
// 's' in single quotes, a quote in it written '\''.
std::string shellQuoted(const std::string& s);
// A word as a shell command line shows it: bare where that is safe, else
// shellQuoted.
std::string shellWord(const std::string& s);

// A real for messages and text outputs, as a person writes it: rounded to
// ten significant digits (a float to its own seven), then the shortest form
// that reads back, without an exponent for ordinary magnitudes: 109.99, not
// 109.99000000000001; 0.00001, not 1e-05.
std::string realText(double v);
std::string realText(float v);
// A real with exactly `decimals` decimals, as printf's "%.*f" writes it:
// the values prep writes and explains, in their fields' form.
std::string withDecimals(double v, int decimals);

// The records of the job files are 8-bit text: a text that is not UTF-8
// is taken as Latin-1 and converted, so that cairo, JSON and HTML get
// valid UTF-8.
std::string textAsUtf8(const std::string& s);

}  // namespace draveko::tool

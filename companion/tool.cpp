/*
 * Helpers every subcommand shares: the argument walker's option test and value taking, number
 * parsing that needs the whole text to be a number, whole-file reading and writing, and
 * shortest-form real text. Failures are thrown as ToolError, through usageFail for command-line
 * mistakes or toolFail for unusable inputs and unwritable outputs.
 */
#include "tool.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace draveko::tool {

// Reads args_[pos_] unchecked, so callers test done() first. A single-dash argument other than -h,
// and a bare "--", count as positional.
bool ArgReader::nextIsOption() const {
  const std::string& a = args_[pos_];
  return a == "-h" || (a.size() > 2 && a[0] == '-' && a[1] == '-');
}

// Takes the next argument whatever it looks like, so in "--out --force" the text "--force" becomes
// the value of --out.
std::string ArgReader::value(const std::string& option) {
  if (done()) usageFail(command_, "option " + option + " needs a value");
  return args_[pos_++];
}

double parseReal(const std::string& command, const std::string& option, const std::string& text) {
  double v = 0.0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes no leading '+', so one is skipped here; trailing text, infinities and NaN are
  // then refused, so "1.5x" and "inf" are usage errors.
  if (!text.empty() && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (text.empty() || ec != std::errc() || ptr != last || !std::isfinite(v))
    usageFail(command, option + " needs a number, not '" + text + "'");
  return v;
}

long parseInteger(const std::string& command, const std::string& option, const std::string& text,
                  long lo, long hi) {
  long v = 0;
  // No '+' is skipped here, so "+5" is refused; the range check is inclusive at both ends.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
    usageFail(command, option + " needs a whole number, not '" + text + "'");
  if (v < lo || v > hi)
    usageFail(command, option + " must lie between " + std::to_string(lo) + " and " +
                           std::to_string(hi));
  return v;
}

std::string readFile(const std::string& path, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
  // errno from the failed open supplies the reason in the message.
  if (!in) toolFail("cannot open " + what + " " + path + ": " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) toolFail("cannot read " + what + " " + path);
  return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) toolFail("cannot create " + path + ": " + std::strerror(errno), kToolCannotWrite);
  out << content;
  // Closing before the final check catches failures that only show when the buffer is flushed.
  out.close();
  if (!out) toolFail("cannot write " + path, kToolCannotWrite);
}

std::string realText(double v) {
  char buf[64];
  // to_chars without a precision gives the shortest text that reads back to the same double, e.g.
  // 0.1 gives "0.1".
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "?";
  return std::string(buf, ptr);
}

}  // namespace draveko::tool

/*
 * Helpers every subcommand shares. Option values are parsed strictly, so any bad text ends in a
 * usage failure. File reading and writing turn failures into ToolError. Both realText overloads
 * end in one shortest-form writer, and textAsUtf8 converts 8-bit text only when the whole of it
 * fails a UTF-8 check.
 */
#include "common/tool.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace draveko::tool {

double parseReal(const std::string& command, const std::string& option, const std::string& text) {
  double v = 0.0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes no leading '+', so one is skipped; "+" alone or "++1" still fails.
  if (!text.empty() && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, v);
  // from_chars accepts "inf" and "nan", which isfinite rejects; trailing text such as "1.5x"
  // leaves ptr short of last.
  if (text.empty() || ec != std::errc() || ptr != last || !std::isfinite(v))
    usageFail(command, option + " needs a number, not '" + text + "'");
  return v;
}

long parseInteger(const std::string& command, const std::string& option, const std::string& text,
                  long lo, long hi) {
  long v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Text out of long's range, e.g. twenty nines, sets ec; a '+' sign is refused; lo and hi are
  // inclusive.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
    usageFail(command, option + " needs a whole number, not '" + text + "'");
  if (v < lo || v > hi)
    usageFail(command, option + " must lie between " + std::to_string(lo) + " and " +
                           std::to_string(hi));
  return v;
}

std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  // Each quote closes the quoted run, adds an escaped quote and reopens: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string readFile(const std::string& path, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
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
  // Closing flushes the buffer, so an error that shows only on flush still reaches the check
  // below.
  out.close();
  if (!out) toolFail("cannot write " + path, kToolCannotWrite);
}

namespace {

// The shortest text that reads back as v: plain digits for magnitudes a
// person writes so, an exponent beyond them.
std::string shortest(double v) {
  char buf[64];
  const double a = std::fabs(v);
  // Example: 1e-5 is plain and written "0.00001"; 1e20 is not, so to_chars picks the shorter form,
  // "1e+20".
  const bool plain = a == 0.0 || (a >= 1e-6 && a < 1e15);
  auto [ptr, ec] = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "?";
  return std::string(buf, ptr);
}

}  // namespace

std::string realText(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "infinity" : "-infinity");
  // Rounded to ten significant digits: what an arithmetic step added in the
  // last bits (0.1 + 0.2) goes.
  char buf[64];
  // %.9e keeps ten significant digits: 0.30000000000000004 prints as 3.000000000e-01, reads back
  // as 0.3 and is written "0.3".
  std::snprintf(buf, sizeof buf, "%.9e", v);
  return shortest(std::strtod(buf, nullptr));
}

std::string realText(float v) {
  if (!std::isfinite(v)) return realText(static_cast<double>(v));
  // The shortest decimal that reads back as the same float, then written
  // as that decimal's double.
  char buf[64];
  // to_chars on a float gives the shortest digits for the float itself: 0.1f gives "1e-01", so the
  // result is "0.1", not the widened 0.10000000149011612.
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) return "?";
  return shortest(std::strtod(std::string(buf, ptr).c_str(), nullptr));
}

std::string withDecimals(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

namespace {

// The length of the UTF-8 sequence that starts at s[i], 0 when none does.
size_t utf8SequenceAt(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // Lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx start sequences of 1 to 4 bytes; a
  // continuation byte or anything higher starts none.
  const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return 0;
  return n;
}

bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8SequenceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string textAsUtf8(const std::string& s) {
  // The choice is for the whole text: one bad byte makes every byte above 127 be converted, even
  // those that formed valid sequences.
  if (validUtf8(s)) return s;
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A Latin-1 byte is its own code point, written in two bytes: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string shellWord(const std::string& s) {
  // An empty word is quoted as '', since bare it would vanish from the command line.
  const bool plain = !s.empty() && s.find_first_not_of(
                                       "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789_./+-=:,@") == std::string::npos;
  return plain ? s : shellQuoted(s);
}

}  // namespace draveko::tool

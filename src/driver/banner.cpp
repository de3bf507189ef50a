// The banner on the console: the stripes and the block letters are drawn
// with the code page 437 block characters, written as single bytes.
#include "driver/banner.h"

#include <string>
#include <string_view>

namespace draveko {

namespace {

// Code page 437 block characters, written as single bytes.
constexpr char kFull = '\xDB';   // 219
constexpr char kLower = '\xDC';  // 220
constexpr char kUpper = '\xDF';  // 223

// A banner line drawn with '#' (full block), 'u' (lower half) and 'n'
// (upper half), padded with blanks to `width`.
std::string blocks(std::string_view drawing, size_t width) {
  std::string s;
  for (char c : drawing) s += c == '#' ? kFull : c == 'u' ? kLower : c == 'n' ? kUpper : ' ';
  s.resize(width, ' ');
  return s;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    q += c;
    if (c == '\'') q += '\'';
  }
  return q + "'";
}

}  // namespace

// The banner: 22 records on the console unit 0, the job name the only value.
const Layout& bannerLayout() {
  static const Layout kBanner = [] {
    std::string stripe;
    for (int i = 0; i < 6; ++i) stripe += blocks("uuunnuunnn", 10);
    std::string title = "      POWDER PATTERN PEAK FINDING AND PROFILE REFINEMENT";
    title.resize(57, ' ');
    const char* logoTop[] = {
        "     ###u  ###u   u#u  #   # ####  #  u#  u#u",
        "     #  ## ###n  #uuu# n#u#n ###   ###   #   #",
        "     ###n  #  n# #   #   #   ####  #  n#  n#n",
    };
    const char* logoBottom[] = {
        "             u         u#u                  u",
        "            ###       #####       u        ###",
        "           #####     #######     ###      #####     u",
        "   uuuuuuuu#######uuu#########uuu#####uuuu#######uuu###uuu",
    };
    std::string credit = "   Decomposition of powder patterns into reflections";
    credit.resize(58, ' ');
    std::string reference = "   Method: squared Lorentz profiles, downhill simplex fit";
    reference.resize(57, ' ');
    std::string text = "(1X/" + quoted(stripe) + "/" + quoted(title) + "/";
    for (const char* l : logoTop) text += "/" + quoted(blocks(l, 58));
    text += "/58X";
    for (const char* l : logoBottom) text += "/" + quoted(blocks(l, 58));
    text += "/58X/58X/" + quoted(credit) + "/" + quoted(reference) + "/";
    text += "/'      Name of the Problem: ',A40//" + quoted(stripe) + "/";
    text += "/'   adapted for IBM PC and DRAVEKO SYSTEM at 1989         ')";
    return Layout(text);
  }();
  return kBanner;
}

}  // namespace draveko

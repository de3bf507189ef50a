// The banner on the console: the stripes and the block letters are drawn
// with block characters, the code page 437 single bytes or, for a console
// whose locale is UTF-8, the same characters in UTF-8.
#include "driver/banner.h"

#include <string>
#include <string_view>

namespace draveko {

namespace {

// The three block characters: full block, lower half, upper half.
struct BlockCharacters {
  std::string_view full, lower, upper;
};
// Code page 437 (219, 220, 223), written as single bytes.
constexpr BlockCharacters kCodePage437{"\xDB", "\xDC", "\xDF"};
// U+2588, U+2584, U+2580 in UTF-8.
constexpr BlockCharacters kUtf8{"\xE2\x96\x88", "\xE2\x96\x84", "\xE2\x96\x80"};

// A banner line drawn with '#' (full block), 'u' (lower half) and 'n'
// (upper half), padded with blanks to `width` characters.
std::string blocks(std::string_view drawing, size_t width, const BlockCharacters& chars) {
  std::string s;
  for (char c : drawing) {
    if (c == '#') s += chars.full;
    else if (c == 'u') s += chars.lower;
    else if (c == 'n') s += chars.upper;
    else s += ' ';
  }
  if (drawing.size() < width) s.append(width - drawing.size(), ' ');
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

// The banner: 22 records on the console unit 0, the job name the only value;
// `method` names the analysis under the credit line.
Layout makeBanner(const BlockCharacters& chars, std::string_view method) {
  std::string stripe;
  for (int i = 0; i < 6; ++i) stripe += blocks("uuunnuunnn", 10, chars);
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
  std::string reference = "   Method: " + std::string(method);
  reference.resize(57, ' ');
  std::string text = "(1X/" + quoted(stripe) + "/" + quoted(title) + "/";
  for (const char* l : logoTop) text += "/" + quoted(blocks(l, 58, chars));
  text += "/58X";
  for (const char* l : logoBottom) text += "/" + quoted(blocks(l, 58, chars));
  text += "/58X/58X/" + quoted(credit) + "/" + quoted(reference) + "/";
  text += "/'      Name of the Problem: ',A40//" + quoted(stripe) + "/";
  text += "/'   adapted for IBM PC and DRAVEKO SYSTEM at 1989         ')";
  return Layout(text);
}

}  // namespace

const Layout& bannerLayout(BannerCharacters characters, AnalysisMode mode) {
  static constexpr std::string_view kPeakSearch = "squared Lorentz profiles, downhill simplex fit";
  static constexpr std::string_view kDecomposition = "profile decomposition, weighted least squares";
  static const Layout kSingleBytes = makeBanner(kCodePage437, kPeakSearch);
  static const Layout kUtf8Banner = makeBanner(kUtf8, kPeakSearch);
  static const Layout kSingleBytesDecomposition = makeBanner(kCodePage437, kDecomposition);
  static const Layout kUtf8Decomposition = makeBanner(kUtf8, kDecomposition);
  const bool utf8 = characters == BannerCharacters::Utf8;
  if (mode == AnalysisMode::ProfileDecomposition)
    return utf8 ? kUtf8Decomposition : kSingleBytesDecomposition;
  return utf8 ? kUtf8Banner : kSingleBytes;
}

}  // namespace draveko

// dravtool export: the listing's final reflection table read field by field
// (all six values, asterisk fields as missing), written as CSV and valid
// JSON with units, and checked against the short list of the same run.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <sstream>

#include "companion_support.h"
#include "export.h"
#include "job_folder.h"
#include "records/layout.h"
#include "records/units.h"
#include "tool.h"

namespace draveko {
namespace {

using testing::ScratchDir;

// A strict JSON reader that only says whether the text is one valid value.
class JsonCheck {
 public:
  // The checker keeps a reference to the text, not a copy, so the string must outlive it; a
  // temporary made from a literal lasts to the end of the full expression, which covers
  // JsonCheck(x).valid().
  explicit JsonCheck(const std::string& s) : s_(s) {}
  // Whitespace may stand before and after the one value, but nothing else may follow it: the
  // position must reach the end of the text.
  bool valid() {
    ws();
    if (!value()) return false;
    ws();
    return i_ == s_.size();
  }

 private:
  // Only JSON's four whitespace characters are skipped; a form feed or vertical tab stays and
  // fails the parse.
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }
  // A failed match leaves the position where it was, so value() can try "true", "false" and "null"
  // one after another from the same place.
  bool lit(const char* w) {
    const size_t n = std::strlen(w);
    if (s_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }
  // At the end of the text s_[i_] reads the string's terminating null, which is not a quote, so
  // the call fails without reading past the end.
  bool string() {
    if (s_[i_] != '"') return false;
    for (++i_; i_ < s_.size(); ++i_) {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 32 || c >= 128) return false;
      if (c == '\\') {
        ++i_;
        if (i_ >= s_.size()) return false;
        if (s_[i_] == 'u') {
          for (int k = 0; k < 4; ++k)
            if (++i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_]))) return false;
        } else if (std::string("\"\\/bfnrt").find(s_[i_]) == std::string::npos) {
          return false;
        }
      }
    }
    // The text ended before a closing quote.
    return false;
  }
  // Accepts an optional minus, at least one integer digit and an optional fraction with at least
  // one digit; an exponent is not read, so "1e5" stops after the 1 and leaves "e5" to fail in the
  // caller.
  bool number() {
    const size_t b = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    size_t digits = 0;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_, ++digits;
    // No integer digit: ".5" and a bare "-" fail here, as the ".5" case expects.
    if (digits == 0) return false;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      digits = 0;
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_, ++digits;
      if (digits == 0) return false;
    }
    return i_ > b;
  }
  // Objects and arrays share one loop; the opening character decides whether each member needs a
  // key string and a colon first.
  bool value() {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++i_;
      ws();
      // An empty container closes right after its opening bracket and whitespace.
      if (i_ < s_.size() && s_[i_] == close) return ++i_, true;
      for (;;) {
        ws();
        if (c == '{') {
          if (!string()) return false;
          ws();
          if (i_ >= s_.size() || s_[i_++] != ':') return false;
          ws();
        }
        // After a comma the loop comes back here, so a trailing comma makes string() or value()
        // meet the closing bracket and fail, as "{\"a\": 1,}" expects.
        if (!value()) return false;
        ws();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        // Any character other than a comma must be this container's own closing bracket: "[1 2]"
        // fails because '2' is neither.
        return s_[i_++] == close;
      }
    }
    if (c == '"') return string();
    if (lit("true") || lit("false") || lit("null")) return true;
    // Anything else must be a number; "nan" fails here since it has no digit.
    return number();
  }
  const std::string& s_;
  size_t i_ = 0;
};

// A listing whose end holds the final list, written by the program's own
// layouts; an earlier table of the same kind stands before it.
void writeListing(const std::string& path, const std::string& title,
                  const std::vector<std::vector<float>>& rows) {
  // Static so each layout is built once and reused on later calls.
  static const Layout kHead(
      "(70H1LIST OF REFLECTIONS (AFTER REFINEMENT OF POSITION  AND HEIGHT) OF    /1H ,A80)");
  static const Layout kColumns(
      "(5H0LINE,6X,9H TWOTHETA,4X,11HPEAK HEIGHT,5X,10HBACKGROUND,11X,4HAREA,5X,10HHALF "
      "WIDTH,7X,8HSKEWNESS//)");
  static const Layout kRow("(I5,F15.3,3F15.1,F15.4,F15.1)");
  static const Layout kOther("(' SOMETHING EARLIER',I5)");
  Units U;
  ASSERT_TRUE(U.open(40, path, Units::Status::Unknown));
  // A record of another kind comes first, so the reader must skip what is not the reflection
  // table.
  U.write(40, kOther, {Value(int32_t{7})});
  std::string t = title;
  // The title is padded to 80 characters to fill the A80 field of the heading.
  t.resize(80, ' ');
  // Two tables with the same heading: the first holds only row 1, the second all rows, so a reader
  // that took the first table would find one row instead of three.
  for (int pass = 0; pass < 2; ++pass) {
    U.write(40, kHead, {Value(std::string_view(t))});
    U.write(40, kColumns, {});
    std::vector<Value> vals;
    // Pass 0 reads rows[0], so the caller must give at least one row.
    const size_t n = pass == 0 ? 1 : rows.size();  // the earlier list is cut short
    for (size_t r = 0; r < n; ++r) {
      vals.push_back(Value(static_cast<int32_t>(r + 1)));
      for (float v : rows[r]) vals.push_back(Value(v));
    }
    // One write for all rows: the row layout holds seven values, so three rows give three records,
    // as the three rows read back show.
    if (!vals.empty()) U.write(40, kRow, vals);
  }
  U.close(40);
}

TEST(Export, ListingTableReadFieldByFieldIntoCsvAndJson) {
  ScratchDir d;
  const std::vector<std::vector<float>> rows{
      {14.2184f, 46.64f, 2.21f, 726.54f, 0.04414f, 11.94f},
      {46.1657f, -1422.8f, 21.4f, 13918.8f, 0.0466f, 0.0f},   // saturated
      {84.5f, 3.25f, 1.0f, 1.0e16f, 0.0653f, -2.5f},        // area too wide
  };
  // The title carries quotes, a backslash and a byte above 127, so the JSON writer has to escape
  // each.
  writeListing(d.path("J.npo"), "J: a \"quoted\" title \\ with \xe9", rows);
  // The second row's negative height marks a saturated line; the third row's area of 1e16 needs
  // more than fifteen columns, so F15.1 writes asterisks and the reader gives NaN.
  const tool::ReflectionTable t = tool::readListingReflections(d.path("J.npo"));
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.title, "J: a \"quoted\" title \\ with \xe9");
  EXPECT_EQ(t.rows[0].line, 1);
  // The listing's F15.3 field rounded 14.2184 to 14.218, and F15.4 rounds 0.04414 to 0.0441 below.
  EXPECT_FLOAT_EQ(static_cast<float>(t.rows[0].twoTheta), 14.218f);
  EXPECT_FLOAT_EQ(static_cast<float>(t.rows[0].halfWidth), 0.0441f);
  EXPECT_FLOAT_EQ(static_cast<float>(t.rows[1].height), -1422.8f);
  EXPECT_TRUE(std::isnan(t.rows[2].area));
  EXPECT_FLOAT_EQ(static_cast<float>(t.rows[2].skewness), -2.5f);

  // The third field is the diffractometer flag, set false later for the film case.
  tool::ExportContext c{"J", t.title, true, std::nullopt};
  // A saturated height is written as its magnitude with saturated true, and the missing area
  // becomes an empty field.
  EXPECT_EQ(tool::reflectionsCsv(t, c),
            "line,two_theta [deg],height [scaled counts],background [scaled counts],"
            "area [scaled counts x steps],half_width [deg],skewness,saturated\n"
            "1,14.218,46.6,2.2,726.5,0.0441,11.9,false\n"
            "2,46.166,1422.8,21.4,13918.8,0.0466,0.0,true\n"
            "3,84.500,3.2,1.0,,0.0653,-2.5,false\n");
  const std::string json = tool::reflectionsJson(t, c);
  EXPECT_TRUE(JsonCheck(json).valid()) << json;
  EXPECT_NE(json.find("\"title\": \"J: a \\\"quoted\\\" title \\\\ with \\u00e9\""), std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"line\": 2, \"two_theta\": 46.166, \"height\": 1422.8, \"background\": 21.4, "
                      "\"area\": 13918.8, \"half_width\": 0.0466, \"skewness\": 0.0, \"saturated\": true}"),
            std::string::npos)
      << json;
  // The NaN area becomes JSON null, not the invalid token nan.
  EXPECT_NE(json.find("\"area\": null"), std::string::npos);
  EXPECT_NE(json.find("\"half_width\": \"degrees two-theta, half width at half maximum\""),
            std::string::npos);
  // Film data: the intensities are the film's own.
  c.diffractometer = false;
  EXPECT_NE(tool::reflectionsCsv(t, c).find("height [film units]"), std::string::npos);
  // Trailing comma, a nan token, a missing comma, a raw byte above 127 and a fraction without an
  // integer part must each be refused.
  for (const char* bad : {"{\"a\": 1,}", "{\"a\": nan}", "[1 2]", "\"\xe9\"", "{\"a\": .5}"})
    EXPECT_FALSE(JsonCheck(bad).valid()) << bad;
  // An empty list is still valid JSON.
  EXPECT_TRUE(JsonCheck(tool::reflectionsJson(tool::ReflectionTable{}, c)).valid());
}

TEST(Export, FinishedJobAgreesWithItsShortList) {
  // The film job has saturated lines; the listing's heights relative to the
  // strongest unsaturated one are the short list's.
  ScratchDir d;
  ASSERT_EQ(testing::finishedJob(d.dir() / "film", "film", "FILM"), 0);
  const testing::ToolRun r = testing::dravtool(d.dir(), "export film --out exported");
  ASSERT_EQ(r.status, 0) << r.err;
  const tool::ShortList s = tool::readShortList(d.dir() / "film" / "FILM.npr");
  const tool::ReflectionTable t = tool::readListingReflections(d.dir() / "film" / "FILM.npo");
  ASSERT_EQ(static_cast<int>(t.rows.size()), s.count);
  ASSERT_GT(s.count, 10);
  double hmax = 0.0;
  for (const tool::Reflection& x : t.rows) hmax = std::max(hmax, x.height);
  int saturated = 0;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    EXPECT_DOUBLE_EQ(t.rows[i].twoTheta, s.rows[i].twoTheta) << i;
    // hmax is the largest height; saturated heights are negative, so it comes from an unsaturated
    // line; a height of 50 with hmax 200 gives the short list's 25.0.
    EXPECT_NEAR(100.0 * t.rows[i].height / hmax, s.rows[i].height, 0.05) << i;
    EXPECT_NEAR(t.rows[i].area, s.rows[i].area, 0.051) << i;
    if (t.rows[i].height < 0.0) ++saturated;
  }
  EXPECT_GT(saturated, 0);

  const std::string csv = testing::slurp(d.dir() / "exported" / "FILM-reflections.csv");
  const std::string json = testing::slurp(d.dir() / "exported" / "FILM-reflections.json");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), s.count + 1);
  // Eight columns of the reflection and the job's three quality figures
  // (its curve files are kept).
  EXPECT_EQ(std::count(csv.begin(), csv.end(), ','), 10 * (s.count + 1));
  EXPECT_NE(csv.find(",reduced_chi_square,rwp,explained\n"), std::string::npos);
  EXPECT_NE(json.find("\"quality\": {\"reduced_chi_square\": "), std::string::npos);
  EXPECT_NE(csv.find("height [film units]"), std::string::npos);
  EXPECT_TRUE(JsonCheck(json).valid());
  size_t objects = 0;
  // Each reflection object starts with {"line", so counting that text counts the objects.
  for (size_t p = json.find("{\"line\""); p != std::string::npos; p = json.find("{\"line\"", p + 1)) ++objects;
  EXPECT_EQ(static_cast<int>(objects), s.count);
  // Without --out the file goes into the job folder, and --format csv writes the CSV alone.
  EXPECT_EQ(testing::dravtool(d.dir(), "export film --format csv").status, 0);
  EXPECT_TRUE(std::filesystem::exists(d.dir() / "film" / "FILM-reflections.csv"));
  EXPECT_FALSE(std::filesystem::exists(d.dir() / "film" / "FILM-reflections.json"));
}

// Each folder stops at one more stage: no draveko.mem, no listing, a listing without a final
// table, and a listing whose count differs from the short list. A job fault gives status 1, a
// usage fault status 2.
TEST(Export, UnfinishedOrMismatchedJobsAreRefused) {
  ScratchDir d;
  std::filesystem::create_directories(d.dir() / "empty");
  std::filesystem::create_directories(d.dir() / "norun");
  d.write("norun/draveko.mem", "NORUN\r\n");
  std::filesystem::create_directories(d.dir() / "cut");
  d.write("cut/draveko.mem", "CUT\r\n");
  d.write("cut/CUT.npo", " SMOOTHING\r\n RESULTS OF THE ROUTINE NOISE\r\n");
  std::filesystem::create_directories(d.dir() / "mixed");
  d.write("mixed/draveko.mem", "MIXED\r\n");
  writeListing(d.path("mixed/MIXED.npo"), "MIXED", {{20.0f, 10.0f, 1.0f, 100.0f, 0.05f, 0.0f}});
  d.write("mixed/MIXED.npr", " MIXED\r\n Number of peaks =    4\r\n Nr.    2theta    height      bgr.      area\r\n");
  const testing::FailingCommand cases[] = {
      {"export nosuch", 1, "no such job folder: nosuch"},
      {"export empty", 1, "empty is not a job folder: it has no draveko.mem"},
      {"export norun", 1, "cannot open listing norun/NORUN.npo"},
      {"export cut", 1, "holds no final list of reflections: the run did not reach its end"},
      {"export mixed", 1, "lists 1 reflections but mixed/MIXED.npr counts 4"},
      {"export", 2, "the job folder is missing"},
      {"export cut --format xml", 2, "csv, json or both"},
  };
  testing::expectFailures(d.dir(), cases);
}

}  // namespace
}  // namespace draveko

// dravtool export: the listing's final reflection table read field by field
// (all six values, asterisk fields as missing), written as CSV and valid
// JSON with units, and checked against the short list of the same run.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "companion/companion_support.h"
#include "export/export.h"
#include "jobs/job_folder.h"
#include "records/layout.h"
#include "records/units.h"
#include "support/generated_jobs.h"
#include "common/tool.h"

namespace draveko {
namespace {

using testing::ScratchDir;

// A strict JSON reader that only says whether the text is one valid value.
class JsonCheck {
 public:
  explicit JsonCheck(const std::string& s) : s_(s) {}
  bool valid() {
    ws();
    if (!value()) return false;
    ws();
    return i_ == s_.size();
  }

 private:
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }
  bool lit(const char* w) {
    const size_t n = std::strlen(w);
    if (s_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }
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
    return false;
  }
  bool number() {
    const size_t b = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    size_t digits = 0;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_, ++digits;
    if (digits == 0) return false;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      digits = 0;
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_, ++digits;
      if (digits == 0) return false;
    }
    return i_ > b;
  }
  bool value() {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++i_;
      ws();
      if (i_ < s_.size() && s_[i_] == close) return ++i_, true;
      for (;;) {
        ws();
        if (c == '{') {
          if (!string()) return false;
          ws();
          if (i_ >= s_.size() || s_[i_++] != ':') return false;
          ws();
        }
        if (!value()) return false;
        ws();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        return s_[i_++] == close;
      }
    }
    if (c == '"') return string();
    if (lit("true") || lit("false") || lit("null")) return true;
    return number();
  }
  const std::string& s_;
  size_t i_ = 0;
};

// A listing whose end holds the final list, written by the program's own
// layouts; an earlier table of the same kind stands before it.
void writeListing(const std::string& path, const std::string& title,
                  const std::vector<std::vector<float>>& rows) {
  static const Layout kHead(
      "(70H1LIST OF REFLECTIONS (AFTER REFINEMENT OF POSITION  AND HEIGHT) OF    /1H ,A80)");
  static const Layout kColumns(
      "(5H0LINE,6X,9H TWOTHETA,4X,11HPEAK HEIGHT,5X,10HBACKGROUND,11X,4HAREA,5X,10HHALF "
      "WIDTH,7X,8HSKEWNESS//)");
  static const Layout kRow("(I5,F15.3,3F15.1,F15.4,F15.1)");
  static const Layout kOther("(' SOMETHING EARLIER',I5)");
  Units U;
  ASSERT_TRUE(U.open(40, path, Units::Status::Unknown));
  U.write(40, kOther, {Value(int32_t{7})});
  std::string t = title;
  t.resize(80, ' ');
  for (int pass = 0; pass < 2; ++pass) {
    U.write(40, kHead, {Value(std::string_view(t))});
    U.write(40, kColumns, {});
    std::vector<Value> vals;
    const size_t n = pass == 0 ? 1 : rows.size();  // the earlier list is cut short
    for (size_t r = 0; r < n; ++r) {
      vals.push_back(Value(static_cast<int32_t>(r + 1)));
      for (float v : rows[r]) vals.push_back(Value(v));
    }
    if (!vals.empty()) U.write(40, kRow, vals);
  }
  U.close(40);
}

// A listing of three reflections (one saturated, one whose area overflowed
// its field) and the short list of the same run: heights relative to the
// strongest unsaturated reflection (row 1), three decimals; its area field
// of row 3 overflowed too.
struct SampleLists {
  tool::ReflectionTable listing;
  tool::ShortList shortList;
};
SampleLists sampleLists(const ScratchDir& d) {
  const std::vector<std::vector<float>> rows{
      {14.2184f, 46.64f, 2.21f, 726.54f, 0.04414f, 11.94f},
      {46.1657f, -1422.8f, 21.4f, 13918.8f, 0.0466f, 0.0f},   // saturated
      {84.5f, 3.25f, 1.0f, 1.0e16f, 0.0653f, -2.5f},        // area too wide
  };
  writeListing(d.path("J.npo"), "J: a \"quoted\" title \\ with \xe9", rows);
  SampleLists l;
  l.listing = tool::readListingReflections(d.path("J.npo"));
  l.shortList.count = 3;
  l.shortList.rows = {{1, 14.218, 100.0, 2.214, 726.537},
                      {2, 46.166, -3053.219, 21.403, 13918.8},
                      {3, 84.5, 6.974, 1.003, std::nan("")}};
  return l;
}

TEST(Export, ListingTableReadFieldByFieldAndJoinedWithTheShortList) {
  ScratchDir d;
  const SampleLists l = sampleLists(d);
  const tool::ReflectionTable& t = l.listing;
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.title, "J: a \"quoted\" title \\ with \xe9");
  EXPECT_EQ(t.rows[0].line, 1);
  EXPECT_FLOAT_EQ(static_cast<float>(t.rows[0].twoTheta), 14.218f);
  EXPECT_FLOAT_EQ(static_cast<float>(t.rows[0].halfWidth), 0.0441f);
  EXPECT_FLOAT_EQ(static_cast<float>(t.rows[1].height), -1422.8f);
  EXPECT_TRUE(std::isnan(t.rows[2].area));
  EXPECT_FLOAT_EQ(static_cast<float>(t.rows[2].skewness), -2.5f);

  const std::vector<tool::ExportedReflection> x = tool::exportedReflections(t, l.shortList);
  ASSERT_EQ(x.size(), 3u);
  // The program's scale with the short list's digits where they are finer:
  // a weak line's height is 6.974 % of 46.6; a strong clipped one's the
  // listing's (46.6 has too few digits to scale 3053 % by).
  EXPECT_NEAR(x[2].height.value, 3.249884, 1e-12);
  EXPECT_LT(x[2].height.resolution, 0.005);
  EXPECT_DOUBLE_EQ(x[1].height.value, -1422.8);
  EXPECT_DOUBLE_EQ(x[1].height.resolution, 0.05);
  EXPECT_DOUBLE_EQ(x[1].background.value, 21.403);
  EXPECT_TRUE(std::isnan(x[2].area.value)) << "both lists overflowed";
}

TEST(Export, CsvAndJsonNameEveryScale) {
  ScratchDir d;
  const SampleLists l = sampleLists(d);
  const tool::ReflectionTable& t = l.listing;
  const std::vector<tool::ExportedReflection> x = tool::exportedReflections(t, l.shortList);
  // A diffractometer job whose largest count was 200: the scale 0.5.
  tool::ExportContext c{"J", t.title, {}, std::nullopt};
  c.scale.diffractometer = true;
  c.scale.perCount = 0.5;
  c.scale.largestCount = 200.0;
  EXPECT_EQ(tool::reflectionsCsv(x, c),
            "line,two_theta [deg],height [scaled counts],background [scaled counts],"
            "area [scaled counts x steps],half_width [deg],skewness,saturated,"
            "relative_height [strongest = 100],net_height [counts],background_counts [counts],"
            "net_area [counts x steps],scale [per count]\n"
            "1,14.218,46.6,2.2,726.5,0.0441,11.9,false,100.000,93.2,4.428,1453.074,0.5\n"
            "2,46.166,1422.8,21.4,13918.8,0.0466,0.0,true,3053.219,2845.6,42.806,27837.6,0.5\n"
            "3,84.500,3.2,1.0,,0.0653,-2.5,false,6.974,6.5,2.006,,0.5\n");
  const std::string json = tool::reflectionsJson(x, c);
  EXPECT_TRUE(JsonCheck(json).valid()) << json;
  EXPECT_NE(json.find("\"title\": \"J: a \\\"quoted\\\" title \\\\ with \\u00e9\""), std::string::npos)
      << json;
  const nlohmann::json j = nlohmann::json::parse(json);
  EXPECT_EQ(j["title"], "J: a \"quoted\" title \\ with \u00e9");
  const nlohmann::json& second = j["reflections"][1];
  EXPECT_EQ(second["line"], 2);
  EXPECT_EQ(second["two_theta"], 46.166);
  EXPECT_EQ(second["height"], 1422.8);
  EXPECT_EQ(second["area"], 13918.8);
  EXPECT_EQ(second["half_width"], 0.0466);
  EXPECT_EQ(second["skewness"], 0.0);
  EXPECT_EQ(second["saturated"], true);
  EXPECT_EQ(second["relative_height"], 3053.219);
  EXPECT_EQ(second["net_height"], 2845.6);
  EXPECT_EQ(j["reflections"][2]["net_height"], 6.5);
  EXPECT_TRUE(j["reflections"][2]["area"].is_null());
  EXPECT_TRUE(j["reflections"][2]["net_area"].is_null());
  EXPECT_EQ(j["scale"]["factor"], 0.5);
  EXPECT_EQ(j["scale"]["largest_count"], 200.0);
  EXPECT_EQ(j["units"]["half_width"], "degrees two-theta, half width at half maximum");
  // An unknown scale leaves the values in counts empty.
  c.scale.known = false;
  EXPECT_NE(tool::reflectionsCsv(x, c).find("\n3,84.500,3.2,1.0,,0.0653,-2.5,false,6.974,,,,\n"),
            std::string::npos);
  // Film data: the intensities are the film's own, the scale 1.
  c.scale = tool::IntensityScale{};
  const std::string film = tool::reflectionsCsv(x, c);
  EXPECT_NE(film.find("height [film units]"), std::string::npos);
  EXPECT_NE(film.find("net_height [film units]"), std::string::npos);
  EXPECT_NE(film.find("\n1,14.218,46.6,2.2,726.5,0.0441,11.9,false,100.000,46.6,2.214,726.537,1\n"),
            std::string::npos)
      << film;
  for (const char* bad : {"{\"a\": 1,}", "{\"a\": nan}", "[1 2]", "\"\xe9\"", "{\"a\": .5}"})
    EXPECT_FALSE(JsonCheck(bad).valid()) << bad;
  // An empty list is still valid JSON.
  EXPECT_TRUE(JsonCheck(tool::reflectionsJson({}, c)).valid());
}

// Values printed with the digits their resolution holds, as a person
// writes them.
TEST(Export, DigitsOfTheResolution) {
  const struct {
    double v, resolution;
    const char* text;
  } cases[] = {
      {1234.5678, 0.005, "1234.57"}, {0.012345678, 5e-7, "0.012346"}, {2845.600108, 0.05, "2845.6"},
      {-42.5, 0.05, "-42.5"},        {6474.3, 3.5, "6474"},           {13918.8, 0.0005, "13918.8"},
      {0.0, 0.05, "0"},              {-0.01, 0.05, "0"},              {std::nan(""), 0.05, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tool::withResolution({c.v, c.resolution}), c.text) << c.v << " at " << c.resolution;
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
    EXPECT_NEAR(100.0 * t.rows[i].height / hmax, s.rows[i].height, 0.05) << i;
    EXPECT_NEAR(t.rows[i].area, s.rows[i].area, 0.051) << i;
    if (t.rows[i].height < 0.0) ++saturated;
  }
  EXPECT_GT(saturated, 0);

  const std::string csv = testing::slurp(d.dir() / "exported" / "FILM-reflections.csv");
  const std::string json = testing::slurp(d.dir() / "exported" / "FILM-reflections.json");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), s.count + 1);
  // Eight columns of the listing's reflection, five more scales and the
  // job's three quality figures (its curve files are kept).
  EXPECT_EQ(std::count(csv.begin(), csv.end(), ','), 15 * (s.count + 1));
  EXPECT_NE(csv.find(",reduced_chi_square,rwp,explained\n"), std::string::npos);
  EXPECT_NE(csv.find("height [film units]"), std::string::npos);
  EXPECT_TRUE(JsonCheck(json).valid());
  const nlohmann::json j = nlohmann::json::parse(json);
  EXPECT_TRUE(j["quality"]["reduced_chi_square"].is_number());
  ASSERT_EQ(static_cast<int>(j["reflections"].size()), s.count);
  // A film's scale is 1: its net values are the program's, with the short
  // list's digits.
  EXPECT_EQ(j["scale"]["factor"], 1.0);
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const nlohmann::json& x = j["reflections"][i];
    // Each within its resolution (at most 0.05) of the height itself.
    EXPECT_NEAR(x["net_height"].get<double>(), std::fabs(t.rows[i].height), 0.1) << i;
    EXPECT_DOUBLE_EQ(x["net_area"].get<double>(), s.rows[i].area) << i;
    EXPECT_DOUBLE_EQ(x["relative_height"].get<double>(), std::fabs(s.rows[i].height)) << i;
  }
  EXPECT_EQ(testing::dravtool(d.dir(), "export film --format csv").status, 0);
  EXPECT_TRUE(std::filesystem::exists(d.dir() / "film" / "FILM-reflections.csv"));
  EXPECT_FALSE(std::filesystem::exists(d.dir() / "film" / "FILM-reflections.json"));
}

// A diffractometer job: the net values undo the transformation's scale
// (100 / the largest count), so that the strong lines' heights come back
// as the counts that went into the scan; a weak line keeps the short
// list's digits. A folder of job folders exports each of them.
TEST(Export, NetValuesInCountsOfADiffractometerJob) {
  ScratchDir d;
  std::filesystem::create_directories(d.dir() / "jobs");
  ASSERT_EQ(testing::finishedJob(d.dir() / "jobs" / "diffr", "diffractometer", "DIFFR"), 0);
  const testing::ToolRun r = testing::dravtool(d.dir(), "export jobs --format json");
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j =
      nlohmann::json::parse(testing::slurp(d.dir() / "jobs" / "diffr" / "DIFFR-reflections.json"));
  const std::vector<float> counts = *tool::readDiffractometerCounts(d.dir() / "jobs" / "diffr" / "DIFFR.npi");
  const double largest = *std::max_element(counts.begin(), counts.end());
  const double scale = j["scale"]["factor"].get<double>();
  EXPECT_NEAR(scale, 100.0 / largest, 1e-7 * scale);
  EXPECT_EQ(j["scale"]["largest_count"].get<double>(), largest);
  EXPECT_FALSE(j.contains("mode")) << "the peak search's JSON is as it always was";

  // The values behind the JSON, with their resolutions.
  const tool::ReflectionTable listing = tool::readListingReflections(d.dir() / "jobs" / "diffr" / "DIFFR.npo");
  const std::vector<tool::ExportedReflection> rows = tool::exportedReflections(
      listing, tool::readShortList(d.dir() / "jobs" / "diffr" / "DIFFR.npr"));
  ASSERT_EQ(rows.size(), j["reflections"].size());
  double reference = 0.0;  // the strongest height: the short list's 100
  for (const tool::Reflection& x : listing.rows) reference = std::max(reference, x.height);

  int strong = 0, weak = 0;
  for (const testing::GeneratedLine& t : testing::readTruth(d.dir() / "jobs" / "diffr" / "DIFFR.truth")) {
    if (t.kind != "alpha1" || t.clipped != 0) continue;
    for (size_t i = 0; i < rows.size(); ++i) {
      const nlohmann::json& x = j["reflections"][i];
      if (std::fabs(x["two_theta"].get<double>() - t.twoTheta) > 0.01) continue;
      const tool::Measured& h = rows[i].height;
      // Printed with the digits of its resolution, the net height is the
      // height in counts; that lies within its resolution of the listing's.
      const double net = x["net_height"].get<double>();
      EXPECT_NEAR(net, h.value / scale, h.resolution / scale) << t.twoTheta;
      EXPECT_NEAR(h.value, x["height"].get<double>(), 0.05 + h.resolution) << t.twoTheta;
      if (t.height >= 2000.0) {
        EXPECT_NEAR(net, t.height, 0.06 * t.height) << t.twoTheta;
        ++strong;
      }
      if (x["height"].get<double>() < 10.0) {
        // Below ten on the program's scale the listing holds two digits;
        // the height comes from the short list (its relative height of the
        // strongest), ten times finer at least.
        EXPECT_DOUBLE_EQ(h.value, x["relative_height"].get<double>() * reference / 100.0) << t.twoTheta;
        EXPECT_LT(h.resolution, 0.005) << t.twoTheta;
        ++weak;
      }
    }
  }
  EXPECT_GE(strong, 5);
  EXPECT_GE(weak, 1);
}

// A job of the profile decomposition: every reflection of the listing's
// table comes out with its standard uncertainties (on the program's scale,
// relative to the strongest and in counts) and its profile parameters as
// the table wrote them; the JSON names the mode, the CSV carries the same
// columns in every row, skewness empty.
TEST(Export, AProfileJobAddsUncertaintiesAndProfileParameters) {
  ScratchDir d;
  struct Case {
    const char* kind;
    const char* job;
  };
  for (const Case c : {Case{"diffractometer", "DIFFR"}, Case{"film", "FILM"}}) {
    const std::filesystem::path dir = d.dir() / c.kind;
    ASSERT_EQ(testing::finishedProfileJob(dir, c.kind, c.job), 0) << c.kind;
    const testing::ToolRun r = testing::dravtool(d.dir(), std::string("export ") + c.kind);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(profile decomposition)"), std::string::npos) << r.out;
    const std::filesystem::path npo = dir / (std::string(c.job) + ".npo");
    ASSERT_EQ(tool::listingMode(npo), AnalysisMode::ProfileDecomposition) << c.kind;
    const tool::ProfileTable table = tool::readProfileReflections(npo);
    ASSERT_GT(table.rows.size(), 5u) << c.kind;
    double strongest = 0.0;
    for (const tool::ProfileReflection& p : table.rows) strongest = std::max(strongest, p.height);

    const std::string stem = (dir / (std::string(c.job) + "-reflections")).string();
    const nlohmann::json j = nlohmann::json::parse(testing::slurp(stem + ".json"));
    EXPECT_EQ(j["mode"]["number"], 2) << c.kind;
    EXPECT_EQ(j["mode"]["name"], "profile decomposition") << c.kind;
    EXPECT_TRUE(j["units"].contains("sd_net_area")) << c.kind;
    const double scale = j["scale"]["factor"].get<double>();
    ASSERT_EQ(j["reflections"].size(), table.rows.size()) << c.kind;
    for (size_t i = 0; i < table.rows.size(); ++i) {
      const tool::ProfileReflection& p = table.rows[i];
      const nlohmann::json& x = j["reflections"][i];
      EXPECT_DOUBLE_EQ(x["two_theta"].get<double>(), p.twoTheta) << c.kind << " " << i;
      EXPECT_DOUBLE_EQ(x["height"].get<double>(), std::fabs(p.height)) << c.kind << " " << i;
      EXPECT_DOUBLE_EQ(x["sd_two_theta"].get<double>(), p.sdTwoTheta) << c.kind << " " << i;
      EXPECT_DOUBLE_EQ(x["sd_height"].get<double>(), p.sdHeight) << c.kind << " " << i;
      EXPECT_DOUBLE_EQ(x["sd_area"].get<double>(), p.sdArea) << c.kind << " " << i;
      EXPECT_DOUBLE_EQ(x["sd_half_width"].get<double>(), p.sdHalfWidth) << c.kind << " " << i;
      EXPECT_DOUBLE_EQ(x["eta"].get<double>(), p.eta) << c.kind << " " << i;
      EXPECT_DOUBLE_EQ(x["reach"].get<double>(), p.reach) << c.kind << " " << i;
      EXPECT_DOUBLE_EQ(x["significance"].get<double>(), p.significance) << c.kind << " " << i;
      EXPECT_EQ(x["group"].get<int>(), p.group) << c.kind << " " << i;
      EXPECT_EQ(x["fitted"].get<bool>(), p.fitted == 1) << c.kind << " " << i;
      EXPECT_TRUE(x["skewness"].is_null()) << c.kind << " " << i;
      // The height's uncertainty on the other two scales, each to its
      // resolution: relative to the strongest (100), and in counts.
      EXPECT_NEAR(x["sd_relative_height"].get<double>(), 100.0 * p.sdHeight / strongest,
                  0.0005 + 100.0 * 0.0005 / strongest)
          << c.kind << " " << i;
      EXPECT_NEAR(x["sd_net_height"].get<double>(), p.sdHeight / scale, 0.0005 / scale)
          << c.kind << " " << i;
      EXPECT_NEAR(x["sd_net_area"].get<double>(), p.sdArea / scale, 0.0005 / scale)
          << c.kind << " " << i;
      if (p.fitted == 1) {
        EXPECT_GT(p.sdTwoTheta, 0.0) << c.kind << " " << i;
        EXPECT_GT(p.sdHeight, 0.0) << c.kind << " " << i;
      }
    }

    const std::vector<std::string> csv = testing::splitRecords(testing::slurp(stem + ".csv"));
    ASSERT_EQ(csv.size(), table.rows.size() + 1) << c.kind;
    EXPECT_NE(csv[0].find(",scale [per count],sd_two_theta [deg],sd_height ["),
              std::string::npos)
        << csv[0];
    EXPECT_NE(csv[0].find(",eta,reach [deg],group,significance,fitted,reduced_chi_square"),
              std::string::npos)
        << csv[0];
    const auto commas = [](const std::string& x) { return std::count(x.begin(), x.end(), ','); };
    for (const std::string& row : csv) EXPECT_EQ(commas(row), commas(csv[0])) << row;
    // The sixth field, skewness, is empty.
    for (size_t i = 1; i < csv.size(); ++i) {
      size_t at = 0;
      for (int k = 0; k < 6; ++k) at = csv[i].find(',', at) + 1;
      EXPECT_EQ(csv[i][at], ',') << csv[i];
    }
  }
}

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
  // A run that failed keeps its listing, ending with the failure note.
  std::filesystem::create_directories(d.dir() / "failed");
  d.write("failed/draveko.mem", "FAILED\r\n");
  d.write("failed/FAILED.npo", " SMOOTHING\r\n0*** RUN FAILED: record 7 of file FAILED.npi (unit 3), "
                               "column 1: not a number\r\n");
  // A finished run whose parameter file changed afterwards.
  std::filesystem::create_directories(d.dir() / "outdated");
  d.write("outdated/draveko.mem", "OUTDATED\r\n");
  writeListing(d.path("outdated/OUTDATED.npo"), "OUTDATED", {{20.0f, 10.0f, 1.0f, 100.0f, 0.05f, 0.0f}});
  d.write("outdated/OUTDATED.fix", "OUTDATED\r\n");
  std::filesystem::last_write_time(d.dir() / "outdated" / "OUTDATED.npo",
                                   std::filesystem::last_write_time(d.dir() / "outdated" / "OUTDATED.fix") -
                                       std::chrono::seconds(5));
  const testing::FailingCommand cases[] = {
      {"export nosuch", 1, "no such job folder: nosuch"},
      {"export empty", 1, "empty is not a job folder: it has no draveko.mem"},
      {"export norun", 1, "norun: job NORUN has no results (no NORUN.npo): run draveko first"},
      {"export failed", 1, "failed: job FAILED: the last run failed: record 7 of file FAILED.npi"},
      {"export outdated", 1, "its results are older than OUTDATED.fix, which changed after the "
                             "run: run draveko first"},
      {"export cut", 1, "holds no final list of reflections: the run did not reach its end"},
      {"export mixed", 1, "lists 1 reflections but mixed/MIXED.npr counts 4"},
      {"export", 2, "the job folder is missing"},
      {"export cut --format xml", 2, "csv, json or both"},
  };
  testing::expectFailures(d.dir(), cases);
}

}  // namespace
}  // namespace draveko

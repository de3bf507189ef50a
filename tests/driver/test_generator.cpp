// The job generator (tools/generate_job): the same seed gives the same bytes,
// the files are in the layouts the program reads, the parameters sit at
// their columns, and the pattern has its reflections where the truth file
// says.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/parameters.h"
#include "pattern/geometry.h"
#include "records/arith.h"
#include "support/generated_jobs.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::FilmPattern;
using testing::readFilm;
using testing::readTruth;
using testing::ScratchDir;
using testing::splitRecords;
using TruthLine = testing::GeneratedLine;

struct Generated {
  int status = -1;
  std::string err;
};

// Runs the generator with `args`, writing into `out` (unless args say
// otherwise); its exit status and error stream.
Generated generate(const std::string& args, const std::string& out) {
  const std::string errFile = out + ".err";
  const std::string cmd = std::string("'") + GENERATE_JOB_BINARY + "' " + args +
                          (out.empty() ? "" : " --out '" + out + "'") + " > /dev/null 2> '" +
                          (out.empty() ? "/dev/null" : errFile) + "'";
  const int rc = std::system(cmd.c_str());
  Generated g;
  g.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::ifstream in(errFile, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  g.err = ss.str();
  return g;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ScanPattern {
  Text<80> title;
  float start = 0, finish = 0, step = 0, time = 0;
  std::vector<float> counts;
};

ScanPattern readScan(const std::string& path) {
  static const Layout kA80("(A80)");
  static const Layout kScan("(4F10.5)");
  static const Layout kCounts("(10F8.1)");
  ScanPattern p;
  Units U;
  EXPECT_TRUE(U.open(40, path, Units::Status::Old));
  U.read(40, kA80, {Target(p.title)});
  U.read(40, kScan, {Target(p.start), Target(p.finish), Target(p.step), Target(p.time)});
  // The number of steps as the transformation computes it.
  p.counts.resize(static_cast<size_t>(INT(measuredStepCount(p.start, p.finish, p.step))));
  U.read(40, kCounts, {Target(std::span<float>(p.counts))});
  return p;
}

struct ParsedFix {
  std::unique_ptr<PatternStore> S = std::make_unique<PatternStore>();
  Params P;
};

ParsedFix readFix(const std::string& path) {
  ParsedFix f;
  Units U;
  EXPECT_TRUE(U.open(25, path, Units::Status::Old));
  readParameters(*f.S, U, f.P, 25, path);
  return f;
}

// ---------------------------------------------------------------- bytes

TEST(Generator, SameSeedSameBytesOtherSeedOtherPattern) {
  ScratchDir d;
  const char* files[] = {"draveko.mem", "J.fix", "J.npi", "J.truth"};
  for (const char* kind : {"film", "diffractometer"}) {
    const std::string base = std::string("--kind ") + kind + " --job J --preset mixed ";
    ASSERT_EQ(generate(base + "--seed 7", d.path(std::string(kind) + "a")).status, 0);
    ASSERT_EQ(generate(base + "--seed 7", d.path(std::string(kind) + "b")).status, 0);
    ASSERT_EQ(generate(base + "--seed 8", d.path(std::string(kind) + "c")).status, 0);
    for (const char* f : files) {
      const std::string a = d.read(std::string(kind) + "a/" + f);
      EXPECT_FALSE(a.empty()) << kind << " " << f;
      EXPECT_EQ(a, d.read(std::string(kind) + "b/" + f)) << kind << " " << f;
    }
    EXPECT_NE(d.read(std::string(kind) + "a/J.npi"), d.read(std::string(kind) + "c/J.npi"));
    EXPECT_NE(d.read(std::string(kind) + "a/J.truth"), d.read(std::string(kind) + "c/J.truth"));
  }
}

// The bundled examples were made on another machine: regenerating them
// here must give the same bytes (and keeps them in step with the generator).
TEST(Generator, BundledExamplesAreReproduced) {
  struct Example {
    const char* folder;
    const char* job;
    const char* args;
  };
  const Example examples[] = {
      {"film", "FILM", "--kind film --job FILM --seed 1"},
      {"diffractometer", "DIFFR", "--kind diffractometer --job DIFFR --seed 1"},
  };
  ScratchDir d;
  for (const Example& e : examples) {
    ASSERT_EQ(generate(e.args, d.path(e.folder)).status, 0) << e.args;
    const std::string bundled = std::string(DRAVEKO_SOURCE_DIR) + "/examples/" + e.folder + "/";
    for (std::string f : {std::string("draveko.mem"), std::string(e.job) + ".fix",
                          std::string(e.job) + ".npi", std::string(e.job) + ".truth"}) {
      const std::string want = slurp(bundled + f);
      ASSERT_FALSE(want.empty()) << "missing " << bundled + f;
      EXPECT_TRUE(d.read(std::string(e.folder) + "/" + f) == want)
          << f << " differs from the bundled example: regenerate with generate_job " << e.args
          << " --out examples/" << e.folder;
    }
  }
}

// ---------------------------------------------------------------- layouts

TEST(Generator, FilmPatternHas901RecordsAndThePointCountFirst) {
  ScratchDir d;
  ASSERT_EQ(generate("--kind film --job QUARTZ --seed 3", d.path("j")).status, 0);
  const std::string bytes = d.read("j/QUARTZ.npi");
  // Every record ends in CR LF.
  size_t lf = 0;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n') {
      ++lf;
      ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "byte " << i;
    }
  auto records = splitRecords(bytes);
  ASSERT_EQ(records.size(), 901u);
  ASSERT_EQ(lf, 901u);
  for (const std::string& r : records) ASSERT_EQ(r.size(), 80u);
  EXPECT_EQ(records[0].substr(0, 7), "QUARTZ:");

  FilmPattern p = readFilm(d.path("j/QUARTZ.npi"));
  const int n = INT(p.y(1) + 0.5f);
  EXPECT_EQ(p.y(1), FLOAT(n)) << "the point count is a whole number";
  EXPECT_GT(n, 8000);
  EXPECT_LE(n, kMaxPoints);
  for (int i = 2; i <= n; ++i) ASSERT_GE(p.y(i), 0.0f) << i;
  for (int i = n + 1; i <= kMaxPoints; ++i) ASSERT_EQ(p.y(i), 0.0f) << i;

  // The memory file holds the job name in 40 columns, from the left.
  EXPECT_EQ(d.read("j/draveko.mem"), std::string("QUARTZ") + std::string(34, ' ') + "\r\n");
}

TEST(Generator, ScanHasItsHeaderAndExactlyTheCountedSteps) {
  ScratchDir d;
  ASSERT_EQ(generate("--kind diffractometer --job SCAN --seed 3", d.path("j")).status, 0);
  auto records = splitRecords(d.read("j/SCAN.npi"));
  ScanPattern p = readScan(d.path("j/SCAN.npi"));
  const size_t steps = p.counts.size();
  EXPECT_GT(steps, 4000u);
  EXPECT_LE(steps, static_cast<size_t>(kMaxMeasuredSteps)) << "the program's room for steps";
  EXPECT_EQ(p.step, 0.01f);
  // The last step lies at FINISH.
  EXPECT_NEAR(p.start + (steps - 1) * 0.01, p.finish, 1e-4);
  ASSERT_EQ(records.size(), 2 + (steps + 9) / 10) << "no values beyond the counted steps";
  EXPECT_EQ(records[1].size(), 40u);
  for (size_t i = 2; i < records.size(); ++i)
    EXPECT_EQ(records[i].size(), i + 1 < records.size() ? 80u : 8 * ((steps - 1) % 10 + 1));
  for (float c : p.counts) {
    ASSERT_GE(c, 0.0f);
    ASSERT_EQ(c, std::floor(c)) << "counts are whole numbers";
  }
}

// Each field of each keyword record: value equality after reading shows the
// field lies at its columns, and a right-justified value ending in the
// field's last column with no digit right behind it shows it is not cut or
// shifted.
TEST(Generator, ParameterFieldsSitAtTheirColumns) {
  const std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>> columns = {
      {"IOPAR ", {{17, 18}, {27, 28}, {37, 38}, {47, 48}, {57, 58}}},
      {"UNITS ", {{11, 12}, {13, 14}, {15, 16}, {17, 18}, {19, 20}}},
      {"RUNPR1", {{17, 26}, {37, 38}, {47, 51}, {60, 64}}},
      {"RUNPR2", {{17, 21}, {30, 31}, {40, 44}, {53, 61}}},
      {"SKIPPR", {{17, 23}, {32, 35}, {44, 47}}},
      {"AMORPH", {{17, 23}, {32, 35}, {44, 47}}},
      {"INSTRU", {{17, 18}, {27, 28}, {37, 38}, {47, 54}}},
      {"GUINIE", {{17, 23}, {32, 38}, {45, 51}, {60, 66}}},
      {"WAVEL ", {{17, 26}, {35, 36}}},
      {"PROGR1", {{17, 18}, {27, 28}, {37, 38}, {47, 48}, {57, 58}}},
      {"PROGR2", {{17, 23}, {32, 36}, {45, 49}, {58, 62}}},
      {"PROGR3", {{17, 21}, {30, 31}, {40, 44}, {53, 57}}},
  };
  auto numeric = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; };
  ScratchDir d;
  for (const char* kind : {"film", "diffractometer"}) {
    ASSERT_EQ(generate(std::string("--kind ") + kind + " --job J", d.path(kind)).status, 0);
    auto records = splitRecords(d.read(std::string(kind) + "/J.fix"));
    ASSERT_EQ(records.size(), 2 + columns.size()) << "title, 12 keyword records, END";
    EXPECT_EQ(records.back(), "END");
    for (size_t k = 0; k < columns.size(); ++k) {
      const std::string& r = records[k + 1];
      SCOPED_TRACE(std::string(kind) + ": " + r);
      ASSERT_LE(r.size(), 80u);
      EXPECT_EQ(r.substr(0, 6), columns[k].first);
      // Columns of the record's fields (the UNITS fields touch each other).
      std::vector<bool> inField(r.size() + 2, false);
      for (auto [first, last] : columns[k].second)
        for (int c = first; c <= last && c <= static_cast<int>(r.size()); ++c) inField[c] = true;
      for (auto [first, last] : columns[k].second) {
        ASSERT_GE(r.size(), static_cast<size_t>(last));
        EXPECT_TRUE(r[last - 1] >= '0' && r[last - 1] <= '9') << "column " << last;
        if (!inField[first - 1]) {
          EXPECT_FALSE(numeric(r[first - 2])) << "column " << first - 1;
        }
        if (r.size() > static_cast<size_t>(last) && !inField[last + 1]) {
          EXPECT_FALSE(numeric(r[last])) << "column " << last + 1;
        }
      }
    }
  }
}

TEST(Generator, ParametersReadBackAsIntended) {
  ScratchDir d;
  ASSERT_EQ(generate("--kind film --job F", d.path("f")).status, 0);
  ASSERT_EQ(generate("--kind diffractometer --job D", d.path("d")).status, 0);
  ASSERT_EQ(generate("--kind diffractometer --job M --alpha2 0 --ibroad 2", d.path("m")).status,
            0);
  ParsedFix f = readFix(d.path("f/F.fix"));
  ParsedFix g = readFix(d.path("d/D.fix"));
  ParsedFix m = readFix(d.path("m/M.fix"));

  auto iopar = [](const ParsedFix& x) {
    return std::vector<int>{x.S->reflectionListUnit(), x.S->patternUnit(), x.S->patternFileUnit(), x.S->listingUnit(),
                            x.S->traceUnit()};
  };
  EXPECT_EQ(iopar(f), (std::vector<int>{1, 3, 3, 4, 5}));    // the film file itself is read
  EXPECT_EQ(iopar(g), (std::vector<int>{1, 10, 3, 4, 15}));  // scratch 10, free unit 15

  for (const ParsedFix* x : {&f, &g, &m}) {
    const Params& P = x->P;
    EXPECT_EQ(P.KEEPRW + P.KEEPOB + P.KEEPCA + P.KEEPDI + P.KEEPBG, 5) << "curve files kept";
    EXPECT_EQ(P.STEPW, 0.01f);
    EXPECT_EQ(P.MAXPNT, kMaxPoints);
    EXPECT_EQ(P.SKWPOS, 30.0f);
    EXPECT_EQ(P.ISKIP1, 0);
    EXPECT_EQ(P.ISKIP2, 0);
    EXPECT_EQ(P.CURV, 1.0f);
    EXPECT_LT(P.NC1, P.NC2);
    EXPECT_GE(P.NC1, 1);
    EXPECT_LE(P.NC2, kMaxPoints);
    EXPECT_EQ(P.LAAG, 1);
    EXPECT_EQ(P.FRNL, 0.5f);
    EXPECT_EQ(P.THMON, 13.30f);
    EXPECT_EQ(P.RADIUS, 57.30f);
    EXPECT_EQ(P.FM, 120.0f);
    EXPECT_EQ(P.GAMMA, 45.0f);
    EXPECT_EQ(P.IHELP, 0);
    EXPECT_EQ(P.IPRNT1, 0);
    EXPECT_EQ(P.IPRNT2, 1);
    EXPECT_EQ(P.MAXPK, 6);
    EXPECT_EQ(P.IASMRF, 0);
    EXPECT_EQ(P.ITERSG, 2);
    EXPECT_EQ(P.RATHWB, 2.0f);
    EXPECT_EQ(P.DSTMIN, 0.75f);
    EXPECT_EQ(P.FACSTD, 2.0f);
    // Thresholds from the pattern's own noise: the floor a fraction of it.
    EXPECT_GT(P.STDMIN, 0.0f);
    EXPECT_GT(P.HWMIN, 6.0f * P.STDMIN);
    EXPECT_LT(P.HWMIN, 20.0f * P.STDMIN);
  }
  EXPECT_EQ(f.P.IDIFFR, 0);
  EXPECT_EQ(f.P.IALFA2, 0);
  EXPECT_EQ(f.P.IBROAD, 1);
  EXPECT_EQ(f.P.HWBST, 5.0f);
  EXPECT_EQ(f.P.REFLIN, 0.0f);
  EXPECT_EQ(f.P.DLOL, 0.00249f);
  EXPECT_EQ(f.P.TRUNC, 949.0f);
  EXPECT_EQ(g.P.IDIFFR, 1);
  EXPECT_EQ(g.P.IALFA2, 1);
  EXPECT_EQ(g.P.DLOL, 0.00248f);
  EXPECT_EQ(g.P.REFLIN, 9.0f);     // first step 10.0 less 100 steps
  EXPECT_GT(g.P.TRUNC, 111.0f);    // above the transformation's reference line
  EXPECT_EQ(m.P.IALFA2, 0);
  EXPECT_EQ(m.P.IBROAD, 2);
  EXPECT_EQ(m.P.HWBST, 10.0f);
  // The hump interval of a scan counts the points put in front of it.
  EXPECT_GT(g.P.NC1, kLeadInPoints);
}

// ---------------------------------------------------------------- content

// Largest value within `hw` points of `point`, its place, and the baseline
// 10 to 14 half widths away on both sides.
struct LocalPeak {
  int at;
  double top, baseline;
};
template <class Y>
LocalPeak localPeak(const Y& y, int n, double point, double hw) {
  LocalPeak r{0, -1.0, 0.0};
  for (int i = static_cast<int>(point - hw); i <= static_cast<int>(point + hw) + 1; ++i)
    if (i >= 1 && i <= n && y(i) > r.top) r.top = y(i), r.at = i;
  int k = 0;
  for (int sign : {-1, 1})
    for (double off = 10.0 * hw; off <= 14.0 * hw; off += 1.0) {
      int i = static_cast<int>(point + sign * off);
      if (i >= 1 && i <= n) r.baseline += y(i), ++k;
    }
  if (k) r.baseline /= k;
  return r;
}

bool isolated(const std::vector<TruthLine>& lines, size_t j, double hwPoints, double step) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (i != j && std::fabs(lines[i].twoTheta - lines[j].twoTheta) < 16.0 * hwPoints * step)
      return false;
  return true;
}

TEST(Generator, FilmReflectionsLieWhereTheTruthSays) {
  ScratchDir d;
  ASSERT_EQ(generate("--kind film --job F --seed 11", d.path("j")).status, 0);
  FilmPattern p = readFilm(d.path("j/F.npi"));
  ParsedFix fix = readFix(d.path("j/F.fix"));
  auto truth = readTruth(d.path("j/F.truth"));
  const int n = INT(p.y(1) + 0.5f);
  auto y = [&](int i) { return static_cast<double>(p.y(i)); };
  ASSERT_GT(truth.size(), 20u);
  ASSERT_EQ(truth[0].kind, "focal");
  EXPECT_EQ(truth[0].twoTheta, fix.P.REFLIN);
  const double focal = truth[0].point;

  double largest = 0.0;
  for (const TruthLine& t : truth) largest = std::max(largest, t.clipped ? 0.0 : t.height);
  int isolatedChecked = 0, clippedChecked = 0;
  for (size_t j = 0; j < truth.size(); ++j) {
    const TruthLine& t = truth[j];
    SCOPED_TRACE("line at " + std::to_string(t.twoTheta));
    const double hw = t.hw / 0.01;
    EXPECT_NEAR(t.twoTheta, fix.P.REFLIN + (t.point - focal) * 0.01, 1e-3);
    EXPECT_GT(hw, 4.0);
    EXPECT_LT(hw, 7.0);
    if (t.clipped) {
      // The top is cut at the saturation level, over a stretch the reader
      // keeps as a truncation interval (values above TRUNC, 4 points or more).
      const int c = static_cast<int>(std::lround(t.point));
      EXPECT_EQ(p.y(c), 950.0f);
      int run = 0;
      for (int i = c - 10; i <= c + 10; ++i) run += p.y(i) > fix.P.TRUNC ? 1 : 0;
      EXPECT_GE(run, 4);
      EXPECT_GT(t.height, 950.0);
      ++clippedChecked;
    } else if (t.height > 0.05 * largest && isolated(truth, j, hw, 0.01)) {
      LocalPeak lp = localPeak(y, n, t.point, hw);
      EXPECT_LE(std::fabs(lp.at - t.point), 1.5);
      EXPECT_NEAR(lp.top - lp.baseline, t.height, 0.05 * t.height + 3.0);
      ++isolatedChecked;
    }
  }
  EXPECT_GE(isolatedChecked, 6);
  EXPECT_EQ(clippedChecked, 3);
  // Nothing else reaches the truncation level.
  for (int i = 2; i <= n; ++i) {
    if (p.y(i) <= fix.P.TRUNC) continue;
    bool nearClipped = false;
    for (const TruthLine& t : truth)
      nearClipped |= t.clipped && std::fabs(i - t.point) < 3.0 * t.hw / 0.01;
    ASSERT_TRUE(nearClipped) << "point " << i << " above TRUNC";
  }
}

// The film as the pattern reader sees it: the largest 0.5/1/0.5 sum of the
// first 150 points is the focal line, the film is dark (at least 70) from
// 500 points behind it, and the first point below 70 in steps of 20 comes
// well before the first diffraction line.
TEST(Generator, FilmHasItsFocalLineAndDarkPartWhereTheReaderLooks) {
  for (const char* args : {"--kind film --seed 2", "--kind film --seed 5 --ibroad 3",
                           "--kind film --seed 9 --preset silicon"}) {
    SCOPED_TRACE(args);
    ScratchDir d;
    ASSERT_EQ(generate(args, d.path("j")).status, 0);
    FilmPattern p = readFilm(d.path("j/FILM.npi"));
    auto truth = readTruth(d.path("j/FILM.truth"));
    ASSERT_GE(truth.size(), 2u);
    auto y = [&](int32_t i) { return p.y(i); };
    const int32_t referenceLine = findReferenceLine(y);
    EXPECT_NEAR(referenceLine, truth[0].point, 2.0);
    for (int i = referenceLine + 200; i <= referenceLine + 400; ++i) ASSERT_GE(p.y(i), 200.0f) << i;
    EXPECT_GE(p.y(referenceLine + 500), kDarkLevel);
    const int32_t darkPartEnd = findDarkPartEnd(y, referenceLine);
    EXPECT_LT(darkPartEnd + 10.0 * truth[1].hw / 0.01, truth[1].point);
  }
}

TEST(Generator, ScanReflectionsLieWhereTheTruthSays) {
  ScratchDir d;
  ASSERT_EQ(generate("--kind diffractometer --alpha2 0 --seed 4", d.path("j")).status, 0);
  ScanPattern p = readScan(d.path("j/DIFFR.npi"));
  auto truth = readTruth(d.path("j/DIFFR.truth"));
  const int n = static_cast<int>(p.counts.size());
  auto y = [&](int i) { return static_cast<double>(p.counts.at(static_cast<size_t>(i - 1))); };
  double largest = 0.0;
  for (const TruthLine& t : truth) {
    EXPECT_EQ(t.kind, "alpha1") << "monochromatic: no alpha2 lines";
    largest = std::max(largest, t.height);
  }
  int checked = 0;
  for (size_t j = 0; j < truth.size(); ++j) {
    const TruthLine& t = truth[j];
    SCOPED_TRACE("line at " + std::to_string(t.twoTheta));
    const double hw = t.hw / 0.01;
    EXPECT_NEAR(t.twoTheta, p.start + (t.point - 1.0) * 0.01, 1e-3);
    if (t.height > 0.05 * largest && isolated(truth, j, hw, 0.01)) {
      LocalPeak lp = localPeak(y, n, t.point, hw);
      EXPECT_LE(std::fabs(lp.at - t.point), 1.5);
      // Counting noise: a few square roots of the top.
      EXPECT_NEAR(lp.top - lp.baseline, t.height, 0.03 * t.height + 4.0 * std::sqrt(lp.top));
      ++checked;
    }
  }
  EXPECT_GE(checked, 6);
}

// Every alpha1 line has its alpha2 companion at half the height, where
// Bragg's law puts it for the Cu K-alpha wavelengths (checked here with the
// library's trigonometry, the generator uses its own).
TEST(Generator, Alpha2CompanionsFollowBraggsLaw) {
  ScratchDir d;
  ASSERT_EQ(generate("--kind diffractometer --seed 6", d.path("j")).status, 0);
  auto truth = readTruth(d.path("j/DIFFR.truth"));
  const double deg = 3.14159265358979323846 / 180.0;
  size_t alpha1 = 0, alpha2 = 0;
  for (const TruthLine& t : truth) (t.kind == "alpha1" ? alpha1 : alpha2)++;
  EXPECT_EQ(alpha1, alpha2);
  for (const TruthLine& a : truth) {
    if (a.kind != "alpha1") continue;
    const double expected =
        2.0 * std::asin(1.544390 / 1.540562 * std::sin(0.5 * a.twoTheta * deg)) / deg;
    int found = 0;
    for (const TruthLine& b : truth)
      if (b.kind == "alpha2" && std::fabs(b.twoTheta - expected) < 2e-4 &&
          std::fabs(b.height - 0.5 * a.height) < 0.011 && b.hw == a.hw)
        ++found;
    EXPECT_EQ(found, 1) << "alpha1 at " << a.twoTheta << ", alpha2 expected at " << expected;
  }
}

// The presets that measure a decomposition: noisy is mixed with eight times
// the noise (the same lines, the weak ones kept at their noise levels),
// --noise scales the noise of any preset, dense packs many lines of all
// heights, weak puts most lines near the detection limit.
TEST(Generator, NoisyDenseAndWeakPresets) {
  ScratchDir d;
  for (const char* kind : {"film", "diffractometer"}) {
    SCOPED_TRACE(kind);
    const std::string base = std::string("--kind ") + kind + " --job J --seed 5 ";
    const std::string k = kind;
    ASSERT_EQ(generate(base + "--preset mixed", d.path(k + "m")).status, 0);
    ASSERT_EQ(generate(base + "--preset noisy", d.path(k + "n")).status, 0);
    ASSERT_EQ(generate(base + "--preset mixed --noise 2", d.path(k + "2")).status, 0);
    const auto mixed = readTruth(d.path(k + "m/J.truth"));
    const auto noisy = readTruth(d.path(k + "n/J.truth"));
    ASSERT_EQ(mixed.size(), noisy.size());
    int scaled = 0;
    for (size_t i = 0; i < mixed.size(); ++i) {
      EXPECT_EQ(mixed[i].twoTheta, noisy[i].twoTheta) << i;
      if (mixed[i].height != noisy[i].height) {
        EXPECT_NEAR(noisy[i].height / mixed[i].height, 8.0, 0.02) << i;
        ++scaled;
      }
    }
    // The four weak lines (and their alpha2 companions).
    EXPECT_EQ(scaled, k == "film" ? 4 : 8);
    const ParsedFix fm = readFix(d.path(k + "m/J.fix")), fn = readFix(d.path(k + "n/J.fix")),
                    f2 = readFix(d.path(k + "2/J.fix"));
    if (k == "film") {  // (a scan's values are scaled by its largest count, which the noise moves)
      EXPECT_NEAR(fn.P.HWMIN / fm.P.HWMIN, 8.0, 0.5);
      EXPECT_NEAR(f2.P.HWMIN / fm.P.HWMIN, 2.0, 0.2);
    }
    EXPECT_NE(fn.S->title.trimmed().find("preset noisy"), std::string::npos);
    EXPECT_EQ(fm.S->title.trimmed().find("noise"), std::string::npos);
    // The noise itself: second differences of the counts far from the lines.
    auto pointNoise = [&](const std::string& dir, const std::vector<TruthLine>& truth) {
      std::vector<double> y;
      if (k == "film") {
        const FilmPattern p = readFilm(d.path(dir + "/J.npi"));
        y.assign(p.v.begin(), p.v.end());
      } else {
        const ScanPattern p = readScan(d.path(dir + "/J.npi"));
        y.assign(p.counts.begin(), p.counts.end());
      }
      std::vector<double> dd;
      for (size_t i = 2; i + 2 < y.size(); ++i) {
        bool far = truth[1].point - 100.0 < static_cast<double>(i);
        for (const TruthLine& t : truth)
          if (std::fabs(t.point - static_cast<double>(i + 1)) < 10.0 * t.hw / 0.01) far = false;
        if (far && y[i] > 0.0) dd.push_back(std::fabs(y[i - 1] - 2.0 * y[i] + y[i + 1]));
      }
      std::nth_element(dd.begin(), dd.begin() + static_cast<long>(dd.size() / 2), dd.end());
      return dd[dd.size() / 2];
    };
    EXPECT_NEAR(pointNoise(k + "n", noisy) / pointNoise(k + "m", mixed), 8.0, 0.8);
  }

  ASSERT_EQ(generate("--kind diffractometer --job D --preset dense --seed 2", d.path("dense")).status, 0);
  std::vector<TruthLine> dense;
  for (const TruthLine& t : readTruth(d.path("dense/D.truth")))
    if (t.kind == "alpha1") dense.push_back(t);
  EXPECT_GE(dense.size(), 80u);
  double top = 0.0, low = 1e300;
  int close = 0;
  for (size_t i = 0; i < dense.size(); ++i) {
    top = std::max(top, dense[i].height);
    low = std::min(low, dense[i].height);
    if (i > 0 && dense[i].twoTheta - dense[i - 1].twoTheta < 4.0 * dense[i].hw) ++close;
  }
  EXPECT_LE(top, 40000.0);
  EXPECT_GT(top, 20000.0);
  EXPECT_GE(low, 0.3 * 80.0);  // 0.2 % of the full scale, or 0.3 of that for a pair's second line
  EXPECT_LT(low, 200.0);
  EXPECT_GE(close, 10) << "lines closer than four half widths";

  ASSERT_EQ(generate("--kind film --job W --preset weak --seed 2", d.path("weak")).status, 0);
  const ParsedFix fw = readFix(d.path("weak/W.fix"));
  // The generator's noise level, as its HWMIN holds it (three levels).
  const double level = fw.P.HWMIN / 3.0;
  int faint = 0, strong = 0;
  for (const TruthLine& t : readTruth(d.path("weak/W.truth"))) {
    if (t.kind != "alpha1") continue;
    if (t.height < 25.0 * level) {
      ++faint;
      EXPECT_GT(t.height, 1.5 * level) << t.twoTheta;
    } else {
      ++strong;
    }
  }
  EXPECT_EQ(faint, 20);
  EXPECT_EQ(strong, 6);
}

TEST(Generator, RefusesWhatCannotMakeAJob) {
  struct Case {
    std::string args;
    const char* says;
  };
  const Case cases[] = {
      {"--kind film --alpha2 1", "needs --kind diffractometer"},
      {"--kind xray", "--kind must be film or diffractometer"},
      {"--kind film --ibroad 9", "between 1 and 4"},
      {"--kind film --seed x", "needs a number"},
      {"--kind film --preset quartz", "--preset must be"},
      {"--kind film --job 'A B'", "--job"},
      {"--job F", "--kind is required"},
      {"--kind film --colour red", "unknown option --colour"},
      {"--kind film --noise 0", "--noise needs a number from 0.1 to 20"},
      {"--kind film --noise x", "--noise needs a number from 0.1 to 20"},
  };
  ScratchDir d;
  for (const Case& c : cases) {
    Generated g = generate(c.args, d.path("j"));
    EXPECT_NE(g.status, 0) << c.args;
    EXPECT_NE(g.err.find(c.says), std::string::npos) << c.args << ": " << g.err;
    EXPECT_FALSE(d.exists("j/draveko.mem")) << c.args;
  }
  EXPECT_EQ(generate("--help", "").status, 0);
}

}  // namespace
}  // namespace draveko

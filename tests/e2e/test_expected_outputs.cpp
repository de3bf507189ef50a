// End-to-end runs of whole jobs, compared byte for byte with the outputs of
// an earlier, reviewed run.
//
// Every case runs the job of tests/e2e/jobs/<case>/ (inputs made by
// jobs/make_jobs.sh with the job generator and fixed seeds) and compares
// every file the run leaves in the folder (listing, reflection list, the
// curve files its UNITS record keeps, the unit files of IOPAR(5)), its
// standard output, standard error and exit status with the files of
// tests/e2e/expected/<case>/ ("stdout", "stderr", "status"). A difference
// is reported as the first differing record with a few records around it.
//
// After a deliberate change of the outputs, rewrite the expected files with
//
//     DRAVEKO_UPDATE_EXPECTED=1 build/test_e2e --gtest_filter='Jobs/*'
//
// and review the difference (git diff) before committing it. Independent of
// the expected files, every case also checks its reflections against the
// generated truth (positions, heights, clipped tops, no alpha2 ghosts,
// skipped groups), so an update that records wrong results still fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "e2e/job_run.h"
#include "pattern/curve_files.h"
#include "records/rows.h"
#include "report/formats.h"

namespace draveko::e2e {
namespace {

const std::filesystem::path kRoot = std::filesystem::path(DRAVEKO_SOURCE_DIR) / "tests" / "e2e";

bool updating() {
  const char* v = std::getenv("DRAVEKO_UPDATE_EXPECTED");
  return v && std::string(v) == "1";
}

// Two-theta tolerance between a found reflection and its generated line.
constexpr double kPositionTolerance = 0.03;
// A line this many noise levels high must be found.
constexpr double kStrongLine = 10.0;

// What a run of one job says, read back against the generated truth.
struct Facts {
  Files inputs;
  std::string job;
  JobRun run;
  std::string listing;
  std::vector<TruthLine> truth;
  std::vector<Reflection> reflections;
  // The profile decomposition's table (analysis mode 2), read through its
  // description; empty for the peak search.
  std::vector<ProfileTableRow<double>> profileRows;
  bool diffractometer = false;
  int maxpnt = 0;
  // Noise level of the pattern in the program's units: the generator sets
  // HWMIN to three times the noise level it put in.
  double noise = 0.0;
  // Program units per unit of the truth heights (the transformation scales
  // the diffractometer counts to a largest value of 100).
  double scale = 1.0;

  int programPoint(const TruthLine& t) const {
    // The transformation puts 150 lead-in points before the first step.
    return static_cast<int>(std::lround(t.point)) + (diffractometer ? 150 : 0);
  }
  // Generated reflections inside the analysed points, clear of the end.
  bool analysed(const TruthLine& t) const {
    return t.kind != "focal" && programPoint(t) <= std::min(maxpnt, 9000) - 30;
  }
  bool strong(const TruthLine& t) const { return t.height * scale > kStrongLine * noise; }
  const Reflection* nearest(double twoTheta) const {
    const Reflection* best = nullptr;
    for (const Reflection& r : reflections)
      if (!best || std::fabs(r.twoTheta - twoTheta) < std::fabs(best->twoTheta - twoTheta))
        best = &r;
    return best;
  }
  const TruthLine* nearestLine(double twoTheta, const std::string& kind) const {
    const TruthLine* best = nullptr;
    for (const TruthLine& t : truth)
      if (t.kind == kind &&
          (!best || std::fabs(t.twoTheta - twoTheta) < std::fabs(best->twoTheta - twoTheta)))
        best = &t;
    return best;
  }
};

double largestCount(const std::string& npi) {
  double largest = 0.0;
  const auto recs = textRecords(npi);
  for (size_t i = 2; i < recs.size(); ++i)
    for (size_t c = 0; c < recs[i].size(); c += 8)
      largest = std::max(largest, std::atof(recs[i].substr(c, 8).c_str()));
  return largest;
}

// The rows of the profile decomposition's final table, read through its
// description in report/formats.h.
std::vector<ProfileTableRow<double>> profileTable(const std::string& listing) {
  using Table = ProfileTableFormat;
  std::vector<ProfileTableRow<double>> rows;
  const auto recs = textRecords(listing);
  auto head = std::find_if(recs.begin(), recs.end(),
                           [](const std::string& r) { return r.starts_with(Table::kTitle); });
  if (head == recs.end() || recs.end() - head < 3) return rows;
  EXPECT_TRUE(head[2].starts_with(Table::kHeading)) << head[2];
  for (auto it = head + 3; it != recs.end(); ++it)
    if (Table::isRow(*it)) rows.push_back(readRow<ProfileTableRow<double>>(*it, Table::row(), *it));
  return rows;
}

// The same rows as the listing's reflections that the checks compare with
// the truth (half width, background, area; no skewness).
std::vector<Reflection> reflectionsOf(const std::vector<ProfileTableRow<double>>& rows) {
  std::vector<Reflection> out;
  for (const auto& r : rows)
    out.push_back({r.line, r.twoTheta, r.height, r.background, r.area, r.halfWidth, 0.0});
  return out;
}

// A case's job: a folder of tests/e2e/jobs/, or the path of another job
// folder below the source root.
Facts runCase(const std::string& folder, const std::function<void(Files&)>& edit = {}) {
  Facts f;
  const std::filesystem::path inJobs = kRoot / "jobs" / folder;
  Files job = readFolder(std::filesystem::is_directory(inJobs)
                             ? inJobs
                             : std::filesystem::path(DRAVEKO_SOURCE_DIR) / folder);
  f.job = jobName(job);
  f.truth = readTruth(job[f.job + ".truth"]);
  job.erase(f.job + ".truth");  // the program's inputs only
  if (edit) edit(job);
  f.inputs = job;
  f.run = runJob(job);
  if (auto npo = f.run.files.find(f.job + ".npo"); npo != f.run.files.end())
    f.listing = npo->second;
  f.profileRows = profileTable(f.listing);
  f.reflections = f.profileRows.empty() ? listedReflections(f.listing) : reflectionsOf(f.profileRows);
  const std::string& fix = job[f.job + ".fix"];
  f.diffractometer = std::atoi(keywordField(fix, "INSTRU", 17, 2).c_str()) == 1;
  f.maxpnt = std::atoi(keywordField(fix, "RUNPR2", 17, 5).c_str());
  f.noise = std::atof(keywordField(fix, "RUNPR2", 40, 5).c_str()) / 3.0;
  if (f.diffractometer) f.scale = 100.0 / largestCount(job[f.job + ".npi"]);
  return f;
}

// The expected files of a case: the outputs, the console and the status.
Files produced(const Facts& f) {
  Files out = f.run.outputs(f.inputs);
  out["stdout"] = f.run.out;
  out["stderr"] = f.run.err;
  out["status"] = f.run.ending() + "\n";
  return out;
}

void compareWithExpected(const std::string& folder, const Files& actual) {
  const std::filesystem::path dir = kRoot / "expected" / folder;
  const std::string where = "tests/e2e/expected/" + folder + "/";
  const std::string hint =
      "\n(a deliberate change: rerun with DRAVEKO_UPDATE_EXPECTED=1 and review the difference)";
  if (!std::filesystem::is_directory(dir)) {
    ADD_FAILURE() << "no expected files in " << where << hint;
    return;
  }
  const Files expected = readFolder(dir);
  for (const auto& [name, bytes] : expected)
    if (!actual.count(name)) ADD_FAILURE() << where << name << ": the run did not write it" << hint;
  for (const auto& [name, bytes] : actual) {
    auto it = expected.find(name);
    if (it == expected.end()) {
      ADD_FAILURE() << "the run wrote " << name << ", which is not among " << where << hint;
      continue;
    }
    const std::string diff = recordDifference(where + name, it->second, bytes);
    if (!diff.empty()) ADD_FAILURE() << diff << hint;
  }
}

// ---------------------------------------------------------------- plausibility

// A good run: status 0, the final stop message, a listing with the list of
// reflections, and the input files untouched.
void checkGoodRun(const Facts& f) {
  EXPECT_TRUE(f.run.exited()) << f.run.ending();
  EXPECT_EQ(f.run.status, 0) << f.run.err;
  const std::string stop = "\r\nExecution terminated : END OF PEAK FINDING ROUTINE\r\n";
  EXPECT_TRUE(f.run.err.ends_with(stop)) << visible(f.run.err, 400);
  EXPECT_NE(f.listing.find("LIST OF REFLECTIONS"), std::string::npos);
  EXPECT_EQ(f.listing.find("RUN FAILED"), std::string::npos);
  ASSERT_TRUE(f.run.files.count(f.job + ".npr"));
  EXPECT_NE(f.run.files.at(f.job + ".npr").find("Number of peaks ="), std::string::npos);
  for (const auto& [name, bytes] : f.inputs)
    EXPECT_EQ(f.run.files.at(name), bytes) << name << " was changed by the run";
}

// Every strong generated alpha1 line is found at its place with its height;
// clipped lines carry a negative (saturated) height, the others a positive
// one; the half widths are those generated.
void checkLinesFound(const Facts& f, const std::function<bool(const TruthLine&)>& skipped = {}) {
  int checked = 0;
  for (const TruthLine& t : f.truth) {
    if (t.kind != "alpha1" || !f.analysed(t) || !f.strong(t) || (skipped && skipped(t))) continue;
    ++checked;
    const Reflection* r = f.nearest(t.twoTheta);
    ASSERT_NE(r, nullptr) << "no reflections listed";
    SCOPED_TRACE("generated line at " + std::to_string(t.twoTheta) + ", nearest reflection " +
                 std::to_string(r->line) + " at " + std::to_string(r->twoTheta));
    EXPECT_NEAR(r->twoTheta, t.twoTheta, kPositionTolerance);
    const double height = t.height * f.scale;
    if (t.clipped) {
      EXPECT_LT(r->height, 0.0) << "a clipped top is reported with a negative height";
      EXPECT_NEAR(-r->height, height, 0.15 * height);
    } else {
      EXPECT_NEAR(r->height, height, 0.10 * height + 3.0 * f.noise);
      EXPECT_NEAR(r->halfWidth, t.halfWidth, 0.25 * t.halfWidth);
    }
  }
  EXPECT_GE(checked, 3) << "too few generated lines to check";
}

// Every listed reflection belongs to a generated alpha1 line: nothing found
// in the noise, no alpha2 companion reported as a reflection of its own.
void checkNoStrayReflections(const Facts& f) {
  for (const Reflection& r : f.reflections) {
    const TruthLine* t = f.nearestLine(r.twoTheta, "alpha1");
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(r.twoTheta, t->twoTheta, kPositionTolerance)
        << "reflection " << r.line << " at " << r.twoTheta << " (height " << r.height
        << ") matches no generated line";
  }
}

// ---------------------------------------------------------------- cases

struct Case {
  const char* folder;                       // its expected files' folder
  std::function<void(const Facts&)> check;  // the case's own facts
  const char* jobs = nullptr;  // the job folder when it is another one (see runCase)
  std::function<void(Files&)> edit = {};    // what the case changes in that job
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.folder; }

void checkFilm(const Facts& f) {
  checkLinesFound(f);
  checkNoStrayReflections(f);
  EXPECT_TRUE(f.run.files.count(f.job + ".obs")) << "UNITS 1 1 1 1 1 keeps every curve file";
}

// The print unit: the same records as on an ordinary unit, with the first
// character turned into the carriage control bytes.
void checkPrintUnit(const Facts& f) {
  checkLinesFound(f);
  checkNoStrayReflections(f);
  const Facts plain = runCase("film_print_unit", [&](Files& job) {
    job[f.job + ".fix"] = withKeywordField(job[f.job + ".fix"], "IOPAR ", 47, " 4");
  });
  ASSERT_EQ(plain.run.status, 0);
  std::string converted;
  bool open = false;
  for (const std::string& r : textRecords(plain.listing)) {
    if (r.empty()) {
      converted += "\r\n";
      open = false;
      continue;
    }
    switch (r[0]) {
      case '0':
        converted += "\r\n\r\n";
        break;
      case '1':
        converted += "\f\r";
        break;
      case '+':
        converted += "\r";
        break;
      case '-':
        break;
      default:
        converted += "\r\n";
        break;
    }
    converted += r.substr(1);
    open = true;
  }
  if (open) converted += "\r\n";
  EXPECT_EQ(recordDifference("listing on unit 6 against the unit 4 listing converted", converted,
                             f.listing),
            "");
  // Everything else is the same.
  for (const auto& [name, bytes] : plain.run.outputs(plain.inputs))
    if (name != f.job + ".npo") {
      EXPECT_EQ(f.run.files.at(name), bytes) << name;
    }
  for (const char* ext : {".raw", ".obs", ".cal", ".dif", ".bgr"})
    EXPECT_FALSE(f.run.files.count(f.job + ext)) << ext << ": UNITS 0 0 0 0 0 deletes it";
}

// The half widths that checkLinesFound compares are twice the normal ones.
void checkBroad(const Facts& f) {
  for (const TruthLine& t : f.truth)
    if (f.analysed(t)) {
      ASSERT_GT(t.halfWidth, 0.085) << "the case needs broad lines";
    }
  checkLinesFound(f);
  checkNoStrayReflections(f);
}

void checkClipped(const Facts& f) {
  checkLinesFound(f);
  checkNoStrayReflections(f);
  int clipped = 0;
  for (const TruthLine& t : f.truth)
    if (f.analysed(t) && t.clipped) ++clipped;
  EXPECT_GE(clipped, 5) << "the case needs several clipped lines";
  int negative = 0;
  for (const Reflection& r : f.reflections)
    if (r.height < 0.0) ++negative;
  EXPECT_EQ(negative, clipped) << "exactly the clipped lines carry negative heights";
  EXPECT_NE(f.listing.find("TRUNCATION INTERVALS"), std::string::npos);
}

// The overview comes first; the rest of the listing is that of the same job
// without it.
void checkHelp(const Facts& f) {
  checkLinesFound(f);
  checkNoStrayReflections(f);
  const auto recs = textRecords(f.listing);
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs[0], "1THE FOLLOWING IS AN OVERVIEW OF THE PARAMETERS THAT CAN BE USED. ");
  const Facts plain = runCase("film_help", [&](Files& job) {
    job[f.job + ".fix"] = withKeywordField(job[f.job + ".fix"], "WAVEL ", 35, " 0");
  });
  ASSERT_EQ(plain.run.status, 0);
  ASSERT_GT(f.listing.size(), plain.listing.size());
  const std::string overview = f.listing.substr(0, f.listing.size() - plain.listing.size());
  EXPECT_TRUE(overview.ends_with("SHOULD NOT BE LESS THAN  STDMIN    \r\n"))
      << visible(overview.substr(overview.size() - std::min<size_t>(80, overview.size())));
  EXPECT_EQ(f.listing.substr(overview.size()), plain.listing);
}

// Groups 2 to IPGST - 1 are not refined: their lines are absent, the other
// groups' lines are there.
void checkIpgst(const Facts& f) {
  const std::string fix = f.inputs.at(f.job + ".fix");
  const int ipgst = std::atoi(keywordField(fix, "RUNPR2", 30, 2).c_str());
  ASSERT_GE(ipgst, 3);
  // The peak group table: number, first and last point.
  std::vector<std::pair<double, double>> groups;
  const auto recs = textRecords(f.listing);
  auto head = std::find_if(recs.begin(), recs.end(), [](const std::string& r) {
    return r.find("PEAK GROUPS") != std::string::npos;
  });
  ASSERT_NE(head, recs.end());
  for (auto it = head + 1; it != recs.end(); ++it) {
    std::istringstream in(it->substr(std::min<size_t>(1, it->size())));
    int nr = 0;
    double begin = 0, end = 0;
    if (!(in >> nr >> begin >> end)) {
      if (!groups.empty()) break;
      continue;
    }
    ASSERT_EQ(nr, static_cast<int>(groups.size()) + 1);
    groups.push_back({begin, end});
  }
  ASSERT_GE(groups.size(), static_cast<size_t>(ipgst));
  auto inSkippedGroup = [&](const TruthLine& t) {
    for (int g = 2; g < ipgst; ++g)
      if (f.programPoint(t) >= groups[g - 1].first && f.programPoint(t) <= groups[g - 1].second)
        return true;
    return false;
  };
  int skipped = 0;
  for (const TruthLine& t : f.truth) {
    if (!inSkippedGroup(t)) continue;
    ++skipped;
    const Reflection* r = f.nearest(t.twoTheta);
    if (r) {
      EXPECT_GT(std::fabs(r->twoTheta - t.twoTheta), kPositionTolerance)
          << "line at " << t.twoTheta << " of a skipped group";
    }
  }
  EXPECT_GE(skipped, 3);
  for (int g = 2; g <= static_cast<int>(groups.size()); ++g) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "%3d PEAKGROUP   BEGIN", g);
    EXPECT_EQ(f.listing.find(tag) != std::string::npos, g >= ipgst) << "group " << g;
  }
  checkLinesFound(f, inSkippedGroup);
  checkNoStrayReflections(f);
}

// With alpha2 stripped, the reflections are the alpha1 lines: none sits at
// an alpha2 position.
void checkAlpha2(const Facts& f) {
  checkLinesFound(f);
  checkNoStrayReflections(f);
  int companions = 0;
  for (const TruthLine& a2 : f.truth) {
    if (a2.kind != "alpha2" || !f.analysed(a2)) continue;
    ++companions;
    for (const Reflection& r : f.reflections) {
      const TruthLine* a1 = f.nearestLine(r.twoTheta, "alpha1");
      const double toA2 = std::fabs(r.twoTheta - a2.twoTheta);
      if (toA2 < 0.015) {
        EXPECT_LT(std::fabs(r.twoTheta - a1->twoTheta), toA2)
            << "reflection " << r.line << " at " << r.twoTheta << " is the alpha2 companion at "
            << a2.twoTheta;
      }
    }
  }
  EXPECT_GE(companions, 10);
  EXPECT_NE(f.listing.find("GENERATED A1 DATA"), std::string::npos);
}

void checkNoAlpha2(const Facts& f) {
  checkLinesFound(f);
  checkNoStrayReflections(f);
  EXPECT_EQ(f.listing.find("GENERATED A1 DATA"), std::string::npos);
}


// ---------------------------------------------------------------- analysis mode 2

// The DECOMP record that chooses the profile decomposition.
void withProfileDecomposition(Files& job) {
  const std::string name = jobName(job);
  std::string& fix = job[name + ".fix"];
  const size_t end = fix.rfind("END\r\n");
  ASSERT_NE(end, std::string::npos);
  fix.insert(end, "DECOMP     MODE= 2 SIGNIF=  0.0 PASSES= 0\r\n");
}

std::vector<CurvePoint<double>> curve(const Facts& f, CurveFile which) {
  std::vector<CurvePoint<double>> points;
  const auto it = f.run.files.find(f.job + std::string(curveExtension(which)));
  if (it == f.run.files.end()) return points;
  for (const std::string& r : textRecords(it->second))
    points.push_back(readRow<CurvePoint<double>>(r, curveLayout(which), r));
  return points;
}

// Every strong generated alpha1 line is found at its place, with a
// stated deviation of its position, height and area; a clipped one
// carries a negative height. Heights and half widths are compared where
// the generated lines are symmetric (at and above SKWPOS): below it the
// generator skews them by the peak search's own asymmetry model, which
// the decomposition draws with its axial tail instead.
void checkProfileLinesFound(const Facts& f) {
  const double skwpos = std::atof(keywordField(f.inputs.at(f.job + ".fix"), "SKIPPR", 17, 7).c_str());
  int checked = 0, symmetric = 0;
  for (const TruthLine& t : f.truth) {
    if (t.kind != "alpha1" || !f.analysed(t) || !f.strong(t)) continue;
    ++checked;
    const Reflection* r = f.nearest(t.twoTheta);
    ASSERT_NE(r, nullptr) << "no reflections listed";
    SCOPED_TRACE("generated line at " + std::to_string(t.twoTheta) + ", nearest reflection " +
                 std::to_string(r->line) + " at " + std::to_string(r->twoTheta));
    EXPECT_NEAR(r->twoTheta, t.twoTheta, kPositionTolerance);
    const double height = t.height * f.scale;
    if (t.clipped) {
      EXPECT_LT(r->height, 0.0) << "a clipped top is reported with a negative height";
    } else if (t.twoTheta >= skwpos) {
      ++symmetric;
      EXPECT_NEAR(r->height, height, 0.10 * height + 3.0 * f.noise);
      EXPECT_NEAR(r->halfWidth, t.halfWidth, 0.25 * t.halfWidth);
    }
    const ProfileTableRow<double>& row = f.profileRows.at(static_cast<size_t>(r->line - 1));
    EXPECT_EQ(row.fitted, 1);
    EXPECT_GT(row.sdTwoTheta, 0.0);
    EXPECT_GT(row.sdHeight, 0.0);
    EXPECT_GT(row.sdArea, 0.0);
  }
  EXPECT_GE(checked, 3) << "too few generated lines to check";
  EXPECT_GE(symmetric, 3) << "too few symmetric lines to check";
}

// The final table and the short list hold the same reflections: numbered
// by two-theta, the short list's height relative to the strongest (100).
void checkProfileLists(const Facts& f) {
  ASSERT_FALSE(f.profileRows.empty());
  double strongest = 0.0;
  for (const auto& r : f.profileRows) strongest = std::max(strongest, r.height);
  const auto npr = textRecords(f.run.files.at(f.job + ".npr"));
  ASSERT_EQ(npr.size(), f.profileRows.size() + 3);
  char count[32];
  std::snprintf(count, sizeof count, "%4zu", f.profileRows.size());
  EXPECT_EQ(npr[1], std::string(ShortListFormat::kCountLabel) + count);
  for (size_t k = 0; k < f.profileRows.size(); ++k) {
    const auto& row = f.profileRows[k];
    const auto s = readRow<ShortListRow<double>>(npr[k + 3], ShortListFormat::row(), npr[k + 3]);
    SCOPED_TRACE(npr[k + 3]);
    EXPECT_EQ(row.line, static_cast<int>(k + 1));
    EXPECT_EQ(s.number, row.line);
    if (k > 0) {
      EXPECT_GT(row.twoTheta, f.profileRows[k - 1].twoTheta);
    }
    EXPECT_NEAR(s.twoTheta, row.twoTheta, 0.00051);
    EXPECT_NEAR(s.height, 100.0 * row.height / strongest, 0.002 + 0.0001 * std::fabs(s.height));
    EXPECT_NEAR(s.background, row.background, 0.00051);
    EXPECT_NEAR(s.area, row.area, 0.00051);
  }
}

// The curve files at every step: the values less the background (.obs),
// the calculation less the background (.cal), their difference (.dif) and
// the background itself (.bgr) on one two-theta grid.
void checkProfileCurves(const Facts& f, double firstTwoTheta, double step) {
  const auto obs = curve(f, CurveFile::Observed), cal = curve(f, CurveFile::Calculated);
  const auto dif = curve(f, CurveFile::Difference), bgr = curve(f, CurveFile::Background);
  ASSERT_GT(obs.size(), 1000u);
  ASSERT_EQ(cal.size(), obs.size());
  ASSERT_EQ(dif.size(), obs.size());
  ASSERT_EQ(bgr.size(), obs.size());
  for (size_t k = 0; k < obs.size(); ++k) {
    SCOPED_TRACE("step " + std::to_string(k));
    const double at = firstTwoTheta + static_cast<double>(k) * step;
    for (const auto* c : {&obs, &cal, &dif, &bgr}) ASSERT_NEAR((*c)[k].twoTheta, at, 0.0006);
    ASSERT_NEAR(obs[k].value - cal[k].value, dif[k].value, 0.0016);
  }
}

void checkProfileListing(const Facts& f) {
  EXPECT_NE(f.listing.find("\r\n0    MODE SIGNIF PASSES\r\n\r\n        2    4.0      3\r\n"),
            std::string::npos);
  EXPECT_NE(f.listing.find(std::string("\r\n") + std::string(ProfileTableFormat::kModeRecord)),
            std::string::npos);
  EXPECT_EQ(f.listing.find("PEAKGROUP"), std::string::npos) << "no simplex refinement";
  EXPECT_EQ(f.listing.find("GENERATED A1 DATA"), std::string::npos) << "no alpha2 stripping";
  EXPECT_NE(f.listing.find("0SHAPE OF THE LINES"), std::string::npos);
  EXPECT_NE(f.listing.find(" GROUPS FITTED,"), std::string::npos);
}

// A film: its reference line, fitted, is the origin of two-theta and no
// reflection; the steps from the dark part's end on are decomposed.
void checkProfileFilm(const Facts& f) {
  checkProfileListing(f);
  checkProfileLinesFound(f);
  checkProfileLists(f);
  EXPECT_NE(f.listing.find("0REFERENCE LINE AT POINT"), std::string::npos);
  // Behind the dark part the film's values fall from its edge, below the
  // first line: the edge is no reflection.
  double first = 180.0;
  for (const TruthLine& t : f.truth)
    if (t.kind == "alpha1" && f.analysed(t)) first = std::min(first, t.twoTheta);
  for (const Reflection& r : f.reflections)
    EXPECT_GT(r.twoTheta, first - 0.2) << "reflection " << r.line << " before the first line";
  const auto obs = curve(f, CurveFile::Observed);
  ASSERT_FALSE(obs.empty());
  checkProfileCurves(f, obs.front().twoTheta, 0.01);
  EXPECT_EQ(f.run.files.at(f.job + ".raw"), "") << "a film has no transformed scan";
}

// A diffractometer scan with K-alpha2: the companions are fitted with
// their lines, never listed; the scan is transformed as by the peak search
// (its .raw curve the same bytes), but not stripped: the trace unit stays
// empty.
void checkProfileDiffractometer(const Facts& f) {
  checkProfileListing(f);
  checkProfileLinesFound(f);
  checkProfileLists(f);
  int companions = 0;
  for (const TruthLine& a2 : f.truth) {
    if (a2.kind != "alpha2" || !f.analysed(a2) || !f.strong(a2)) continue;
    ++companions;
    for (const Reflection& r : f.reflections) {
      const TruthLine* a1 = f.nearestLine(r.twoTheta, "alpha1");
      if (std::fabs(r.twoTheta - a2.twoTheta) < 0.015) {
        EXPECT_LT(std::fabs(r.twoTheta - a1->twoTheta), std::fabs(r.twoTheta - a2.twoTheta))
            << "reflection " << r.line << " at " << r.twoTheta << " is the alpha2 companion at "
            << a2.twoTheta;
      }
    }
  }
  EXPECT_GE(companions, 10);
  Files specified = f.inputs;
  std::string& fix = specified.at(f.job + ".fix");
  fix.erase(fix.find("DECOMP"), fix.find("END\r\n") - fix.find("DECOMP"));
  const JobRun peakSearch = runJob(specified);
  ASSERT_EQ(peakSearch.status, 0);
  EXPECT_EQ(f.run.files.at(f.job + ".raw"), peakSearch.files.at(f.job + ".raw"));
  EXPECT_EQ(f.run.files.at("fort.15"), "");
  const std::string header = textRecords(f.inputs.at(f.job + ".npi")).at(1);
  checkProfileCurves(f, std::atof(header.substr(0, 10).c_str()),
                     std::atof(header.substr(20, 10).c_str()));
}

const Case kCases[] = {
    {"film", checkFilm},           {"film_print_unit", checkPrintUnit},
    {"film_broad", checkBroad},    {"film_clipped", checkClipped},
    {"film_help", checkHelp},      {"film_ipgst", checkIpgst},
    {"diffr_alpha2", checkAlpha2}, {"diffr_no_alpha2", checkNoAlpha2},
    // The bundled examples with the profile decomposition chosen.
    {"film_profile", checkProfileFilm, "examples/film", withProfileDecomposition},
    {"diffr_profile", checkProfileDiffractometer, "examples/diffractometer",
     withProfileDecomposition},
};

class ExpectedOutputs : public ::testing::TestWithParam<Case> {};

TEST_P(ExpectedOutputs, SameOutputsAsReviewedAndPlausible) {
  const Case& c = GetParam();
  const Facts f = runCase(c.jobs ? c.jobs : c.folder, c.edit);
  ASSERT_TRUE(f.run.exited()) << c.folder << ": " << f.run.ending() << "\n" << f.run.err;
  if (updating()) {
    replaceFolder(kRoot / "expected" / c.folder, produced(f));
    std::printf("rewrote tests/e2e/expected/%s\n", c.folder);
  } else {
    compareWithExpected(c.folder, produced(f));
  }
  checkGoodRun(f);
  c.check(f);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ExpectedOutputs, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.folder);
                         });

}  // namespace
}  // namespace draveko::e2e

/*
 * Reads a job folder's files for the tool commands: the job name of draveko.mem, the parameters of
 * <job>.fix, curve files, the short list <job>.npr, the final table of the listing <job>.npo and
 * the counts of a diffractometer pattern. Fixed-form files go through the program's record
 * readers, and their RunError becomes a tool failure naming file and record, or nullopt where a
 * reader promises one. forEachJob expands the folders given, opens each job and runs a command on
 * it, so one bad folder is reported while the rest still run. runStatus weighs file times and the
 * listing's closing notes, so requireFinishedRun refuses missing, outdated or failed results.
 * intensityScale checks the pattern's counts against the kept transformed scan before giving its
 * factor.
 */
#include "jobs/job_folder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>

#include "driver/parameters.h"
#include "pattern/curve_files.h"
#include "pattern/geometry.h"
#include "pattern/store.h"
#include "records/arith.h"
#include "records/fail.h"
#include "records/layout.h"
#include "records/rows.h"
#include "records/units.h"
#include "common/tool.h"

namespace draveko::tool {

namespace {

// Each file read through Units here is opened on this unit number within a local Units object.
constexpr int kUnit = 31;  // the one unit the readers use

// Drops trailing blanks and line ends but not tabs; a record of blanks becomes empty.
std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// The records of a text file: lines ended by CR LF or LF alone.
std::vector<std::string> records(const std::string& bytes) {
  // A final line feed ends the last record without adding an empty one, and an empty input gives
  // no records; an empty line in the middle stays as an empty record.
  std::vector<std::string> out;
  size_t b = 0;
  while (b < bytes.size()) {
    size_t e = bytes.find('\n', b);
    if (e == std::string::npos) e = bytes.size();
    std::string r = bytes.substr(b, e - b);
    // One carriage return before the line feed is dropped, so CR LF and LF files give the same
    // records.
    if (!r.empty() && r.back() == '\r') r.pop_back();
    out.push_back(std::move(r));
    b = e + 1;
  }
  return out;
}

// Only spaces count: an empty record is blank, a record holding a tab is not.
bool allBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

std::vector<std::string> fileRecords(const std::filesystem::path& path, const std::string& what) {
  return records(readFile(path.string(), what));
}

JobFolder openJobFolder(const std::string& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) toolFail("no such job folder: " + dir);
  JobFolder f;
  f.dir = dir;
  const std::filesystem::path mem = f.dir / "draveko.mem";
  if (!std::filesystem::exists(mem, ec))
    toolFail(dir + " is not a job folder: it has no draveko.mem");
  static const Layout kA40("(a40)");
  char name[kJobNameLength];
  try {
    Units U;
    if (!U.open(kUnit, mem.string(), Units::Status::Old)) toolFail("cannot open " + mem.string());
    U.read(kUnit, kA40, {Target(name, kJobNameLength)});
    U.close(kUnit);
  } catch (const RunError& e) {
    toolFail(std::string("cannot read the job name: ") + e.what());
  }
  // The 40 columns keep their trailing blanks until here; a record of blanks gives an empty name
  // and the failure below.
  f.job = trimRight(std::string(name, kJobNameLength));
  if (f.job.empty()) toolFail(mem.string() + " names no job");
  return f;
}

namespace {

// A folder holds a job when draveko.mem exists in it; the file is not read here.
bool holdsJob(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::exists(dir / "draveko.mem", ec);
}

// The folders directly inside `dir` that hold a job, in name order.
std::vector<std::string> jobFoldersInside(const std::filesystem::path& dir) {
  std::vector<std::string> jobs;
  std::error_code ec;
  // An unreadable folder sets ec and yields no entries, so it counts as holding no job.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_directory(ec) && holdsJob(e.path())) jobs.push_back(e.path().string());
  // Directory iteration order is unspecified; sorting by path string gives the same order on every
  // run.
  std::sort(jobs.begin(), jobs.end());
  return jobs;
}

}  // namespace

// A given folder that holds a job is taken as is, even when folders inside it hold jobs too;
// otherwise its direct subfolders with jobs are taken, one level deep. A folder reached twice is
// listed twice.
std::vector<std::string> jobFoldersFrom(const std::vector<std::string>& given) {
  std::vector<std::string> jobs;
  for (const std::string& g : given) {
    std::error_code ec;
    if (!std::filesystem::is_directory(g, ec)) toolFail("no such job folder: " + g);
    if (holdsJob(g)) {
      jobs.push_back(g);
      continue;
    }
    const std::vector<std::string> inside = jobFoldersInside(g);
    if (inside.empty())
      toolFail(g + " is not a job folder: it has no draveko.mem, and no folder inside it has one");
    jobs.insert(jobs.end(), inside.begin(), inside.end());
  }
  return jobs;
}

namespace {

// Runs `step`; a failure is named on `err` and its status returned (0: none).
int namedFailure(const std::string& command, std::ostream& err, const std::function<void()>& step) {
  try {
    step();
    return kToolOk;
  } catch (const ToolError& e) {
    err << "dravtool " << command << ": " << e.what() << "\n";
    return e.status();
  } catch (const RunError& e) {
    err << "dravtool " << command << ": " << e.what() << "\n";
    // A RunError carries no status of its own, so it counts as bad input.
    return kToolBadInput;
  }
}

}  // namespace

// Each given folder is expanded on its own and each of its jobs runs `one` on its own, so a
// failure is named on `err` and the next ones still run; the result is the largest status met,
// kToolOk when nothing failed.
int forEachJob(const std::string& command, const std::vector<std::string>& given,
               std::ostream& err, const std::function<void(const JobFolder&)>& one) {
  int status = kToolOk;
  for (const std::string& g : given) {
    std::vector<std::string> jobs;
    // When the expansion fails, `jobs` stays empty and only that failure counts for this folder.
    status = std::max(status, namedFailure(command, err, [&] { jobs = jobFoldersFrom({g}); }));
    for (const std::string& dir : jobs)
      status = std::max(status, namedFailure(command, err, [&] { one(openJobFolder(dir)); }));
  }
  return status;
}

namespace {

// The failure note that ends the listing of a failed or stopped run.
constexpr const char* kFailureNote = "0*** RUN FAILED: ";
// What a finished run that dropped data says on its listing.
constexpr const char* kDroppedNote = "0*** DATA DROPPED: ";

// The input of the job newer than `result`, or "" when none is.
std::string newerInput(const JobFolder& f, const std::filesystem::path& result) {
  std::error_code ec;
  const auto made = std::filesystem::last_write_time(result, ec);
  // A result whose time cannot be read is not taken as outdated.
  if (ec) return "";
  // .fix is checked before .npi, so when both changed after the run the note names .fix.
  for (const char* ext : {".fix", ".npi"}) {
    const auto changed = std::filesystem::last_write_time(f.file(ext), ec);
    // A missing input is skipped, and only a strictly later time counts as newer.
    if (!ec && changed > made) return f.job + ext;
  }
  return "";
}

// Reads the notes of the listing into the status: the failure note of its
// last record, the data dropped by a finished run.
void readListingNotes(const std::vector<std::string>& listing, RunStatus& s) {
  // Trailing blank records are skipped, so the failure note still counts as last when blank lines
  // follow it.
  size_t last = listing.size();
  while (last > 0 && allBlank(listing[last - 1])) --last;
  const std::string failure = kFailureNote;
  // The failure note is recognized only on the last non-blank record; the same text earlier in the
  // listing does not mark the run as failed.
  if (last > 0 && listing[last - 1].rfind(failure, 0) == 0) {
    s.state = RunState::Failed;
    s.note = trimRight(listing[last - 1].substr(failure.size()));
    return;
  }
  s.state = RunState::Finished;
  const std::string dropped = kDroppedNote;
  for (const std::string& r : listing)
    if (r.rfind(dropped, 0) == 0) s.dropped.push_back(trimRight(r.substr(1)));
}

}  // namespace

RunStatus runStatus(const JobFolder& f) {
  RunStatus s;
  std::error_code ec;
  // Without a listing the status stays as default-constructed.
  if (!std::filesystem::exists(f.file(".npo"), ec)) return s;
  // The short list may be absent and is then skipped; the first result older than an input
  // decides.
  for (const char* ext : {".npo", ".npr"}) {
    if (!std::filesystem::exists(f.file(ext), ec)) continue;
    const std::string newer = newerInput(f, f.file(ext));
    if (!newer.empty()) {
      s.state = RunState::Outdated;
      s.note = newer;
      return s;
    }
  }
  // The listing is read for its notes only when no result is older than an input.
  readListingNotes(records(readFile(f.file(".npo").string(), "listing")), s);
  return s;
}

std::string runStateText(const RunStatus& s) {
  switch (s.state) {
    case RunState::NotRun: return "not run";
    case RunState::Outdated: return "outdated";
    case RunState::Failed: return "failed";
    // A finished run that dropped data is still accepted by requireFinishedRun; only its text
    // differs.
    case RunState::Finished: return s.dropped.empty() ? "ok" : "data dropped";
  }
  return "?";
}

// Returns only for a finished run, with or without dropped data; every other state goes to
// toolFail with a message naming folder and job.
void requireFinishedRun(const JobFolder& f) {
  const RunStatus s = runStatus(f);
  const std::string where = f.dir.string() + ": job " + f.job;
  switch (s.state) {
    case RunState::NotRun:
      toolFail(where + " has no results (no " + f.job + ".npo): run draveko first");
    case RunState::Outdated:
      toolFail(where + ": its results are older than " + s.note +
               ", which changed after the run: run draveko first");
    case RunState::Failed:
      toolFail(where + ": the last run failed: " + s.note);
    case RunState::Finished:
      return;
  }
}

std::optional<JobParameters> readJobParameters(const JobFolder& f, std::string* why) {
  const std::filesystem::path fix = f.file(".fix");
  auto S = std::make_unique<PatternStore>();
  JobParameters jp;
  try {
    Units U;
    // A .fix that cannot be opened is reported as missing; a failure while reading gives the
    // reader's own message.
    if (!U.open(kUnit, fix.string(), Units::Status::Old)) {
      if (why) *why = "no " + fix.string();
      return std::nullopt;
    }
    readParameters(*S, U, jp.P, kUnit, fix.string());
    U.close(kUnit);
  } catch (const RunError& e) {
    if (why) *why = e.what();
    return std::nullopt;
  }
  jp.title = trimRight(S->title.trimmed());
  return jp;
}

namespace {

// One record of a curve file read through its layout; a record that is not
// two numbers at their columns is bad input naming file and record.
CurvePoint<double> curveRecord(const std::string& record, CurveFile kind,
                               const std::filesystem::path& path, size_t number) {
  // Record numbers count from 1 and include blank records, so they match the file's lines.
  const std::string where = path.string() + ", record " + std::to_string(number);
  try {
    return readRow<CurvePoint<double>>(record, curveLayout(kind), where);
  } catch (const RunError&) {
    toolFail(where + ": not a curve record (two-theta and a value): '" + record + "'");
  }
}

}  // namespace

std::optional<Curve> readCurve(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  // An existing file whose extension names no curve file of the program is bad input, unlike a
  // missing file, which gives nullopt.
  const std::optional<CurveFile> kind = curveFileOf(path.extension().string());
  if (!kind) toolFail(path.string() + " is not a curve file of the program");
  const std::vector<std::string> recs = records(readFile(path.string(), "curve file"));
  Curve c;
  for (size_t i = 0; i < recs.size(); ++i) {
    if (allBlank(recs[i])) continue;
    const CurvePoint<double> p = curveRecord(recs[i], *kind, path, i + 1);
    // An overflowed field reads as NaN; its record is dropped and counted rather than failing the
    // file.
    if (std::isnan(p.twoTheta) || std::isnan(p.value)) {
      ++c.overflowed;
      continue;
    }
    c.x.push_back(p.twoTheta);
    c.y.push_back(p.value);
  }
  return c;
}

// The curve's x must ascend for the search below; an empty curve gives 0.
double interpolate(const Curve& c, double x) {
  if (c.x.empty()) return 0.0;
  if (x <= c.x.front()) return c.y.front();
  if (x >= c.x.back()) return c.y.back();
  size_t lo = 0, hi = c.x.size() - 1;
  // The search keeps c.x[lo] <= x < c.x[hi], starting from the two ends that the checks above put
  // on either side of x.
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    (c.x[mid] <= x ? lo : hi) = mid;
  }
  const double dx = c.x[hi] - c.x[lo];
  // Two equal abscissae, or a step backwards, give no slope, so the lower point's value is used.
  if (!(dx > 0.0)) return c.y[lo];
  // E.g. points (10.00, 4) and (10.02, 6) at x = 10.01 give 4 + 2 * 0.01 / 0.02 = 5.
  return c.y[lo] + (c.y[hi] - c.y[lo]) * (x - c.x[lo]) / dx;
}

// A point starts a new stretch when x does not rise; otherwise a stretch of two or more points
// goes on while the step is at most 1.5 times the spacing of its first two points, and a lone
// point takes the next only within 20 times the smallest positive step of the whole curve.
std::vector<Curve> splitSegments(const Curve& c) {
  std::vector<Curve> out;
  // The smallest spacing of the file bounds how far a lone point may lie
  // from the next one of its own stretch.
  double smallest = 0.0;
  for (size_t i = 1; i < c.x.size(); ++i) {
    const double dx = c.x[i] - c.x[i - 1];
    if (dx > 0.0 && (smallest == 0.0 || dx < smallest)) smallest = dx;
  }
  // The spacing of the stretch being built, set once from its first two points and not changed by
  // later steps.
  double spacing = 0.0;
  for (size_t i = 0; i < c.x.size(); ++i) {
    bool start = out.empty();
    if (!start) {
      const double dx = c.x[i] - c.x[i - 1];
      if (!(dx > 0.0)) start = true;
      else if (out.back().x.size() >= 2) start = dx > 1.5 * spacing;
      else start = dx > 20.0 * smallest;
      // E.g. x = 10.00, 10.02, 10.04, 10.10 with smallest step 0.02: 10.02 joins the lone 10.00
      // (0.02 <= 0.4) and sets spacing 0.02, 10.04 joins (0.02 <= 0.03), 10.10 starts a new
      // stretch (0.06 > 0.03).
      if (!start && out.back().x.size() == 1) spacing = dx;
    }
    if (start) out.emplace_back();
    out.back().x.push_back(c.x[i]);
    out.back().y.push_back(c.y[i]);
  }
  // Every stretch holds at least one point; an empty curve gives no stretch.
  return out;
}

ShortList readShortList(const std::filesystem::path& path) {
  using List = ShortListFormat;
  const std::vector<std::string> recs = records(readFile(path.string(), "reflection list"));
  const auto where = [&](size_t i) { return path.string() + ", record " + std::to_string(i + 1); };
  ShortList s;
  // The third record is never read; rows start at the fourth, blank records skipped.
  if (recs.size() < 3 || !recs[1].starts_with(List::kCountLabel))
    toolFail(path.string() + " is not a reflection list (no \"Number of peaks\" record)");
  try {
    s.title = readTitle(recs[0], List::title(), where(0));
    int32_t count = 0;
    const Target countTarget[] = {Target(count)};
    readWholeRecord(recs[1], List::count(), countTarget, where(1));
    // The count is kept as read and not compared here with the number of rows.
    s.count = count;
    for (size_t i = 3; i < recs.size(); ++i)
      if (!allBlank(recs[i]))
        s.rows.push_back(readRow<ShortReflection>(recs[i], List::row(), where(i)));
  } catch (const RunError& e) {
    toolFail(e.what());
  }
  return s;
}

namespace {

// The final table of a listing described by `Format` (report/formats.h):
// its title record, the job's title, the heading, then its rows up to the
// first record that is no row.
template <class Format, class Row>
void readFinalTable(const std::filesystem::path& path, std::string& title, std::vector<Row>& rows) {
  const std::vector<std::string> recs = records(readFile(path.string(), "listing"));
  const auto where = [&](size_t i) { return path.string() + ", record " + std::to_string(i + 1); };
  // The loop keeps the last record starting with the title, so when the listing holds the table
  // more than once the final one is read.
  size_t head = recs.size();
  for (size_t i = 0; i < recs.size(); ++i)
    if (recs[i].starts_with(Format::kTitle)) head = i;
  if (head == recs.size())
    toolFail(path.string() + " holds no final list of reflections: the run did not reach its end");
  // The job's title must follow the title record and the heading the record after it; a listing
  // cut off within these is refused.
  if (head + 2 >= recs.size() || !recs[head + 2].starts_with(Format::kHeading))
    toolFail(where(head + 2) + ": the heading of the list of reflections is missing");
  try {
    title = readTitle(recs[head + 1], Format::jobTitle(), where(head + 1));
    size_t i = head + 3;
    while (i < recs.size() && allBlank(recs[i])) ++i;
    // Rows end at the first record that is no row, so text after the table is not read; a table
    // without rows leaves `rows` as it was, without failure.
    for (; i < recs.size() && Format::isRow(recs[i]); ++i)
      rows.push_back(readRow<Row>(recs[i], Format::row(), where(i)));
  } catch (const RunError& e) {
    toolFail(e.what());
  }
}

}  // namespace

ReflectionTable readListingReflections(const std::filesystem::path& path) {
  ReflectionTable t;
  readFinalTable<ReflectionTableFormat>(path, t.title, t.rows);
  return t;
}

AnalysisMode listingMode(const std::filesystem::path& listing) {
  for (const std::string& r : records(readFile(listing.string(), "listing")))
    if (r.starts_with(ProfileTableFormat::kModeRecord)) return AnalysisMode::ProfileDecomposition;
  return AnalysisMode::PeakSearch;
}

ProfileTable readProfileReflections(const std::filesystem::path& path) {
  ProfileTable t;
  readFinalTable<ProfileTableFormat>(path, t.title, t.rows);
  return t;
}

ReflectionTable readFinalReflections(const std::filesystem::path& path) {
  // A profile-decomposition listing is read with its own format and cut to the seven values of the
  // peak search's row.
  if (listingMode(path) != AnalysisMode::ProfileDecomposition) return readListingReflections(path);
  const ProfileTable p = readProfileReflections(path);
  ReflectionTable t;
  t.title = p.title;
  for (const ProfileReflection& r : p.rows)
    t.rows.push_back({r.line, r.twoTheta, r.height, r.background, r.area, r.halfWidth,
                      std::numeric_limits<double>::quiet_NaN()});
  return t;
}

namespace {

// The header of a diffractometer pattern file ("(4F10.5)" behind the
// title) read on unit kUnit, and the step count the transformation forms
// from it; nullopt when it is not a header of 1 to 8850 steps.
struct DiffractometerHeader {
  float start = 0.0f, finish = 0.0f, step = 0.0f;
  int32_t steps = 0;
};
std::optional<DiffractometerHeader> readDiffractometerHeader(Units& U) {
  static const Layout kA80("(A80)");
  static const Layout kHeader("(4F10.5)");
  char title[80];
  DiffractometerHeader h;
  float time = 0.0f;
  // The title record is read and dropped; the fourth header value goes into `time` and is not
  // used.
  U.read(kUnit, kA80, {Target(title, 80)});
  U.read(kUnit, kHeader, {Target(h.start), Target(h.finish), Target(h.step), Target(time)});
  // A step that is zero, negative or NaN gives no header.
  if (!(h.step > 0.0f)) return std::nullopt;
  // The step count as the transformation forms it.
  const LD steps = measuredStepCount(h.start, h.finish, h.step);
  // A count outside 1 to kMaxMeasuredSteps is refused before INT converts it, so the count vector
  // built from it is never empty.
  if (steps < 1.0L || steps > LD(kMaxMeasuredSteps)) return std::nullopt;
  h.steps = INT(steps);
  return h;
}

}  // namespace

std::optional<std::vector<float>> readDiffractometerCounts(const std::filesystem::path& path) {
  static const Layout kCounts("(10F8.1)");
  try {
    Units U;
    if (!U.open(kUnit, path.string(), Units::Status::Old)) return std::nullopt;
    const std::optional<DiffractometerHeader> h = readDiffractometerHeader(U);
    if (!h) return std::nullopt;
    // The vector holds exactly the header's step count, read through the (10F8.1) layout.
    std::vector<float> counts(static_cast<size_t>(h->steps));
    U.read(kUnit, kCounts, {Target(std::span<float>(counts))});
    U.close(kUnit);
    return counts;
  } catch (const RunError&) {
    // Any failure of the record layer while reading gives nullopt rather than a tool failure.
    return std::nullopt;
  }
}

std::optional<ScanRange> scanRange(const JobFolder& f, bool diffractometer) {
  if (!diffractometer) {
    const std::optional<Curve> obs = readCurve(f.file(".obs"));
    if (!obs || obs->empty()) return std::nullopt;
    // Without a diffractometer pattern the range is that of <job>.obs: its first and last
    // two-theta and its number of points, overflowed records left out.
    return ScanRange{obs->x.front(), obs->x.back(), obs->x.size()};
  }
  try {
    Units U;
    if (!U.open(kUnit, f.file(".npi").string(), Units::Status::Old)) return std::nullopt;
    const std::optional<DiffractometerHeader> h = readDiffractometerHeader(U);
    U.close(kUnit);
    if (!h) return std::nullopt;
    // A diffractometer range comes from the header of <job>.npi: start, finish and the step count
    // the transformation forms.
    return ScanRange{h->start, h->finish, static_cast<size_t>(h->steps)};
  } catch (const RunError&) {
    return std::nullopt;
  }
}

namespace {

// The transformed scan <job>.raw (when kept) holds every count times the
// scale, F10.3: false when some step differs by more than its rounding
// (the pattern file is not the one the run read).
bool agreesWithRawCurve(const JobFolder& f, const std::vector<float>& counts, float perCount) {
  const std::optional<Curve> raw = readCurve(f.file(".raw"));
  // Without a kept .raw there is nothing to compare, so the counts are accepted.
  if (!raw || raw->empty()) return true;
  if (raw->y.size() != counts.size()) return false;
  for (size_t k = 0; k < counts.size(); ++k) {
    const float scaled = scaledCount(counts[k], perCount);
    // F10.3 rounds by at most 0.0005, so 0.0006 allows that rounding and a little float error: a
    // scaled 12.3456 printed as 12.346 differs by 0.0004 and passes.
    if (std::fabs(raw->y[k] - static_cast<double>(scaled)) > 0.0006) return false;
  }
  return true;
}

}  // namespace

IntensityScale intensityScale(const JobFolder& f) {
  IntensityScale s;
  const std::optional<JobParameters> jp = readJobParameters(f);
  // Parameters that cannot be read count as no diffractometer pattern; the scale is then returned
  // with its other fields as constructed.
  s.diffractometer = jp && jp->P.IDIFFR == 1;
  if (!s.diffractometer) return s;
  const std::optional<std::vector<float>> counts = readDiffractometerCounts(f.file(".npi"));
  // From here the scale stays unknown until every check passes; each failure leaves its reason in
  // `why`.
  s.known = false;
  if (!counts) {
    s.why = f.job + ".npi cannot be read as a diffractometer pattern";
    return s;
  }
  // The header allows at least one step, so `counts` is never empty here.
  const float largest = *std::max_element(counts->begin(), counts->end());
  // A largest count that is zero, negative or NaN gives no factor.
  if (!(largest > 0.0f)) {
    s.why = f.job + ".npi holds no positive count";
    return s;
  }
  // The factor exactly as the transformation forms it.
  const float perCount = scaleTo100(largest);
  if (!agreesWithRawCurve(f, *counts, perCount)) {
    s.why = f.job + ".raw does not hold the counts of " + f.job + ".npi times 100 / " +
            realText(largest) + ": the pattern file is not the one the run read";
    return s;
  }
  s.known = true;
  s.perCount = perCount;
  s.largestCount = largest;
  return s;
}

CalculatedProfile::CalculatedProfile(const Curve& calculated)
    : segments_(splitSegments(calculated)) {
  // Sorting the stretches by their first two-theta lets at() find the one holding x by binary
  // search.
  std::sort(segments_.begin(), segments_.end(),
            [](const Curve& a, const Curve& b) { return a.x.front() < b.x.front(); });
}

double CalculatedProfile::at(double x) const {
  const auto after = std::upper_bound(segments_.begin(), segments_.end(), x,
                                      [](double v, const Curve& c) { return v < c.x.front(); });
  // An x before the first stretch lies outside the calculated profile and gives 0.
  if (after == segments_.begin()) return 0.0;
  const Curve& c = *(after - 1);
  // The stretch's end is widened by 1e-6 relative to x (absolute below 1): at x = 40 the tolerance
  // is 4e-5.
  const double tolerance = 1e-6 * std::max(1.0, std::fabs(x));
  // Only the last stretch starting at or before x is tried, so an x in a gap between stretches
  // gives 0, and where stretches overlap the later-starting one is used.
  return x <= c.x.back() + tolerance ? interpolate(c, x) : 0.0;
}

}  // namespace draveko::tool

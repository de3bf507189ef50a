// A job folder after (or before) a run of the program: its job name, its
// parameters, its curve files, its reflection lists.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "driver/analysis_mode.h"
#include "pattern/params.h"
#include "report/formats.h"

namespace draveko::tool {

// draveko.mem holds the job name in one record of this many columns.
inline constexpr size_t kJobNameLength = 40;

struct JobFolder {
  std::filesystem::path dir;
  std::string job;  // the record of draveko.mem without its trailing blanks
  // <dir>/<job><ext>; the job name may carry a directory of its own.
  std::filesystem::path file(const std::string& ext) const { return dir / (job + ext); }
};

// Reads draveko.mem of the folder; a missing folder or memory file, or an
// empty job name, is bad input.
JobFolder openJobFolder(const std::string& dir);

// The job folders the command line names: each argument is a job folder
// (it holds draveko.mem) or a folder of job folders (the folders directly
// inside it that hold one, in name order). An argument that is neither is
// bad input naming it.
std::vector<std::string> jobFoldersFrom(const std::vector<std::string>& given);

// Runs `one` on every job folder the arguments name (jobFoldersFrom). A job
// or an argument that fails is named on `err` ("dravtool COMMAND: ...") and
// the others go on. Returns the exit status: 0 when every job was done,
// else the highest status of those that failed (1 bad input, 3 an output
// cannot be written).
int forEachJob(const std::string& command, const std::vector<std::string>& given,
               std::ostream& err, const std::function<void(const JobFolder&)>& one);

// Where the last run of a job stands, read from its files: the listing
// <job>.npo (a failed or stopped run keeps only the listing, which ends with
// "*** RUN FAILED: <message>"), and the times of the results against those
// of the inputs <job>.fix and <job>.npi.
enum class RunState {
  NotRun,    // no listing: the program has not run (or stopped before its listing)
  Outdated,  // the results are older than an input: it changed since the run
  Failed,    // the listing ends with the failure note
  Finished,  // the run reached its end (maybe with data dropped)
};
struct RunStatus {
  RunState state = RunState::NotRun;
  std::string note;  // Failed: the failure message; Outdated: the newer input's file name
  std::vector<std::string> dropped;  // "DATA DROPPED" notes of a finished run (exit status 5)
};
RunStatus runStatus(const JobFolder& f);
// A short text for the state: "ok", "data dropped", "failed", "not run", "outdated".
std::string runStateText(const RunStatus& s);
// Refuses (bad input) a job whose results cannot be used: "run draveko
// first" when there are none or they are older than an input, the failure
// note when the last run failed.
void requireFinishedRun(const JobFolder& f);

// The run parameters and the title of <job>.fix, read as the program reads
// them; nullopt when the file is missing or unreadable (`why` says why).
struct JobParameters {
  Params P;
  std::string title;
};
std::optional<JobParameters> readJobParameters(const JobFolder& f, std::string* why = nullptr);

// The records of a text file (lines ended by CR LF or LF alone); a missing
// or unreadable file is bad input naming it as `what`.
std::vector<std::string> fileRecords(const std::filesystem::path& path, const std::string& what);

// A curve file (two-theta, value) read through its description
// (pattern/curve_files.h; the extension names the file). Records whose
// fields overflowed (asterisks) are left out and counted.
struct Curve {
  std::vector<double> x, y;
  size_t overflowed = 0;
  bool empty() const { return x.empty(); }
};
// nullopt when the file does not exist; a record that is not two numbers
// at their columns is bad input naming file, record and column.
std::optional<Curve> readCurve(const std::filesystem::path& path);

// Linear interpolation of a curve at x (its end values beyond its ends).
double interpolate(const Curve& c, double x);

// The curve cut where it jumps back or leaves a gap wider than 1.5 times
// its own spacing: the stretches the program wrote group by group.
std::vector<Curve> splitSegments(const Curve& c);

// A calculated profile made of the refined groups' segments, read at any
// step of the corrected signal: the segment covering it (interpolated), 0
// where none does.
class CalculatedProfile {
 public:
  explicit CalculatedProfile(const Curve& calculated);
  double at(double x) const;

 private:
  std::vector<Curve> segments_;
};

// The short reflection list <job>.npr, read through its description
// (report/formats.h): each value the decimal as written, a field of
// asterisks NaN.
using ShortReflection = ShortListRow<double>;
struct ShortList {
  std::string title;
  int count = -1;  // "Number of peaks ="
  std::vector<ShortReflection> rows;
};
ShortList readShortList(const std::filesystem::path& path);

// The final table of the listing <job>.npo, "LIST OF REFLECTIONS (AFTER
// REFINEMENT ...)", read through its description (report/formats.h): each
// value the decimal as written, a field of asterisks (a value too wide for
// it) NaN.
using Reflection = ReflectionTableRow<double>;
struct ReflectionTable {
  std::string title;
  std::vector<Reflection> rows;
};
ReflectionTable readListingReflections(const std::filesystem::path& path);

// The analysis a run made, as its listing says: the profile decomposition
// where the listing holds the record naming it (report/formats.h), else
// the peak search.
AnalysisMode listingMode(const std::filesystem::path& listing);

// The profile decomposition's final table of the listing, "LIST OF
// REFLECTIONS (PROFILE DECOMPOSITION)", read through its description
// (report/formats.h): the values with their standard uncertainties and
// profile parameters, each the decimal as written (asterisks NaN).
using ProfileReflection = ProfileTableRow<double>;
struct ProfileTable {
  std::string title;
  std::vector<ProfileReflection> rows;
};
ProfileTable readProfileReflections(const std::filesystem::path& path);

// The final reflections of the listing whichever analysis made them, in
// the columns both tables hold (line, two-theta, height, background, area,
// half width); the profile decomposition has no skewness (NaN).
ReflectionTable readFinalReflections(const std::filesystem::path& path);

// The scan a job covers: two-theta of its first and last step and the
// number of steps. A diffractometer job: its pattern file's header, as the
// transformation reads it; a film: its corrected signal <job>.obs (after a
// run). nullopt when neither can be read.
struct ScanRange {
  double from = 0.0, to = 0.0;
  size_t steps = 0;
};
std::optional<ScanRange> scanRange(const JobFolder& f, bool diffractometer);

// The measured counts of a diffractometer pattern file (title, "(4F10.5)"
// header, "(10F8.1)" counts), read as the program reads them; nullopt when
// the file is missing or not in that form.
std::optional<std::vector<float>> readDiffractometerCounts(const std::filesystem::path& path);

// The scale of the program's intensities. The transformation multiplies
// every count of a diffractometer pattern by R4(100 / the largest count),
// so that the largest is 100; a film is used as it is (scale 1).
struct IntensityScale {
  bool diffractometer = false;
  bool known = true;         // false: the pattern file cannot be read, or is not the run's
  double perCount = 1.0;     // the program's value per count of the pattern file
  double largestCount = 0.0; // diffractometer: the largest count of <job>.npi
  std::string why;           // when not known: why
  // Counts of the pattern file per unit of the program's scale.
  double countsPerUnit() const { return 1.0 / perCount; }
};
// The scale of a job from its parameters (IDIFFR), its pattern file and,
// when kept, the transformed scan <job>.raw, which must agree with them.
IntensityScale intensityScale(const JobFolder& f);

}  // namespace draveko::tool

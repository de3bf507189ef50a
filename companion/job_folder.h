// A job folder after (or before) a run of the program: its job name, its
// parameters, its curve files, its reflection lists.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pattern/params.h"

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

// The run parameters and the title of <job>.fix, read as the program reads
// them; nullopt when the file is missing or unreadable (`why` says why).
struct JobParameters {
  Params P;
  std::string title;
};
std::optional<JobParameters> readJobParameters(const JobFolder& f, std::string* why = nullptr);

// A two-column curve file (two-theta, value) as the program writes it.
// Records whose fields overflowed (asterisks) are left out and counted.
struct Curve {
  std::vector<double> x, y;
  size_t overflowed = 0;
  bool empty() const { return x.empty(); }
};
// nullopt when the file does not exist; a record that is not two numbers
// is bad input naming file and record.
std::optional<Curve> readCurve(const std::filesystem::path& path);

// Linear interpolation of a curve at x (its end values beyond its ends).
double interpolate(const Curve& c, double x);

// The curve cut where it jumps back or leaves a gap wider than 1.5 times
// its own spacing: the stretches the program wrote group by group.
std::vector<Curve> splitSegments(const Curve& c);

// The short reflection list <job>.npr: "(I4,4F10.3)" rows. A field of
// asterisks reads as NaN.
struct ShortReflection {
  int number = 0;
  double twoTheta = 0.0, height = 0.0, background = 0.0, area = 0.0;
};
struct ShortList {
  std::string title;
  int count = -1;  // "Number of peaks ="
  std::vector<ShortReflection> rows;
};
ShortList readShortList(const std::filesystem::path& path);

// The final table of the listing <job>.npo, "LIST OF REFLECTIONS (AFTER
// REFINEMENT ...)": every row "(I5,F15.3,3F15.1,F15.4,F15.1)". A field of
// asterisks (a value too wide for it) reads as NaN.
struct Reflection {
  int line = 0;
  double twoTheta = 0.0, height = 0.0, background = 0.0, area = 0.0, halfWidth = 0.0,
         skewness = 0.0;
};
struct ReflectionTable {
  std::string title;
  std::vector<Reflection> rows;
};
ReflectionTable readListingReflections(const std::filesystem::path& path);

// The measured counts of a diffractometer pattern file (title, "(4F10.5)"
// header, "(10F8.1)" counts), read as the program reads them; nullopt when
// the file is missing or not in that form.
std::optional<std::vector<float>> readDiffractometerCounts(const std::filesystem::path& path);

}  // namespace draveko::tool

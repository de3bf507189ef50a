// dravtool export: the final reflection list of finished jobs as CSV and
// JSON: all six values of the listing's "LIST OF REFLECTIONS" with units,
// the height relative to the strongest reflection, and height, background
// and area in counts of the pattern file (the transformation's scale
// undone), with the scale itself. A job of the profile decomposition adds
// each reflection's standard uncertainties (on the scales of their values)
// and profile parameters, and its JSON names the mode.
#pragma once
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_folder.h"
#include "jobs/quality.h"

namespace CLI {
class App;
}

namespace draveko::tool {

// A value and its resolution: half a unit of the last digit its source
// printed (the listing's one decimal: 0.05; the short list's three:
// 0.0005), or what a value derived from such values inherits.
struct Measured {
  double value = 0.0;
  double resolution = 0.05;
};

// A value printed with the digits its resolution holds, trailing zeros
// dropped, no exponent ("" for NaN): 1234.57 at 0.005, 6474 at 3.5.
std::string withResolution(const Measured& m);

// One reflection as exported: the listing's row (its values as printed)
// and the values on finer scales.
struct ExportedReflection {
  Reflection listed;
  // The height relative to the strongest reflection (100) of the short
  // list <job>.npr (NaN without one).
  double relativeHeight = 0.0;
  // Height, background and area on the program's scale from the more
  // precise of the listing and the short list (whose height, relative to
  // the strongest, the listing's strongest height turns back).
  Measured height, background, area;
  // A job of the profile decomposition: the listing's row with the
  // standard uncertainties and the profile parameters, and the height's
  // uncertainty relative to the strongest reflection (100).
  std::optional<ProfileReflection> profile;
  Measured sdRelativeHeight;
};

// What the numbers mean: the program's intensities are those of its
// pattern (diffractometer counts scaled so that the strongest step is 100).
// The job's quality figures (jobs/quality.h), when its curve files are there,
// go with every row of the CSV (so that the files of many jobs can be put
// together and sorted) and into a "quality" object of the JSON.
struct ExportContext {
  std::string job;
  std::string title;
  IntensityScale scale;
  std::optional<JobQuality> quality;
  AnalysisMode mode = AnalysisMode::PeakSearch;  // as the listing says
};

// The listing's rows joined with the short list's (the same run: the same
// count, in the same order; without a short list, the listing's values).
std::vector<ExportedReflection> exportedReflections(const ReflectionTable& listing,
                                                    const std::optional<ShortList>& shortList);
// The same for the profile decomposition's table (three decimals where the
// peak search's listing has one), each row with its uncertainties and
// profile parameters.
std::vector<ExportedReflection> exportedReflections(const ProfileTable& listing,
                                                    const std::optional<ShortList>& shortList);

// The listing's final reflections of a finished run joined with the short
// list's, whichever analysis made them; a short list of another run (a
// different count) is refused.
struct ListedReflections {
  AnalysisMode mode = AnalysisMode::PeakSearch;
  std::string title;
  std::vector<ExportedReflection> rows;
  std::optional<ShortList> shortList;  // none when the run wrote none
};
ListedReflections listedReflections(const JobFolder& f);

std::string reflectionsCsv(const std::vector<ExportedReflection>& rows, const ExportContext& c);
std::string reflectionsJson(const std::vector<ExportedReflection>& rows, const ExportContext& c);

// The command line of export.
struct ExportOptions {
  std::vector<std::string> dirs;  // job folders, or folders of job folders
  std::string outDir;
  std::string format = "both";
};
CLI::App* addExportCommand(CLI::App& tool, ExportOptions& o);
int exportCommand(const ExportOptions& o, std::ostream& out, std::ostream& err);

}  // namespace draveko::tool

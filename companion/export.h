// dravtool export: the final reflection list of a finished job as CSV and
// JSON, all six values of the listing's "LIST OF REFLECTIONS" with units.
#pragma once
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "job_folder.h"
#include "quality.h"

namespace draveko::tool {

extern const char* const kExportHelp;

// What the numbers mean: the program's intensities are those of its
// pattern (diffractometer counts scaled so that the strongest step is 100).
// The job's quality figures (quality.h), when its curve files are there,
// go with every row of the CSV (so that the files of many jobs can be put
// together and sorted) and into a "quality" object of the JSON.
struct ExportContext {
  std::string job;
  std::string title;
  bool diffractometer = true;
  std::optional<JobQuality> quality;
};

std::string reflectionsCsv(const ReflectionTable& t, const ExportContext& c);
std::string reflectionsJson(const ReflectionTable& t, const ExportContext& c);

int exportCommand(const std::vector<std::string>& args, std::ostream& out);

}  // namespace draveko::tool

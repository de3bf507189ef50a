// What the Python module asks of a job folder, in C++ without Python: the
// program run in process with its console kept, where the last run of a job
// stands, and the results of a finished run read back. Every file is read
// through dravtool's readers (companion/jobs), which go through the
// program's descriptions of its formats (report/formats.h,
// pattern/curve_files.h); nothing here knows a column.
//
// These functions take no Python object, so that the binding calls them
// with the interpreter's lock released: runs of different folders go on in
// several threads at once.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "export/export.h"
#include "jobs/job_folder.h"
#include "jobs/quality.h"

namespace draveko::python {

// A run of the program in its folder: the exit status and the console.
struct RunOutcome {
  int status = 0;
  std::string out, err;  // the console's two streams (the banner in UTF-8)
};
RunOutcome runInProcess(const std::string& folder);

// Where the last run of a job stands, as dravtool export sees it: the state
// (tool::runStatus), the failure note or the newer input, the data dropped,
// and for a run whose results cannot be used the message export gives.
struct JobState {
  tool::RunStatus status;
  std::string job;
  std::string refusal;  // empty when the results can be used
};
JobState jobState(const std::string& folder);

// The standard uncertainties of a reflection's two-theta, height, area and
// half width, where the listing's table gives them (the profile
// decomposition's); NaN where it gives none (the peak search's final
// "LIST OF REFLECTIONS" gives none).
struct Uncertainties {
  double twoTheta, height, area, halfWidth;
};

// The results of a finished run.
struct JobResults {
  std::string job, title;
  AnalysisMode mode = AnalysisMode::PeakSearch;  // as the listing says
  std::vector<tool::ExportedReflection> reflections;  // the listing's rows joined with the short list's
  std::vector<Uncertainties> uncertainties;           // one per reflection
  tool::IntensityScale scale;
  std::optional<tool::JobQuality> quality;
  std::string qualityMissing;  // why there are no quality figures
  // The curve files (absent when the run did not keep them).
  std::optional<tool::Curve> raw, observed, calculated, difference, background;
  std::vector<std::string> dropped;  // "DATA DROPPED" notes
};
// Reads the results of the folder's last run; a run that did not finish,
// or files that cannot be read, are refused as dravtool export refuses them
// (tool::ToolError).
JobResults readJobResults(const std::string& folder);

// The pattern as the refinement saw it, at every step of the corrected
// signal: observed and calculated with the background under them (the
// background samples interpolated; the calculated profile of the group that
// covers the step, 0 where none does), and observed less calculated.
struct PatternOnSteps {
  std::vector<double> twoTheta, observed, calculated, background, difference;
};
PatternOnSteps patternOnSteps(const JobResults& r);

}  // namespace draveko::python

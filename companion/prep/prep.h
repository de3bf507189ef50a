// dravtool prep: a measured scan (any format xylib reads) or a scanned film
// becomes a ready job folder for the program: draveko.mem, <job>.fix and
// <job>.npi.
//
// One prep (command.cpp) runs the scan's path (scan_job.cpp) or the film's
// (film_job.cpp): the data read and conditioned (conditioning.cpp), where
// the steps lie and the radiation (choices.cpp, radiation.cpp), the lines
// and the noise measured and every value chosen from them
// (derived_values.cpp, choices.cpp), FACSTD from runs of the program
// (facstd_runs.cpp), the files written (job_files.cpp), and a report on the
// console whose --explain lines say why each value is what it is
// (explanation.cpp). A series shares one set of values (series.cpp).
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "measure/lines.h"
#include "measure/values.h"
#include "pattern/params.h"
#include "prep/options.h"
#include "trials/trials.h"

namespace draveko::tool {

// One value of the parameter file and where it came from, for --explain.
struct Explained {
  std::string name;   // e.g. "HWBST"
  std::string value;  // as written, e.g. "4.6"
  std::string why;    // the measurement or the rule
};

// What prep found and wrote, for the report and the tests.
struct PrepResult {
  std::string job;
  std::string folder;
  bool film = false;
  AnalysisMode mode = AnalysisMode::ProfileDecomposition;  // the analysis the job asks for
  size_t steps = 0;  // measured steps (film: points behind the dark part)
  double start = 0.0, finish = 0.0, step = 0.0;
  double countScale = 1.0;
  size_t clipped = 0;  // negative counts set to 0 (--negative clip)
  Radiation radiation;
  double programScale = 1.0;   // program value per count (diffractometer: 100 / largest)
  PointNoise noise;            // point noise of the counts
  double noiseMeasure = 0.0;   // the program's noise measure (its scale, FACSTD in force)
  WidthMeasurement widths;     // the isolated lines measured
  PeakWidth strongest;         // the strongest peak's width (the first guess)
  Saturation saturation;
  bool alpha2Measured = false; // the data told whether K-alpha2 is present
  Alpha2Finding alpha2;        // the companions tested
  SkewFinding skew;            // the asymmetry of the strong lines
  TrialSearch trials;          // the FACSTD candidates run (--facstd-trials)
  FacstdMeasurement measured;  // the FACSTD values run and judged (the default)
  Params P;                    // every value of the parameter file written
  std::vector<Explained> explained;
  std::vector<std::string> notes;  // choices the user should know about
};

// The job name prep takes from an input's file name.
std::string jobNameFromInput(const std::string& input);

// Everything: load, condition, derive, write.
PrepResult runPrep(const PrepOptions& o);

// The values a series shares: those derived from the data (radiation,
// line width, skew, noise thresholds, FACSTD, TRUNC and the recommended
// values); each scan keeps its own STEPW and REFLIN.
void applySharedValues(const Params& shared, const std::string& source, PrepResult& r);

// The shared parameters of a series: from the job folder
// --parameters-from names, from the scan --like names (prepared in a
// temporary folder), or from the sum of the series' scans (they must share
// one grid). Fills o.shared and o.sharedSource.
void chooseSharedParameters(PrepOptions& o);

// --series: one job folder per input under --out, every one with the
// shared parameters. Returns the results in the order of the inputs.
std::vector<PrepResult> runSeries(PrepOptions o);

// The command: check the options, run, report. Returns the exit status.
int prepCommand(PrepOptions o, std::ostream& out);

}  // namespace draveko::tool

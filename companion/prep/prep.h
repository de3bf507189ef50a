// dravtool prep: a measured scan (any format xylib reads) becomes a ready
// job folder for the program: draveko.mem, <job>.fix and <job>.npi in the
// diffractometer form.
#pragma once
#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "pattern/params.h"
#include "measure/lines.h"
#include "trials/trials.h"
#include "measure/values.h"
#include "prep/scan.h"

namespace CLI {
class App;
}

namespace draveko::tool {

enum class NegativeCounts { Refuse, Clip };

struct PrepOptions {
  std::string input;
  std::string out;
  std::string job;     // empty: from the input's file name
  std::string format;  // xylib format name; empty: guessed
  int block = 0;       // 0-based
  std::string anode;
  std::optional<double> wavelength1, wavelength2;
  bool monochromatic = false;
  std::optional<double> rangeFrom, rangeTo;
  NegativeCounts negative = NegativeCounts::Refuse;
  std::string title;
  bool force = false;
  bool listFormats = false;  // --formats: only list the formats xylib reads
  bool explain = false;  // print every value with the measurement it came from
  // FACSTD by trial runs of the program at several candidates, kept by an
  // information criterion on the residual (trials/trials.h); off: FACSTD 2.
  bool facstdTrials = false;

  // A scanned film in the program's own film form instead of a scan.
  bool film = false;
  std::optional<double> filmStep;  // STEPW of the film (degrees per point)
  std::optional<double> reflin;    // two-theta of the film's first (focal) line
  std::optional<std::array<double, 4>> camera;  // THMON, RADIUS, FM, GAMMA

  // A series of scans prepared with one set of parameters: --series takes
  // every input (one job folder per file under --out); the parameters come
  // from --like (a reference scan), --parameters-from (a job folder) or,
  // for a series without either, from the sum of its scans.
  bool series = false;
  std::vector<std::string> inputs;  // --series: every input, in order
  std::string like;                 // --like REF
  std::string parametersFrom;       // --parameters-from JOBDIR
  // The shared values (filled from --like, --parameters-from or the
  // series' sum) and where they came from, for --explain.
  std::optional<Params> shared;
  std::string sharedSource;

  // The detector's saturation level, in the file's counts.
  std::optional<double> saturation;

  // Values given on the command line instead of derived ones.
  std::optional<double> hwbst, skew, facstd, stdmin, hwmin, trunc, rathwb, dstmin;
  std::optional<double> skwpos;  // SKWPOS (and IASMRF 1 above 0)
  std::optional<int> ibroad, maxpk, itersg;
};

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

// The prep command on the tool's parser, its options stored into `o`
// (prep/options.cpp).
CLI::App* addPrepCommand(CLI::App& tool, PrepOptions& o);
// The options as parsed, checked together (a wrong combination is a usage
// ToolError); the input and the job name set from the arguments.
void completePrepOptions(PrepOptions& o);

// The scan as the program will see it: increasing two-theta, cropped to the
// range, every count a finite number, negative counts refused or clipped
// (counted in r.clipped; what was changed is noted in r.notes). Throws
// ToolError with a clear message for anything the program cannot take.
Scan conditionScan(Scan scan, const PrepOptions& o, PrepResult& r);

// The radiation from the options, else from the file, else Cu (noted in
// r.notes).
Radiation chooseRadiation(const PrepOptions& o, const Scan& scan, PrepResult& r);

// What the values are derived from: the counts of a scan (or the points of
// a film behind its dark part), where they lie and how they stand to the
// program's scale.
struct MeasuredValues {
  const std::vector<double>& counts;
  // The alpha2 distance in steps at every step; empty without alpha2.
  const std::vector<double>& alpha2Shifts;
  double start = 0.0, step = 0.0;  // two-theta of the first value and the step, degrees
  double scale = 1.0;              // the program's value per count
  // The largest count the program will see: TRUNC stays above it unless
  // the data saturate.
  double largest = 0.0;
  double countScale = 1.0;  // the factor the counts carry (PrepResult::countScale)
  bool diffractometer = true;
  double alpha2Ratio = 0.5;  // FRNL
  double twoThetaAt(size_t k) const { return start + static_cast<double>(k) * step; }
};

// The values derived from the measured values, with their explanations and
// notes in r: SKWPOS, IASMRF, HWBST, IBROAD, SKEW, FACSTD, STDMIN, HWMIN, TRUNC, and the
// program's recommended MAXPK, ITERSG, RATHWB, DSTMIN; an option given
// replaces the derived value. Also fills r's measurements (strongest,
// saturation, noise, widths, programScale, noiseMeasure).
void deriveValues(const MeasuredValues& in, const PrepOptions& o, PrepResult& r);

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

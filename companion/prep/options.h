// The command line of dravtool prep: what it reads, where it writes, how it
// chooses (options.cpp puts them on the tool's parser and checks them
// together).
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "driver/analysis_mode.h"
#include "pattern/params.h"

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
  // --mode: the analysis the job asks for (driver/analysis_mode.h); not
  // given: the profile decomposition, or a series' shared mode.
  std::optional<AnalysisMode> mode;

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
  // The profile decomposition's SIGNIF and PASSES (the DECOMP record).
  std::optional<double> signif;
  std::optional<int> passes;
};

// The prep command on the tool's parser, its options stored into `o`.
CLI::App* addPrepCommand(CLI::App& tool, PrepOptions& o);
// The options as parsed, checked together (a wrong combination is a usage
// ToolError); the input and the job name set from the arguments.
void completePrepOptions(PrepOptions& o);

}  // namespace draveko::tool

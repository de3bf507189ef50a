// How well a run finds the lines of a generated scan: the truth written by
// generate_scan against the final list of reflections of the program's
// listing. The measurement, defined here once:
//
// - Lines. The K-alpha1 lines of the truth (with a beam that has no
//   K-alpha2, every line). A line stands at its top: the two-theta where its
//   own profile is highest, which the axial tail draws a little below the
//   Bragg angle. Its height is its own profile's there, in counts.
// - Noise level. The counting noise at the line: sigma = sqrt(the expected
//   count at its top), the background plus every line there, in counts (a
//   count is Poisson-distributed about its expected value). The program's
//   own noise level at FACSTD 2 on noise alone is 2 sqrt(2/3) sigma = 1.63
//   sigma (the spread of a count about its 7-point smoothing, times
//   FACSTD 2); recall at 5 of those levels is reported beside.
// - Inside. The top lies at least one FWHM inside either end of the scan.
// - Resolved. In the noise-free sum of all generated lines (every line's
//   pseudo-Voigt with its axial tail, the companions of other lines
//   included, the line's own K-alpha2 companion left out: the program fits
//   that itself) there is a maximum within a quarter FWHM (half a half
//   width) of the line's top, and the sum falls by a tenth of the line's
//   height on either side, within two FWHM, before rising again; and no
//   other line at least as high stands within a half width (FWHM/2) of it
//   (two such lines are one peak to any decomposition).
// - Relevant. Inside, resolved and at least 5 noise levels high.
// - Matched. Lines and listed reflections are paired one to one, closest
//   pairs first, when the reflection's two-theta lies within max(0.03
//   degrees, FWHM/4) of the line's top: the resolved lines first, then
//   every other K-alpha1 line (weak, unresolved or near an end) from the
//   reflections left, so that a weak line under a strong one does not take
//   the strong one's reflection.
// - Precision: matched reflections / reflections listed. A reflection that
//   matches no K-alpha1 line is false; one within the same distance of a
//   K-alpha2 line's top is counted apart (the K-alpha2 was not stripped, or
//   stripped where there was none).
// - Recall: relevant lines matched / relevant lines. A relevant line that
//   is not matched but has a false reflection within three times its
//   distance is counted as shifted: found, but misplaced (a long axial tail
//   draws the program's position off the maximum).
//
// The same definitions as the generated-job measurement of the companion's
// tests (tests/companion/prep/test_prep_decomposition.cpp) except: the noise
// comes from the model, not from the data's second differences; its unit is
// the counting sigma rather than the program's 1.63 sigma (both reported);
// a line stands at its profile's maximum, not at a symmetric centre; the
// sum that decides "resolved" is made of the generator's own line shapes,
// and a line under a higher one within a half width is not resolved
// (crystal lines coincide by accident, designed ones did not); resolved
// lines are matched first; lines within a FWHM of an end are not counted.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "scan_model.h"

namespace draveko::scans {

// One line of the truth file.
struct TruthLine {
  int reflection = 0;  // shared by a K-alpha1 line and its companion
  bool alpha2 = false;
  int h = 0, k = 0, l = 0;
  double bragg = 0.0, top = 0.0;  // two-theta, degrees
  double height = 0.0;            // counts
  scan::LineShape shape;
  double area = 0.0, background = 0.0, expected = 0.0;
};

struct ScanTruth {
  std::string preset;
  long seed = 0;
  std::string radiation;  // cuka, cuka1 or synchrotron
  double lambda1 = 0.0, lambda2 = 0.0, alpha2Ratio = 0.0;  // lambda2 0: no K-alpha2
  double start = 0.0, finish = 0.0, step = 0.0;
  size_t steps = 0;
  std::vector<TruthLine> lines;
  bool hasAlpha2() const { return lambda2 > 0.0; }
};

// Reads a truth file; throws std::runtime_error naming the file and record
// when it is not what generate_scan writes.
ScanTruth readScanTruth(const std::filesystem::path& path);

// The verdict on one K-alpha1 line.
struct LineVerdict {
  size_t line = 0;  // index into ScanTruth::lines
  double sigma = 0.0;
  bool inside = false, resolved = false, relevant = false;
  int match = -1;  // index of the matched reflection, -1: none
};

// A listed reflection that matches no line.
struct FalseReflection {
  double twoTheta = 0.0;
  bool atAlpha2 = false;
};

inline constexpr double kProgramNoiseLevel = 1.632993161855452;  // 2 sqrt(2/3)
inline constexpr double kShiftedReach = 3.0;  // match distances of a shifted line

struct ScanScore {
  int lines = 0;                               // K-alpha1 lines inside
  int relevant = 0, found = 0;                 // 5 sigma
  int shifted = 0;                             // relevant, lost, a false reflection near
  int relevantProgram = 0, foundProgram = 0;   // 5 program noise levels
  int listed = 0, matched = 0, atAlpha2 = 0;
  std::vector<LineVerdict> verdicts;           // every K-alpha1 line
  std::vector<FalseReflection> falses;
  std::vector<double> listedTwoTheta;          // the reflections scored
  double precision() const { return listed ? double(matched) / listed : 1.0; }
  double recall() const { return relevant ? double(found) / relevant : 1.0; }
  double recallProgram() const {
    return relevantProgram ? double(foundProgram) / relevantProgram : 1.0;
  }
};

// The median position error: the median |listed - top| over the relevant
// lines matched (degrees; 0 when none is).
double medianPositionError(const ScanTruth& truth, const ScanScore& score);

// Marks which K-alpha1 lines are resolved (see above); index as in
// truth.lines, false for K-alpha2 lines.
std::vector<bool> resolvedLines(const ScanTruth& truth);

// Scores the two-theta values of the listed reflections against the truth.
ScanScore scoreReflections(const ScanTruth& truth, const std::vector<double>& listed);

// What prep chose for the job, beside what the truth says.
struct PrepChoice {
  int alpha2 = -1;          // IALFA2 of the parameter file
  double halfWidth = 0.0;   // HWBST, steps
  int broadening = 0;       // IBROAD
  double facstd = 0.0;      // FACSTD
};

// One scan run through prep and the program.
struct ScanMeasurement {
  std::string label;
  ScanScore score;
  PrepChoice prep;
  bool profile = false;        // the run made the profile decomposition (else the peak search)
  double positionError = 0.0;  // degrees: medianPositionError
  double trueHalfWidth = 0.0;  // steps: median FWHM/2 of the relevant lines
  bool tableFull = false;      // the run's tables of 200 reflections or alpha1 peaks filled
};

// Reads the finished job in `jobDir` (its memory file, parameter file and
// listing) and scores it; throws std::runtime_error when a file is missing
// or unreadable.
ScanMeasurement measureJob(const ScanTruth& truth, const std::filesystem::path& jobDir,
                           const std::string& label);

// The table of measurements: a header and one row per scan.
std::string tableHeader();
std::string tableRow(const ScanMeasurement& m);

// The relevant lines the run lost and the reflections it made up, one per
// line of text, for looking into a scan.
std::string lossReport(const ScanTruth& truth, const ScanScore& score);

}  // namespace draveko::scans

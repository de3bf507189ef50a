// A value prep chose for the parameter file, and the reason for it: the
// rule that gave the value and what that rule rests on (the lines measured,
// the noise, the runs of the program). Reasons are data; the words that
// --explain prints for them, and the notes some of them call for, are
// written in one place (prep/explanation.cpp).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "measure/lines.h"
#include "measure/values.h"
#include "trials/trials.h"

namespace draveko::tool {

// ---------------------------------------------------------------- any value

// The option that gave the value ("--hwbst").
struct GivenAsOption {
  std::string option;
};
// The value of a series' shared parameters, and where they came from.
struct SharedBySeries {
  std::string source;
};

// ---------------------------------------------------------------- the analysis

// The profile decomposition, prep's default for a scan and for a film.
struct ProfileByDefault {
  bool film = false;
};
// SIGNIF and PASSES: the program's defaults.
struct DefaultSignificance {};
struct DefaultPasses {};

// ---------------------------------------------------------------- where the steps lie

// STEPW: the scan's own step over its steps.
struct ScanStep {
  size_t steps = 0;
  double start = 0.0, finish = 0.0;  // degrees
};
// STEPW: a film's step, not given (0.01 degrees).
struct FilmStepAssumed {};
// REFLIN: where the transformation puts its reference line, 100 steps
// before the first.
struct ReferenceBeforeScan {};
// REFLIN: the film's focal line, at the two-theta given (or 0).
struct FocalLine {
  bool given = false;          // --reflin
  int32_t point = 0;           // where the reader finds it
  int32_t firstMeasured = 0;   // the first point measured, behind the dark part
};

// ---------------------------------------------------------------- radiation

// The wavelengths: given by an option, named by the file, or Cu assumed
// (not a value of the parameter file: DLOL names them).
struct RadiationGiven {};
struct RadiationNamedByFile {};
struct CopperAssumed {};
using RadiationReason = std::variant<RadiationGiven, RadiationNamedByFile, CopperAssumed>;

// IALFA2 of a film: a Guinier camera's monochromator.
struct GuinierMonochromator {};
// IALFA2 from the data: the K-alpha2 companions tested beside the strong
// lines, at two-theta `twoTheta` (parallel to finding.lines).
struct CompanionsMeasured {
  Alpha2Finding finding;
  std::vector<double> twoTheta;
};
// IALFA2 1 because the radiation carries K-alpha2 (`source` names it);
// `untested`: the data had too few strong lines to tell.
struct Alpha2OfRadiation {
  std::string source;
  bool untested = false;  // the data were tested and decided nothing
  size_t linesTested = 0;
};
// IALFA2 told by the profile decomposition run with and without the
// companions of `source`, where `linesTested` strong lines told nothing.
struct CompanionsByTrial {
  CompanionTrial trial;
  size_t linesTested = 0;
  std::string source;
};
// IALFA2 0: --monochromatic, or the file names a K-alpha2 ratio of 0.
struct MonochromaticOption {};
struct FileRatioZero {};
// DLOL from the two wavelengths; `unused` without K-alpha2.
struct WavelengthPair {
  double alpha1 = 0.0, alpha2 = 0.0;
  std::string source;
  bool unused = false;
};
// FRNL: the ratio the file names, or every anode's.
struct RatioNamedByFile {};
struct UsualRatio {};
// GUINIE: the laboratory's Guinier camera.
struct LaboratoryCamera {};

// ---------------------------------------------------------------- the lines

// One strong line whose asymmetry was measured.
struct MeasuredAsymmetry {
  double twoTheta = 0.0;
  double ratio = 1.0, uncertainty = 0.0;
  bool skew = false;
};
// SKWPOS where the low sides of the lines below it are clearly wider, or 0
// where they are not.
struct SkewBelow {
  std::vector<MeasuredAsymmetry> lines;
};
struct NoSkew {
  std::vector<MeasuredAsymmetry> lines;
};
// IASMRF: the skew below SKWPOS refined, or none to refine.
struct SkewRefined {};
struct NoSkewToRefine {};

// One isolated line whose width was measured.
struct MeasuredWidth {
  double twoTheta = 0.0;
  double halfWidth = 0.0;  // steps
};
// HWBST: the median of the isolated lines' half widths; the strongest
// line's half width where no line stands alone; 5 without any line.
struct IsolatedLineWidths {
  std::vector<MeasuredWidth> lines;
  size_t oddWidths = 0;  // left out as blends
  bool alpha2 = false;   // measured on the low side, corrected for the companion
  float skwpos = 0.0f;   // lines below it measured on their high side
};
struct StrongestLineWidth {
  double twoTheta = 0.0;
};
struct NoHalfHeightCrossing {};
// IBROAD from HWBST: lines of normal width, or broad ones thinned by `factor`.
struct NormalWidth {
  float hwbst = 0.0f;
};
struct BroadLines {
  float hwbst = 0.0f;
  int32_t factor = 1;
};
// SKEW: the asymmetry the program ties to HWBST.
struct SkewOfWidth {};

// ---------------------------------------------------------------- noise

// FACSTD: the usual 2; the usual 2 kept because the runs that would have
// chosen it failed; chosen by Schwarz's criterion over runs; measured by runs.
struct UsualFacstd {};
struct FacstdKeptWithoutRuns {
  std::string failure;
};
struct FacstdBySchwarz {
  TrialSearch search;
};
struct FacstdMeasured {
  FacstdMeasurement measurement;
};
// FACSTD: the usual 2, not measured by runs: the profile decomposition
// judges each reflection by its significance.
struct FacstdOfPeakSearchOnly {};
// STDMIN: a quarter of the program's noise measure at FACSTD `facstd`, from
// the point noise of the counts (`scale`: the program's value per count).
struct QuarterOfNoiseMeasure {
  PointNoise noise;
  double scale = 1.0;
  bool diffractometer = true;
  double measure = 0.0;
  float facstd = 0.0f;
};
// STDMIN: a quarter of the noise measure at the FACSTD the runs chose.
struct QuarterAtChosenFacstd {
  double measure = 0.0;
  double pointNoiseOnScale = 0.0;
};
// HWMIN: three noise measures at the usual FACSTD.
struct ThreeNoiseMeasures {
  double measure = 0.0;
};

// ---------------------------------------------------------------- truncation

// TRUNC just below the saturation --saturation names (`saturation` in the
// file's counts, `levelOnScale` on the program's scale); `largestCount` the
// largest count of the file, which may lie above it.
struct BelowGivenSaturation {
  double saturation = 0.0;
  double levelOnScale = 0.0;
  double largestCount = 0.0;
  bool belowLargest = false;
};
// TRUNC just below the flat tops at the largest value.
struct BelowFlatTops {
  double largestValue = 0.0;  // in the file's counts
  size_t tops = 0, run = 0;
  double twoTheta = 0.0;      // of the first top
};
// TRUNC above every value the program sees (`largest`: a film's largest).
struct AboveEverything {
  bool diffractometer = true;
  double largest = 0.0;
};

// ---------------------------------------------------------------- the program's advice

struct AdvisedMaxpk {};
struct AdvisedItersg {};
struct AdvisedRathwb {};
struct AdvisedDstmin {};

using Reason =
    std::variant<GivenAsOption, SharedBySeries, ProfileByDefault, DefaultSignificance,
                 DefaultPasses, ScanStep, FilmStepAssumed,
                 ReferenceBeforeScan, FocalLine, GuinierMonochromator, CompanionsMeasured,
                 Alpha2OfRadiation, CompanionsByTrial, MonochromaticOption, FileRatioZero, WavelengthPair,
                 RatioNamedByFile, UsualRatio, LaboratoryCamera, SkewBelow, NoSkew, SkewRefined,
                 NoSkewToRefine, IsolatedLineWidths, StrongestLineWidth, NoHalfHeightCrossing,
                 NormalWidth, BroadLines, SkewOfWidth, UsualFacstd, FacstdKeptWithoutRuns,
                 FacstdBySchwarz, FacstdMeasured, FacstdOfPeakSearchOnly, QuarterOfNoiseMeasure,
                 QuarterAtChosenFacstd, ThreeNoiseMeasures, BelowGivenSaturation, BelowFlatTops,
                 AboveEverything, AdvisedMaxpk, AdvisedItersg, AdvisedRathwb, AdvisedDstmin>;

// A chosen value and its reason.
template <class T, class Why = Reason>
struct Choice {
  T value{};
  Why why;
};

// The Guinier camera's four values: THMON, RADIUS, FM, GAMMA.
using Camera = std::array<double, 4>;

}  // namespace draveko::tool

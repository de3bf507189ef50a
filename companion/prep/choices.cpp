/*
 * Chooses the values prep writes to the parameter file, each returned with a Reason so that
 * prep/explanation.cpp can word it later. Most choosers follow one order: an option given wins,
 * then the series' shared values (for the mode, SIGNIF and PASSES), then a value derived from the
 * measured lines, noise or flat tops, else a fixed value. Some choices feed others: SKWPOS goes
 * into IASMRF and HWBST, and HWBST into IBROAD and SKEW. FACSTD and a noise measure computed by
 * the caller go into STDMIN, and HWMIN builds its own measure at kFacstd.
 */
#include "prep/choices.h"

#include <algorithm>
#include <cmath>

#include "pattern/capacities.h"
#include "pattern/geometry.h"
#include "common/tool.h"

namespace draveko::tool {

// Writes constants straight into P with no Reason, since neither options nor data affect them.
void setFixedValues(Params& P) {
  P.KEEPRW = P.KEEPOB = P.KEEPCA = P.KEEPDI = P.KEEPBG = 1;
  P.MAXPNT = kMaxPoints;
  P.IPGST = 0;
  P.SKWPOS = 0.0f;
  P.ISKIP1 = P.ISKIP2 = 0;
  P.CURV = 0.0f;
  P.NC1 = 1;
  P.NC2 = 20;
  P.LAAG = 1;
  P.IHELP = 0;
  P.IPRNT1 = 0;
  P.IPRNT2 = 1;
  P.IASMRF = 0;
  P.ISBMOD = 0;
  P.IPRPG1 = P.IPRPG2 = 0;
}

// ---------------------------------------------------------------- the analysis

namespace {

const char* modeOption(AnalysisMode m) {
  return m == AnalysisMode::ProfileDecomposition ? "--mode profile" : "--mode peak-search";
}

}  // namespace

// Shared values come before --mode. A --mode that differs from the shared mode fails instead of
// being ignored, because a series keeps one mode. With neither, the profile decomposition is used,
// and `film` only travels into the reason.
Choice<AnalysisMode> chooseMode(const PrepOptions& o, bool film) {
  if (o.shared) {
    const AnalysisMode shared = analysisMode(*o.shared);
    if (o.mode && *o.mode != shared)
      toolFail(std::string(modeOption(*o.mode)) + ": the values shared (" + o.sharedSource +
               ") were chosen for the other mode; a series gets one mode for all its scans (" +
               modeOption(shared) + ", or prepare the reference again with " +
               modeOption(*o.mode) + ")");
    return {shared, SharedBySeries{o.sharedSource}};
  }
  if (o.mode) return {*o.mode, GivenAsOption{modeOption(*o.mode)}};
  return {AnalysisMode::ProfileDecomposition, ProfileByDefault{film}};
}

Choice<float> chooseSignif(const PrepOptions& o) {
  // The same order as the mode: shared, then the option, then the program's default.
  if (o.shared) return {o.shared->SIGNIF, SharedBySeries{o.sharedSource}};
  if (o.signif) return {static_cast<float>(*o.signif), GivenAsOption{"--signif"}};
  return {kDefaultSignificance, DefaultSignificance{}};
}

Choice<int32_t> choosePasses(const PrepOptions& o) {
  if (o.shared) return {o.shared->PASSES, SharedBySeries{o.sharedSource}};
  if (o.passes) return {*o.passes, GivenAsOption{"--passes"}};
  return {kDefaultPasses, DefaultPasses{}};
}

// ---------------------------------------------------------------- where the steps lie

Choice<float> chooseScanStep(size_t steps, double start, double finish, double step) {
  // The scan's own step is narrowed to float; the reason keeps the count and the range so the step
  // can be checked against them.
  return {static_cast<float>(step), ScanStep{steps, start, finish}};
}

// The transformation sets REFLIN itself, 100 steps before the first
// (referenceLineTwoTheta); the value written is that two-theta of the scan
// as measured.
Choice<float> chooseScanReflin(double start, double step) {
  // With start 10 and step 0.02 and a constant of 100, the value is 10 - 100 x 0.02 = 8 degrees.
  return {static_cast<float>(start - kReferenceLineStepsBefore * step), ReferenceBeforeScan{}};
}

Choice<float> chooseFilmStep(const PrepOptions& o) {
  if (o.filmStep) return {static_cast<float>(*o.filmStep), GivenAsOption{"--step"}};
  return {0.01f, FilmStepAssumed{}};
}

Choice<float> chooseFilmReflin(const PrepOptions& o, int32_t focalLine, int32_t firstMeasured) {
  // Without --reflin the value is 0. The reason still records the focal line and first measured
  // point the reader found.
  return {static_cast<float>(o.reflin.value_or(0.0)),
          FocalLine{o.reflin.has_value(), focalLine, firstMeasured}};
}

// ---------------------------------------------------------------- the line shape

namespace {

std::vector<MeasuredAsymmetry> asymmetriesAt(const MeasuredValues& in,
                                             const std::vector<LineAsymmetry>& lines) {
  std::vector<MeasuredAsymmetry> at;
  // Keeps the finder's order and turns each line index into its two-theta.
  for (const LineAsymmetry& a : lines)
    at.push_back({in.twoThetaAt(a.index), a.ratio, a.uncertainty, a.skew()});
  return at;
}

std::vector<MeasuredWidth> widthsAt(const MeasuredValues& in, const std::vector<LineWidth>& lines) {
  std::vector<MeasuredWidth> at;
  for (const LineWidth& l : lines) at.push_back({in.twoThetaAt(l.index), l.halfWidth});
  return at;
}

}  // namespace

Choice<float> chooseSkwpos(const MeasuredValues& in, const SkewFinding& f, const PrepOptions& o) {
  if (o.skwpos) return {static_cast<float>(*o.skwpos), GivenAsOption{"--skwpos"}};
  // The limit is capped at 180 degrees. Both branches keep the measured lines so the explanation
  // can show them.
  if (f.found)
    return {static_cast<float>(std::min(f.below, 180.0)), SkewBelow{asymmetriesAt(in, f.lines)}};
  return {0.0f, NoSkew{asymmetriesAt(in, f.lines)}};
}

Choice<int32_t> chooseIasmrf(float skwpos) {
  // IASMRF follows SKWPOS: any positive SKWPOS means skew is refined.
  if (skwpos > 0.0f) return {1, SkewRefined{}};
  return {0, NoSkewToRefine{}};
}

Choice<float> chooseHwbst(const MeasuredValues& in, const LineMeasurement& m, const PrepOptions& o,
                          float skwpos) {
  if (o.hwbst)
    return {static_cast<float>(std::round(*o.hwbst * 10.0) / 10.0), GivenAsOption{"--hwbst"}};
  // Isolated lines come first, then the strongest line, then 5. The reason notes whether K-alpha2
  // shifts were present, since that changes which side was measured.
  if (m.widths.found)
    return {hwbstFromWidth(m.widths.halfWidth, true),
            IsolatedLineWidths{widthsAt(in, m.widths.lines), m.widths.oddWidths,
                               !in.alpha2Shifts.empty(), skwpos}};
  if (m.strongest.found)
    return {hwbstFromWidth(m.strongest), StrongestLineWidth{in.twoThetaAt(m.strongest.index)}};
  return {5.0f, NoHalfHeightCrossing{}};
}

Choice<int32_t> chooseIbroad(float hwbst, const PrepOptions& o) {
  if (o.ibroad) return {*o.ibroad, GivenAsOption{"--ibroad"}};
  // A factor of 1 means normal width; any other factor is reported as the thinning of broad lines.
  const int32_t factor = broadeningFactor(hwbst);
  if (factor == 1) return {factor, NormalWidth{hwbst}};
  return {factor, BroadLines{hwbst, factor}};
}

Choice<float> chooseSkew(float hwbst, const PrepOptions& o) {
  if (o.skew) return {static_cast<float>(*o.skew), GivenAsOption{"--skew"}};
  return {skewStart(hwbst), SkewOfWidth{}};
}

// ---------------------------------------------------------------- the noise thresholds

Choice<float> chooseFacstd(const PrepOptions& o, AnalysisMode mode) {
  if (o.facstd) return {static_cast<float>(*o.facstd), GivenAsOption{"--facstd"}};
  // Both defaults are kFacstd; only the reason differs, telling that the profile decomposition
  // does not measure FACSTD by runs.
  if (mode == AnalysisMode::ProfileDecomposition) return {kFacstd, FacstdOfPeakSearchOnly{}};
  return {kFacstd, UsualFacstd{}};
}

Choice<float> chooseStdmin(const MeasuredValues& in, const PointNoise& noise, double measure,
                           float facstd, const PrepOptions& o) {
  if (o.stdmin) return {static_cast<float>(*o.stdmin), GivenAsOption{"--stdmin"}};
  // STDMIN comes from `measure` as passed in; `facstd` is only recorded, so the caller must
  // compute the measure at that FACSTD.
  return {stdminFromNoise(measure),
          QuarterOfNoiseMeasure{noise, in.scale, in.diffractometer, measure, facstd}};
}

Choice<float> chooseHwmin(const MeasuredValues& in, const PointNoise& noise, const PrepOptions& o) {
  if (o.hwmin) return {static_cast<float>(*o.hwmin), GivenAsOption{"--hwmin"}};
  // Tied to the counting noise, not to FACSTD: 3 x 2 x 0.82 = 4.9 point
  // noises, whatever FACSTD the runs choose.
  const double measure = noiseMeasure(noise.sd, in.scale, kFacstd);
  return {hwminFromNoise(measure), ThreeNoiseMeasures{measure}};
}

// ---------------------------------------------------------------- truncation

namespace {

// TRUNC just below the saturation --saturation names.
Choice<float> truncBelowGivenSaturation(const MeasuredValues& in, double saturation) {
  Saturation sat;
  sat.found = true;
  // The saturation is given in the file's counts and scaled by countScale into the units of
  // in.largest. The reason converts back: largest / countScale for the file, and level x scale for
  // the program.
  sat.level = saturation * in.countScale;
  return {truncLevel(sat, in.scale, in.largest * in.scale, in.diffractometer),
          BelowGivenSaturation{saturation, sat.level * in.scale, in.largest / in.countScale,
                               saturation * in.countScale < in.largest}};
}

}  // namespace

Choice<float> chooseTrunc(const MeasuredValues& in, const Saturation& found, const PrepOptions& o) {
  if (o.trunc) return {static_cast<float>(*o.trunc), GivenAsOption{"--trunc"}};
  // --trunc wins over --saturation, which wins over the flat tops found in the data.
  if (o.saturation) return truncBelowGivenSaturation(in, *o.saturation);
  const float level = truncLevel(found, in.scale, in.largest * in.scale, in.diffractometer);
  if (found.found)
    return {level, BelowFlatTops{found.level / in.countScale, found.tops, found.run,
                                 in.twoThetaAt(found.first)}};
  return {level, AboveEverything{in.diffractometer, in.largest}};
}

// ---------------------------------------------------------------- the program's advice

Choice<int32_t> chooseMaxpk(const PrepOptions& o) {
  if (o.maxpk) return {*o.maxpk, GivenAsOption{"--maxpk"}};
  // MAXPK, ITERSG, RATHWB and DSTMIN use fixed advised values (6, 2, 2.0, 0.75) unless an option
  // gives them.
  return {6, AdvisedMaxpk{}};
}

Choice<int32_t> chooseItersg(const PrepOptions& o) {
  if (o.itersg) return {*o.itersg, GivenAsOption{"--itersg"}};
  return {2, AdvisedItersg{}};
}

Choice<float> chooseRathwb(const PrepOptions& o) {
  if (o.rathwb) return {static_cast<float>(*o.rathwb), GivenAsOption{"--rathwb"}};
  return {2.0f, AdvisedRathwb{}};
}

Choice<float> chooseDstmin(const PrepOptions& o) {
  if (o.dstmin) return {static_cast<float>(*o.dstmin), GivenAsOption{"--dstmin"}};
  return {0.75f, AdvisedDstmin{}};
}

}  // namespace draveko::tool

// The values prep chooses for the parameter file, one function each: the
// value and the reason for it (prep/choice.h), an option given always
// winning. Where the steps lie (STEPW, REFLIN), the line shape (SKWPOS,
// IASMRF, HWBST, IBROAD, SKEW), the noise thresholds (FACSTD, STDMIN,
// HWMIN), the truncation (TRUNC) and the program's advice (MAXPK, ITERSG,
// RATHWB, DSTMIN). The radiation's values are chosen in prep/radiation.h,
// FACSTD from runs of the program in prep/facstd_runs.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/lines.h"
#include "driver/analysis_mode.h"
#include "measure/values.h"
#include "pattern/params.h"
#include "prep/choice.h"
#include "prep/options.h"

namespace draveko::tool {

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

// What the choices of the line shape and the noise rest on: the background
// and the noise near it, the asymmetry of the strong lines and the widths
// of the isolated lines above it (prep/derived_values.h measures them).
struct LineMeasurement {
  PeakWidth strongest;
  Saturation saturation;
  PointNoise noise;
  SkewFinding skew;
  WidthMeasurement widths;
};

// The values every job gets whatever its data (not explained: they never
// change): every curve file kept and every refined group plotted (the
// companion's plots are drawn from the curve files), no point limit, no
// group skipped, no amorphous hump (NC1 and NC2 at their smallest values);
// no line taken as skew until the lines' asymmetry is measured.
void setFixedValues(Params& P);

// ---------------------------------------------------------------- the analysis

// The mode the job asks for: a series' shared mode (the job --parameters-from
// names, or the reference prepared with these options), else --mode, else
// the profile decomposition. A --mode that differs from the shared job's is
// refused: the shared values were chosen for the other mode.
Choice<AnalysisMode> chooseMode(const PrepOptions& o, bool film);
// The profile decomposition's SIGNIF and PASSES: shared, given, else the
// program's defaults (written out, so that the file shows them).
Choice<float> chooseSignif(const PrepOptions& o);
Choice<int32_t> choosePasses(const PrepOptions& o);

// ---------------------------------------------------------------- where the steps lie

// STEPW of a scan: its own step.
Choice<float> chooseScanStep(size_t steps, double start, double finish, double step);
// REFLIN of a scan: the value the transformation will compute, 100 steps
// before the first.
Choice<float> chooseScanReflin(double start, double step);
// STEPW of a film: given, else 0.01 degrees.
Choice<float> chooseFilmStep(const PrepOptions& o);
// REFLIN of a film: the two-theta of its focal line (at `focalLine`), given
// or 0; the lines are measured from `firstMeasured` on.
Choice<float> chooseFilmReflin(const PrepOptions& o, int32_t focalLine, int32_t firstMeasured);

// ---------------------------------------------------------------- the line shape

// SKWPOS: given, else from the measured asymmetry of the strong lines
// standing alone: lines below SKWPOS are fitted with a skew; 0 where the
// lines are symmetric.
Choice<float> chooseSkwpos(const MeasuredValues& in, const SkewFinding& f, const PrepOptions& o);
// IASMRF: the skew of the lines below SKWPOS refined where there are any.
Choice<int32_t> chooseIasmrf(float skwpos);
// HWBST: given, else the median width of the isolated lines, else the
// strongest line's width, else 5.
Choice<float> chooseHwbst(const MeasuredValues& in, const LineMeasurement& m, const PrepOptions& o,
                          float skwpos);
// IBROAD and SKEW: given, else from HWBST.
Choice<int32_t> chooseIbroad(float hwbst, const PrepOptions& o);
Choice<float> chooseSkew(float hwbst, const PrepOptions& o);

// ---------------------------------------------------------------- the noise thresholds

// FACSTD: given, else the usual 2 (in the peak search runs of the program
// may choose another, prep/facstd_runs.h).
Choice<float> chooseFacstd(const PrepOptions& o, AnalysisMode mode);
// STDMIN: given, else a quarter of the program's noise measure `measure`
// (at FACSTD `facstd`).
Choice<float> chooseStdmin(const MeasuredValues& in, const PointNoise& noise, double measure,
                           float facstd, const PrepOptions& o);
// HWMIN: given, else three noise measures at the usual FACSTD.
Choice<float> chooseHwmin(const MeasuredValues& in, const PointNoise& noise, const PrepOptions& o);

// ---------------------------------------------------------------- truncation

// TRUNC: given, else below the given or the found saturation, else above
// everything the program sees.
Choice<float> chooseTrunc(const MeasuredValues& in, const Saturation& found, const PrepOptions& o);

// ---------------------------------------------------------------- the program's advice

Choice<int32_t> chooseMaxpk(const PrepOptions& o);
Choice<int32_t> chooseItersg(const PrepOptions& o);
Choice<float> chooseRathwb(const PrepOptions& o);
Choice<float> chooseDstmin(const PrepOptions& o);

}  // namespace draveko::tool

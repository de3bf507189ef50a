/*
 * Measures the lines and the noise of the measured values, then turns them, with the options, into
 * the parameter file's values. measureLines finds the strongest line, flat tops, the background
 * noise and the skew, then measures the isolated widths with an envelope window that follows the
 * width found. deriveValues passes each value through take, which records its explanation, so the
 * order of the take calls is the order --explain lists them in.
 */
#include "prep/derived_values.h"

#include <algorithm>

#include "prep/explanation.h"

namespace draveko::tool {

namespace {

// The step from which lines are symmetric: SKWPOS's.
size_t firstSymmetricStep(const MeasuredValues& in, double skewBelow) {
  // Two-theta is turned into a step index, clamped to 0..counts.size() and truncated: start 5,
  // step 0.02 and SKWPOS 30 give 1250, while SKWPOS 0 gives 0, so every step is symmetric.
  const double fromSkwpos = (skewBelow - in.start) / in.step;
  return fromSkwpos <= 0.0
             ? 0
             : static_cast<size_t>(std::min(fromSkwpos, static_cast<double>(in.counts.size())));
}

}  // namespace

LineMeasurement measureLines(const MeasuredValues& in, const PrepOptions& o) {
  const std::vector<double>& y = in.counts;
  LineMeasurement m;
  m.strongest = strongestPeakWidth(y, !in.alpha2Shifts.empty());
  m.saturation = flatTops(y);
  const double ceiling = m.saturation.found ? m.saturation.level : 0.0;
  // Without a strongest line, the first window rests on a half width of 5 steps.
  double guess = m.strongest.found ? m.strongest.halfWidth : 5.0;
  {
    const std::vector<double> bg = lowerEnvelope(y, envelopeWindow(guess));
    m.noise = backgroundNoise(y, bg);
    m.skew = findSkew({y, bg, m.noise.sd, in.start, in.step}, in.alpha2Shifts, in.alpha2Ratio);
  }
  // A given --skwpos replaces the measured edge, so the widths start where the given SKWPOS puts
  // the symmetric lines.
  const double skewBelow = o.skwpos ? *o.skwpos : m.skew.found ? m.skew.below : 0.0;
  const size_t symmetricFrom = firstSymmetricStep(in, skewBelow);
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<double> bg = lowerEnvelope(y, envelopeWindow(guess));
    m.noise = backgroundNoise(y, bg);
    m.widths = isolatedLineWidths(y, bg, m.noise.sd, in.alpha2Shifts, in.alpha2Ratio, ceiling,
                                  symmetricFrom, 9);
    // The loop stops when no width is found, or when the width found gives the same envelope
    // window as the one just used; otherwise the second pass runs with the new width.
    if (!m.widths.found || envelopeWindow(m.widths.halfWidth) == envelopeWindow(guess)) break;
    guess = m.widths.halfWidth;
  }
  return m;
}

void chooseAnalysis(const PrepOptions& o, bool film, PrepResult& r) {
  // The peak search gets neither SIGNIF nor PASSES.
  if (take(r, chooseMode(o, film)) != AnalysisMode::ProfileDecomposition) return;
  r.P.SIGNIF = take(r, "SIGNIF", chooseSignif(o));
  r.P.PASSES = take(r, "PASSES", choosePasses(o));
}

void deriveValues(const MeasuredValues& in, const PrepOptions& o, PrepResult& r) {
  const LineMeasurement m = measureLines(in, o);
  r.strongest = m.strongest;
  r.saturation = m.saturation;
  r.noise = m.noise;
  r.skew = m.skew;
  r.widths = m.widths;
  Params& P = r.P;
  // SKWPOS comes first because IASMRF and HWBST read it, and HWBST in turn feeds IBROAD and SKEW.
  P.SKWPOS = take(r, "SKWPOS", chooseSkwpos(in, m.skew, o));
  P.IASMRF = take(r, "IASMRF", chooseIasmrf(P.SKWPOS));
  P.HWBST = take(r, "HWBST", chooseHwbst(in, m, o, P.SKWPOS));
  P.IBROAD = take(r, "IBROAD", chooseIbroad(P.HWBST, o));
  P.SKEW = take(r, "SKEW", chooseSkew(P.HWBST, o));
  // FACSTD must precede the noise measure, which STDMIN reads at that FACSTD.
  P.FACSTD = take(r, "FACSTD", chooseFacstd(o, r.mode));
  r.programScale = in.scale;
  r.noiseMeasure = noiseMeasure(m.noise.sd, in.scale, P.FACSTD);
  P.STDMIN = take(r, "STDMIN", chooseStdmin(in, m.noise, r.noiseMeasure, P.FACSTD, o));
  P.HWMIN = take(r, "HWMIN", chooseHwmin(in, m.noise, o));
  P.TRUNC = take(r, "TRUNC", chooseTrunc(in, m.saturation, o));
  P.MAXPK = take(r, "MAXPK", chooseMaxpk(o));
  P.ITERSG = take(r, "ITERSG", chooseItersg(o));
  P.RATHWB = take(r, "RATHWB", chooseRathwb(o));
  P.DSTMIN = take(r, "DSTMIN", chooseDstmin(o));
}

}  // namespace draveko::tool

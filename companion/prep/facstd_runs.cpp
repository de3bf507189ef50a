#include "prep/facstd_runs.h"

#include <algorithm>
#include <optional>

#include "prep/explanation.h"
#include "trials/added_reflections.h"

namespace draveko::tool {

namespace {

// STDMIN at each FACSTD tried: given, else a quarter of the noise measure
// at it.
StdminForFacstd stdminForFacstd(const PrepOptions& o, const PrepResult& r) {
  const std::optional<double> given = o.stdmin;
  const double pointNoise = r.noise.sd, scale = r.programScale;
  return [given, pointNoise, scale](float facstd) {
    return given ? static_cast<float>(*given)
                 : stdminFromNoise(noiseMeasure(pointNoise, scale, facstd));
  };
}

// STDMIN at the FACSTD the runs chose (`stdmin`, as the run had it):
// given, else a quarter of the noise measure `measure` there.
Choice<float> chooseStdminAtChosenFacstd(float stdmin, double measure, double pointNoiseOnScale,
                                         const PrepOptions& o) {
  if (o.stdmin) return {stdmin, GivenAsOption{"--stdmin"}};
  return {stdmin, QuarterAtChosenFacstd{measure, pointNoiseOnScale}};
}

// FACSTD and STDMIN set to the values the runs chose, with the runs as
// FACSTD's reason.
void takeFacstdFromRuns(const Choice<float>& facstd, float stdmin, const PrepOptions& o,
                        PrepResult& r) {
  Params& P = r.P;
  P.FACSTD = take(r, "FACSTD", facstd);
  r.noiseMeasure = noiseMeasure(r.noise.sd, r.programScale, P.FACSTD);
  const double pointNoiseOnScale = r.noise.sd * r.programScale;
  P.STDMIN = take(r, "STDMIN",
                  chooseStdminAtChosenFacstd(stdmin, r.noiseMeasure, pointNoiseOnScale, o));
}

// FACSTD (and STDMIN with it) by Schwarz's criterion over trial runs.
void chooseFacstdBySchwarz(const PrepOptions& o, const TrialJobWriter& write, PrepResult& r) {
  const TrialSearch t = searchFacstd(r.P, stdminForFacstd(o, r), write);
  r.trials = t;
  if (!t.found) {
    take(r, "FACSTD", Choice<float>{r.P.FACSTD, FacstdKeptWithoutRuns{t.failure}});
    return;
  }
  takeFacstdFromRuns({t.runs[t.chosen].facstd, FacstdBySchwarz{t}}, t.runs[t.chosen].stdmin, o, r);
}

// The counting noise of a value on the program's scale: a count's
// variance is proportional to it (the gain measured near the background),
// at least one count's; a film's values are no counts: the point noise.
CountingNoise countingNoiseOf(const PrepResult& r) {
  const double scale = r.programScale;
  const double pointNoise = r.noise.sd * scale;
  if (r.film || !(r.noise.gain() > 0.0))
    return {.gain = 0.0, .constant = std::max(pointNoise * pointNoise, 1e-12)};
  const double gain = r.noise.gain() * scale;
  return {.gain = gain, .constant = gain * scale};
}

// FACSTD (and STDMIN with it) measured: the program run at FACSTD 2 and
// lower, a lower value kept while what it adds stands out.
void chooseFacstdByMeasurement(const PrepOptions& o, const TrialJobWriter& write, PrepResult& r) {
  const FacstdMeasurement m = measureFacstd(r.P, stdminForFacstd(o, r), write, countingNoiseOf(r));
  r.measured = m;
  if (!m.found) {
    take(r, "FACSTD", Choice<float>{r.P.FACSTD, FacstdKeptWithoutRuns{m.failure}});
    return;
  }
  takeFacstdFromRuns({m.steps[m.chosen].facstd, FacstdMeasured{m}}, m.steps[m.chosen].stdmin, o, r);
}

}  // namespace

TrialJobWriter trialWriter(const PrepOptions& o, JobWriter write) {
  return [o, write](const std::filesystem::path& dir, const Params& P) {
    PrepOptions t = o;
    t.out = dir.string();
    t.force = true;
    write(t, P);
  };
}

void chooseFacstdByRuns(const PrepOptions& o, const TrialJobWriter& write, PrepResult& r) {
  if (o.facstd || r.mode == AnalysisMode::ProfileDecomposition) return;
  if (o.facstdTrials)
    chooseFacstdBySchwarz(o, write, r);
  else
    chooseFacstdByMeasurement(o, write, r);
}

}  // namespace draveko::tool

/*
 * Computes fit figures for a finished job. jobQuality reads the job's corrected signal, calculated
 * profile, background and short reflection list, and derives counts per unit from the intensity
 * scale. qualityOf then adds up chi-square over every finite step of the corrected signal. For a
 * film, signalVariance gives one variance that every step shares.
 */
#include "jobs/quality.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

namespace draveko::tool {

namespace {

// The point noise of a signal from its second differences: for Gaussian
// noise the median |d| is 0.6745 sqrt(6) sd.
double signalVariance(const Curve& observed) {
  std::vector<double> d;
  for (size_t i = 1; i + 1 < observed.y.size(); ++i)
    d.push_back(std::fabs(observed.y[i - 1] - 2.0 * observed.y[i] + observed.y[i + 1]));
  // With fewer than three points there is no second difference, so the variance falls back to 1.
  if (d.empty()) return 1.0;
  // nth_element places the median at index size/2 without a full sort; for an even count this is
  // the upper of the two middle values.
  std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
  const double sd = d[d.size() / 2] / 0.6745 / std::sqrt(6.0);
  // A zero median, such as a straight-line signal, also gives 1, which keeps the divisions below
  // finite.
  return sd > 0.0 ? sd * sd : 1.0;
}

}  // namespace

JobQuality qualityOf(const Curve& observed, const Curve& calculated, const Curve& background,
                     double countsPerUnit, int reflections) {
  JobQuality q;
  q.reflections = std::max(reflections, 0);
  q.parameters = kParametersPerReflection * q.reflections;
  const CalculatedProfile profile(calculated);
  // A positive countsPerUnit marks counts; otherwise the film variance is computed once here.
  const double filmVariance = countsPerUnit > 0.0 ? 0.0 : signalVariance(observed);
  double weightedObserved = 0.0, signal = 0.0, explained = 0.0;
  for (size_t i = 0; i < observed.x.size(); ++i) {
    const double o = observed.y[i], x = observed.x[i];
    if (!std::isfinite(o)) continue;
    const double c = profile.at(x);
    const double total = o + (background.empty() ? 0.0 : interpolate(background, x));
    // The variance has a floor of one count. For example, with countsPerUnit 20, a step whose
    // total is 0.01 gets max(0.01, 0.05) / 20 = 0.0025.
    const double variance = countsPerUnit > 0.0
                                ? std::max(total, 1.0 / countsPerUnit) / countsPerUnit
                                : filmVariance;
    q.chiSquare += (o - c) * (o - c) / variance;
    weightedObserved += total * total / variance;
    signal += o;
    explained += c;
    ++q.steps;
  }
  const double n = static_cast<double>(q.steps);
  // When the steps do not exceed the parameters, the reduced chi-square stays 0.
  if (q.steps > static_cast<size_t>(q.parameters))
    q.reducedChiSquare = q.chiSquare / (n - q.parameters);
  q.rwp = weightedObserved > 0.0 ? std::sqrt(q.chiSquare / weightedObserved) : 0.0;
  q.explained = signal > 0.0 ? explained / signal : 0.0;
  // The guard on zero steps keeps log(0) out of the sum.
  q.bic = q.chiSquare + (q.steps > 0 ? q.parameters * std::log(n) : 0.0);
  return q;
}

std::optional<JobQuality> jobQuality(const JobFolder& f, std::string* why) {
  auto missing = [&](const std::string& what) -> std::optional<JobQuality> {
    if (why) *why = what;
    return std::nullopt;
  };
  const std::optional<Curve> obs = readCurve(f.file(".obs"));
  if (!obs || obs->empty()) return missing("no corrected signal " + f.job + ".obs");
  const std::optional<Curve> cal = readCurve(f.file(".cal"));
  const std::optional<Curve> bgr = readCurve(f.file(".bgr"));
  std::error_code ec;
  // The error_code form of exists does not throw; a failed check counts as a missing list.
  if (!std::filesystem::exists(f.file(".npr"), ec)) return missing("no reflection list " + f.job + ".npr");
  const ShortList list = readShortList(f.file(".npr"));
  // A film, or counts that cannot be had: the variance from the signal's
  // own noise.
  const IntensityScale scale = intensityScale(f);
  const double countsPerUnit = scale.diffractometer && scale.known ? scale.countsPerUnit() : 0.0;
  // A count below zero (the -1 default) falls back to the number of rows read.
  const int reflections = list.count >= 0 ? list.count : static_cast<int>(list.rows.size());
  return qualityOf(*obs, cal ? *cal : Curve(), bgr ? *bgr : Curve(), countsPerUnit, reflections);
}

}  // namespace draveko::tool

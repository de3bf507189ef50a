/*
 * Finds the reflections that a later run lists away from every reflection of an earlier run, and
 * judges each one against the earlier run's residual. readRunResult loads a finished run's listing
 * and its curve files. addedReflections first filters the later list by distance. It then computes
 * the earlier run's observed-minus-calculated residual once, in counting deviations. For each
 * added reflection it measures the mean bump under it and the surrounding RMS misfit, and flags
 * tails and K-alpha2 places of stronger reflections from both runs. addsLines compares the share
 * that stands out with kLeastStandingOutShare.
 */
#include "trials/added_reflections.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace draveko::tool {

namespace {

// Used to convert between degrees and radians for the K-alpha2 shift.
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
// The residual around a reflection: its own stretch reaches one half width,
// the misfit is measured from 2 to 12 half widths.
constexpr double kOwnReach = 1.0;
// Steps between one and two half widths belong to neither the bump nor the misfit. For a width of
// 0.1 at 30 degrees, the bump covers 29.9 to 30.1 and the misfit covers 28.8 to 29.8 and 30.2 to
// 31.2.
constexpr double kMisfitFrom = 2.0;
constexpr double kMisfitTo = 12.0;
// A K-alpha2 place is suspect for reflections below this share of the
// stronger one's height, within this share of its half width.
constexpr double kAlpha2HeightShare = 0.7;
constexpr double kAlpha2Reach = 0.5;

// Observed minus calculated at every step of the corrected signal, in
// counting deviations.
std::vector<double> residualInDeviations(const RunResult& run, const CountingNoise& noise) {
  const CalculatedProfile profile(run.calculated);
  const Curve& obs = run.observed;
  std::vector<double> z(obs.x.size(), 0.0);
  for (size_t i = 0; i < obs.x.size(); ++i) {
    // Non-finite steps keep a residual of 0. They still count as steps in the bump mean.
    if (!std::isfinite(obs.y[i])) continue;
    const double total =
        obs.y[i] + (run.background.empty() ? 0.0 : interpolate(run.background, obs.x[i]));
    // The variance comes from the signal plus its background. For example, observed 100,
    // calculated 80, background 300 and gain 1 give a variance of 400 and z = 20 / 20 = 1.
    z[i] = (obs.y[i] - profile.at(obs.x[i])) / std::sqrt(noise.variance(total));
  }
  return z;
}

// Whether the earlier run lists a reflection near x.
bool listedNear(const std::vector<Reflection>& earlier, double x, double step) {
  return std::any_of(earlier.begin(), earlier.end(), [&](const Reflection& p) {
    // The tolerance is half the earlier reflection's half width, but at least two steps. A half
    // width of 0.1 with steps of 0.02 gives max(0.05, 0.04) = 0.05.
    return std::fabs(x - p.twoTheta) < std::max(0.5 * p.halfWidth, 2.0 * step);
  });
}

// The width never falls below HWBST's width, so a narrow listed width cannot shrink the windows.
double widthOf(const Reflection& r, const LineGeometry& g) { return std::max(r.halfWidth, g.halfWidth); }

// The bump and the misfit around one added reflection.
void measureResidual(AddedReflection& a, const std::vector<AddedReflection>& all,
                     const Curve& obs, const std::vector<double>& z, const LineGeometry& g) {
  const double x0 = a.reflection.twoTheta, w = widthOf(a.reflection, g);
  // lower_bound needs obs.x to be ascending.
  const auto first = std::lower_bound(obs.x.begin(), obs.x.end(), x0 - kMisfitTo * w);
  double own = 0.0, around = 0.0;
  size_t ownSteps = 0, aroundSteps = 0;
  for (auto it = first; it != obs.x.end() && *it <= x0 + kMisfitTo * w; ++it) {
    const size_t i = static_cast<size_t>(it - obs.x.begin());
    const double d = std::fabs(*it - x0);
    if (d <= kOwnReach * w) {
      own += z[i];
      ++ownSteps;
      continue;
    }
    if (d <= kMisfitFrom * w) continue;
    // Any step within two widths of any added reflection is left out, so neighbouring added lines
    // do not count as misfit.
    const bool another = std::any_of(all.begin(), all.end(), [&](const AddedReflection& o) {
      return std::fabs(*it - o.reflection.twoTheta) <= kMisfitFrom * widthOf(o.reflection, g);
    });
    if (another) continue;
    around += z[i] * z[i];
    ++aroundSteps;
  }
  // With no steps under it, the bump is 0, which can never reach kLeastBump. With no misfit steps,
  // the misfit stays at the noise-alone value of 1.
  a.bump = ownSteps > 0 ? own / static_cast<double>(ownSteps) : 0.0;
  a.misfit = aroundSteps > 0 ? std::sqrt(around / static_cast<double>(aroundSteps)) : 1.0;
}

// A stronger reflection's Lorentzian tail or K-alpha2 place, among the
// reflections of one run.
void markStrongerNeighbours(AddedReflection& a, const std::vector<Reflection>& run,
                            const LineGeometry& g) {
  const Reflection& r = a.reflection;
  for (const Reflection& k : run) {
    // Only strictly higher reflections count, so the reflection's own entry in the later run never
    // marks itself.
    if (!(k.height > r.height)) continue;
    // The distance is measured in the stronger reflection's half widths. The floor keeps a zero
    // width from dividing by zero.
    const double d = std::fabs(r.twoTheta - k.twoTheta) / std::max(k.halfWidth, 1e-6);
    // For example, a height of 1000 at 3 half widths gives a tail of 1000 / 10 = 100, so a
    // reflection of height 80 there is under the tail.
    if (k.height / (1.0 + d * d) > r.height) a.underTail = true;
    if (!g.alpha2 || !(r.height < kAlpha2HeightShare * k.height)) continue;
    const double shift =
        2.0 * std::tan(0.5 * k.twoTheta * kRadiansPerDegree) * g.dlol / kRadiansPerDegree;
    if (std::fabs(r.twoTheta - (k.twoTheta + shift)) < kAlpha2Reach * k.halfWidth)
      a.atAlpha2 = true;
  }
}

}  // namespace

double CountingNoise::variance(double value) const {
  // With gain 0 (a film), the variance is the constant. Otherwise the constant acts as a floor.
  return std::max(gain * value, constant);
}

std::optional<RunResult> readRunResult(const JobFolder& f) {
  std::error_code ec;
  // The listing decides whether the run exists. A filesystem error counts as missing.
  if (!std::filesystem::exists(f.file(".npo"), ec)) return std::nullopt;
  std::optional<Curve> obs = readCurve(f.file(".obs"));
  if (!obs || obs->empty()) return std::nullopt;
  RunResult r;
  for (const Reflection& row : readListingReflections(f.file(".npo")).rows)
    if (std::isfinite(row.twoTheta) && std::isfinite(row.height) && std::isfinite(row.halfWidth))
      r.reflections.push_back(row);
  r.observed = std::move(*obs);
  // The calculated and background curves are optional. A missing background is treated as zero in
  // the residual.
  if (std::optional<Curve> cal = readCurve(f.file(".cal"))) r.calculated = std::move(*cal);
  if (std::optional<Curve> bgr = readCurve(f.file(".bgr"))) r.background = std::move(*bgr);
  return r;
}

std::vector<AddedReflection> addedReflections(const RunResult& earlier, const RunResult& later,
                                              const LineGeometry& g, const CountingNoise& noise) {
  std::vector<AddedReflection> added;
  for (const Reflection& r : later.reflections)
    if (!listedNear(earlier.reflections, r.twoTheta, g.step)) added.push_back({.reflection = r});
  // Returning early skips the residual computation when nothing was added.
  if (added.empty()) return added;
  const std::vector<double> z = residualInDeviations(earlier, noise);
  for (AddedReflection& a : added) {
    measureResidual(a, added, earlier.observed, z, g);
    // Both runs are checked because the later run may split a line the earlier run listed as one.
    markStrongerNeighbours(a, earlier.reflections, g);
    markStrongerNeighbours(a, later.reflections, g);
    a.standsOut = a.bump >= kLeastBump && a.bump >= a.misfit && !a.underTail && !a.atAlpha2;
  }
  return added;
}

size_t standingOut(const std::vector<AddedReflection>& added) {
  return static_cast<size_t>(std::count_if(added.begin(), added.end(),
                                           [](const AddedReflection& a) { return a.standsOut; }));
}

bool addsLines(const std::vector<AddedReflection>& added) {
  // An empty list gives 0 ≥ 0, so true. Ten added with three standing out gives 3 ≥ 3, also true.
  return static_cast<double>(standingOut(added)) >=
         kLeastStandingOutShare * static_cast<double>(added.size());
}

}  // namespace draveko::tool

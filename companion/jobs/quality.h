// Figures of a finished job that a laboratory can sort thousands of
// results by, from the job's own files: how well the calculated profile
// follows the measured one over the whole scan, weighed by the counting
// noise of every step, and how much of the signal above the background
// the listed reflections account for.
//
// The steps are those of the corrected signal <job>.obs (observed minus
// background, on the program's scale); the calculated profile is <job>.cal
// where a refined group covers the step and 0 elsewhere (no reflection
// explains that step); the background <job>.bgr is interpolated between its
// samples. The variance of a step is that of its count: the transformation
// scales the counts so that the largest is 100, so a step of value v
// (signal plus background) holds v L/100 counts of the largest count L, and
// its variance on the program's scale is v / (L/100), at least that of one
// count. A film has no counts: its variance is the point noise of the
// signal itself (the median second difference, as for Gaussian noise),
// the same at every point.
#pragma once
#include <optional>
#include <string>

#include "jobs/job_folder.h"

namespace draveko::tool {

// Each listed reflection carries a position, a height and a half width.
inline constexpr int kParametersPerReflection = 3;

struct JobQuality {
  size_t steps = 0;               // steps of the corrected signal
  int reflections = 0;            // listed in <job>.npr
  int parameters = 0;             // kParametersPerReflection per reflection
  double chiSquare = 0.0;         // sum of (observed - calculated)^2 / variance
  double reducedChiSquare = 0.0;  // chiSquare / (steps - parameters): 1 for a fit to the noise
  double rwp = 0.0;               // sqrt(chiSquare / sum of observed^2 / variance), observed with background
  double explained = 0.0;         // sum of calculated / sum of the corrected signal
  double bic = 0.0;               // chiSquare + parameters ln(steps): each reflection must earn its place
};

// The figures from the curves: `observed` the corrected signal, `calculated`
// the refined groups' profile, `background` the background samples;
// `countsPerUnit` L/100 (0 for a film: the variance from the signal's own
// noise).
JobQuality qualityOf(const Curve& observed, const Curve& calculated, const Curve& background,
                     double countsPerUnit, int reflections);

// The figures of a finished job; nullopt when its curve files or its list
// are missing (`why` says which).
std::optional<JobQuality> jobQuality(const JobFolder& f, std::string* why = nullptr);

}  // namespace draveko::tool

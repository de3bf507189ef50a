// The reflections a run of the program at a lower FACSTD adds to those of
// the run before it, and whether each stands out of the earlier run's
// residual as a line that run missed, or only takes up the misfit of the
// profile (a tail the squared Lorentzian cannot follow, the K-alpha2 place
// of a strong line) that the lower thresholds let through.
//
// The residual is observed minus calculated of the earlier run (<job>.obs
// and <job>.cal: the corrected signal and the refined groups' profile, on
// the program's scale), in counting deviations of each step. A line the
// earlier run missed leaves a bump there as high as the line, on a residual
// that is noise around it; misfit leaves bumps and dips of its own size all
// around.
#pragma once
#include <optional>
#include <vector>

#include "jobs/job_folder.h"

namespace draveko::tool {

// The counting noise of a value on the program's scale (the corrected
// signal plus its background): its variance is `gain` times the value
// where the values are counts, else the constant `variance` (a film).
struct CountingNoise {
  double gain = 0.0;
  double constant = 0.0;
  double variance(double value) const;
};

// A finished run as the judging reads it: the final reflection list of its
// listing and its curve files.
struct RunResult {
  std::vector<Reflection> reflections;  // rows with a number in every field
  Curve observed, calculated, background;
};
// nullopt when the listing or the corrected signal is missing.
std::optional<RunResult> readRunResult(const JobFolder& f);

// Where and how wide the pattern's lines are.
struct LineGeometry {
  double step = 0.0;       // degrees per step
  double halfWidth = 0.0;  // degrees: HWBST
  bool alpha2 = false;     // the program strips K-alpha2 (IALFA2 1)
  double dlol = 0.0;       // DLOL
};

// A reflection of the later run that no reflection of the earlier run
// stands near (within half its half width, at least two steps).
struct AddedReflection {
  Reflection reflection;
  // The earlier run's residual over the reflection's half width (at least
  // HWBST), its mean in counting deviations.
  double bump = 0.0;
  // The earlier run's residual from 2 to 12 half widths either side, its
  // root mean square in counting deviations; the places of the other
  // added reflections left out. 1 for noise alone.
  double misfit = 1.0;
  // A stronger reflection of either run whose Lorentzian tail (its height
  // over 1 + (distance / its half width)^2) reaches above this one's height:
  // a tail, or a line split in two.
  bool underTail = false;
  // With K-alpha2: within half a half width of the K-alpha2 place of a
  // reflection of either run at least 1/0.7 times as high.
  bool atAlpha2 = false;
  // A bump of at least kLeastBump counting deviations and at least the
  // misfit around it, not under a tail and not at a K-alpha2 place.
  bool standsOut = false;
};

inline constexpr double kLeastBump = 4.5;
// A lower FACSTD is worth its reflections when at least this share of them
// stands out (many real lines appear beside an existing reflection that
// had taken them up, and leave no bump of their own).
inline constexpr double kLeastStandingOutShare = 0.3;

std::vector<AddedReflection> addedReflections(const RunResult& earlier, const RunResult& later,
                                              const LineGeometry& g, const CountingNoise& noise);

size_t standingOut(const std::vector<AddedReflection>& added);

// Whether the later run is kept: it adds nothing, or enough of what it adds
// stands out.
bool addsLines(const std::vector<AddedReflection>& added);

}  // namespace draveko::tool

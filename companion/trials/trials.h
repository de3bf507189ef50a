// FACSTD chosen per scan by running the program: in a temporary folder the
// job runs at FACSTD 2 and then at lower values, and each lower value is
// judged by the reflections it adds.
//
// The program's noise measure (the spread of the data about their 7-point
// smoothing) grows with narrow lines and dense blends far beyond the
// counting noise, so one FACSTD cannot suit every scan: where lines are
// dense and narrow, FACSTD 2 puts the thresholds at many counting
// deviations and weak lines are lost; where a few strong lines inflate it,
// their tails are what a lower FACSTD finds. The measured choice
// (measureFacstd) keeps a lower value while enough of the reflections it
// adds stand out of the earlier run's residual (trials/added_reflections.h).
//
// --facstd-trials chooses by Schwarz's criterion (BIC) instead (searchFacstd):
// the chi-square of observed minus calculated over every measured step, each
// step weighed by its counting variance, plus ln(steps) for each parameter of
// each listed reflection (jobs/quality.h).
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pattern/params.h"
#include "trials/added_reflections.h"
#include "jobs/quality.h"

namespace draveko::tool {

// The candidates, from the usual value down: each run at a lower FACSTD
// finds more; the search stops at the first that does not earn its place
// against the best so far, or at the last.
inline constexpr float kFacstdCandidates[] = {2.0f, 1.0f, 0.5f, 0.25f, 0.12f};

struct TrialRun {
  float facstd = 0.0f;
  float stdmin = 0.0f;
  bool ran = false;  // the program finished (exit status 0) and its files were read
  JobQuality quality;
};

struct TrialSearch {
  std::vector<TrialRun> runs;
  size_t chosen = 0;  // index into runs
  bool found = false;
  double seconds = 0.0;
  std::string failure;  // why no trial could run
};

// Whether the run `next` (a lower FACSTD) earns its place against `best`:
// Schwarz's criterion with the chi-square measured in units of the best
// run's reduced chi-square (at least 1). Where the profile cannot follow
// the lines (a tail, a shape the model lacks) every step's residual is
// that many times the counting noise, and new reflections that only
// absorb such misfit lower the chi-square in proportion: they must lower
// it by more than ln(steps) such units per parameter.
bool earnsItsPlace(const JobQuality& best, const JobQuality& next);

// Writes a complete job (draveko.mem, parameter file, pattern file) with
// the parameters P into the folder.
using TrialJobWriter = std::function<void(const std::filesystem::path& dir, const Params& P)>;

// STDMIN for a FACSTD: a quarter of the program's noise measure at it.
using StdminForFacstd = std::function<float(float facstd)>;

// Runs the candidates on `base` (FACSTD and STDMIN replaced) in a
// temporary folder, removed afterwards.
TrialSearch searchFacstd(const Params& base, const StdminForFacstd& stdmin,
                         const TrialJobWriter& write);

// ---------------------------------------------------------------- the measured choice

// The values tried, from the usual one down; each is judged against the
// lowest value kept so far. One that adds nothing is passed over; the
// search stops at the first that adds too little that stands out, or that
// the program does not finish.
inline constexpr float kFacstdSteps[] = {2.0f, 1.4f, 1.0f, 0.7f, 0.5f, 0.25f, 0.12f};

struct FacstdStep {
  float facstd = 0.0f;
  float stdmin = 0.0f;
  bool ran = false;          // the program finished and its listing and curves were read
  size_t reflections = 0;    // listed
  std::vector<AddedReflection> added;  // against the lowest value kept before
  bool kept = false;                   // it adds lines: the lowest kept is chosen
  double seconds = 0.0;      // the run and its judging
};

struct FacstdMeasurement {
  std::vector<FacstdStep> steps;
  size_t chosen = 0;  // index into steps
  bool found = false;
  double seconds = 0.0;
  std::string failure;  // why no value could be measured
};

// Runs the values of kFacstdSteps on `base` (FACSTD and STDMIN replaced) in
// a temporary folder, removed afterwards, judging each run's added
// reflections with the counting noise `noise`.
FacstdMeasurement measureFacstd(const Params& base, const StdminForFacstd& stdmin,
                                const TrialJobWriter& write, const CountingNoise& noise);

// ---------------------------------------------------------------- K-alpha2 told by the program

// K-alpha1 only where the run without companions scores this share of the
// run with them or less: on the densest scans (thousands of lines) neither
// run draws the lines, and the two lie within a tenth of each other either
// way; K-alpha2 is assumed there as before.
inline constexpr double kClearlyWithout = 2.0 / 3.0;

// Where the companion test of the strong lines tells nothing (their
// companions stand within the lines: at low angles, where the strongest
// lines of a dense scan at a short wavelength all stand), the profile
// decomposition tells: the job runs in it with the companions and without,
// and Schwarz's criterion compares the two (the chi-square over every step
// in units of the better run's reduced chi-square, at least 1, plus
// ln(steps) for each parameter of each listed reflection). Without
// companions each one of a K-alpha1+2 scan is a reflection more or a
// misdrawn line; with them every line of a K-alpha1 scan is misdrawn.
struct CompanionTrial {
  bool ran = false;  // both runs finished and were read
  JobQuality with, without;
  double scoreWith = 0.0, scoreWithout = 0.0;  // Schwarz's criterion of each
  bool absent = false;  // the run without companions is clearly the better
  double seconds = 0.0;
};

// Runs `with` and `without` (their IALFA2 1 and 0, every other value as
// derived for each) in the profile decomposition, in a temporary folder.
CompanionTrial tryCompanions(Params with, Params without, const TrialJobWriter& write);

}  // namespace draveko::tool

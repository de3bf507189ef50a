/*
 * Runs the program repeatedly in a throwaway folder to choose FACSTD, or to decide whether
 * K-alpha2 companions are present. Each trial writes a complete job through the caller's writer,
 * runs the program with its console discarded, and reads the results back. All trials of one
 * search share one folder, so each write replaces the previous job's files, and each read must
 * come right after its own run. searchFacstd compares each candidate with the best so far by
 * Schwarz's criterion. measureFacstd judges the reflections each step adds against the last kept
 * run. tryCompanions scores the decomposition with and without IALFA2.
 */
#include "trials/trials.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "driver/run.h"
#include "records/fail.h"

namespace draveko::tool {

namespace {

// A temporary folder, removed with everything in it at the end.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dravtool-trial-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place. On failure path_ stays empty, which every caller
    // checks before running.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted so that only one object removes the folder.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The program run in the folder, its console output dropped; true when it
// finished well.
bool runQuietly(const std::filesystem::path& dir) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) return false;
  // Standard output and the error stream both go to the same sink.
  const int status = runProgram(dir, sink, sink);
  std::fclose(sink);
  return status == kExitOk;
}

// The job written with FACSTD and STDMIN replaced, and run; true when the
// program finished well.
bool runWith(const std::filesystem::path& dir, Params P, float facstd, float stdmin,
             const TrialJobWriter& write) {
  // P is taken by value, so the caller's parameters stay unchanged.
  P.FACSTD = facstd;
  P.STDMIN = stdmin;
  write(dir, P);
  return runQuietly(dir);
}

TrialRun runCandidate(const std::filesystem::path& dir, const Params& P, float facstd,
                      const StdminForFacstd& stdmin, const TrialJobWriter& write) {
  TrialRun t;
  t.facstd = facstd;
  t.stdmin = stdmin(facstd);
  // A run that did not finish is returned with ran false and default quality.
  if (!runWith(dir, P, t.facstd, t.stdmin, write)) return t;
  try {
    const JobFolder f = openJobFolder(dir.string());
    // Unreadable figures, whether nullopt or a thrown exception, also leave ran false.
    if (std::optional<JobQuality> q = jobQuality(f)) {
      t.quality = *q;
      t.ran = true;
    }
  } catch (const std::exception&) {
    t.ran = false;
  }
  return t;
}

double secondsSince(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// One value of the measured choice run, its result read; nullopt when the
// program did not finish or its files cannot be read.
std::optional<RunResult> runStep(const std::filesystem::path& dir, const Params& P,
                                 FacstdStep& step, const TrialJobWriter& write) {
  if (!runWith(dir, P, step.facstd, step.stdmin, write)) return std::nullopt;
  try {
    std::optional<RunResult> r = readRunResult(openJobFolder(dir.string()));
    if (r) {
      step.ran = true;
      step.reflections = r->reflections.size();
    }
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

LineGeometry geometryOf(const Params& P) {
  return {.step = P.STEPW,
          .halfWidth = static_cast<double>(P.HWBST) * P.STEPW,
          .alpha2 = P.IALFA2 == 1,
          .dlol = P.DLOL};
}

}  // namespace

bool earnsItsPlace(const JobQuality& best, const JobQuality& next) {
  const double dispersion = std::max(1.0, best.reducedChiSquare);
  // For example, a best chi-square of 12000 with reduced chi-square 3, and a next of 9000 with 40
  // more parameters over 2000 steps, give a gain of 1000. The cost is 40·ln 2000 ≈ 304, so next
  // earns its place.
  const double gain = (best.chiSquare - next.chiSquare) / dispersion;
  const double cost =
      static_cast<double>(next.parameters - best.parameters) * std::log(static_cast<double>(next.steps));
  return gain > cost;
}

TrialSearch searchFacstd(const Params& base, const StdminForFacstd& stdmin,
                         const TrialJobWriter& write) {
  TrialSearch s;
  const auto began = std::chrono::steady_clock::now();
  const TemporaryFolder folder;
  if (folder.path().empty()) {
    s.failure = "no temporary folder for the trial runs";
    return s;
  }
  for (float facstd : kFacstdCandidates) {
    s.runs.push_back(runCandidate(folder.path(), base, facstd, stdmin, write));
    const TrialRun& t = s.runs.back();
    // Runs that failed are recorded and skipped rather than ending the search. The first run that
    // finishes becomes chosen unconditionally.
    if (!t.ran) continue;
    // The search stops at the first finished run that does not beat the best, and the earlier
    // choice stays.
    if (s.found && !earnsItsPlace(s.runs[s.chosen].quality, t.quality)) break;
    s.chosen = s.runs.size() - 1;
    s.found = true;
  }
  if (!s.found) s.failure = "the program did not finish at any candidate";
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return s;
}

FacstdMeasurement measureFacstd(const Params& base, const StdminForFacstd& stdmin,
                                const TrialJobWriter& write, const CountingNoise& noise) {
  FacstdMeasurement m;
  const auto began = std::chrono::steady_clock::now();
  const TemporaryFolder folder;
  if (folder.path().empty()) {
    m.failure = "no temporary folder for the trial runs";
    return m;
  }
  std::optional<RunResult> kept;
  for (float facstd : kFacstdSteps) {
    const auto stepBegan = std::chrono::steady_clock::now();
    FacstdStep& step = m.steps.emplace_back();
    step.facstd = facstd;
    step.stdmin = stdmin(facstd);
    std::optional<RunResult> run = runStep(folder.path(), base, step, write);
    // Added reflections are computed only when both this run and a kept run exist, so the first
    // step's list stays empty.
    if (run && kept) step.added = addedReflections(*kept, *run, geometryOf(base), noise);
    // A value that adds nothing gains nothing: the search goes on below it
    // against the value kept.
    const bool addsNothing = run && kept && step.added.empty();
    // The first finished run is kept without judging. A run that failed is not kept, which ends
    // the search.
    step.kept = run && !addsNothing && (!kept || addsLines(step.added));
    step.seconds = secondsSince(stepBegan);
    // The kept run is not replaced, so the next value is judged against the same earlier run.
    if (addsNothing) continue;
    if (!step.kept) break;
    kept = std::move(run);
    m.chosen = m.steps.size() - 1;
    m.found = true;
  }
  // This is reachable only when the first value fails, since any finished first run is kept.
  if (!m.found) m.failure = "the program did not finish at FACSTD 2, the first value tried";
  m.seconds = secondsSince(began);
  return m;
}

namespace {

// The job run in the profile decomposition, its figures read; nullopt when
// it did not finish or cannot be read.
std::optional<JobQuality> decomposed(const std::filesystem::path& dir, Params P,
                                     const TrialJobWriter& write) {
  // DECOMP 1 with MODE 2 selects the profile decomposition.
  P.DECOMP = 1;
  P.MODE = 2;
  write(dir, P);
  if (!runQuietly(dir)) return std::nullopt;
  try {
    return jobQuality(openJobFolder(dir.string()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

CompanionTrial tryCompanions(Params with, Params without, const TrialJobWriter& write) {
  CompanionTrial t;
  const auto began = std::chrono::steady_clock::now();
  const TemporaryFolder folder;
  if (folder.path().empty()) return t;
  // IALFA2 is forced whatever the caller passed in.
  with.IALFA2 = 1;
  without.IALFA2 = 0;
  const std::optional<JobQuality> a = decomposed(folder.path(), with, write);
  // This run overwrites the first run's files, which have already been read into a.
  const std::optional<JobQuality> b = decomposed(folder.path(), without, write);
  t.seconds = secondsSince(began);
  if (!a || !b) return t;
  t.ran = true;
  t.with = *a;
  t.without = *b;
  // Both scores use the same unit: the smaller reduced chi-square, floored at 1.
  const double dispersion = std::max(1.0, std::min(a->reducedChiSquare, b->reducedChiSquare));
  auto score = [&](const JobQuality& q) {
    return q.chiSquare / dispersion + static_cast<double>(q.parameters) * std::log(static_cast<double>(q.steps));
  };
  t.scoreWith = score(*a);
  t.scoreWithout = score(*b);
  // For example, a score of 3000 with companions and 1900 without gives 1900 ≤ 2000, so the
  // companions are absent.
  t.absent = t.scoreWithout <= kClearlyWithout * t.scoreWith;
  return t;
}

}  // namespace draveko::tool

// FACSTD (and STDMIN with it) chosen by running the program on the job
// prep is about to write (trials/trials.h): measured by default, a lower
// value kept while the reflections it adds stand out; by Schwarz's
// criterion with --facstd-trials. A FACSTD given is kept and nothing runs;
// a job in the profile decomposition runs nothing either.
#pragma once
#include <functional>

#include "pattern/params.h"
#include "prep/options.h"
#include "prep/prep.h"
#include "trials/trials.h"

namespace draveko::tool {

// Writes the job of `o` (its folder and name) with the parameters P.
using JobWriter = std::function<void(const PrepOptions& o, const Params& P)>;

// A writer of trial jobs: the job as `write` writes it, into the trial's
// folder with the trial's parameters.
TrialJobWriter trialWriter(const PrepOptions& o, JobWriter write);

// FACSTD and STDMIN into r.P from runs of the jobs `write` writes, their
// explanations replaced; the usual FACSTD kept (and noted) when no run
// could tell. Nothing runs for a job in the profile decomposition
// (r.mode), which judges every reflection by its significance instead.
void chooseFacstdByRuns(const PrepOptions& o, const TrialJobWriter& write, PrepResult& r);

}  // namespace draveko::tool

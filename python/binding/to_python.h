// The results of a job and of prep as Python objects: the reflections and
// the pattern as numpy structured arrays, the curves as pairs of numpy
// arrays, the figures as dicts. Called with the interpreter's lock held.
#pragma once
#include <pybind11/pybind11.h>

#include <vector>

#include "binding/job_results.h"
#include "prep/prep.h"

namespace draveko::python {

// Declares the numpy record types of the reflections and of the pattern.
void registerRecordTypes();

// Everything a finished run left, as a dict (draveko/_result.py makes the
// Result of it).
pybind11::dict resultsToPython(const JobResults& r, const PatternOnSteps& pattern);

// Where a job stands (JobState) as a dict.
pybind11::dict stateToPython(const JobState& s);

// What prep found and wrote, one dict per job folder.
pybind11::list prepToPython(const std::vector<tool::PrepResult>& results);

}  // namespace draveko::python

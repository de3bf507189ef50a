// draveko._draveko: the program and dravtool prep in process, and the
// results of a job read through dravtool's readers. The package draveko
// (draveko/__init__.py) is what users call; it turns the failures reported
// here into its exception classes.
//
// Every call that reads or writes files, or runs the program, releases the
// interpreter's lock: a thread pool runs many jobs at once (each run keeps
// everything it uses to itself).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "binding/job_results.h"
#include "binding/prep_job.h"
#include "binding/to_python.h"
#include "common/tool.h"
#include "draveko_version.h"
#include "jobs/job_folder.h"
#include "records/fail.h"

namespace py = pybind11;
using namespace draveko;

namespace {

// A run of the program in its folder: (exit status, console out, console err).
py::tuple run(const std::string& folder) {
  python::RunOutcome r;
  {
    py::gil_scoped_release unlocked;
    r = python::runInProcess(folder);
  }
  return py::make_tuple(r.status, py::bytes(r.out), py::bytes(r.err));
}

py::dict state(const std::string& folder) {
  python::JobState s;
  {
    py::gil_scoped_release unlocked;
    s = python::jobState(folder);
  }
  return python::stateToPython(s);
}

py::dict load(const std::string& folder) {
  python::JobResults r;
  python::PatternOnSteps pattern;
  {
    py::gil_scoped_release unlocked;
    r = python::readJobResults(folder);
    pattern = python::patternOnSteps(r);
  }
  return python::resultsToPython(r, pattern);
}

py::list prep(const std::vector<std::string>& words) {
  std::vector<tool::PrepResult> results;
  {
    py::gil_scoped_release unlocked;
    results = python::prepFromWords(words);
  }
  return python::prepToPython(results);
}

std::vector<std::string> jobFolders(const std::vector<std::string>& given) {
  py::gil_scoped_release unlocked;
  return tool::jobFoldersFrom(given);
}

// dravtool's failures (an input that cannot be used, a wrong option, an
// output that cannot be written; the program's own failure while reading a
// file for it) become draveko._errors.ToolFailure(message, status).
// The class, imported when the module is, lives as long as the interpreter.
PyObject*& failureClass() {
  static PyObject* failure = nullptr;
  return failure;
}

void translateFailures(const py::object& failure) {
  failureClass() = failure.inc_ref().ptr();
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const tool::ToolError& e) {
      PyErr_SetObject(failureClass(), py::make_tuple(e.what(), e.status()).ptr());
    } catch (const RunError& e) {
      PyErr_SetObject(failureClass(), py::make_tuple(e.what(), tool::kToolBadInput).ptr());
    }
  });
}

}  // namespace

PYBIND11_MODULE(_draveko, m) {
  m.doc() = "The program draveko and dravtool prep in process (use the package draveko)";
  m.attr("__version__") = draveko::kVersion;
  python::registerRecordTypes();
  translateFailures(py::module_::import("draveko._errors").attr("ToolFailure"));
  m.def("run", &run, py::arg("folder"),
        "Runs the job of the folder: (exit status, console out, console err)");
  m.def("state", &state, py::arg("folder"), "Where the last run of the job stands");
  m.def("load", &load, py::arg("folder"), "The results of the job's finished run");
  m.def("prep", &prep, py::arg("words"), "dravtool prep with these command-line words");
  m.def("job_folders", &jobFolders, py::arg("given"),
        "The job folders the paths name (a folder of job folders stands for them)");
}

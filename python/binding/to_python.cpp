/*
 * Converts job results, job state and prep results into Python dicts, tuples and numpy structured
 * arrays. Rows of reflections and pattern steps are built as plain structs matching the numpy
 * dtypes that registerRecordTypes declares, so that function must run before any array of them is
 * made. Optional parts become None and missing numbers become NaN. Callers hold the interpreter
 * lock.
 */
#include "binding/to_python.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace draveko::python {

namespace py = pybind11;

namespace {

// One reflection as the numpy record of Result.reflections: the listing's
// values (height a magnitude, `saturated` for a clipped line), each from the
// list that holds more of its digits as dravtool export takes it, the
// values in counts, the standard uncertainties (NaN: none given) and the
// profile decomposition's parameters (NaN, group 0 for the peak search).
struct ReflectionRecord {
  // The fields and their order must match the PYBIND11_NUMPY_DTYPE list in registerRecordTypes; a
  // new field must be added there too.
  int32_t line;
  double two_theta, height, background, area, half_width, skewness;
  bool saturated;
  double relative_height, net_height, background_counts, net_area;
  double two_theta_su, height_su, area_su, half_width_su;
  double eta, reach;
  int32_t group;
  double significance;
  bool fitted;
};

// One step of the corrected signal, everything on the program's scale.
struct PatternRecord {
  double two_theta, observed, calculated, background, difference;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ReflectionRecord recordOf(const tool::ExportedReflection& x, const Uncertainties& u,
                          const tool::IntensityScale& scale) {
  // The value is divided by perCount when the scale is known, and is NaN otherwise. With perCount
  // 2.5, a height of 100 gives 40 counts.
  const auto inCounts = [&](double v) { return scale.known ? v / scale.perCount : kNaN; };
  ReflectionRecord r{};
  r.line = x.listed.line;
  r.two_theta = x.listed.twoTheta;
  // A negative listed height marks a clipped line (see saturated), so heights are stored as
  // magnitudes.
  r.height = std::fabs(x.height.value);
  r.background = x.background.value;
  r.area = x.area.value;
  r.half_width = x.listed.halfWidth;
  r.skewness = x.listed.skewness;
  r.saturated = x.listed.height < 0.0;
  r.relative_height = std::fabs(x.relativeHeight);
  r.net_height = inCounts(r.height);
  r.background_counts = inCounts(r.background);
  r.net_area = inCounts(std::fabs(r.area));
  r.two_theta_su = u.twoTheta;
  r.height_su = u.height;
  r.area_su = u.area;
  r.half_width_su = u.halfWidth;
  r.eta = x.profile ? x.profile->eta : kNaN;
  r.reach = x.profile ? x.profile->reach : kNaN;
  r.group = x.profile ? x.profile->group : 0;
  r.significance = x.profile ? x.profile->significance : kNaN;
  // A reflection without profile parameters counts as fitted.
  r.fitted = x.profile ? x.profile->fitted != 0 : true;
  return r;
}

py::array reflectionsArray(const JobResults& r) {
  // mutable_unchecked does no bounds checks. Rows stay in range because the array is sized to
  // reflections, and uncertainties holds one entry per reflection.
  py::array_t<ReflectionRecord> a(static_cast<py::ssize_t>(r.reflections.size()));
  auto rows = a.mutable_unchecked<1>();
  for (size_t i = 0; i < r.reflections.size(); ++i)
    rows(static_cast<py::ssize_t>(i)) = recordOf(r.reflections[i], r.uncertainties[i], r.scale);
  return a;
}

py::array patternArray(const PatternOnSteps& p) {
  py::array_t<PatternRecord> a(static_cast<py::ssize_t>(p.twoTheta.size()));
  auto rows = a.mutable_unchecked<1>();
  for (size_t i = 0; i < p.twoTheta.size(); ++i)
    rows(static_cast<py::ssize_t>(i)) = {p.twoTheta[i], p.observed[i], p.calculated[i],
                                         p.background[i], p.difference[i]};
  return a;
}

py::array doubles(const std::vector<double>& v) {
  // No base object is given, so pybind11 copies the data and the array does not depend on v.
  return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

// A curve file as (two-theta, values) arrays, None when the run kept none.
py::object curve(const std::optional<tool::Curve>& c) {
  if (!c) return py::none();
  return py::make_tuple(doubles(c->x), doubles(c->y));
}

py::object quality(const std::optional<tool::JobQuality>& q) {
  if (!q) return py::none();
  py::dict d;
  d["reduced_chi_square"] = q->reducedChiSquare;
  d["rwp"] = q->rwp;
  d["explained"] = q->explained;
  d["chi_square"] = q->chiSquare;
  d["bic"] = q->bic;
  d["steps"] = q->steps;
  d["reflections"] = q->reflections;
  d["parameters"] = q->parameters;
  return d;
}

py::dict scale(const tool::IntensityScale& s) {
  py::dict d;
  d["diffractometer"] = s.diffractometer;
  d["known"] = s.known;
  // largest_count needs a diffractometer scale that is also known; per_count only needs a known
  // scale.
  d["per_count"] = s.known ? s.perCount : kNaN;
  d["largest_count"] = s.diffractometer && s.known ? s.largestCount : kNaN;
  d["why"] = s.why;
  return d;
}

}  // namespace

void registerRecordTypes() {
  PYBIND11_NUMPY_DTYPE(ReflectionRecord, line, two_theta, height, background, area, half_width,
                       skewness, saturated, relative_height, net_height, background_counts,
                       net_area, two_theta_su, height_su, area_su, half_width_su, eta, reach,
                       group, significance, fitted);
  PYBIND11_NUMPY_DTYPE(PatternRecord, two_theta, observed, calculated, background, difference);
}

py::dict resultsToPython(const JobResults& r, const PatternOnSteps& pattern) {
  py::dict d;
  d["job"] = r.job;
  d["title"] = r.title;
  // Only ProfileDecomposition maps to "profile"; every other mode is reported as "peak-search".
  d["mode"] = r.mode == AnalysisMode::ProfileDecomposition ? "profile" : "peak-search";
  d["reflections"] = reflectionsArray(r);
  // This matches patternOnSteps, which leaves the pattern empty when there is no corrected signal.
  d["pattern"] = r.observed ? py::object(patternArray(pattern)) : py::none();
  d["raw"] = curve(r.raw);
  d["observed"] = curve(r.observed);
  d["calculated"] = curve(r.calculated);
  d["difference"] = curve(r.difference);
  d["background"] = curve(r.background);
  d["quality"] = quality(r.quality);
  d["quality_missing"] = r.qualityMissing;
  d["scale"] = scale(r.scale);
  d["dropped"] = r.dropped;
  return d;
}

py::dict stateToPython(const JobState& s) {
  // The names are indexed by the integer value of tool::RunState, so their order must follow its
  // enumerators.
  static const char* const kStates[] = {"not run", "outdated", "failed", "finished"};
  py::dict d;
  d["job"] = s.job;
  d["state"] = kStates[static_cast<int>(s.status.state)];
  d["note"] = s.status.note;
  d["dropped"] = s.status.dropped;
  d["refusal"] = s.refusal;
  return d;
}

namespace {

// A value as the parameter file's field holds it ("4.6", "2", or the
// camera's four values "13.30 57.30 120.0 45.0"): the decimal as written.
py::object fieldValue(const std::string& text) {
  // Several words become a tuple of floats, one word without a '.' becomes an int, and anything
  // else becomes a float. For example, "2" gives 2, "4.6" gives 4.6, and the camera's four values
  // give a 4-tuple.
  std::istringstream words(text);
  std::vector<double> values;
  for (std::string w; words >> w;) values.push_back(std::strtod(w.c_str(), nullptr));
  if (values.size() > 1) return py::tuple(py::cast(values));
  if (text.find('.') == std::string::npos) return py::int_(std::strtol(text.c_str(), nullptr, 10));
  return py::float_(values.empty() ? kNaN : values.front());
}

py::dict radiation(const tool::Radiation& r) {
  py::dict d;
  d["source"] = r.source;
  d["alpha1"] = r.alpha1;
  d["alpha2"] = r.alpha2;
  d["ratio"] = r.ratio;
  return d;
}

py::dict onePrep(const tool::PrepResult& r) {
  py::dict d, values, reasons;
  // values and reasons use the same field names as keys; if a name repeats, the later entry wins.
  for (const tool::Explained& e : r.explained) {
    values[py::str(e.name)] = fieldValue(e.value);
    reasons[py::str(e.name)] = e.why;
  }
  d["folder"] = r.folder;
  d["job"] = r.job;
  d["film"] = r.film;
  d["steps"] = r.steps;
  d["start"] = r.start;
  d["finish"] = r.finish;
  d["step"] = r.step;
  d["radiation"] = radiation(r.radiation);
  d["noise_measure"] = r.noiseMeasure;
  d["values"] = values;
  d["reasons"] = reasons;
  d["notes"] = r.notes;
  return d;
}

}  // namespace

py::list prepToPython(const std::vector<tool::PrepResult>& results) {
  py::list l;
  // Each PrepResult gives one dict, in the same order as the input.
  for (const tool::PrepResult& r : results) l.append(onePrep(r));
  return l;
}

}  // namespace draveko::python

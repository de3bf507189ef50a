// A series of scans (in-situ or time-resolved: many files from one
// instrument) prepared with one set of parameters, so that the results
// across the series are comparable.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/tool.h"
#include "jobs/job_folder.h"
#include "prep/conditioning.h"
#include "prep/explanation.h"
#include "prep/job_files.h"
#include "prep/prep.h"

namespace draveko::tool {

namespace {

// One shared value: its name and its place in Params.
struct SharedValue {
  const char* name;
  // Each entry sets exactly one of real and whole; applySharedValues picks the member by whether
  // real is null.
  float Params::*real;
  int32_t Params::*whole;
};

// The values every scan of a series takes from the shared Params, whatever prep would derive for
// that scan on its own.
constexpr SharedValue kSharedValues[] = {
    {"IALFA2", nullptr, &Params::IALFA2}, {"DLOL", &Params::DLOL, nullptr},
    {"FRNL", &Params::FRNL, nullptr},     {"SKWPOS", &Params::SKWPOS, nullptr},
    {"IASMRF", nullptr, &Params::IASMRF}, {"HWBST", &Params::HWBST, nullptr},
    {"IBROAD", nullptr, &Params::IBROAD}, {"SKEW", &Params::SKEW, nullptr},
    {"FACSTD", &Params::FACSTD, nullptr}, {"STDMIN", &Params::STDMIN, nullptr},
    {"HWMIN", &Params::HWMIN, nullptr},   {"TRUNC", &Params::TRUNC, nullptr},
    {"MAXPK", nullptr, &Params::MAXPK},   {"ITERSG", nullptr, &Params::ITERSG},
    {"RATHWB", &Params::RATHWB, nullptr}, {"DSTMIN", &Params::DSTMIN, nullptr},
};

// The sum of the series' scans, written as a two-column scan into `path`;
// every scan must lie on the first one's grid.
void writeSeriesSum(const PrepOptions& o, const std::filesystem::path& path) {
  // The first scan read becomes the sum, grid and all; only twoTheta and counts are written out.
  Scan sum;
  for (const std::string& input : o.inputs) {
    // conditionScan needs a result for its notes; they are dropped here.
    PrepResult ignored;
    // Each scan is conditioned with its own path as input, as a separate prep of it would be.
    PrepOptions one = o;
    one.input = input;
    const Scan s = conditionScan(loadScan(input, o.format, o.block), one, ignored);
    if (sum.twoTheta.empty()) {
      sum = s;
      continue;
    }
    // The first scan's mean step; the max keeps a one-point first scan from dividing by zero.
    const double step = (sum.twoTheta.back() - sum.twoTheta.front()) /
                        static_cast<double>(std::max<size_t>(sum.twoTheta.size() - 1, 1));
    // Only the point count and the two ends are compared, each within a tenth of a step: for a
    // 0.02 step the ends must agree within 0.002 degrees.
    if (s.twoTheta.size() != sum.twoTheta.size() ||
        std::fabs(s.twoTheta.front() - sum.twoTheta.front()) > 0.1 * step ||
        std::fabs(s.twoTheta.back() - sum.twoTheta.back()) > 0.1 * step)
      toolFail(input + " does not lie on the grid of " + o.inputs.front() +
               ": the series' sum needs one grid (--like REF names a reference scan instead)");
    // Counts are added step by step; the first scan's two-theta values stay.
    for (size_t k = 0; k < s.counts.size(); ++k) sum.counts[k] += s.counts[k];
  }
  std::ofstream out(path);
  for (size_t k = 0; k < sum.counts.size(); ++k)
    out << withDecimals(sum.twoTheta[k], 6) << " " << withDecimals(sum.counts[k], 3) << "\n";
  // One stream check after all lines, so any failed write reports the sum as unwritable.
  if (!out) toolFail("cannot write the series' sum " + path.string(), kToolCannotWrite);
}

// The parameters prep derives for the scan `input`, prepared in a
// temporary folder that is removed afterwards.
Params derivedFor(const PrepOptions& o, const std::string& input) {
  // mkdtemp replaces the XXXXXX in place, hence the writable string and data().
  std::string pattern = (std::filesystem::temp_directory_path() / "dravtool-like-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    toolFail("no temporary folder for the reference scan", kToolCannotWrite);
  PrepOptions ref = o;
  ref.input = input;
  ref.out = pattern;
  ref.job = "REF";
  ref.force = true;
  // Series and shared values are cleared so that the reference is prepared as one scan with values
  // derived from it.
  ref.series = false;
  ref.shared.reset();
  std::error_code ec;
  // The folder is removed whether runPrep returns or throws; the error_code overload keeps a
  // removal failure from hiding the result or the exception.
  try {
    const PrepResult r = runPrep(ref);
    std::filesystem::remove_all(pattern, ec);
    return r.P;
  } catch (...) {
    std::filesystem::remove_all(pattern, ec);
    throw;
  }
}

}  // namespace

void applySharedValues(const Params& shared, const std::string& source, PrepResult& r) {
  for (const SharedValue& v : kSharedValues) {
    // Each value passes through take with a SharedBySeries choice, so the report names source as
    // its origin.
    if (v.real)
      r.P.*v.real = take(r, v.name, Choice<float>{shared.*v.real, SharedBySeries{source}});
    else
      r.P.*v.whole = take(r, v.name, Choice<int32_t>{shared.*v.whole, SharedBySeries{source}});
  }
}

void chooseSharedParameters(PrepOptions& o) {
  // --parameters-from takes precedence over --like, which takes precedence over a series' sum;
  // with none of them, o.shared is left as it was.
  if (!o.parametersFrom.empty()) {
    std::string why;
    const std::optional<JobParameters> p = readJobParameters(openJobFolder(o.parametersFrom), &why);
    if (!p) toolFail("--parameters-from " + o.parametersFrom + ": " + why);
    o.shared = p->P;
    o.sharedSource = "the values of the job in " + o.parametersFrom + " (--parameters-from)";
  } else if (!o.like.empty()) {
    o.shared = derivedFor(o, o.like);
    o.sharedSource = "the values prep derives for the reference scan " + o.like + " (--like)";
  } else if (o.series) {
    std::string pattern = (std::filesystem::temp_directory_path() / "dravtool-sum-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      toolFail("no temporary folder for the series' sum", kToolCannotWrite);
    const std::filesystem::path sum = std::filesystem::path(pattern) / "series-sum.xy";
    std::error_code ec;
    try {
      writeSeriesSum(o, sum);
      // derivedFor prepares the sum in a second temporary folder of its own, so both folders are
      // removed by the time this returns.
      o.shared = derivedFor(o, sum.string());
    } catch (...) {
      std::filesystem::remove_all(pattern, ec);
      throw;
    }
    std::filesystem::remove_all(pattern, ec);
    o.sharedSource = "the values prep derives for the sum of the series' " +
                     std::to_string(o.inputs.size()) + " scans";
  }
}

// o is taken by value, so the shared values chosen here stay in this copy. Each scan gets a job
// named from its file in a subfolder of o.out; results follow input order, and an exception from
// one scan ends the whole series.
std::vector<PrepResult> runSeries(PrepOptions o) {
  chooseSharedParameters(o);
  std::vector<PrepResult> results;
  for (const std::string& input : o.inputs) {
    PrepOptions one = o;
    // Cleared so that runPrep prepares this one scan with the shared values already set in o.
    one.series = false;
    one.input = input;
    one.job = jobNameFromInput(input);
    one.out = (std::filesystem::path(o.out) / one.job).string();
    results.push_back(runPrep(one));
  }
  return results;
}

}  // namespace draveko::tool

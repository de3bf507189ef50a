// A series of scans (in-situ or time-resolved: many files from one
// instrument) prepared with one set of parameters, so that the results
// across the series are comparable.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "jobs/job_folder.h"
#include "prep/prep.h"
#include "common/tool.h"

namespace draveko::tool {

namespace {

std::string withDecimals(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// One shared value: its name, how it is written, and its place in Params.
struct SharedValue {
  const char* name;
  int decimals;  // -1: a whole number
  float Params::*real;
  int32_t Params::*whole;
};

constexpr SharedValue kSharedValues[] = {
    {"IALFA2", -1, nullptr, &Params::IALFA2}, {"DLOL", 5, &Params::DLOL, nullptr},
    {"FRNL", 3, &Params::FRNL, nullptr},      {"SKWPOS", 2, &Params::SKWPOS, nullptr},
    {"IASMRF", -1, nullptr, &Params::IASMRF}, {"HWBST", 1, &Params::HWBST, nullptr},
    {"IBROAD", -1, nullptr, &Params::IBROAD}, {"SKEW", 1, &Params::SKEW, nullptr},
    {"FACSTD", 2, &Params::FACSTD, nullptr},  {"STDMIN", 2, &Params::STDMIN, nullptr},
    {"HWMIN", 1, &Params::HWMIN, nullptr},    {"TRUNC", 1, &Params::TRUNC, nullptr},
    {"MAXPK", -1, nullptr, &Params::MAXPK},   {"ITERSG", -1, nullptr, &Params::ITERSG},
    {"RATHWB", 2, &Params::RATHWB, nullptr},  {"DSTMIN", 2, &Params::DSTMIN, nullptr},
};

void setExplanation(PrepResult& r, const std::string& name, const std::string& value,
                    const std::string& why) {
  for (Explained& e : r.explained)
    if (e.name == name) {
      e.value = value;
      e.why = why;
      return;
    }
  r.explained.push_back({name, value, why});
}

// The sum of the series' scans, written as a two-column scan into `path`;
// every scan must lie on the first one's grid.
void writeSeriesSum(const PrepOptions& o, const std::filesystem::path& path) {
  Scan sum;
  for (const std::string& input : o.inputs) {
    PrepResult ignored;
    PrepOptions one = o;
    one.input = input;
    const Scan s = conditionScan(loadScan(input, o.format, o.block), one, ignored);
    if (sum.twoTheta.empty()) {
      sum = s;
      continue;
    }
    const double step = (sum.twoTheta.back() - sum.twoTheta.front()) /
                        static_cast<double>(std::max<size_t>(sum.twoTheta.size() - 1, 1));
    if (s.twoTheta.size() != sum.twoTheta.size() ||
        std::fabs(s.twoTheta.front() - sum.twoTheta.front()) > 0.1 * step ||
        std::fabs(s.twoTheta.back() - sum.twoTheta.back()) > 0.1 * step)
      toolFail(input + " does not lie on the grid of " + o.inputs.front() +
               ": the series' sum needs one grid (--like REF names a reference scan instead)");
    for (size_t k = 0; k < s.counts.size(); ++k) sum.counts[k] += s.counts[k];
  }
  std::ofstream out(path);
  for (size_t k = 0; k < sum.counts.size(); ++k)
    out << withDecimals(sum.twoTheta[k], 6) << " " << withDecimals(sum.counts[k], 3) << "\n";
  if (!out) toolFail("cannot write the series' sum " + path.string(), kToolCannotWrite);
}

// The parameters prep derives for the scan `input`, prepared in a
// temporary folder that is removed afterwards.
Params derivedFor(const PrepOptions& o, const std::string& input) {
  std::string pattern = (std::filesystem::temp_directory_path() / "dravtool-like-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    toolFail("no temporary folder for the reference scan", kToolCannotWrite);
  PrepOptions ref = o;
  ref.input = input;
  ref.out = pattern;
  ref.job = "REF";
  ref.force = true;
  ref.series = false;
  ref.shared.reset();
  std::error_code ec;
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
    std::string text;
    if (v.real) {
      r.P.*v.real = shared.*v.real;
      text = withDecimals(r.P.*v.real, v.decimals);
    } else {
      r.P.*v.whole = shared.*v.whole;
      text = std::to_string(r.P.*v.whole);
    }
    setExplanation(r, v.name, text, "shared by the series: " + source);
  }
}

void chooseSharedParameters(PrepOptions& o) {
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

std::vector<PrepResult> runSeries(PrepOptions o) {
  chooseSharedParameters(o);
  std::vector<PrepResult> results;
  for (const std::string& input : o.inputs) {
    PrepOptions one = o;
    one.series = false;
    one.input = input;
    one.job = jobNameFromInput(input);
    one.out = (std::filesystem::path(o.out) / one.job).string();
    results.push_back(runPrep(one));
  }
  return results;
}

}  // namespace draveko::tool

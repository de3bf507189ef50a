// decompose_scan: runs the modern decomposition on a job that dravtool prep
// made from a generate_scan scan (and that the program has run), and scores
// both against the scan's truth: one row of recall, precision and median
// position error for each (the figures of tests/scans/scan_scoring.h).
//
//   decompose_scan --header
//   decompose_scan TRUTH JOBDIR [--label TEXT] [--lost] [--repeat N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "decompose/decompose.h"
#include "jobs/job_folder.h"
#include "scan_scoring.h"

namespace {

using namespace draveko;

// Printed for --help, and after argument errors.
const char* kUsage =
    "usage: decompose_scan --header\n"
    "       decompose_scan TRUTH JOBDIR [--label TEXT] [--lost] [--dump] [--repeat N]\n"
    "\n"
    "Decomposes the pattern of the prepared job in JOBDIR with the modern\n"
    "decomposition (the radiation, DLOL, FRNL and HWBST of its parameter file)\n"
    "and scores the reflections against TRUTH, beside the program's own run in\n"
    "JOBDIR: relevant lines, recall, reflections listed, precision and the\n"
    "median |listed - line top| over the matched relevant lines (millidegrees),\n"
    "then the decomposition's CPU time (the least of N runs), its groups and\n"
    "those whose fit did not converge. --lost lists the decomposition's lost\n"
    "lines and false reflections, --dump every group and reflection.\n";

// Takes v by value, so sorting leaves the caller's list alone. An empty list gives 0, and an even
// count averages the middle two: {3,1,4,2} sorts to 1 2 3 4 and gives 2.5.
double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Median |listed - top| over the relevant lines that were matched.
double medianError(const scans::ScanTruth& truth, const scans::ScanScore& s) {
  // v.match indexes this score's listed positions and v.line indexes the truth's lines. The result
  // is in degrees; run multiplies it by 1000.
  std::vector<double> errors;
  for (const scans::LineVerdict& v : s.verdicts)
    if (v.relevant && v.match >= 0)
      errors.push_back(std::fabs(s.listedTwoTheta[v.match] - truth.lines[v.line].top));
  return median(errors);
}

decompose::DecomposeOptions optionsOf(const tool::JobFolder& folder) {
  std::string why;
  const auto job = tool::readJobParameters(folder, &why);
  // These runtime_errors reach main, which prints them and returns 1.
  if (!job) throw std::runtime_error("cannot read the parameters: " + why);
  const auto counts = tool::readDiffractometerCounts(folder.file(".npi"));
  const auto range = tool::scanRange(folder, true);
  // At least two steps are needed, because the step width divides by steps - 1.
  if (!counts || !range || range->steps < 2) throw std::runtime_error("cannot read the pattern file");
  decompose::DecomposeOptions o;
  o.firstTwoTheta = range->from;
  // For example, 10 to 95 degrees in 8501 steps gives 85 / 8500 = 0.01 degrees.
  o.stepWidth = (range->to - range->from) / static_cast<double>(range->steps - 1);
  o.values.assign(counts->begin(), counts->end());
  // Counts beyond the scan range are dropped; a shorter file is not padded.
  o.values.resize(std::min(o.values.size(), range->steps));
  o.counts = true;
  // Alpha2 stripping is on only when IALFA2 is 1, with DLOL and FRNL taken from the parameter
  // file.
  o.alpha2 = {job->P.IALFA2 == 1, job->P.DLOL, job->P.FRNL};
  o.halfWidthSteps = job->P.HWBST;
  return o;
}

double cpuMilliseconds(const decompose::DecomposeOptions& o, int repeat,
                       decompose::Decomposition& result) {
  // Keeps the least CPU time over the runs; result holds the last run's decomposition. main makes
  // repeat at least 1, so result is always assigned and best is never left at 1e300.
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const std::clock_t start = std::clock();
    result = decompose::decompose(o);
    best = std::min(best, 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return best;
}

void printHeader() {
  // These widths match the row printed in run; the second line labels the decomposition and
  // program blocks.
  std::printf("%-20s %5s | %6s %6s %6s %6s | %6s %6s %6s | %7s %6s %5s %8s\n", "scan", "relev",
              "recall", "listed", "prec.", "err", "recall", "prec.", "err", "ms", "groups",
              "fail", "axial");
  std::printf("%-20s %5s | %-27s | %-20s |\n", "", "", "  decomposition", "  the program");
}

// Every group and its reflections, for looking into a scan.
void dumpDecomposition(const decompose::Decomposition& d) {
  std::printf("shape %s U %.6g V %.6g W %.6g eta %.3f axial %.4f lines %d; noise gain %.4g variance %.4g\n",
              decompose::familyName(d.shape.family), d.shape.U, d.shape.V, d.shape.W, d.shape.eta,
              d.shape.axial, d.shape.linesUsed,
              d.noiseGain, d.noiseVariance);
  for (const decompose::GroupResult& g : d.groups) {
    std::printf("group %9.4f %9.4f  factor %.3f eta %.3f reach %.4f shift %8.2f slope %9.2f  %s "
                "it %d chi2r %.2f Rwp %.2f %s\n",
                g.from, g.to, g.widthFactor, g.eta, g.reach, g.backgroundShift, g.backgroundSlope,
                decompose::fitStatusText(g.fit.status), g.fit.iterations, g.fit.reducedChi2,
                g.fit.rwp, g.fit.reason.c_str());
    for (const decompose::PassRecord& p : g.passes) {
      std::printf("  pass %d:", p.pass);
      for (double t : p.removed) std::printf(" -%.4f", t);
      for (double t : p.added) std::printf(" +%.4f", t);
      std::printf("\n");
    }
    // A group's reflections sit in one contiguous range of d.reflections, starting at
    // firstReflection.
    for (size_t k = g.firstReflection; k < g.firstReflection + g.reflectionCount; ++k) {
      const decompose::Reflection& r = d.reflections[k];
      std::printf("  %9.4f +- %.4f  height %10.1f +- %7.1f (%6.1f)  bg %8.1f  area %10.1f +- %7.1f  fwhm %.4f\n",
                  r.twoTheta, r.sigmaTwoTheta, r.height, r.sigmaHeight, r.significance, r.background,
                  r.area, r.sigmaArea, r.fwhm);
    }
  }
}

int run(const std::string& truthPath, const std::string& jobDir, std::string label, bool lost,
        bool dump, int repeat) {
  const scans::ScanTruth truth = scans::readScanTruth(truthPath);
  // Without --label, rows are named by the truth's preset and seed.
  if (label.empty()) label = truth.preset + " seed " + std::to_string(truth.seed);
  const tool::JobFolder folder = tool::openJobFolder(jobDir);
  const decompose::DecomposeOptions o = optionsOf(folder);
  decompose::Decomposition d;
  const double ms = cpuMilliseconds(o, repeat, d);
  std::vector<double> listed;
  for (const decompose::Reflection& r : d.reflections) listed.push_back(r.twoTheta);
  const scans::ScanScore mine = scans::scoreReflections(truth, listed);
  // The program's own run in the same job folder is scored against the same truth, for the middle
  // block of the row.
  const scans::ScanMeasurement theirs = scans::measureJob(truth, jobDir, label);
  int failed = 0;
  // Any status other than Converged counts as failed.
  for (const decompose::GroupResult& g : d.groups) failed += g.fit.status != decompose::FitStatus::Converged;
  std::printf("%-20s %5d | %6.3f %6d %6.3f %6.1f | %6.3f %6.3f %6.1f | %7.1f %6zu %5d %8.4f\n",
              label.c_str(), mine.relevant, mine.recall(), mine.listed, mine.precision(),
              1000.0 * medianError(truth, mine), theirs.score.recall(), theirs.score.precision(),
              1000.0 * medianError(truth, theirs.score), ms, d.groups.size(), failed,
              d.shape.axial);
  if (lost) std::fputs(scans::lossReport(truth, mine).c_str(), stdout);
  if (dump) dumpDecomposition(d);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string truthPath, jobDir, label;
  bool lost = false, dump = false;
  int repeat = 1;
  // Options may come anywhere. The first two free arguments are TRUTH and JOBDIR, and a third one
  // exits with 2. A --label or --repeat with no value after it is taken as a free argument.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--header") {
      printHeader();
      return 0;
    } else if (a == "--lost") {
      lost = true;
    } else if (a == "--dump") {
      dump = true;
    } else if (a == "--label" && i + 1 < argc) {
      label = argv[++i];
    } else if (a == "--repeat" && i + 1 < argc) {
      // A non-numeric value gives 0 from atoi and is raised to 1.
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (truthPath.empty()) {
      truthPath = a;
    } else if (jobDir.empty()) {
      jobDir = a;
    } else {
      std::fprintf(stderr, "decompose_scan: unexpected argument %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // truthPath is filled first, so an empty jobDir means fewer than two free arguments.
  if (jobDir.empty()) {
    std::fprintf(stderr, "decompose_scan: TRUTH and JOBDIR are needed\n%s", kUsage);
    return 2;
  }
  // Failures while reading or decomposing exit 1; usage errors exit 2.
  try {
    return run(truthPath, jobDir, label, lost, dump, repeat);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "decompose_scan: %s\n", e.what());
    return 1;
  }
}

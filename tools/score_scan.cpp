// score_scan: scores a finished job made from a generate_scan scan against
// the scan's truth, as one row of the table that tools/measure-scans.sh and
// test_scans print (the definitions are in tests/scans/scan_scoring.h).
//
//   score_scan --header
//   score_scan TRUTH JOBDIR [--label TEXT] [--lost]
#include <cstdio>
#include <exception>
#include <string>

#include "scan_scoring.h"

namespace {

// Printed to stdout for --help, and appended to every usage error written to stderr.
const char* kUsage =
    "usage: score_scan --header\n"
    "       score_scan TRUTH JOBDIR [--label TEXT] [--lost]\n"
    "\n"
    "Prints the table's header, or the row of the finished job in JOBDIR scored\n"
    "against TRUTH (written by generate_scan): the analysis the run made (profile\n"
    "decomposition or peak search), K-alpha1 lines inside the scan,\n"
    "relevant lines (resolved, 5 sigma), those found and those lost but with a\n"
    "false reflection near (shifted), recall, recall at 5 of\n"
    "the program's noise levels, reflections listed and matched, false ones at\n"
    "K-alpha2 lines, precision, the median position error of the relevant lines\n"
    "found (millidegrees), and what prep chose (IALFA2; HWBST against the\n"
    "lines' true half width in steps; IBROAD; FACSTD; whether a 200-row table\n"
    "filled).\n"
    "--lost adds the relevant lines the run lost and the false reflections.\n";

}  // namespace

int main(int argc, char** argv) {
  std::string truthPath, jobDir, label;
  bool lost = false;
  // Arguments are read left to right; --help and --header return at once, so later arguments are
  // never checked, and --header needs no TRUTH.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--header") {
      std::fputs(draveko::scans::tableHeader().c_str(), stdout);
      return 0;
    } else if (a == "--lost") {
      lost = true;
    } else if (a == "--label" && i + 1 < argc) {
      // The ++i consumes the value; a trailing --label with nothing after it falls through and is
      // taken as TRUTH or JOBDIR instead.
      label = argv[++i];
    } else if (truthPath.empty()) {
      // The first two plain arguments fill TRUTH, then JOBDIR, in that order.
      truthPath = a;
    } else if (jobDir.empty()) {
      jobDir = a;
    } else {
      std::fprintf(stderr, "score_scan: unexpected argument %s\n%s", a.c_str(), kUsage);
      // Exit status 2 marks a usage error, 1 a failure while reading or scoring, and 0 success.
      return 2;
    }
  }
  // Testing JOBDIR alone is enough, since it is filled only after TRUTH.
  if (jobDir.empty()) {
    std::fprintf(stderr, "score_scan: TRUTH and JOBDIR are needed\n%s", kUsage);
    return 2;
  }
  try {
    const draveko::scans::ScanTruth truth = draveko::scans::readScanTruth(truthPath);
    // With no --label, a truth with preset "cubic" and seed 7 gives the label "cubic seed 7".
    if (label.empty()) label = truth.preset + " seed " + std::to_string(truth.seed);
    const draveko::scans::ScanMeasurement m = draveko::scans::measureJob(truth, jobDir, label);
    std::fputs(draveko::scans::tableRow(m).c_str(), stdout);
    // The loss report follows the row and is built from the same score.
    if (lost) std::fputs(draveko::scans::lossReport(truth, m.score).c_str(), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "score_scan: %s\n", e.what());
    return 1;
  }
  return 0;
}

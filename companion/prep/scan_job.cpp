#include "prep/scan_job.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <span>

#include "common/tool.h"
#include "pattern/geometry.h"
#include "prep/choices.h"
#include "prep/conditioning.h"
#include "prep/derived_values.h"
#include "prep/explanation.h"
#include "prep/facstd_runs.h"
#include "prep/job_files.h"
#include "prep/radiation.h"

namespace draveko::tool {

namespace {

// The scan's steps: their count, step and range, a check that the five
// decimals of the pattern file place them where they were measured, and
// STEPW and REFLIN.
void placeScanSteps(const Scan& s, PrepResult& r) {
  r.steps = s.twoTheta.size();
  r.step = uniformStep(s.twoTheta);
  r.start = s.twoTheta.front();
  r.finish = s.twoTheta.back();
  checkStepPlacement(s, r.start, r.step, r.notes);
  r.P.STEPW = take(r, "STEPW", chooseScanStep(r.steps, r.start, r.finish, r.step));
  r.P.REFLIN = take(r, "REFLIN", chooseScanReflin(r.start, r.step));
}

// The counts as the pattern file holds them: multiplied by a power of ten
// where they would not fit its F8.1 fields or would lose their shape.
std::vector<double> countsToWrite(const Scan& s, PrepResult& r) {
  std::vector<double> counts = s.counts;
  double largest = 0.0;
  for (double c : counts) largest = std::max(largest, c);
  r.countScale = countScale(largest);
  if (r.countScale != 1.0) {
    for (double& c : counts) c *= r.countScale;
    r.notes.push_back("the counts were multiplied by " + realText(r.countScale) +
                      " to fit the pattern file's F8.1 fields");
  }
  return counts;
}

// The values derived from the counts written. The program's scale: the
// counts written (F8.1, tenths) scaled to 100.
void deriveScanValues(const std::vector<double>& counts, const PrepOptions& o, PrepResult& r) {
  double written = 0.0;
  for (double c : counts) written = std::max(written, static_cast<double>(static_cast<float>(c)));
  const Params& P = r.P;
  const std::vector<double> shifts =
      P.IALFA2 == 1 ? alpha2Shifts(counts.size(), r.start, r.step, P.DLOL) : std::vector<double>();
  deriveValues({.counts = counts,
                .alpha2Shifts = shifts,
                .start = r.start,
                .step = r.step,
                .scale = kScaledLargestCount / written,
                .largest = written,
                .countScale = r.countScale,
                .diffractometer = true,
                .alpha2Ratio = P.FRNL},
               o, r);
}

// The time per step the file names, else 1 second.
float timePerStep(const std::map<std::string, std::string>& meta) {
  float time = 1.0f;
  if (auto it = meta.find("MEASUREMENT_TIME_PER_STEP"); it != meta.end()) {
    char* end = nullptr;
    const double t = std::strtod(it->second.c_str(), &end);
    if (end != it->second.c_str() && t > 0.0 && t < 9999.0) time = static_cast<float>(t);
  }
  return time;
}

// The title record: given, else job, file name and format.
std::string scanTitle(const PrepOptions& o, const Scan& s, double countScaleUsed) {
  if (!o.title.empty()) return o.title;
  std::string title = o.job + ": " + std::filesystem::path(o.input).filename().string() + ", " +
                      s.formatDescription;
  if (countScaleUsed != 1.0) title += ", counts x" + realText(countScaleUsed);
  return title;
}

// The scan's job folder: the pattern file holds the title, the header and
// the counts. The transformed pattern goes to the scratch unit 10, the
// generated alpha1 pattern to the free unit 15 (both differ from the
// pattern file's unit 3, as the transformation requires).
void writeScanJob(const PrepOptions& o, const Params& P, const std::string& title,
                  const std::vector<Value>& header, const std::vector<double>& counts) {
  std::vector<float> values(counts.size());
  for (size_t k = 0; k < counts.size(); ++k) values[k] = static_cast<float>(counts[k]);
  const int iopar[5] = {1, 10, 3, 4, 15};
  writeJob(o, P, title, iopar, [&](Units& U) {
    static const Layout kA80("(A80)");
    static const Layout kCounts("(10F8.1)");
    U.write(kJobUnit, kA80, {Value(recordText(title, 80))});
    U.write(kJobUnit, scanHeaderLayout(), header);
    U.write(kJobUnit, kCounts, {Value(std::span<const float>(values))});
  });
}

}  // namespace

PrepResult prepScan(const PrepOptions& o) {
  PrepResult r;
  r.job = o.job;
  r.folder = o.out;
  const Scan s = loadConditionedScan(o, r);
  setFixedValues(r.P);
  r.P.IDIFFR = 1;
  chooseAnalysis(o, false, r);
  placeScanSteps(s, r);
  const std::vector<double> counts = countsToWrite(s, r);
  setScanRadiation(o, s, counts, r);
  // The header record, checked before anything is written.
  const std::vector<Value> header = scanHeader(r.steps, r.start, r.step, timePerStep(s.meta));
  const std::string title = scanTitle(o, s, r.countScale);
  const TrialJobWriter write = trialWriter(o, [&](const PrepOptions& t, const Params& P) {
    writeScanJob(t, P, title, header, counts);
  });
  // Where the strong lines told nothing of K-alpha2 but the companions
  // would stand clear of their lines somewhere in the scan, every value
  // derived again without companions, and the decomposition asked.
  PrepResult without = r;
  deriveScanValues(counts, o, r);
  if (!o.shared && companionsUndecided(o, r) && companionsStandClear(r)) {
    withoutCompanions(without);
    deriveScanValues(counts, o, without);
    const CompanionTrial trial = tryCompanions(r.P, without.P, write);
    takeCompanionTrial(r, std::move(without), trial);
  }
  if (o.shared)
    applySharedValues(*o.shared, o.sharedSource, r);
  else
    chooseFacstdByRuns(o, write, r);
  writeScanJob(o, r.P, title, header, counts);
  return r;
}

}  // namespace draveko::tool

/*
 * Scores the two-thetas a decomposition listed against a truth file from generate_scan, and
 * formats the results. readScanTruth parses the '#' header records and one record per line.
 * scoreReflections gives each K-alpha1 line a verdict: whether it lies inside the scan, whether it
 * stands apart from its neighbours' summed profiles, and whether it is relevant at five sigma. It
 * then pairs lines with reflections closest first, in two rounds, and counts the outcome.
 * measureJob runs this on a job folder's final reflections and adds the job's parameters, the
 * median position error and the median true half width, which tableRow and lossReport print.
 */
#include "scan_scoring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "jobs/job_folder.h"
#include "pattern/capacities.h"

namespace draveko::scans {

namespace {

// The message names the file and the 1-based record number.
[[noreturn]] void badTruth(const std::filesystem::path& path, size_t record, const std::string& why) {
  throw std::runtime_error(path.string() + ", record " + std::to_string(record) + ": " + why);
}

// "# key values...": the header records the scoring needs.
void readHeaderRecord(const std::string& text, ScanTruth& t) {
  // Dropping the '#' leaves the key. Unknown keys are ignored, and a missing header leaves its
  // fields at their defaults, which the check at the end of readScanTruth catches.
  std::istringstream in(text.substr(1));
  std::string key;
  in >> key;
  if (key == "preset") in >> t.preset >> t.seed;
  if (key == "radiation") in >> t.radiation >> t.lambda1 >> t.lambda2 >> t.alpha2Ratio;
  if (key == "scan") in >> t.start >> t.finish >> t.step >> t.steps;
}

// False for a record that is short or unparsable, whose kind is neither alpha1 nor alpha2, or
// whose FWHM is not positive.
bool readLineRecord(const std::string& text, TruthLine& x) {
  std::istringstream in(text);
  std::string kind;
  in >> x.reflection >> kind >> x.h >> x.k >> x.l >> x.bragg >> x.top >> x.height >>
      x.shape.fwhm >> x.shape.eta >> x.shape.reach >> x.area >> x.background >> x.expected;
  if (in.fail() || (kind != "alpha1" && kind != "alpha2")) return false;
  x.alpha2 = kind == "alpha2";
  return x.shape.fwhm > 0.0;
}

// Takes a copy so that sorting leaves the caller's values alone; an empty vector gives 0, and {3,
// 1, 2, 4} gives 2.5.
double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The lines whose profiles add up near line `own`, its own companion left out.
std::vector<const TruthLine*> neighboursOf(const ScanTruth& truth, size_t own) {
  const TruthLine& t = truth.lines[own];
  // In degrees: a FWHM of 0.08 takes lines whose Bragg angle lies within 3.0 of this line's top.
  const double reach = 2.0 + 12.5 * t.shape.fwhm;
  std::vector<const TruthLine*> near;
  for (size_t j = 0; j < truth.lines.size(); ++j) {
    const TruthLine& m = truth.lines[j];
    // The line itself stays in the list, so sumAt includes its own profile; isCovered skips it by
    // address.
    const bool ownCompanion = m.alpha2 && m.reflection == t.reflection;
    if (!ownCompanion && std::fabs(m.bragg - t.top) <= reach) near.push_back(&m);
  }
  return near;
}

double sumAt(const std::vector<const TruthLine*>& lines, double x) {
  double v = 0.0;
  // Each line's profile is placed at its Bragg angle, not at its top.
  for (const TruthLine* m : lines) v += m->area * scan::lineProfile(m->shape, x - m->bragg);
  return v;
}

// Another line at least as high within a half width: one peak to any
// decomposition.
bool isCovered(const TruthLine& t, const std::vector<const TruthLine*>& near) {
  for (const TruthLine* m : near)
    if (m != &t && m->height >= t.height && std::fabs(m->top - t.top) <= 0.5 * t.shape.fwhm)
      return true;
  return false;
}

// Samples the summed profile at 21 points of spacing dx around the top. A maximum at either end
// means the top is not a local peak of the sum. Otherwise it walks down each side for up to 80
// steps, or two FWHM, stopping at the first rise. Both sides must drop below the maximum by at
// least a tenth of the line's height.
bool isResolved(const ScanTruth& truth, size_t own) {
  const TruthLine& t = truth.lines[own];
  const std::vector<const TruthLine*> near = neighboursOf(truth, own);
  if (isCovered(t, near)) return false;
  const double dx = t.shape.fwhm / 40.0;  // a twentieth of the half width
  int best = -10;
  double top = -1.0;
  for (int k = -10; k <= 10; ++k)
    if (const double v = sumAt(near, t.top + k * dx); v > top) top = v, best = k;
  if (best == -10 || best == 10) return false;
  const double x0 = t.top + best * dx;
  for (int dir : {-1, 1}) {
    double prev = top, low = top;
    for (int k = 1; k <= 80; ++k) {
      const double v = sumAt(near, x0 + dir * k * dx);
      if (v > prev) break;
      prev = low = v;
    }
    // For a height of 100 and a maximum of 150, the lowest value reached on this side must be
    // below 140.
    if (low > top - 0.1 * t.height) return false;
  }
  return true;
}

// At least 0.03 degrees; a FWHM of 0.2 widens it to 0.05.
double matchWindow(const TruthLine& t) { return std::max(0.03, 0.25 * t.shape.fwhm); }

// A candidate pairing: its distance, the index into verdicts and the index into the listed
// two-thetas.
struct Pair {
  double distance;
  size_t verdict, reflection;
};

// Pairs lines and reflections one to one, closest first: the resolved lines
// in a first round, the others (weak lines under a stronger one, blends)
// then from the reflections left.
void matchClosestFirst(const ScanTruth& truth, const std::vector<double>& listed, ScanScore& s) {
  std::vector<char> taken(listed.size(), 0);
  // Resolved lines pick first, so a blend cannot take the reflection closest to a resolved line;
  // taken carries over into the second round.
  for (const bool resolvedRound : {true, false}) {
    std::vector<Pair> pairs;
    for (size_t v = 0; v < s.verdicts.size(); ++v) {
      if (s.verdicts[v].resolved != resolvedRound) continue;
      const TruthLine& t = truth.lines[s.verdicts[v].line];
      for (size_t r = 0; r < listed.size(); ++r) {
        const double d = std::fabs(listed[r] - t.top);
        if (d <= matchWindow(t)) pairs.push_back({d, v, r});
      }
    }
    // Ties in distance are broken by index, which makes the matching repeatable.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
      if (a.distance != b.distance) return a.distance < b.distance;
      return a.verdict != b.verdict ? a.verdict < b.verdict : a.reflection < b.reflection;
    });
    // Greedy over the sorted pairs: each verdict and each reflection is used at most once.
    for (const Pair& p : pairs)
      if (s.verdicts[p.verdict].match < 0 && !taken[p.reflection]) {
        s.verdicts[p.verdict].match = static_cast<int>(p.reflection);
        taken[p.reflection] = 1;
      }
  }
  // Reflections left unmatched count as false, and are flagged when they lie within the window of
  // any K-alpha2 line.
  for (size_t r = 0; r < listed.size(); ++r) {
    if (taken[r]) continue;
    FalseReflection f{listed[r], false};
    for (const TruthLine& t : truth.lines)
      if (t.alpha2 && std::fabs(listed[r] - t.top) <= matchWindow(t)) f.atAlpha2 = true;
    s.falses.push_back(f);
  }
}

// Lost relevant lines are counted as shifted when a false reflection lies within kShiftedReach
// match windows. The program-side recall counts inside, resolved lines at 5 * kProgramNoiseLevel
// sigma.
void countVerdicts(const ScanTruth& truth, ScanScore& s) {
  for (const LineVerdict& v : s.verdicts) {
    const TruthLine& t = truth.lines[v.line];
    const bool found = v.match >= 0;
    s.lines += v.inside;
    s.matched += found;
    if (v.relevant) {
      ++s.relevant;
      s.found += found;
      if (!found)
        for (const FalseReflection& f : s.falses)
          if (std::fabs(f.twoTheta - t.top) <= kShiftedReach * matchWindow(t)) {
            ++s.shifted;
            break;
          }
    }
    if (v.inside && v.resolved && t.height >= 5.0 * kProgramNoiseLevel * v.sigma) {
      ++s.relevantProgram;
      s.foundProgram += found;
    }
  }
  for (const FalseReflection& f : s.falses) s.atAlpha2 += f.atAlpha2;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Throws when the file cannot be opened.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

ScanTruth readScanTruth(const std::filesystem::path& path) {
  std::istringstream in(readText(path));
  ScanTruth t;
  std::string text;
  size_t record = 0;
  // record counts every record, blank ones included, so error messages point at the right place in
  // the file.
  while (std::getline(in, text)) {
    ++record;
    if (text.empty()) continue;
    if (text[0] == '#') {
      readHeaderRecord(text, t);
      continue;
    }
    TruthLine x;
    if (!readLineRecord(text, x)) badTruth(path, record, "not a line of generate_scan's truth");
    t.lines.push_back(x);
  }
  // Checked after the whole file, so a missing header is reported with the last record's number.
  if (t.lambda1 <= 0.0 || t.step <= 0.0 || t.steps == 0)
    badTruth(path, record, "the radiation or scan header is missing");
  return t;
}

// K-alpha2 entries stay false; only K-alpha1 lines are tested.
std::vector<bool> resolvedLines(const ScanTruth& truth) {
  std::vector<bool> resolved(truth.lines.size(), false);
  for (size_t i = 0; i < truth.lines.size(); ++i)
    if (!truth.lines[i].alpha2) resolved[i] = isResolved(truth, i);
  return resolved;
}

ScanScore scoreReflections(const ScanTruth& truth, const std::vector<double>& listed) {
  ScanScore s;
  s.listed = static_cast<int>(listed.size());
  s.listedTwoTheta = listed;
  const std::vector<bool> resolved = resolvedLines(truth);
  for (size_t i = 0; i < truth.lines.size(); ++i) {
    const TruthLine& t = truth.lines[i];
    if (t.alpha2) continue;
    LineVerdict v;
    v.line = i;
    // Poisson sigma of the expected counts, with the counts floored at 1: 400 counts give sigma
    // 20, so relevance needs a height of at least 100.
    v.sigma = std::sqrt(std::max(t.expected, 1.0));
    // A line must be at least one FWHM inside both ends of the scan.
    v.inside = t.top >= truth.start + t.shape.fwhm && t.top <= truth.finish - t.shape.fwhm;
    v.resolved = resolved[i];
    v.relevant = v.inside && v.resolved && t.height >= 5.0 * v.sigma;
    s.verdicts.push_back(v);
  }
  matchClosestFirst(truth, listed, s);
  countVerdicts(truth, s);
  return s;
}

// Only matched relevant lines contribute, so with none the median is 0.
double medianPositionError(const ScanTruth& truth, const ScanScore& score) {
  std::vector<double> errors;
  for (const LineVerdict& v : score.verdicts)
    if (v.relevant && v.match >= 0)
      errors.push_back(std::fabs(score.listedTwoTheta[static_cast<size_t>(v.match)] -
                                 truth.lines[v.line].top));
  return median(errors);
}

ScanMeasurement measureJob(const ScanTruth& truth, const std::filesystem::path& jobDir,
                           const std::string& label) {
  const tool::JobFolder folder = tool::openJobFolder(jobDir.string());
  std::string why;
  const std::optional<tool::JobParameters> job = tool::readJobParameters(folder, &why);
  // why carries readJobParameters' reason into the exception.
  if (!job) throw std::runtime_error("cannot read the parameters of " + jobDir.string() + ": " + why);
  const tool::ReflectionTable table = tool::readFinalReflections(folder.file(".npo"));
  std::vector<double> listed;
  for (const tool::Reflection& r : table.rows) listed.push_back(r.twoTheta);

  ScanMeasurement m;
  m.label = label;
  m.score = scoreReflections(truth, listed);
  m.positionError = medianPositionError(truth, m.score);
  m.prep = {job->P.IALFA2, job->P.HWBST, job->P.IBROAD, job->P.FACSTD};
  m.profile = tool::listingMode(folder.file(".npo")) == AnalysisMode::ProfileDecomposition;
  std::vector<double> halfWidths;
  for (const LineVerdict& v : m.score.verdicts)
    if (v.relevant) halfWidths.push_back(0.5 * truth.lines[v.line].shape.fwhm / truth.step);
  m.trueHalfWidth = median(halfWidths);
  // Full when the list reached kMaxReflections, or when the listing reports generated A1 peaks
  // being dropped.
  m.tableFull = static_cast<int>(listed.size()) >= kMaxReflections ||
                readText(folder.file(".npo")).find("PEAKS OF THE GENERATED A1 DATA DROPPED") !=
                    std::string::npos;
  return m;
}

std::string tableHeader() {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "%-22s %-7s %5s %5s %5s %5s %6s %7s %6s %5s %5s %6s %6s  %-6s %-9s %6s %6s %4s\n",
                "scan", "mode", "lines", "relev", "found", "shift", "recall", "rec@5N", "listed", "match",
                "at-a2", "prec.", "err/md", "alpha2", "halfwidth", "IBROAD", "FACSTD", "full");
  std::string s = buf;
  // The rule under the heading is as long as the heading without its newline.
  s += std::string(s.size() - 1, '-') + "\n";
  return s;
}

// The position error is printed in thousandths of a degree, and the half width as the true value
// over the job's HWBST.
std::string tableRow(const ScanMeasurement& m) {
  const ScanScore& s = m.score;
  const std::string alpha2 = std::string(m.prep.alpha2 == 1 ? "yes" : "no");
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "%-22s %-7s %5d %5d %5d %5d %6.3f %7.3f %6d %5d %5d %6.3f %6.1f  %-6s %-9s %6d %6.2f %4s\n",
                m.label.c_str(), m.profile ? "profile" : "peak", s.lines, s.relevant, s.found, s.shifted, s.recall(), s.recallProgram(),
                s.listed, s.matched, s.atAlpha2, s.precision(), 1000.0 * m.positionError, alpha2.c_str(),
                (fixed(m.trueHalfWidth, 1) + "/" + fixed(m.prep.halfWidth, 1)).c_str(),
                m.prep.broadening, m.prep.facstd, m.tableFull ? "yes" : "");
  return buf;
}

// One line per relevant line that went unmatched, then one per false reflection.
std::string lossReport(const ScanTruth& truth, const ScanScore& score) {
  std::string out;
  char buf[256];
  for (const LineVerdict& v : score.verdicts) {
    if (!v.relevant || v.match >= 0) continue;
    const TruthLine& t = truth.lines[v.line];
    double nearest = 1e9;  // signed: the reflection's two-theta minus the line's
    for (double x : score.listedTwoTheta)
      if (std::fabs(x - t.top) < std::fabs(nearest)) nearest = x - t.top;
    std::snprintf(buf, sizeof buf,
                  "lost   %9.4f  height %10.1f = %6.1f sigma  fwhm %.4f (%4.1f steps)  nearest "
                  "reflection %+.4f\n",
                  t.top, t.height, t.height / v.sigma, t.shape.fwhm, t.shape.fwhm / truth.step,
                  nearest);
    out += buf;
  }
  for (const FalseReflection& f : score.falses) {
    std::snprintf(buf, sizeof buf, "false  %9.4f%s\n", f.twoTheta,
                  f.atAlpha2 ? "  at a K-alpha2 line" : "");
    out += buf;
  }
  return out;
}

}  // namespace draveko::scans

#include "prep/prep.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>

#include "driver/parameters.h"
#include "jobs/job_folder.h"
#include "trials/trials.h"
#include "common/programs.h"
#include "pattern/capacities.h"
#include "pattern/geometry.h"
#include "records/arith.h"
#include "records/fail.h"
#include "records/layout.h"
#include "records/units.h"
#include "common/tool.h"

namespace draveko::tool {

namespace {

constexpr const char* kCmd = "prep";
constexpr int kMinSteps = 20;
// The program takes this many steps behind its lead-in points.
constexpr size_t kMaxSteps = kMaxMeasuredSteps;
constexpr int kUnit = 30;  // the one unit prep writes through
// The laboratory's Guinier camera: THMON, RADIUS, FM, GAMMA. A scan's job
// carries it too; the run replaces GAMMA and FM for diffractometer data.
constexpr std::array<double, 4> kGuinierCamera{13.30, 57.30, 120.0, 45.0};
// A film's lines are measured from this many points behind its dark part,
// and at least this many points must lie behind it.
constexpr int32_t kFilmLinesBehindDarkPart = 20;
constexpr int32_t kMinFilmPointsBehindDarkPart = 200;
// A film holds at least this many points.
constexpr int32_t kMinFilmPoints = 1000;

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The job name from the input's file name: letters, digits, '_' and '-'
// kept, anything else made '_', at most kJobNameLength characters.
std::string jobFromInput(const std::string& input) {
  std::string stem = std::filesystem::path(input).stem().string();
  std::string job;
  for (char c : stem) {
    if (job.size() == kJobNameLength) break;
    job += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  }
  return job.empty() ? std::string("JOB") : job;
}

// A record of at most n characters: control characters become blanks, and
// the text is padded with blanks (A fields right-justify a shorter text).
std::string record(const std::string& text, size_t n) {
  std::string s = text.substr(0, std::min(text.size(), n));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  s.resize(n, ' ');
  return s;
}

// Collects the records a layout writes, for checking the header as the
// program will read it.
class StringSink : public RecordSink {
 public:
  void putRecord(std::string_view r) override { records.emplace_back(r); }
  std::vector<std::string> records;
};

std::string where(const Scan& s, size_t k) {
  return "step " + std::to_string(k + 1) + " (two-theta " + realText(s.twoTheta[k]) + ")";
}

}  // namespace

std::string jobNameFromInput(const std::string& input) { return jobFromInput(input); }

// ---------------------------------------------------------------- the scan as the program sees it

namespace {

void requireTwoTheta(const Scan& s, const std::string& input) {
  if (s.twoTheta.empty()) toolFail(input + " holds no data points");
  for (size_t k = 0; k < s.twoTheta.size(); ++k)
    if (!std::isfinite(s.twoTheta[k]))
      toolFail(input + ": step " + std::to_string(k + 1) + " has no two-theta value");
}

// A scan that runs downwards is turned round.
void putInRisingOrder(Scan& s, PrepResult& r) {
  if (s.twoTheta.size() >= 2 && s.twoTheta.front() > s.twoTheta.back()) {
    std::reverse(s.twoTheta.begin(), s.twoTheta.end());
    std::reverse(s.counts.begin(), s.counts.end());
    r.notes.push_back("the scan runs from high to low two-theta; its steps were put in rising order");
  }
}

// The steps within --range. A tolerance of a millionth of a degree keeps a
// range end written as the step's own two-theta.
Scan cropToRange(const Scan& s, const PrepOptions& o) {
  const double from = o.rangeFrom.value_or(-1e300), to = o.rangeTo.value_or(1e300);
  Scan c = s;
  c.twoTheta.clear();
  c.counts.clear();
  for (size_t k = 0; k < s.twoTheta.size(); ++k)
    if (s.twoTheta[k] >= from - 1e-6 && s.twoTheta[k] <= to + 1e-6) {
      c.twoTheta.push_back(s.twoTheta[k]);
      c.counts.push_back(s.counts[k]);
    }
  if (c.twoTheta.empty())
    toolFail("no step of " + o.input + " lies in the range given by --range (the scan runs from " +
             realText(s.twoTheta.front()) + " to " + realText(s.twoTheta.back()) + ")");
  return c;
}

void requireFiniteCounts(const Scan& s, const std::string& input) {
  for (size_t k = 0; k < s.twoTheta.size(); ++k)
    if (!std::isfinite(s.counts[k]))
      toolFail(input + ": " + where(s, k) + " holds no number as its count");
}

// Negative counts refused, or set to 0 with --negative clip.
void treatNegativeCounts(Scan& s, const PrepOptions& o, PrepResult& r) {
  size_t negatives = 0, firstNegative = 0;
  for (size_t k = 0; k < s.twoTheta.size(); ++k)
    if (s.counts[k] < 0.0 && negatives++ == 0) firstNegative = k;
  if (negatives == 0) return;
  if (o.negative == NegativeCounts::Refuse)
    toolFail(o.input + ": " + std::to_string(negatives) + " negative count(s), the first " +
             realText(s.counts[firstNegative]) + " at " + where(s, firstNegative) +
             "; the program takes counts of 0 or more (--negative clip sets them to 0)");
  for (double& c : s.counts) c = std::max(c, 0.0);
  r.clipped = negatives;
  r.notes.push_back(std::to_string(negatives) + " negative count(s) set to 0 (--negative clip)");
}

// As many steps as the program takes; a longer scan is offered a range
// that fits.
void requireStepCount(const Scan& s, const std::string& input) {
  const size_t n = s.twoTheta.size();
  if (n < static_cast<size_t>(kMinSteps))
    toolFail(input + ": " + std::to_string(n) + " step(s); the program needs at least " +
             std::to_string(kMinSteps));
  if (n > kMaxSteps) {
    const double step = (s.twoTheta.back() - s.twoTheta.front()) / static_cast<double>(n - 1);
    toolFail(input + ": " + std::to_string(n) + " steps from " + realText(s.twoTheta.front()) +
             " to " + realText(s.twoTheta.back()) + "; the program takes at most " +
             std::to_string(kMaxSteps) + ": crop the scan with --range, for example --range " +
             fixed(s.twoTheta.front(), 3) + ":" +
             fixed(s.twoTheta.front() + static_cast<double>(kMaxSteps - 1) * step, 3));
  }
}

}  // namespace

Scan conditionScan(Scan s, const PrepOptions& o, PrepResult& r) {
  requireTwoTheta(s, o.input);
  putInRisingOrder(s, r);
  if (o.rangeFrom || o.rangeTo) s = cropToRange(s, o);
  requireFiniteCounts(s, o.input);
  treatNegativeCounts(s, o, r);
  requireStepCount(s, o.input);
  double largest = 0.0;
  for (double c : s.counts) largest = std::max(largest, c);
  if (!(largest > 0.0)) toolFail(o.input + ": every count is 0; there is nothing to decompose");
  return s;
}

// ---------------------------------------------------------------- radiation

namespace {

// The radiation --anode or --wavelength names; nullopt when neither is given.
std::optional<Radiation> radiationFromOptions(const PrepOptions& o) {
  if (!o.anode.empty()) {
    const Anode* a = findAnode(o.anode);
    return Radiation{a->alpha1, a->alpha2, std::string("--anode ") + a->name};
  }
  if (!o.wavelength1) return std::nullopt;
  if (o.wavelength2) return Radiation{*o.wavelength1, *o.wavelength2, "--wavelength"};
  if (const Anode* a = anodeForWavelength(*o.wavelength1))
    return Radiation{a->alpha1, a->alpha2,
                     "--wavelength " + realText(*o.wavelength1) + " (" + a->name + " K-alpha)"};
  if (o.monochromatic) return Radiation{*o.wavelength1, 0.0, "--wavelength"};
  usageFail(kCmd, "--wavelength " + realText(*o.wavelength1) + " matches no anode (" +
                      anodeNames() + "): give both as --wavelength L1:L2, or --monochromatic");
}

Radiation copperRadiation(const std::string& source) {
  const Anode* cu = findAnode("Cu");
  return {cu->alpha1, cu->alpha2, source};
}

}  // namespace

Radiation chooseRadiation(const PrepOptions& o, const Scan& scan, PrepResult& r) {
  if (std::optional<Radiation> given = radiationFromOptions(o)) return *given;
  if (std::optional<Radiation> named = radiationFromMetadata(scan.meta)) {
    if (!(named->alpha2 > 0.0) && !o.monochromatic)
      toolFail("the file names K-alpha1 " + realText(named->alpha1) +
                   ", which matches no anode; give --wavelength L1:L2, --anode or --monochromatic",
               kToolUsage);
    return *named;
  }
  r.notes.push_back("no wavelength given or named by the file: Cu K-alpha assumed for DLOL "
                    "(--anode or --wavelength names another)");
  return copperRadiation("assumed: Cu");
}

// ---------------------------------------------------------------- the files

namespace {

void openFile(Units& U, const std::filesystem::path& path) {
  if (!U.open(kUnit, path.string(), Units::Status::Unknown))
    toolFail("cannot create " + path.string(), kToolCannotWrite);
}

void writeMemory(Units& U, const std::filesystem::path& dir, const std::string& job) {
  static const Layout kA40("(A40)");
  openFile(U, dir / "draveko.mem");
  U.write(kUnit, kA40, {Value(record(job, kJobNameLength))});
  U.close(kUnit);
}

// The parameter file, through the program's own writer: each value at the
// columns the program reads it from, labels in the free columns.
void writeParameters(Units& U, const std::filesystem::path& path, const std::string& title,
                     const Params& P, const int (&iopar)[5]) {
  const int32_t units[5] = {iopar[0], iopar[1], iopar[2], iopar[3], iopar[4]};
  openFile(U, path);
  draveko::writeParameters(U, kUnit, record(title, 80), units, P);
  U.close(kUnit);
}

const Layout& scanHeaderLayout() {
  static const Layout kScan("(4F10.5)");
  return kScan;
}

// The header record, and a check that the program will count exactly
// `steps` measured steps from it and place them where the scan has them.
std::vector<Value> scanHeader(const PrepResult& r, float time) {
  const float start = static_cast<float>(r.start);
  const float step = static_cast<float>(r.step);
  if (!(std::round(r.step * 1e5) >= 1.0))
    toolFail("the step " + realText(r.step) + " is below the 0.00001 degrees the pattern file holds");
  const double stepWritten = std::round(r.step * 1e5) / 1e5;
  const float finish = static_cast<float>(std::round(r.start * 1e5) / 1e5 +
                                          static_cast<double>(r.steps - 1) * stepWritten);
  std::vector<Value> header{Value(start), Value(finish), Value(step), Value(time)};

  StringSink sink;
  scanHeaderLayout().write(sink, header);
  float START = 0.0f, FINISH = 0.0f, STEPW = 0.0f, TIME = 0.0f;
  readFromText(sink.records.at(0), scanHeaderLayout(),
               {Target(START), Target(FINISH), Target(STEPW), Target(TIME)}, "the scan header");
  // The count exactly as the transformation forms it.
  const LD steps = measuredStepCount(START, FINISH, STEPW);
  const int32_t nmeas = steps <= LD(kMaxMeasuredSteps) ? INT(steps) : -1;
  if (nmeas != static_cast<int32_t>(r.steps))
    toolFail("the header " + sink.records[0] + " would give " + std::to_string(nmeas) +
                 " steps instead of " + std::to_string(r.steps) + " (start, step or range too large?)",
             kToolBadInput);
  return header;
}

// How far the program's two-theta of each step (START + k STEP, with the
// five decimals of the header) lies from the scan's, in steps.
double placementError(const Scan& s, double stepWritten, double startWritten, double step) {
  double worst = 0.0;
  for (size_t k = 0; k < s.twoTheta.size(); ++k)
    worst = std::max(worst, std::fabs(startWritten + static_cast<double>(k) * stepWritten -
                                      s.twoTheta[k]));
  return worst / step;
}

// ---------------------------------------------------------------- derived values

// The values every job gets whatever its data: every curve file kept and
// every refined group plotted (the companion's plots are drawn from the
// curve files), no point limit, no group skipped, no amorphous hump (NC1
// and NC2 at their smallest values); no line taken as skew until the
// lines' asymmetry is measured.
void commonValues(Params& P) {
  P.KEEPRW = P.KEEPOB = P.KEEPCA = P.KEEPDI = P.KEEPBG = 1;
  P.MAXPNT = kMaxPoints;
  P.IPGST = 0;
  P.SKWPOS = 0.0f;
  P.ISKIP1 = P.ISKIP2 = 0;
  P.CURV = 0.0f;
  P.NC1 = 1;
  P.NC2 = 20;
  P.LAAG = 1;
  P.IHELP = 0;
  P.IPRNT1 = 0;
  P.IPRNT2 = 1;
  P.IASMRF = 0;
  P.ISBMOD = 0;
  P.IPRPG1 = P.IPRPG2 = 0;
}

std::string twoThetaList(const MeasuredValues& in, const std::vector<LineWidth>& lines) {
  std::string s;
  for (const LineWidth& l : lines)
    s += std::string(s.empty() ? "" : ", ") + fixed(in.twoThetaAt(l.index), 2) + " (" +
         fixed(l.halfWidth, 1) + ")";
  return s;
}

void explain(PrepResult& r, const char* name, const std::string& value, const std::string& why) {
  r.explained.push_back({name, value, why});
}

// The background and the noise near it, the asymmetry of the strong lines
// and the widths of the isolated lines above it; the envelope's window
// follows the line width, so the width measurement runs once more with
// the width it found.
struct LineMeasurement {
  PeakWidth strongest;
  Saturation saturation;
  PointNoise noise;
  SkewFinding skew;
  WidthMeasurement widths;
};

// The step from which lines are symmetric: SKWPOS's.
size_t firstSymmetricStep(const MeasuredValues& in, double skewBelow) {
  const double fromSkwpos = (skewBelow - in.start) / in.step;
  return fromSkwpos <= 0.0
             ? 0
             : static_cast<size_t>(std::min(fromSkwpos, static_cast<double>(in.counts.size())));
}

LineMeasurement measureLines(const MeasuredValues& in, const PrepOptions& o) {
  const std::vector<double>& y = in.counts;
  LineMeasurement m;
  m.strongest = strongestPeakWidth(y, !in.alpha2Shifts.empty());
  m.saturation = flatTops(y);
  const double ceiling = m.saturation.found ? m.saturation.level : 0.0;
  double guess = m.strongest.found ? m.strongest.halfWidth : 5.0;
  {
    const std::vector<double> bg = lowerEnvelope(y, envelopeWindow(guess));
    m.noise = backgroundNoise(y, bg);
    m.skew = findSkew({y, bg, m.noise.sd, in.start, in.step}, in.alpha2Shifts, in.alpha2Ratio);
  }
  const double skewBelow = o.skwpos ? *o.skwpos : m.skew.found ? m.skew.below : 0.0;
  const size_t symmetricFrom = firstSymmetricStep(in, skewBelow);
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<double> bg = lowerEnvelope(y, envelopeWindow(guess));
    m.noise = backgroundNoise(y, bg);
    m.widths = isolatedLineWidths(y, bg, m.noise.sd, in.alpha2Shifts, in.alpha2Ratio, ceiling,
                                  symmetricFrom, 9);
    if (!m.widths.found || envelopeWindow(m.widths.halfWidth) == envelopeWindow(guess)) break;
    guess = m.widths.halfWidth;
  }
  return m;
}

// How the isolated lines were measured, for HWBST's explanation.
std::string widthExplanation(const MeasuredValues& in, const WidthMeasurement& w, float skwpos) {
  std::string why = "half the FWHM in steps: the median of " + std::to_string(w.lines.size()) +
                    " strong isolated single lines (above SKWPOS first, where lines are "
                    "symmetric), at two-theta (half width) " +
                    twoThetaList(in, w.lines);
  if (w.oddWidths > 0)
    why += "; " + std::to_string(w.oddWidths) +
           " more left out as blends (width beyond 0.7 to 1.4 times the others')";
  why += !in.alpha2Shifts.empty()
             ? "; measured on the low-angle side (K-alpha2 widens the other) and corrected for "
               "the companion, which draws the maximum towards it"
             : "; measured on both sides";
  if (skwpos > 0.0f)
    why += "; lines below SKWPOS " + fixed(skwpos, 0) +
           " on their high-angle side (the axial tail widens the other)";
  if (w.lines.size() < 3) why += "; fewer than three such lines exist";
  return why;
}

// HWBST: given, else the median width of the isolated lines, else the
// strongest line's width, else 5.
void chooseHwbst(const MeasuredValues& in, const LineMeasurement& m, const PrepOptions& o,
                 PrepResult& r) {
  Params& P = r.P;
  if (o.hwbst) {
    P.HWBST = static_cast<float>(std::round(*o.hwbst * 10.0) / 10.0);
    explain(r, "HWBST", fixed(P.HWBST, 1), "--hwbst");
  } else if (m.widths.found) {
    P.HWBST = hwbstFromWidth(m.widths.halfWidth, true);
    explain(r, "HWBST", fixed(P.HWBST, 1), widthExplanation(in, m.widths, P.SKWPOS));
    if (m.widths.lines.size() < 3)
      r.notes.push_back("HWBST rests on " + std::to_string(m.widths.lines.size()) +
                        " isolated single line(s) only, fewer than three (--hwbst gives another)");
  } else if (m.strongest.found) {
    P.HWBST = hwbstFromWidth(m.strongest);
    explain(r, "HWBST", fixed(P.HWBST, 1),
            "half the FWHM in steps of the strongest line, at two-theta " +
                fixed(in.twoThetaAt(m.strongest.index), 2) +
                ": no strong line stands alone (each has a neighbour within six half widths)");
    r.notes.push_back("no strong line stands alone: HWBST is the strongest line's half width, "
                      "which a close neighbour widens (--hwbst gives another)");
  } else {
    P.HWBST = 5.0f;
    explain(r, "HWBST", "5.0", "assumed: no line has a half-height crossing");
    r.notes.push_back("no line has a half-height crossing: HWBST 5.0 assumed (--hwbst gives another)");
  }
}

// The asymmetry ratios of the lines measured, for SKWPOS's explanation.
std::string asymmetryList(const MeasuredValues& in, const std::vector<LineAsymmetry>& lines) {
  std::string s;
  for (const LineAsymmetry& a : lines)
    s += std::string(s.empty() ? "" : ", ") + fixed(in.twoThetaAt(a.index), 2) + " (" +
         fixed(a.ratio, 2) + "+-" + fixed(a.uncertainty, 2) + (a.skew() ? ", skew" : "") + ")";
  return s;
}

// SKWPOS and IASMRF: given, else from the measured asymmetry of the strong
// lines standing alone: lines below SKWPOS are fitted with a skew, which
// the program refines (IASMRF 1); none where the lines are symmetric.
void chooseSkewRegion(const MeasuredValues& in, const SkewFinding& f, const PrepOptions& o,
                      PrepResult& r) {
  Params& P = r.P;
  const std::string measured =
      f.lines.empty()
          ? std::string("no strong line stands alone to measure its asymmetry")
          : "the low-angle side's half width over a symmetric line's (with K-alpha2 the "
            "symmetric doublet of the measured high side), +- its counting noise, of " +
                std::to_string(f.lines.size()) + " strong lines standing alone at two-theta " +
                asymmetryList(in, f.lines);
  if (o.skwpos) {
    P.SKWPOS = static_cast<float>(*o.skwpos);
    explain(r, "SKWPOS", fixed(P.SKWPOS, 2), "--skwpos");
  } else if (f.found) {
    P.SKWPOS = static_cast<float>(std::min(f.below, 180.0));
    explain(r, "SKWPOS", fixed(P.SKWPOS, 2),
            "lines below are taken as skew: 5 degrees above the highest line whose ratio is at "
            "least 1.25 and up to which the median ratio is at least 1.5 (a neighbour widens "
            "one side of a line either way, a tail the low side of every line), rounded up to "
            "5 degrees; " + measured);
  } else {
    P.SKWPOS = 0.0f;
    explain(r, "SKWPOS", "0.00",
            "no line taken as skew: the median ratio of the lines stays below 1.5 (symmetric "
            "lines, a neighbour widening one side or the other); " + measured);
  }
  P.IASMRF = P.SKWPOS > 0.0f ? 1 : 0;
  explain(r, "IASMRF", std::to_string(P.IASMRF),
          P.IASMRF == 1 ? "the skew of the lines below SKWPOS is refined, from SKEW"
                        : "no skew to refine");
}

// IBROAD and SKEW: given, else from HWBST.
void chooseBroadeningAndSkew(float hwbst, const PrepOptions& o, PrepResult& r) {
  Params& P = r.P;
  if (o.ibroad) {
    P.IBROAD = *o.ibroad;
    explain(r, "IBROAD", std::to_string(P.IBROAD), "--ibroad");
  } else {
    P.IBROAD = broadeningFactor(hwbst);
    explain(r, "IBROAD", std::to_string(P.IBROAD),
            P.IBROAD == 1
                ? "lines of normal width: a half width of 4 to 5 steps (2W of 8 to 10) is normal, "
                  "HWBST " + fixed(hwbst, 1) + " is below 7.5"
                : "broad lines: HWBST " + fixed(hwbst, 1) +
                      " steps is about " + std::to_string(P.IBROAD) +
                      " times the normal 4 to 5 steps; the program thins the pattern by this "
                      "factor (HWBST/5, rounded)");
  }
  if (o.skew) {
    P.SKEW = static_cast<float>(*o.skew);
    explain(r, "SKEW", fixed(P.SKEW, 1), "--skew");
  } else {
    P.SKEW = skewStart(hwbst);
    explain(r, "SKEW", fixed(P.SKEW, 1),
            "160/HWBST^2, the asymmetry the program ties to that width (the start of its "
            "refinement for the lines below SKWPOS)");
  }
}

// Where the noise measure came from, for STDMIN's explanation.
std::string noiseExplanation(const MeasuredValues& in, const PointNoise& noise, double measure,
                             float facstd) {
  return "the noise measure " + fixed(measure, 3) + " on the program's scale: FACSTD " +
         fixed(facstd, 2) + " x 0.82 x the point noise " + fixed(noise.sd * in.scale, 4) + " (" +
         (in.diffractometer ? realText(std::round(noise.sd * 1000.0) / 1000.0) + " counts x 100/" +
                                  realText(std::round(100.0 / in.scale * 10.0) / 10.0) + ", "
                            : std::string()) +
         "from the second differences of " + std::to_string(noise.points) +
         " points near the background)";
}

// FACSTD, the program's noise measure, STDMIN and HWMIN.
void chooseNoiseValues(const MeasuredValues& in, const PointNoise& noise, const PrepOptions& o,
                       PrepResult& r) {
  Params& P = r.P;
  P.FACSTD = o.facstd ? static_cast<float>(*o.facstd) : kFacstd;
  explain(r, "FACSTD", fixed(P.FACSTD, 2),
          o.facstd ? std::string("--facstd")
                   : "the program's noise measure (observed minus its 7-point smoothing) is 0.82 of "
                     "the counting noise, and its thresholds are 2.5 to 3 measures: FACSTD 2 puts "
                     "them at 4 to 5 counting deviations, where noise seldom reaches");
  r.programScale = in.scale;
  r.noiseMeasure = noiseMeasure(noise.sd, in.scale, P.FACSTD);
  if (o.stdmin) {
    P.STDMIN = static_cast<float>(*o.stdmin);
    explain(r, "STDMIN", fixed(P.STDMIN, 2), "--stdmin");
  } else {
    P.STDMIN = stdminFromNoise(r.noiseMeasure);
    explain(r, "STDMIN", fixed(P.STDMIN, 2),
            "a quarter of " + noiseExplanation(in, noise, r.noiseMeasure, P.FACSTD));
  }
  if (o.hwmin) {
    P.HWMIN = static_cast<float>(*o.hwmin);
    explain(r, "HWMIN", fixed(P.HWMIN, 1), "--hwmin");
  } else {
    // Tied to the counting noise, not to FACSTD: 3 x 2 x 0.82 = 4.9 point
    // noises, whatever FACSTD the trials choose.
    const double measure = noiseMeasure(noise.sd, in.scale, kFacstd);
    P.HWMIN = hwminFromNoise(measure);
    explain(r, "HWMIN", fixed(P.HWMIN, 1),
            "three noise measures at FACSTD " + fixed(kFacstd, 0) + ", " + fixed(measure, 3) +
                " (4.9 point noises): a peak group lower than that is noise, and so is a "
                "weaker reflection");
  }
}

// The candidates' figures, for FACSTD's explanation.
std::string trialList(const TrialSearch& t) {
  std::string s;
  for (size_t k = 0; k < t.runs.size(); ++k) {
    const TrialRun& run = t.runs[k];
    s += std::string(s.empty() ? "" : "; ") + fixed(run.facstd, 2) + ": ";
    s += run.ran ? std::to_string(run.quality.reflections) + " reflections, chi2/dof " +
                       fixed(run.quality.reducedChiSquare, 2) + ", BIC " + fixed(run.quality.bic, 0)
                 : std::string("the program did not finish");
    if (k == t.chosen && t.found) s += " (chosen)";
  }
  return s;
}

// STDMIN at each FACSTD tried: given, else a quarter of the noise measure
// at it.
StdminForFacstd stdminForFacstd(const PrepOptions& o, const PrepResult& r) {
  const std::optional<double> given = o.stdmin;
  const double pointNoise = r.noise.sd, scale = r.programScale;
  return [given, pointNoise, scale](float facstd) {
    return given ? static_cast<float>(*given)
                 : stdminFromNoise(noiseMeasure(pointNoise, scale, facstd));
  };
}

// FACSTD and STDMIN set to the values the runs chose, their explanations
// replaced.
void setFacstdFromRuns(float facstd, float stdmin, const std::string& why, const PrepOptions& o,
                       PrepResult& r) {
  Params& P = r.P;
  P.FACSTD = facstd;
  P.STDMIN = stdmin;
  r.noiseMeasure = noiseMeasure(r.noise.sd, r.programScale, P.FACSTD);
  for (Explained& e : r.explained) {
    if (e.name == "FACSTD") {
      e.value = fixed(P.FACSTD, 2);
      e.why = why;
    } else if (e.name == "STDMIN" && !o.stdmin) {
      e.value = fixed(P.STDMIN, 2);
      e.why = "a quarter of " + fixed(r.noiseMeasure, 3) +
              ", the noise measure at the chosen FACSTD (FACSTD x 0.82 x the point noise " +
              fixed(r.noise.sd * r.programScale, 4) + " on the program's scale)";
    }
  }
}

// FACSTD (and STDMIN with it) by Schwarz's criterion over trial runs.
void chooseFacstdBySchwarz(const PrepOptions& o, const TrialJobWriter& write, PrepResult& r) {
  const TrialSearch t = searchFacstd(r.P, stdminForFacstd(o, r), write);
  r.trials = t;
  if (!t.found) {
    r.notes.push_back("FACSTD " + fixed(r.P.FACSTD, 2) + " kept: " + t.failure);
    return;
  }
  setFacstdFromRuns(t.runs[t.chosen].facstd, t.runs[t.chosen].stdmin,
                    "the program run at FACSTD " + trialList(t) +
                        "; going down from 2, a lower FACSTD is kept while it earns its place under "
                        "Schwarz's criterion (BIC: the chi-square of observed minus calculated over "
                        "every step, weighed by its counting variance, in units of the best run's "
                        "chi2/dof, must fall by more than ln(steps) per parameter, 3 per "
                        "reflection); the search stops at the first that does not (" +
                        fixed(t.seconds, 2) + " s)",
                    o, r);
}

// The counting noise of a value on the program's scale: a count's
// variance is proportional to it (the gain measured near the background),
// at least one count's; a film's values are no counts: the point noise.
CountingNoise countingNoiseOf(const PrepResult& r) {
  const double scale = r.programScale;
  const double pointNoise = r.noise.sd * scale;
  if (r.film || !(r.noise.gain() > 0.0))
    return {.gain = 0.0, .constant = std::max(pointNoise * pointNoise, 1e-12)};
  const double gain = r.noise.gain() * scale;
  return {.gain = gain, .constant = gain * scale};
}

// The values run and what each added, for FACSTD's explanation.
std::string measuredStepList(const FacstdMeasurement& m) {
  std::string s;
  for (size_t k = 0; k < m.steps.size(); ++k) {
    const FacstdStep& step = m.steps[k];
    s += std::string(s.empty() ? "" : "; ") + fixed(step.facstd, 2) + ": ";
    if (!step.ran) {
      s += "the program did not finish";
      continue;
    }
    s += std::to_string(step.reflections) + " reflections";
    if (k > 0)
      s += ", " + std::to_string(step.added.size()) + " added, " +
           std::to_string(standingOut(step.added)) + " standing out";
    s += k == m.chosen                            ? " (chosen)"
         : step.kept                              ? ""
         : k > 0 && step.added.empty()            ? " (passed over: it adds nothing)"
                                                  : " (not kept)";
  }
  return s;
}

// FACSTD (and STDMIN with it) measured: the program run at FACSTD 2 and
// lower, a lower value kept while what it adds stands out.
void chooseFacstdByMeasurement(const PrepOptions& o, const TrialJobWriter& write, PrepResult& r) {
  const FacstdMeasurement m = measureFacstd(r.P, stdminForFacstd(o, r), write, countingNoiseOf(r));
  r.measured = m;
  if (!m.found) {
    r.notes.push_back("FACSTD " + fixed(r.P.FACSTD, 2) + " kept: " + m.failure);
    return;
  }
  setFacstdFromRuns(
      m.steps[m.chosen].facstd, m.steps[m.chosen].stdmin,
      "measured: the program run at FACSTD " + measuredStepList(m) +
          ". Going down from 2, a lower FACSTD is kept while at least " +
          fixed(10.0 * kLeastStandingOutShare, 0) +
          " in 10 of the reflections it adds stand out of the residual (observed minus "
          "calculated) of the lowest value kept before it: a bump of at least " +
          fixed(kLeastBump, 1) +
          " counting deviations over the reflection's half width, at least the misfit (rms "
          "residual) from 2 to 12 half widths around it, not under the Lorentzian tail of a "
          "stronger reflection nor at its K-alpha2 place; a value that adds nothing is passed "
          "over, the search stops at the first that adds too little that stands out; dense "
          "narrow lines inflate the "
          "program's noise measure, and their missed lines stand out, while the tails of a few "
          "strong lines only take up misfit (" + fixed(m.seconds, 2) + " s)",
      o, r);
}

// FACSTD (and STDMIN with it) from runs of the program, unless given.
void chooseFacstdByTrials(const PrepOptions& o, const TrialJobWriter& write, PrepResult& r) {
  if (o.facstd) return;
  if (o.facstdTrials)
    chooseFacstdBySchwarz(o, write, r);
  else
    chooseFacstdByMeasurement(o, write, r);
}

// TRUNC just below the saturation --saturation names.
void truncBelowGivenSaturation(const MeasuredValues& in, double saturation, PrepResult& r) {
  Saturation sat;
  sat.found = true;
  sat.level = saturation * in.countScale;
  r.P.TRUNC = truncLevel(sat, in.scale, in.largest * in.scale, in.diffractometer);
  explain(r, "TRUNC", fixed(r.P.TRUNC, 1),
          "just below the saturation " + realText(saturation) + " (--saturation), " +
              fixed(sat.level * in.scale, 1) + " on the program's scale");
  if (saturation * in.countScale < in.largest)
    r.notes.push_back("--saturation " + realText(saturation) + " lies below the largest count " +
                      realText(in.largest / in.countScale) +
                      ": every stretch above it counts as truncated");
}

// TRUNC: given, else below the given or the found saturation, else above
// everything the program sees.
void chooseTrunc(const MeasuredValues& in, const Saturation& found, const PrepOptions& o,
                 PrepResult& r) {
  Params& P = r.P;
  if (o.trunc) {
    P.TRUNC = static_cast<float>(*o.trunc);
    explain(r, "TRUNC", fixed(P.TRUNC, 1), "--trunc");
  } else if (o.saturation) {
    truncBelowGivenSaturation(in, *o.saturation, r);
  } else if (found.found) {
    P.TRUNC = truncLevel(found, in.scale, in.largest * in.scale, in.diffractometer);
    explain(r, "TRUNC", fixed(P.TRUNC, 1),
            "just below the saturation: the largest value " + realText(found.level / in.countScale) +
                " holds on " + std::to_string(found.tops) + " flat top(s), the first " +
                std::to_string(found.run) + " steps long at two-theta " +
                fixed(in.twoThetaAt(found.first), 2));
  } else {
    P.TRUNC = truncLevel(found, in.scale, in.largest * in.scale, in.diffractometer);
    explain(r, "TRUNC", fixed(P.TRUNC, P.TRUNC < 999.95f ? 1 : 0),
            in.diffractometer
                ? "above everything the program sees: it scales the largest count to 100 "
                  "and draws its reference line 111 high; no flat top at the largest count"
                : "above the largest value " + fixed(in.largest, 2) +
                      " of the film; no flat top at the largest value");
  }
}

// The program's recommended values, unless given.
void recommendedValues(const PrepOptions& o, PrepResult& r) {
  Params& P = r.P;
  P.MAXPK = o.maxpk.value_or(6);
  explain(r, "MAXPK", std::to_string(P.MAXPK),
          o.maxpk ? "--maxpk" : "the program's advice: at most 8 peaks in a group, 6 appropriate");
  P.ITERSG = o.itersg.value_or(2);
  explain(r, "ITERSG", std::to_string(P.ITERSG),
          o.itersg ? "--itersg" : "two refinement cycles for a group of several subgroups");
  P.RATHWB = static_cast<float>(o.rathwb.value_or(2.0));
  explain(r, "RATHWB", fixed(P.RATHWB, 2),
          o.rathwb ? "--rathwb" : "a peak refined to twice the detected half width is split in two");
  P.DSTMIN = static_cast<float>(o.dstmin.value_or(0.75));
  explain(r, "DSTMIN", fixed(P.DSTMIN, 2),
          o.dstmin ? "--dstmin"
                   : "peaks closer than DSTMIN x half width x 0.5 are taken as one");
}

}  // namespace

void deriveValues(const MeasuredValues& in, const PrepOptions& o, PrepResult& r) {
  const LineMeasurement m = measureLines(in, o);
  r.strongest = m.strongest;
  r.saturation = m.saturation;
  r.noise = m.noise;
  r.skew = m.skew;
  r.widths = m.widths;
  chooseSkewRegion(in, m.skew, o, r);
  chooseHwbst(in, m, o, r);
  chooseBroadeningAndSkew(r.P.HWBST, o, r);
  chooseNoiseValues(in, m.noise, o, r);
  chooseTrunc(in, m.saturation, o, r);
  recommendedValues(o, r);
}

// ---------------------------------------------------------------- the job folder

namespace {

// The job folder's files, after every check: draveko.mem, the parameter
// file and the pattern file (written by `pattern`).
void writeJob(const PrepOptions& o, const PrepResult& r, const std::string& title,
              const int (&iopar)[5], const std::function<void(Units&)>& pattern) {
  const std::filesystem::path dir(o.out);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir))
    toolFail("cannot create the folder " + o.out + (ec ? ": " + ec.message() : ""),
             kToolCannotWrite);
  const std::filesystem::path mem = dir / "draveko.mem", fix = dir / (o.job + ".fix"),
                              npi = dir / (o.job + ".npi");
  if (!o.force)
    for (const auto& p : {mem, fix, npi})
      if (std::filesystem::exists(p))
        toolFail(p.string() + " exists; --force replaces the job's files", kToolCannotWrite);
  try {
    Units U;
    writeMemory(U, dir, o.job);
    writeParameters(U, fix, title, r.P, iopar);
    openFile(U, npi);
    pattern(U);
    U.close(kUnit);
    U.finish();
  } catch (const RunError& e) {
    toolFail(e.what(), kToolCannotWrite);
  }
}

// Explains the radiation values already set in r.P.
// What the companion test found, for IALFA2's explanation.
std::string companionExplanation(const PrepResult& r) {
  const Alpha2Finding& f = r.alpha2;
  std::string lines;
  size_t above = 0, below = 0;
  for (const CompanionTest& t : f.lines) {
    lines += std::string(lines.empty() ? "" : ", ") +
             fixed(r.start + static_cast<double>(t.index) * r.step, 2) + (t.above ? " above" : "") +
             (t.below ? " below" : "");
    above += t.above;
    below += t.below;
  }
  const std::string anode = f.anode ? f.anode->name : "Cu";
  return std::string(f.present ? "K-alpha1 and K-alpha2" : "K-alpha1 only") + ", measured on " +
         std::to_string(f.lines.size()) + " strong lines: a line of 0.3 to 0.8 of the height " +
         "peaks where a " + anode + " K-alpha2 companion stands (2 tan(theta) DLOL above) at " +
         std::to_string(above) + ", at the mirror place below at " + std::to_string(below) +
         "; the difference of the shares " + fixed(f.evidence, 2) +
         (f.present ? " reaches " : " stays below ") + fixed(kCompanionEvidence, 2) +
         (anode != "Cu" ? " (at Cu's separation " + fixed(f.cuEvidence, 2) + ")" : "") +
         "; lines tested at two-theta " + lines +
         " (--monochromatic or --anode say otherwise)";
}

void explainRadiation(PrepResult& r, bool film, bool monochromaticOption) {
  Params& P = r.P;
  explain(r, "IALFA2", std::to_string(P.IALFA2),
          film                  ? "a Guinier camera's monochromator passes K-alpha1 only"
          : r.alpha2Measured    ? companionExplanation(r)
          : P.IALFA2 == 1       ? "K-alpha1 and K-alpha2 (" + r.radiation.source +
                                   "; --monochromatic when the beam holds K-alpha1 only)"
          : monochromaticOption ? "--monochromatic: the scan holds no K-alpha2"
                                : "the file names a K-alpha2 ratio of 0: the scan holds no K-alpha2");
  explain(r, "DLOL", fixed(P.DLOL, 5),
          "(lambda2 - lambda1) / mean lambda of the wavelengths " + fixed(r.radiation.alpha1, 6) +
              " and " + fixed(r.radiation.alpha2, 6) + " (" + r.radiation.source + ")" +
              (P.IALFA2 == 0 ? "; not used without K-alpha2" : ""));
  explain(r, "FRNL", fixed(P.FRNL, 3),
          r.radiation.ratio > 0.0 && !film ? "the K-alpha2/K-alpha1 intensity ratio the file names"
                                           : "the K-alpha2/K-alpha1 intensity ratio");
}

void setCamera(Params& P, const std::array<double, 4>& camera) {
  P.THMON = static_cast<float>(camera[0]);
  P.RADIUS = static_cast<float>(camera[1]);
  P.FM = static_cast<float>(camera[2]);
  P.GAMMA = static_cast<float>(camera[3]);
}

// ---------------------------------------------------------------- a scan

// The scan as read and conditioned; a file of several blocks is noted.
Scan conditionedScan(const PrepOptions& o, PrepResult& r) {
  const Scan raw = loadScan(o.input, o.format, o.block);
  if (raw.blockCount > 1 && o.block == 0)
    r.notes.push_back(o.input + " holds " + std::to_string(raw.blockCount) +
                      " blocks; the first is used (--block N picks another)");
  return conditionScan(raw, o, r);
}

// The scan's steps: their count, step and range, a check that the five
// decimals of the pattern file place them where they were measured, and
// STEPW and REFLIN.
void placeScanSteps(const Scan& s, PrepResult& r) {
  r.steps = s.twoTheta.size();
  r.step = uniformStep(s.twoTheta);
  r.start = s.twoTheta.front();
  r.finish = s.twoTheta.back();
  const double stepWritten = std::round(r.step * 1e5) / 1e5;
  const double err = placementError(s, stepWritten, std::round(r.start * 1e5) / 1e5, r.step);
  if (err > 0.5)
    toolFail("with the five decimals the pattern file holds, the step " + fixed(r.step, 8) +
             " becomes " + fixed(stepWritten, 5) + " and the last steps would lie " +
             fixed(err, 2) + " steps from their two-theta; crop the scan with --range");
  if (err > 0.1)
    r.notes.push_back("the step rounded to five decimals places the last steps " + fixed(err, 2) +
                      " steps from their measured two-theta");

  Params& P = r.P;
  P.STEPW = static_cast<float>(r.step);
  explain(r, "STEPW", fixed(P.STEPW, 6),
          "the scan's step: " + std::to_string(r.steps) + " steps from " + fixed(r.start, 4) +
              " to " + fixed(r.finish, 4) + " degrees");
  // The transformation sets REFLIN itself; the value written is the one it
  // will compute, 100 steps before the first.
  P.REFLIN = static_cast<float>(r.start - 100.0 * r.step);
  explain(r, "REFLIN", fixed(P.REFLIN, 3),
          "100 steps before the first, where the transformation puts its reference line");
}

// Whether the strong lines of the counts carry K-alpha2 companions: the
// background and its noise as the values are derived, the companions
// tested at every anode's separation (at the file's own wavelength's only,
// where it names one).
Alpha2Finding companionsInData(const std::vector<double>& counts, const PrepResult& r,
                               bool wavelengthNamed) {
  const PeakWidth first = strongestPeakWidth(counts, false);
  const std::vector<double> bg =
      lowerEnvelope(counts, envelopeWindow(first.found ? first.halfWidth : 5.0));
  const PointNoise noise = backgroundNoise(counts, bg);
  const Anode* known = wavelengthNamed ? anodeForWavelength(r.radiation.alpha1) : nullptr;
  return findAlpha2({counts, bg, noise.sd, r.start, r.step}, known);
}

// IALFA2 (and, for a scan whose file names no wavelength, the anode) from
// the data when neither an option nor the file says.
void alpha2FromData(const std::vector<double>& counts, bool wavelengthNamed, PrepResult& r) {
  r.alpha2 = companionsInData(counts, r, wavelengthNamed);
  r.alpha2Measured = r.alpha2.decided;
  if (!r.alpha2.decided) {
    r.notes.push_back("fewer than " + std::to_string(kCompanionLines) +
                      " strong lines to test for K-alpha2 companions: K-alpha2 assumed "
                      "(--monochromatic says there is none)");
    return;
  }
  r.P.IALFA2 = r.alpha2.present ? 1 : 0;
  if (r.alpha2.present && !wavelengthNamed && r.alpha2.anode != nullptr &&
      std::string(r.alpha2.anode->name) != "Cu")
    r.radiation = {r.alpha2.anode->alpha1, r.alpha2.anode->alpha2,
                   std::string("the companions' separation: ") + r.alpha2.anode->name};
}

// The radiation of a scan: IALFA2, DLOL, FRNL, and the film camera's
// values, which the run replaces for diffractometer data.
void setScanRadiation(const PrepOptions& o, const Scan& s, const std::vector<double>& counts,
                      PrepResult& r) {
  r.radiation = chooseRadiation(o, s, r);
  Params& P = r.P;
  P.IALFA2 = o.monochromatic || r.radiation.monochromatic ? 0 : 1;
  const bool given = !o.anode.empty() || o.wavelength1 || o.monochromatic;
  if (!given && !r.radiation.alpha2Said)
    alpha2FromData(counts, radiationFromMetadata(s.meta).has_value(), r);
  P.DLOL = dlol(r.radiation);
  P.FRNL = r.radiation.ratio > 0.0 ? static_cast<float>(r.radiation.ratio) : kAlpha2Ratio;
  setCamera(P, kGuinierCamera);
  explainRadiation(r, false, o.monochromatic);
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
                .scale = 100.0 / written,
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
void writeScanJob(const PrepOptions& o, const PrepResult& r, const std::string& title,
                  const std::vector<Value>& header, const std::vector<double>& counts) {
  std::vector<float> values(counts.size());
  for (size_t k = 0; k < counts.size(); ++k) values[k] = static_cast<float>(counts[k]);
  const int iopar[5] = {1, 10, 3, 4, 15};
  writeJob(o, r, title, iopar, [&](Units& U) {
    static const Layout kA80("(A80)");
    static const Layout kCounts("(10F8.1)");
    U.write(kUnit, kA80, {Value(record(title, 80))});
    U.write(kUnit, scanHeaderLayout(), header);
    U.write(kUnit, kCounts, {Value(std::span<const float>(values))});
  });
}

// A writer of trial jobs: the job as `write` writes it, into the trial's
// folder with the trial's parameters.
TrialJobWriter trialWriter(const PrepOptions& o,
                           std::function<void(const PrepOptions&, const PrepResult&)> write) {
  return [o, write](const std::filesystem::path& dir, const Params& P) {
    PrepOptions t = o;
    t.out = dir.string();
    t.force = true;
    PrepResult r;
    r.job = o.job;
    r.P = P;
    write(t, r);
  };
}

PrepResult prepScan(const PrepOptions& o) {
  PrepResult r;
  r.job = o.job;
  r.folder = o.out;
  const Scan s = conditionedScan(o, r);
  commonValues(r.P);
  r.P.IDIFFR = 1;
  placeScanSteps(s, r);
  const std::vector<double> counts = countsToWrite(s, r);
  setScanRadiation(o, s, counts, r);
  deriveScanValues(counts, o, r);
  // The header record, checked before anything is written.
  const std::vector<Value> header = scanHeader(r, timePerStep(s.meta));
  const std::string title = scanTitle(o, s, r.countScale);
  if (o.shared)
    applySharedValues(*o.shared, o.sharedSource, r);
  else
    chooseFacstdByTrials(o, trialWriter(o, [&](const PrepOptions& t, const PrepResult& tr) {
                           writeScanJob(t, tr, title, header, counts);
                         }), r);
  writeScanJob(o, r, title, header, counts);
  return r;
}

// ---------------------------------------------------------------- a film

// A film as the program reads it: the title, kMaxPoints values, the first
// the point count.
struct Film {
  char title[80];
  std::vector<float> values = std::vector<float>(kMaxPoints);
  int32_t pointCount = 0;
  int32_t referenceLine = 0;  // the reference (focal) line, as the reader finds it
  int32_t darkPartEnd = 0;    // the end of the dark part, as the reader skips it
  float y(int32_t point) const { return values[static_cast<size_t>(point - 1)]; }
};

// The point count as the reader forms it from the first value, rounded
// half up; 0 when it is no count of 1 to kMaxPoints points.
int32_t filmPointCount(float first) {
  const LD n = LD(first) + LD(0.5f);
  return n >= 1.0L && n < LD(kMaxPoints + 1) ? roundHalfUp(first) : 0;
}

Film readFilm(const std::string& path) {
  Film f;
  static const Layout kA80("(A80)");
  static const Layout kTen("(10F8.2)");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) toolFail("no such file: " + path);
  try {
    Units U;
    if (!U.open(kUnit, path, Units::Status::Old)) toolFail("cannot open " + path);
    U.read(kUnit, kA80, {Target(f.title, 80)});
    U.read(kUnit, kTen, {Target(std::span<float>(f.values))});
    U.close(kUnit);
  } catch (const RunError& e) {
    toolFail("cannot read the film " + path + " (a title and 9000 values, 10F8.2): " + e.what());
  }
  f.pointCount = filmPointCount(f.values[0]);
  if (f.pointCount < kMinFilmPoints || f.pointCount > kMaxPoints)
    toolFail(path + ": the first value " + realText(f.values[0]) + " is not a point count from " +
             std::to_string(kMinFilmPoints) + " to " + std::to_string(kMaxPoints) +
             " (a film holds its point count there)");
  for (int32_t i = 2; i <= f.pointCount; ++i)
    if (f.y(i) < 0.0f)
      toolFail(path + ": point " + std::to_string(i) + " holds the negative value " +
               realText(f.y(i)));
  // The reference line and the dark part behind it, found as the reader
  // finds them.
  auto value = [&](int32_t point) { return f.y(point); };
  f.referenceLine = findReferenceLine(value);
  f.darkPartEnd = findDarkPartEnd(value, f.referenceLine);
  if (f.darkPartEnd + kMinFilmPointsBehindDarkPart > f.pointCount)
    toolFail(path + ": " + std::to_string(f.pointCount) + " points, of which the reference line (point " +
             std::to_string(f.referenceLine) + ") and the dark part behind it (to point " +
             std::to_string(f.darkPartEnd) + ") leave fewer than " +
             std::to_string(kMinFilmPointsBehindDarkPart));
  return f;
}

// Two-theta of a film point: REFLIN at the reference line, STEPW per point.
double filmTwoTheta(const Params& P, double step, const Film& f, int32_t point) {
  return P.REFLIN + (point - f.referenceLine) * step;
}

// The film's points: STEPW and REFLIN (given or assumed), the range of the
// points measured behind the dark part. Returns the first of them.
int32_t placeFilmPoints(const PrepOptions& o, const Film& f, PrepResult& r) {
  Params& P = r.P;
  P.STEPW = static_cast<float>(o.filmStep.value_or(0.01));
  P.REFLIN = static_cast<float>(o.reflin.value_or(0.0));
  r.step = P.STEPW;
  const int32_t first = f.darkPartEnd + kFilmLinesBehindDarkPart;
  r.steps = static_cast<size_t>(f.pointCount - first + 1);
  r.start = filmTwoTheta(P, r.step, f, first);
  r.finish = filmTwoTheta(P, r.step, f, f.pointCount);
  explain(r, "STEPW", fixed(P.STEPW, 6),
          o.filmStep ? std::string("--step") : std::string("the film's scan step, assumed (--step gives it)"));
  explain(r, "REFLIN", fixed(P.REFLIN, 3),
          (o.reflin ? std::string("--reflin: ") : std::string("")) +
              "two-theta of the focal line, found at point " + std::to_string(f.referenceLine) +
              "; the lines measured from point " + std::to_string(first) +
              ", behind the dark part");
  if (!o.filmStep) r.notes.push_back("the film's step is taken as 0.01 degrees (--step gives it)");
  return first;
}

// A Guinier camera's monochromator passes K-alpha1 only; the camera's
// values given or the laboratory's.
void setFilmRadiationAndCamera(const PrepOptions& o, PrepResult& r) {
  Params& P = r.P;
  P.IALFA2 = 0;
  r.radiation = radiationFromOptions(o).value_or(copperRadiation("Cu"));
  P.DLOL = dlol(r.radiation);
  P.FRNL = kAlpha2Ratio;
  setCamera(P, o.camera.value_or(kGuinierCamera));
  explainRadiation(r, true, o.monochromatic);
  explain(r, "GUINIE", fixed(P.THMON, 2) + " " + fixed(P.RADIUS, 2) + " " + fixed(P.FM, 1) + " " +
                           fixed(P.GAMMA, 1),
          o.camera ? "--camera" : "THMON, RADIUS, FM, GAMMA of the laboratory's Guinier camera (--camera gives others)");
}

// The values derived from the points from `first` on; TRUNC must also
// clear the focal line and the dark part.
void deriveFilmValues(const Film& f, int32_t first, const PrepOptions& o, PrepResult& r) {
  std::vector<double> y;
  y.reserve(r.steps);
  for (int32_t p = first; p <= f.pointCount; ++p) y.push_back(f.y(p));
  double largest = 0.0;
  for (int32_t p = 2; p <= f.pointCount; ++p) largest = std::max(largest, static_cast<double>(f.y(p)));
  const std::vector<double> noShifts;
  deriveValues({.counts = y,
                .alpha2Shifts = noShifts,
                .start = r.start,
                .step = r.step,
                .scale = 1.0,
                .largest = largest,
                .countScale = r.countScale,
                .diffractometer = false,
                .alpha2Ratio = r.P.FRNL},
               o, r);
}

// The film's job folder: the pattern file holds the title and the film's
// values as read. The program reads the film from its own unit
// (IOPAR(2) = IOPAR(3)).
void writeFilmJob(const PrepOptions& o, const PrepResult& r, const Film& f) {
  const std::string title = o.title.empty() ? std::string(f.title, 80) : o.title;
  const int iopar[5] = {1, 3, 3, 4, 5};
  writeJob(o, r, title, iopar, [&](Units& U) {
    static const Layout kA80("(A80)");
    static const Layout kTen("(10F8.2)");
    U.write(kUnit, kA80, {Value(record(title, 80))});
    U.write(kUnit, kTen, {Value(std::span<const float>(f.values))});
  });
}

PrepResult prepFilm(const PrepOptions& o) {
  PrepResult r;
  r.job = o.job;
  r.folder = o.out;
  r.film = true;
  const Film f = readFilm(o.input);
  commonValues(r.P);
  r.P.IDIFFR = 0;
  const int32_t first = placeFilmPoints(o, f, r);
  setFilmRadiationAndCamera(o, r);
  deriveFilmValues(f, first, o, r);
  if (o.shared)
    applySharedValues(*o.shared, o.sharedSource, r);
  else
    chooseFacstdByTrials(o, trialWriter(o, [&](const PrepOptions& t, const PrepResult& tr) {
                           writeFilmJob(t, tr, f);
                         }), r);
  writeFilmJob(o, r, f);
  return r;
}

}  // namespace

PrepResult runPrep(const PrepOptions& o) { return o.film ? prepFilm(o) : prepScan(o); }

namespace {

// What was found and written: the data, the radiation, the line width, the
// noise, (with --explain) every value and its reason, the notes, the files.
void printReport(const PrepOptions& o, const PrepResult& r, std::ostream& out) {
  const Params& P = r.P;
  if (r.film)
    out << "prep: " << o.input << ": a film of " << r.steps << " points behind its dark part, "
        << fixed(r.start, 3) << " to " << fixed(r.finish, 3) << " degrees\n";
  else
    out << "prep: " << o.input << ": " << r.steps << " steps from " << fixed(r.start, 4) << " to "
        << fixed(r.finish, 4) << " degrees by " << fixed(r.step, 5) << "\n";
  if (!r.film) {
    out << "  radiation   " << r.radiation.source << ": K-alpha1 " << fixed(r.radiation.alpha1, 6);
    if (r.radiation.alpha2 > 0.0) out << ", K-alpha2 " << fixed(r.radiation.alpha2, 6);
    out << "; DLOL " << fixed(P.DLOL, 5) << ", IALFA2 " << P.IALFA2 << "\n";
  }
  out << "  line width  HWBST " << fixed(P.HWBST, 1) << " steps, IBROAD " << P.IBROAD << ", SKEW "
      << fixed(P.SKEW, 1) << "\n";
  out << "  noise       " << fixed(r.noiseMeasure, 3) << " (on the program's scale); HWMIN "
      << fixed(P.HWMIN, 1) << ", STDMIN " << fixed(P.STDMIN, 2) << ", FACSTD "
      << fixed(P.FACSTD, 2) << ", TRUNC " << fixed(P.TRUNC, 1) << "\n";
  if (o.explain) {
    out << "  every value written, with what it came from:\n";
    for (const Explained& e : r.explained) {
      std::string name = e.name, value = e.value;
      name.resize(std::max<size_t>(name.size(), 7), ' ');
      if (value.size() < 10) value.insert(0, 10 - value.size(), ' ');
      out << "    " << name << value << "  " << e.why << "\n";
    }
  }
  if (o.shared) out << "  shared      every derived value: " << o.sharedSource << "\n";
  for (const std::string& n : r.notes) out << "  note: " << n << "\n";
  const std::filesystem::path dir(o.out);
  out << "wrote " << (dir / "draveko.mem").string() << ", " << (dir / (r.job + ".fix")).string()
      << ", " << (dir / (r.job + ".npi")).string() << "\n";
  out << "next: cd " << shellWord(o.out) << " && " << shellWord(programCommand()) << "\n";
}

}  // namespace

int prepCommand(PrepOptions o, std::ostream& out) {
  if (o.listFormats) {
    out << "Formats read by prep (--format NAME):\n" << formatList();
    return kToolOk;
  }
  completePrepOptions(o);
  if (o.series) {
    const std::vector<PrepResult> results = runSeries(o);
    for (size_t k = 0; k < results.size(); ++k) {
      PrepOptions one = o;
      one.input = o.inputs[k];
      one.out = results[k].folder;
      printReport(one, results[k], out);
    }
    return kToolOk;
  }
  chooseSharedParameters(o);
  printReport(o, runPrep(o), out);
  return kToolOk;
}

}  // namespace draveko::tool

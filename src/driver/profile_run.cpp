// The profile decomposition as a mode of the run: the measured steps taken
// from the pattern as the reader leaves it, decomposed, and reported.
#include "driver/profile_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "decompose/decompose.h"
#include "driver/analysis_mode.h"
#include "driver/stages.h"
#include "pattern/geometry.h"
#include "pattern/pattern_reader.h"
#include "records/arith.h"
#include "records/fail.h"
#include "report/formats.h"
#include "report/profile_report.h"

namespace draveko {

namespace {

// The record that names the mode, and the thresholds the run uses.
void announceMode(const PatternStore& S, Units& U, const Params& P) {
  static const Layout kMode(
      "('" + std::string(ProfileTableFormat::kModeRecord) +
       " (PSEUDO-VOIGT OR PEARSON VII PROFILES WITH AXIAL TAILS, FITTED BY WEIGHTED LEAST SQUARES)'/"
      "' A LINE STAYS WHEN ITS HEIGHT IS',F6.1,' TIMES ITS UNCERTAINTY; AT MOST',I3,"
      "' PASSES OVER THE RESIDUAL')");
  const ProfileSettings settings = profileSettings(P);
  U.write(S.listingUnit(), kMode, {Value(settings.significance), Value(settings.passes)});
}

// The decomposition's settings from the parameters: the K-alpha2 companion
// (IALFA2, DLOL, FRNL), the expected half width and the thresholds.
decompose::DecomposeOptions optionsOf(const Params& P) {
  const ProfileSettings settings = profileSettings(P);
  decompose::DecomposeOptions o;
  o.alpha2 = {P.IALFA2 == 1, P.DLOL, P.FRNL};
  o.halfWidthSteps = P.HWBST;
  o.saturation = P.TRUNC;
  o.keepSignificance = settings.significance;
  o.maxPasses = settings.passes;
  return o;
}

// The values of points first..last of the pattern as read.
std::vector<double> valuesOf(const PatternStore& S, int32_t first, int32_t last) {
  std::vector<double> v;
  v.reserve(static_cast<size_t>(std::max(0, last - first + 1)));
  for (int32_t I = first; I <= last; ++I) v.push_back(S.observed(I));
  return v;
}

// The measured steps handed to the decomposition, and where they lie in
// the pattern.
struct MeasuredSteps {
  decompose::DecomposeOptions options;
  int32_t firstPoint = 0, lastPoint = 0;
};

// A diffractometer: the counts behind the lead-in, at START + k STEP, on
// the program's scale (a value holds 1 / SCALE counts).
MeasuredSteps diffractometerSteps(const PatternStore& S, const Params& P) {
  MeasuredSteps m{optionsOf(P), kFirstMeasuredPoint, S.pointCount};
  m.options.values = valuesOf(S, m.firstPoint, m.lastPoint);
  m.options.firstTwoTheta = P.FIRSTT;
  m.options.stepWidth = P.STEPW;
  m.options.counts = true;
  m.options.countsPerValue = P.SCALE > 0.0f ? 1.0 / P.SCALE : 0.0;
  return m;
}

// ---- a film's reference line

// The reference line is fitted like any line, on the points before the
// skipped dark part, on a two-theta frame of its own placed at 90 degrees
// (where a line has no axial tail: the focal line has none) and without a
// K-alpha2 companion (it is no reflection).
constexpr double kReferenceFrame = 90.0;

struct ReferenceLine {
  int32_t found = 0;       // the reader's point
  double position = 0.0;   // the fitted point position (the reader's when not fitted)
  bool fitted = false;
  double height = 0.0, halfWidth = 0.0;  // values, points
};

ReferenceLine fitReferenceLine(const PatternStore& S, const Params& P) {
  ReferenceLine ref;
  ref.found = INT(S.candidatePosition(1));
  ref.position = ref.found;
  const int32_t first = 2, last = std::min(S.skipBegin - 1, S.pointCount);
  decompose::DecomposeOptions o = optionsOf(P);
  o.alpha2 = {};
  o.counts = false;
  o.values = valuesOf(S, first, last);
  o.stepWidth = P.STEPW;
  o.firstTwoTheta = kReferenceFrame + (first - ref.found) * static_cast<double>(P.STEPW);
  const decompose::Decomposition d = decompose::decompose(o);
  const auto strongest = std::max_element(
      d.reflections.begin(), d.reflections.end(),
      [](const auto& a, const auto& b) { return a.height < b.height; });
  if (strongest == d.reflections.end()) return ref;
  ref.position = ref.found + (strongest->twoTheta - kReferenceFrame) / P.STEPW;
  ref.fitted = true;
  ref.height = strongest->height;
  ref.halfWidth = 0.5 * strongest->fwhm / P.STEPW;
  return ref;
}

void reportReferenceLine(const PatternStore& S, Units& U, const Params& P,
                         const ReferenceLine& ref) {
  static const Layout kFitted(
      "('0REFERENCE LINE AT POINT',F10.3,' (HEIGHT',F9.1,', HALF WIDTH',F7.2,' POINTS), "
      "TWO-THETA',F9.3)");
  static const Layout kNotFitted(
      "('0REFERENCE LINE NOT FITTED: TAKEN AT POINT',I6,' AS FOUND, TWO-THETA',F9.3)");
  if (ref.fitted)
    U.write(S.listingUnit(), kFitted,
            {Value(static_cast<float>(ref.position)), Value(static_cast<float>(ref.height)),
             Value(static_cast<float>(ref.halfWidth)), Value(P.REFLIN)});
  else
    U.write(S.listingUnit(), kNotFitted, {Value(ref.found), Value(P.REFLIN)});
}

// Behind the dark part a film's values may still fall from its edge (the
// darkening runs out over tens of points): the decomposition starts where a
// running mean over a line's width (2 HWBST points) stops falling, so that
// the edge is not taken for lines; at most kEdgeWidths line widths in.
constexpr double kEdgeWidths = 20.0;

int32_t firstPointPastTheEdge(const PatternStore& S, const Params& P, int32_t first, int32_t last) {
  const double width = 2.0 * static_cast<double>(P.HWBST);
  const int32_t w = std::max<int32_t>(3, static_cast<int32_t>(std::lround(width)));
  const int32_t limit = std::min(last - 2 * w, first + static_cast<int32_t>(kEdgeWidths * width));
  const auto meanFrom = [&](int32_t i) {
    double sum = 0.0;
    for (int32_t k = i; k < i + w; ++k) sum += S.observed(k);
    return sum / w;
  };
  int32_t i = first;
  for (double mean = meanFrom(i); i < limit; ++i) {
    const double next = meanFrom(i + 1);
    if (!(next < mean)) break;
    mean = next;
  }
  return i;
}

// A film: the values behind the dark part and its edge, on the two-theta
// scale of the reference line (REFLIN at its fitted position, STEPW per
// point).
MeasuredSteps filmSteps(const PatternStore& S, const Params& P, const ReferenceLine& ref) {
  MeasuredSteps m{optionsOf(P), firstPointPastTheEdge(S, P, S.skipEnd + 1, S.pointCount),
                  S.pointCount};
  m.options.values = valuesOf(S, m.firstPoint, m.lastPoint);
  m.options.firstTwoTheta = (m.firstPoint - ref.position) * P.STEPW + P.REFLIN;
  m.options.stepWidth = P.STEPW;
  m.options.counts = false;
  return m;
}

// The decomposition tells lines from the background over stretches of many
// line widths, and its work grows with the width: an HWBST above
// kUsualHalfWidth steps that leaves fewer than kLeastWidthsInScan line
// widths (2 HWBST) in the measured steps is refused. Up to kUsualHalfWidth
// any scan is taken (a short one gives the lines it holds, or none).
constexpr double kLeastWidthsInScan = 20.0;
constexpr float kUsualHalfWidth = 20.0f;

void checkHalfWidthFits(const Params& P, const MeasuredSteps& m) {
  const double steps = static_cast<double>(m.options.values.size());
  const double largest = std::max(static_cast<double>(kUsualHalfWidth),
                                  std::floor(steps / (2.0 * kLeastWidthsInScan)));
  if (P.HWBST <= largest) return;
  char text[96];
  std::snprintf(text, sizeof text, "HWBST = %g (RUNPR1 record): ", static_cast<double>(P.HWBST));
  fail(text + std::string("the ") + std::to_string(m.options.values.size()) +
           " measured steps hold fewer than " +
           std::to_string(static_cast<int>(kLeastWidthsInScan)) +
           " line widths of 2 HWBST steps; the profile decomposition takes a half width of at "
           "most " + std::to_string(static_cast<int>(largest)) +
           " steps here (the half width at half maximum, in steps)",
       kExitParameter);
}

void reportSteps(const PatternStore& S, Units& U, const MeasuredSteps& m) {
  static const Layout kSteps(
      "('0DECOMPOSED: POINTS',I6,' TO',I6,', TWO-THETA',F10.4,' TO',F10.4,' BY',F10.6,"
      "' DEGREES')");
  static const Layout kNone("('0DECOMPOSED: NO MEASURED POINTS')");
  const size_t n = m.options.values.size();
  if (n == 0) {
    U.write(S.listingUnit(), kNone, {});
    return;
  }
  const double last = m.options.firstTwoTheta + static_cast<double>(n - 1) * m.options.stepWidth;
  U.write(S.listingUnit(), kSteps,
          {Value(m.firstPoint), Value(m.lastPoint),
           Value(static_cast<float>(m.options.firstTwoTheta)), Value(static_cast<float>(last)),
           Value(static_cast<float>(m.options.stepWidth))});
}

// A line whose top lies in a truncation interval (a clipped stretch at or
// above TRUNC) gets a negative height, as in the peak search's lists: its
// top was not measured, and its height is no measurement either.
void markClippedLines(const PatternStore& S, const MeasuredSteps& m, decompose::Decomposition& d) {
  const double step = m.options.stepWidth;
  for (decompose::Reflection& r : d.reflections) {
    const double at = m.firstPoint + (r.twoTheta - m.options.firstTwoTheta) / step;
    for (int32_t K = 1; K <= S.truncationCount; ++K)
      if (at >= S.truncationLow(K) - 0.5 && at <= S.truncationHigh(K) + 0.5) {
        r.height = -std::fabs(r.height);
        break;
      }
  }
}

MeasuredSteps measuredSteps(const PatternStore& S, Units& U, const Params& P,
                            StageTimer* timer) {
  if (P.IDIFFR == 1) return diffractometerSteps(S, P);
  markStage(timer, "reference line");
  const ReferenceLine ref = fitReferenceLine(S, P);
  reportReferenceLine(S, U, P, ref);
  return filmSteps(S, P, ref);
}

}  // namespace

void runProfileDecomposition(PatternStore& S, Units& U, const Params& P, StageTimer* timer) {
  announceMode(S, U, P);
  markStage(timer, "pattern reader");
  Params unthinned = P;  // the decomposition takes every point
  unthinned.IBROAD = 1;
  readPattern(S, U, unthinned);
  const MeasuredSteps m = measuredSteps(S, U, P, timer);
  reportSteps(S, U, m);
  checkHalfWidthFits(P, m);

  markStage(timer, "decomposition");
  decompose::Decomposition d = decompose::decompose(m.options);
  markClippedLines(S, m, d);
  const DecomposedSteps steps{m.options.firstTwoTheta, m.options.stepWidth, &m.options.values,
                              m.options.counts, m.options.countsPerValue};
  markStage(timer, "decomposition report");
  writeDecompositionReport(S, U, steps, d);
  markStage(timer, "reflection list");
  writeProfileReflectionList(S, U, d);
  writeProfileCurves(U, steps, d);
}

}  // namespace draveko

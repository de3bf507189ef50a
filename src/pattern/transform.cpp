// Transformation of a diffractometer pattern into the shape of a film
// pattern: an artificial reference line at point 51, an empty lead-in up to
// point 150, the measured counts from point 151 on, scaled to a largest
// value of 100.
//
// The diffractometer file: a title "(A80)"; one record "(4F10.5)" with
// START, FINISH, STEP (two-theta of the first and last step and the step
// width, degrees) and the counting time; then the counts, "(10F8.1)".
#include "pattern/transform.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "pattern/curve_files.h"
#include "pattern/geometry.h"
#include "pattern/strip_alpha2.h"
#include "records/arith.h"
#include "records/fail.h"
#include "records/fixed_units.h"

namespace draveko {

namespace {

// Skip limits inside the empty lead-in, taken when the parameter file gives
// 0.
constexpr int32_t kDefaultSkipBegin = 100;
constexpr int32_t kDefaultSkipEnd = kLeadInPoints;

std::string realText(LD x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6Lg", x);
  return buf;
}

// The pattern files on the pattern unit and the trace unit hold every value
// as F8.2: a value outside these bounds would be written as asterisks and
// could not be read back. Returns the first point whose value does not fit,
// or 0.
int32_t firstMisfit(const Table1<float, kMaxPoints>& Y) {
  for (int32_t I = 1; I <= kMaxPoints; ++I) {
    const float v = Y(I);
    if (!std::isfinite(v) || LD(v) <= -9999.995L || LD(v) >= 99999.995L) return I;
  }
  return 0;
}

// The second record of the scan file.
struct ScanHeader {
  float start = 0.0f;   // two-theta of the first step, degrees
  float finish = 0.0f;  // two-theta of the last step
  float step = 0.0f;    // step width
  float time = 0.0f;    // counting time
};

// The empty lead-in, points 1 to 150, with the artificial reference line
// rising to 111 at point 51 and falling again.
void putLeadIn(PatternStore& S) {
  static const float kReferenceLine[11] = {2, 3, 4, 6, 10, 15, 28, 50, 80, 100, 111};
  for (int32_t I = 1; I <= kLeadInPoints; ++I) S.observed(I) = 0.0f;
  for (int32_t k = 1; k <= 11; ++k) {
    S.observed(kArtificialReferencePoint - 11 + k) = kReferenceLine[k - 1];
    S.observed(kArtificialReferencePoint + 11 - k) = kReferenceLine[k - 1];
  }
}

// Reads the title and the scan header from the scan file and lists both.
ScanHeader readScanHeader(PatternStore& S, Units& U) {
  static const Layout kA80("(A80)");
  static const Layout kTitle("(1H0,A80)");
  static const Layout kHeader("(4F10.5)");
  static const Layout kHeaderEcho(
      "(' START=',F10.3,'  FINISH=',F10.3,'  STEP=',F10.5,'  TIME=',F10.4)");
  const int32_t in = S.patternFileUnit();
  const int32_t list = S.listingUnit();
  U.read(in, kA80, {Target(S.title)});
  U.write(list, kTitle, {Value(S.title)});
  ScanHeader h;
  U.read(in, kHeader, {Target(h.start), Target(h.finish), Target(h.step), Target(h.time)});
  U.write(list, kHeaderEcho, {Value(h.start), Value(h.finish), Value(h.step), Value(h.time)});
  return h;
}

// The largest two-theta magnitude the reflection list can print (F10.3).
constexpr LD kLargestPrintableTwoTheta = 99999.999L;

// The number of measured steps of the header, checked as a whole: finite
// values, a positive STEP, FINISH above START, 1 to 8850 steps (more would
// not fit behind the 150 lead-in points), and two-theta values, lead-in
// included, that the reflection list can print. Anything else is refused
// naming the field.
int32_t measuredSteps(const ScanHeader& h, const Units& U, int32_t in) {
  const std::string header =
      "record 2 of file " + U.fileName(in) + " (unit " + std::to_string(in) + ")";
  const std::string values = "diffractometer scan START " + realText(h.start) + ", FINISH " +
                             realText(h.finish) + ", STEP " + realText(h.step);
  auto refuse = [&](const std::string& what) {
    fail(header + ": " + values + ": " + what, kExitParameter);
  };
  const struct {
    const char* name;
    float value;
  } fields[] = {{"START", h.start}, {"FINISH", h.finish}, {"STEP", h.step}, {"TIME", h.time}};
  for (const auto& f : fields)
    if (!std::isfinite(f.value)) refuse(std::string(f.name) + " is not a finite number");
  if (!(h.step > 0.0f))
    fail(header + ": " + values + " give no steps (STEP must be a positive number)",
         kExitParameter);
  if (!(h.finish > h.start)) refuse("FINISH must lie above START");
  const LD firstPoint = LD(h.start) - LD(kLeadInPoints) * h.step;
  if (firstPoint < -kLargestPrintableTwoTheta || LD(h.finish) > kLargestPrintableTwoTheta)
    refuse(std::string(LD(h.finish) > kLargestPrintableTwoTheta ? "FINISH" : "START") +
           " gives two-theta values that the reflection list cannot print");
  const LD steps = measuredStepCount(h.start, h.finish, h.step);
  if (steps > LD(kMaxMeasuredSteps))
    fail(header + ": " + realText(steps) + " measured steps from START " + realText(h.start) +
             " to FINISH " + realText(h.finish) + " by STEP " + realText(h.step) +
             "; at most " + std::to_string(kMaxMeasuredSteps) + " fit",
         kExitParameter);
  return INT(steps);
}

// Reads the counts behind the lead-in (the scan file is left rewound) and
// sets the point count; the points behind the pattern are 0.
void readCounts(PatternStore& S, Units& U, int32_t steps) {
  static const Layout kCounts("(10F8.1)");
  const int32_t in = S.patternFileUnit();
  if (steps >= 1) {
    U.read(in, kCounts, {Target(S.observed.range(kFirstMeasuredPoint, kLeadInPoints + steps))},
           MissingFields::Refused);
  }
  U.rewind(in);
  S.pointCount = steps + kLeadInPoints;
  S.observed(1) = FLOAT(S.pointCount);
  for (int32_t I = S.pointCount + 1; I <= kMaxPoints; ++I) S.observed(I) = 0.0f;
}

// Scales the counts to a largest count of 100. With no positive count (all
// zero, or no steps at all) there is nothing to scale by: the counts stay
// as read. Counts far below zero, scaled, do not fit the transformed
// pattern: the run ends naming the count's place in the scan file. Returns
// the factor (1 when nothing was scaled).
float scaleCounts(PatternStore& S, const Units& U) {
  float largest = 0.0f;
  for (int32_t I = kFirstMeasuredPoint; I <= S.pointCount; ++I)
    if (S.observed(I) > largest) largest = S.observed(I);
  float factor = 1.0f;
  if (largest > 0.0f) {
    factor = scaleTo100(largest);
    for (int32_t I = kFirstMeasuredPoint; I <= S.pointCount; ++I)
      S.observed(I) = scaledCount(S.observed(I), factor);
  }
  if (const int32_t I = firstMisfit(S.observed)) {
    const int32_t in = S.patternFileUnit();
    const int32_t k = I - kFirstMeasuredPoint;  // 0-based step: ten counts a record
    fail("record " + std::to_string(3 + k / 10) + " of file " + U.fileName(in) + " (unit " +
             std::to_string(in) + "), column " + std::to_string(k % 10 * 8 + 1) +
             ": the count scaled to the largest count 100 becomes " + realText(S.observed(I)) +
             ", which does not fit the transformed pattern (F8.2)",
         kExitIo);
  }
  return factor;
}

// What the run takes from the scan: the header's first two-theta and step,
// the skip limits (the defaults inside the lead-in when the parameter file
// gives 0) and the reference line 100 steps before the first measured step.
ScanPlacement placeScan(const ScanHeader& h, const Params& P) {
  ScanPlacement placed{};
  placed.firstTwoTheta = h.start;
  placed.stepWidth = h.step;
  placed.skipBegin = P.ISKIP1 == 0 ? kDefaultSkipBegin : P.ISKIP1;
  placed.skipEnd = P.ISKIP2 == 0 ? kDefaultSkipEnd : P.ISKIP2;
  placed.referenceTwoTheta = referenceLineTwoTheta(placed.firstTwoTheta, placed.stepWidth);
  return placed;
}

// The transformed pattern, in the film form, on the pattern unit for the
// pattern reader (left rewound), and the values the scan gave the run on
// the listing.
void writeTransformedPattern(const PatternStore& S, Units& U, const ScanPlacement& placed) {
  static const Layout kA80("(A80)");
  static const Layout kPattern("(10F8.2)");
  static const Layout kSkipEcho(
      "(59H0INPUT PARAMETER VALUES FOR THE  DATA TRANSFORMED BY TRANSD//24H  ISKIP1 ISKIP2 "
      "REFLIN  //1H ,2I7,F7.2)");
  const int32_t out = S.patternUnit();
  U.write(out, kA80, {Value(S.title)});
  U.write(out, kPattern, {Value(S.observed.range(1, kMaxPoints))});
  U.rewind(out);
  U.write(S.listingUnit(), kSkipEcho,
          {Value(placed.skipBegin), Value(placed.skipEnd), Value(placed.referenceTwoTheta)});
}

// The .raw curve: two-theta and scaled count of every measured step.
void writeRawCurve(const PatternStore& S, Units& U, const ScanPlacement& placed, int32_t steps) {
  const Layout& curve = curveLayout(CurveFile::Raw);
  const TwoThetaScale scale{FLOAT(kFirstMeasuredPoint), placed.stepWidth, placed.firstTwoTheta};
  for (int32_t I = kFirstMeasuredPoint; I <= kLeadInPoints + steps; ++I) {
    U.write(kRawUnit, curve, {Value(scale.twoTheta(LD(I))), Value(S.observed(I))});
  }
}

// The generated alpha1 pattern, in the film form, on the trace unit (left
// rewound). An alpha2 share FRNL of 1 or more makes the stripping grow
// instead of remove: intensities beyond the pattern layout end the run.
void writeAlpha1Pattern(PatternStore& S, Units& U, const ScanPlacement& placed, const Params& P) {
  static const Layout kA80("(A80)");
  static const Layout kPattern("(10F8.2)");
  stripAlpha2(S, U,
              Alpha2Stripping{placed.stepWidth, placed.referenceTwoTheta, P.QLABDA, P.FRNL,
                              P.DLOL});
  if (const int32_t I = firstMisfit(S.working))
    fail("alpha2 stripping with FRNL = " + realText(P.FRNL) + " (INSTRU record) gives " +
             realText(S.working(I)) + " at point " + std::to_string(I) +
             ", which does not fit the generated alpha1 pattern (F8.2); FRNL is the "
             "intensity ratio alpha2 / alpha1, about 0.5",
         kExitParameter);
  const int32_t trace = S.traceUnit();
  U.write(trace, kA80, {Value(S.title)});
  U.write(trace, kPattern, {Value(S.working.range(1, kMaxPoints))});
  U.rewind(trace);
}

}  // namespace

ScanPlacement transformScan(PatternStore& S, Units& U, const Params& P) {
  putLeadIn(S);
  const ScanHeader header = readScanHeader(S, U);
  const int32_t steps = measuredSteps(header, U, S.patternFileUnit());
  readCounts(S, U, steps);
  const float scale = scaleCounts(S, U);
  ScanPlacement placed = placeScan(header, P);
  placed.scale = scale;
  writeTransformedPattern(S, U, placed);
  writeRawCurve(S, U, placed, steps);
  if (P.IALFA2 == 1) writeAlpha1Pattern(S, U, placed, P);
  return placed;
}

}  // namespace draveko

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

#include "pattern/strip_alpha2.h"
#include "pattern/geometry.h"
#include "records/arith.h"
#include "records/fail.h"
#include "records/fixed_units.h"

namespace draveko {

namespace {

constexpr int kFirstStep = kFirstMeasuredPoint;
constexpr int kMaxSteps = kMaxMeasuredSteps;

std::string realText(LD x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6Lg", x);
  return buf;
}

// The pattern files on IOPAR(2) and IOPAR(5) hold every value as F8.2: a
// value outside these bounds would be written as asterisks and could not be
// read back. Returns the first point whose value does not fit, or 0.
int32_t firstMisfit(const Table1<float, kMaxPoints>& Y) {
  for (int32_t I = 1; I <= kMaxPoints; ++I) {
    const float v = Y(I);
    if (!std::isfinite(v) || LD(v) <= -9999.995L || LD(v) >= 99999.995L) return I;
  }
  return 0;
}

}  // namespace

ScanPlacement transformScan(PatternStore& S, Units& U, const Params& P) {
  float FIRSTT = P.FIRSTT, STEPW = P.STEPW, REFLIN = P.REFLIN, FRNL = P.FRNL, QLABDA = P.QLABDA,
        DLOL = P.DLOL;
  int32_t ISKIP1 = P.ISKIP1, ISKIP2 = P.ISKIP2;
  const int32_t IALFA2 = P.IALFA2;
  static const Layout kA80("(A80)");
  static const Layout kTitle("(1H0,A80)");
  static const Layout kHeader("(4F10.5)");
  static const Layout kHeaderEcho(
      "(' START=',F10.3,'  FINISH=',F10.3,'  STEP=',F10.5,'  TIME=',F10.4)");
  static const Layout kCounts("(10F8.1)");
  static const Layout kPattern("(10F8.2)");
  static const Layout kSkipEcho(
      "(59H0INPUT PARAMETER VALUES FOR THE  DATA TRANSFORMED BY TRANSD//24H  ISKIP1 ISKIP2 "
      "REFLIN  //1H ,2I7,F7.2)");
  static const Layout kCurve("(2f10.3)");
  // The artificial reference line, rising to 111 at point 51 and falling again.
  static const float R[11] = {2, 3, 4, 6, 10, 15, 28, 50, 80, 100, 111};

  const int32_t LIST = S.listingUnit();
  const int32_t IN = S.patternFileUnit();

  // 1., 2. Empty lead-in with the reference line.
  for (int32_t I = 1; I <= 150; ++I) S.observed(I) = 0.0f;
  for (int32_t k = 1; k <= 11; ++k) {
    S.observed(40 + k) = R[k - 1];
    S.observed(62 - k) = R[k - 1];
  }

  // 3. Title.
  U.read(IN, kA80, {Target(S.title)});
  U.write(LIST, kTitle, {Value(S.title)});

  // 4. Scan angles; the step of the file replaces the parameter file's.
  float START = 0.0f, FINISH = 0.0f, TIME = 0.0f;
  U.read(IN, kHeader, {Target(START), Target(FINISH), Target(STEPW), Target(TIME)});
  U.write(LIST, kHeaderEcho, {Value(START), Value(FINISH), Value(STEPW), Value(TIME)});
  const std::string header =
      "record 2 of file " + U.fileName(IN) + " (unit " + std::to_string(IN) + ")";

  // 5. Number of measured steps; the 0.05 absorbs rounding of the division.
  // A step that is not a positive number gives no count (and no angle scale
  // for the later stages): the pattern is refused.
  if (!(STEPW > 0.0f) || !std::isfinite(STEPW) || !std::isfinite(START) ||
      !std::isfinite(FINISH))
    fail(header + ": diffractometer scan START " + realText(START) + ", FINISH " +
             realText(FINISH) + ", STEP " + realText(STEPW) +
             " give no steps (STEP must be a positive number)",
         kExitParameter);
  const LD steps = measuredStepCount(START, FINISH, STEPW);
  // More steps than the store holds behind the 150 lead-in points: refused
  // rather than cropped, so that no measured step is silently lost.
  if (steps > LD(kMaxSteps))
    fail(header + ": " + realText(steps) + " measured steps from START " +
             realText(START) + " to FINISH " + realText(FINISH) + " by STEP " +
             realText(STEPW) + "; at most " + std::to_string(kMaxSteps) + " fit",
         kExitParameter);
  // FINISH below START: no measured steps (a count below zero would make
  // the point count smaller than the lead-in itself).
  const int32_t NMEAS = INT(steps);

  // 6.
  FIRSTT = START;

  // 7. Counts.
  if (NMEAS >= 1) U.read(IN, kCounts, {Target(S.observed.range(kFirstStep, 150 + NMEAS))});
  U.rewind(IN);

  // 8. Point count.
  S.pointCount = NMEAS + 150;
  S.observed(1) = FLOAT(S.pointCount);
  for (int32_t I = S.pointCount + 1; I <= kMaxPoints; ++I) S.observed(I) = 0.0f;

  // 9. Scaling to a largest count of 100. With no positive count (all
  // zero, or no steps at all) there is nothing to scale by: the counts stay
  // as read.
  float MAX = 0.0f;
  for (int32_t I = kFirstStep; I <= S.pointCount; ++I)
    if (S.observed(I) > MAX) MAX = S.observed(I);
  if (MAX > 0.0f) {
    const float FACT = R4(LD(100.0f) / MAX);
    for (int32_t I = kFirstStep; I <= S.pointCount; ++I) S.observed(I) = R4(LD(S.observed(I)) * FACT);
  }

  // Counts far below zero, scaled, do not fit the transformed pattern.
  if (const int32_t I = firstMisfit(S.observed)) {
    const int32_t k = I - kFirstStep;  // 0-based step: ten counts a record
    fail("record " + std::to_string(3 + k / 10) + " of file " + U.fileName(IN) + " (unit " +
             std::to_string(IN) + "), column " + std::to_string(k % 10 * 8 + 1) +
             ": the count scaled to the largest count 100 becomes " + realText(S.observed(I)) +
             ", which does not fit the transformed pattern (F8.2)",
         kExitIo);
  }

  // 10. Skip limits inside the empty lead-in.
  if (ISKIP1 == 0) ISKIP1 = 100;
  if (ISKIP2 == 0) ISKIP2 = 150;

  // 11. The reference line lies 100 steps before the first measured step.
  REFLIN = R4(LD(FIRSTT) - LD(100.0f) * STEPW);

  // 12. The transformed pattern for the pattern reader.
  const int32_t OUT = S.patternUnit();
  U.write(OUT, kA80, {Value(S.title)});
  U.write(OUT, kPattern, {Value(S.observed.range(1, kMaxPoints))});
  U.rewind(OUT);

  // 13.
  U.write(LIST, kSkipEcho, {Value(ISKIP1), Value(ISKIP2), Value(REFLIN)});

  // 14. Curve file: two-theta and scaled count of every measured step.
  for (int32_t k = 0; k <= NMEAS - 1; ++k) {
    const float X = R4(LD(FIRSTT) + LD(FLOAT(k)) * STEPW);
    U.write(kRawUnit, kCurve, {Value(X), Value(S.observed(kFirstStep + k))});
  }

  // 15. Generated alpha1 pattern.
  if (IALFA2 == 1) {
    stripAlpha2(S, U, Alpha2Stripping{STEPW, REFLIN, QLABDA, FRNL, DLOL});
    // An alpha2 share FRNL of 1 or more makes the stripping grow instead of
    // remove: intensities beyond the pattern layout end the run here.
    if (const int32_t I = firstMisfit(S.working))
      fail("alpha2 stripping with FRNL = " + realText(FRNL) + " (INSTRU record) gives " +
               realText(S.working(I)) + " at point " + std::to_string(I) +
               ", which does not fit the generated alpha1 pattern (F8.2); FRNL is the "
               "intensity ratio alpha2 / alpha1, about 0.5",
           kExitParameter);
    const int32_t A1 = S.traceUnit();
    U.write(A1, kA80, {Value(S.title)});
    U.write(A1, kPattern, {Value(S.working.range(1, kMaxPoints))});
    U.rewind(A1);
  }
  return ScanPlacement{FIRSTT, STEPW, ISKIP1, ISKIP2, REFLIN};
}

}  // namespace draveko

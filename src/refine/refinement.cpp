// The refinement of every peak group (PEAKFT in the listing's terms). Per
// group: its checks and geometry (two-theta of the centre, skew, alpha2
// shift, second coating), weak groups estimated directly, subgroups and
// their start vectors, the order of refinement, up to five simplex runs
// with a review of the peak set between them, then the group stored and
// plotted. Group 1 is the reference line: refined first, its refined
// position becomes the origin of two-theta.
#include "refine/refinement.h"

#include <cmath>
#include <vector>

#include "pattern/geometry.h"
#include "pattern/sign_marks.h"
#include "records/arith.h"
#include "refine/peak_review.h"
#include "refine/simplex.h"
#include "refine/small_groups.h"
#include "report/group_store.h"
#include "report/plot.h"

namespace draveko {

namespace {

constexpr int kMaxRuns = 5;  // simplex runs of a group, with reviews between them

// What the refinement of every group shares.
struct RefinementRun {
  const Params& P;
  // The monochromator term of the alpha2 shift [degrees two-theta]; 0
  // without a camera radius.
  float monochromatorTerm;
};

// The two-theta scale on the reference position in force.
TwoThetaScale scaleInForce(const PatternStore& S, const Params& P) {
  return TwoThetaScale{S.referencePosition, P.STEPW, P.REFLIN};
}

// The alpha2 shift in points where tan(theta) is tanTheta.
float alpha2ShiftAt(LD tanTheta, const RefinementRun& run) {
  return R4((tanTheta * run.P.DLOL / LD(kTwoThetaToThetaRadians) - run.monochromatorTerm) /
            run.P.STEPW);
}

int32_t groupCentre(const PatternStore& S) { return (S.windowBegin + S.windowEnd) / 2; }

// ---- The start of the run ---------------------------------------------------

// The refinement's copies of LAAG and IALFA2, the plot step, an empty
// simplex and reflection table, the detected reference line as the origin
// of two-theta; returns what every group shares.
RefinementRun startRun(PatternStore& S, const Params& P) {
  S.filmLayers = P.LAAG;
  S.fitsAlpha2 = P.IALFA2;
  S.plotStep = INT(LD(P.HWBST) / LD(5.0f) + LD(0.1f));
  if (S.plotStep < 1) S.plotStep = 1;
  S.simplex.fill(0.0f);
  S.reflectionCount = 0;
  S.referencePosition = std::fabs(S.peakPosition(1, 1));
  const LD denominator =
      cosl(LD(P.GAMMA) * LD(kDegreesToRadians)) * LD(2.0f) * P.RADIUS * LD(kDegreesToRadians);
  const float monochromatorTerm =
      denominator != 0.0L
          ? R4(tanl(LD(P.THMON) * LD(kDegreesToRadians)) * P.DLOL * P.FM / denominator)
          : 0.0f;
  return RefinementRun{P, monochromatorTerm};
}

// ---- The checks and geometry of a group --------------------------------------

// Writes the group's number to the trace unit and takes its window and peak
// count (at most the rows of the peak table); false for a group without
// peaks, which has nothing to refine.
bool startGroup(PatternStore& S, Units& U, int32_t group) {
  static const Layout kGroupNumber("(18H0PEAKGROUP  NUMBER,I4)");
  S.currentGroup = group;
  U.write(S.traceUnit(), kGroupNumber, {Value(S.currentGroup)});
  S.skewed = 0;
  S.refineSkew = 0;
  S.skewCoefficient = 0.0f;
  S.fitPeakCount = S.groupPeakCount(group);
  S.windowBegin = S.groupBeginPoint(group);
  S.windowEnd = S.groupEndPoint(group);
  if (S.fitPeakCount < 1) return false;
  if (S.fitPeakCount > kMaxGroupPeaks) S.fitPeakCount = kMaxGroupPeaks;
  return true;
}

// A group can be refined when its first and last estimates lie inside its
// window (otherwise the listing says so) and a noise block holds its
// centre; the noise level in force becomes that block's.
bool checkGroup(PatternStore& S, Units& U, int32_t group) {
  static const Layout kOutside(
      "(64H0ONE ESTIMATE OF POSITION IS OUTSIDE THE INTER VAL OF PEAK GROUP,I5)");
  if (std::fabs(S.peakPosition(1, group)) < FLOAT(S.windowBegin) ||
      std::fabs(S.peakPosition(S.fitPeakCount, group)) > FLOAT(S.windowEnd)) {
    U.write(S.listingUnit(), kOutside, {Value(S.currentGroup)});
    return false;
  }
  for (int32_t block = 1; block <= S.noiseBlockCount; ++block) {
    if (groupCentre(S) < S.noiseBlockEnd(block)) {
      S.noiseSigma = S.noiseBlockSigma(block);
      return true;
    }
  }
  return false;
}

// The alpha2 ratio and shift and the shift of the second coating at the
// group centre (two-theta T, tan(theta) t). With alpha2 the data come from
// the transformation, whose reference line is drawn without an alpha2
// companion: fitting one to it moves the origin of two-theta by about a
// step. The reference line is therefore refined as a single line; alpha2 is
// modelled for every other group.
void setShifts(PatternStore& S, const RefinementRun& run, int32_t group, float T, float t) {
  const Params& P = run.P;
  S.fitsAlpha2 = group == 1 ? 0 : P.IALFA2;
  S.alpha2Ratio = 0.0f;
  if (S.fitsAlpha2 == 1) {
    S.alpha2Ratio = P.FRNL;
    S.alpha2Shift = alpha2ShiftAt(t, run);
  }
  // The 0.19 mm between the two sensitive layers of the film; without a
  // camera radius the second coating has no shift.
  if (P.LAAG == 2) {
    const LD denominator = LD(2.0f) * P.RADIUS * LD(kDegreesToRadians);
    S.coatingShift =
        denominator != 0.0L
            ? R4(tanl((LD(P.GAMMA) - T) * LD(kDegreesToRadians)) * LD(0.19f) / denominator /
                 P.STEPW)
            : 0.0f;
  }
}

// The geometry at the group centre: skew below SKWPOS (never for the
// reference line; refined with IASMRF 1), the shifts, the detected half
// width and its width parameter, and the start of the refinement's flags.
void setGroupGeometry(PatternStore& S, const RefinementRun& run, int32_t group) {
  const Params& P = run.P;
  const float T = scaleInForce(S, P).twoTheta(FLOAT(groupCentre(S)));
  if (T < P.SKWPOS) S.skewed = 1;
  if (group == 1) S.skewed = 0;
  if (P.IASMRF == 1 && S.skewed == 1) S.refineSkew = 1;
  S.saturationLevel = 1000.0f;
  S.refineWidth = 1;
  S.hasClippedPeak = 0;
  const float t = R4(tanl(LD(T) * LD(kTwoThetaToThetaRadians)));
  setShifts(S, run, group, T, t);
  S.halfWidth = S.peakHalfWidth(1, group);
  S.tanThetaOverStepSquared = R4(LD(t) / (LD(P.STEPW) * P.STEPW));
  S.widthParameter = widthParameterOf(S.halfWidth);
}

// ---- The group header --------------------------------------------------------

void writeGroupHeader(const PatternStore& S, Units& U, int32_t group) {
  static const Layout kHeader(
      "(1H0,I3,18H PEAKGROUP   BEGIN,I6,7H    END,I6,I12,27H PEAKS       SHIFTS --ALFA2,F6.2,17H  -SECOND COATING,F6.2/5X,48HWIDTH CONST ASYMM INTC/O POSITION HEIGHT  AREA  ,61HPOSITION HEIGHT  AREA  POSITION HEIGHT  AREA  POSITION HEIGHT,5H AREA/6H BEGIN,F5.2,18X,4(F9.2,F7.1,7X)/29X,4(F9.2,F7.1,7X))");
  std::vector<Value> vals = {Value(S.currentGroup), Value(S.windowBegin),  Value(S.windowEnd),
                             Value(S.fitPeakCount), Value(S.alpha2Shift),  Value(S.coatingShift),
                             Value(S.peakHalfWidth(1, group))};
  for (int32_t J = 1; J <= S.fitPeakCount; ++J) {
    vals.emplace_back(S.peakPosition(J, group));
    vals.emplace_back(S.peakHeight(J, group));
  }
  U.write(S.listingUnit(), kHeader, vals);
}

// ---- Small groups ------------------------------------------------------------

// Whether the group is done without a fit: a group at most 8 noise levels
// high, or with a window longer than the calculated profile holds, has its
// peaks estimated directly; the reference line, which has no direct
// estimate, is skipped when too long and keeps its detected position.
bool settledWithoutFit(PatternStore& S, Units& U, const Params& P, int32_t group) {
  const bool tooLong = S.windowEnd - S.windowBegin + 1 > kMaxWindow;
  if (group == 1) return tooLong;
  if (LD(8.0f) * S.noiseSigma - S.groupLargest(group) >= 0.0L || tooLong) {
    estimateWeakGroupPeaks(S, U, scaleInForce(S, P));
    return true;
  }
  return false;
}

// ---- Preparing the fit: subgroups and start vectors ---------------------------

// The bound of the constant, the scale of the discrepancy and the height
// factor of the detected width.
void setFitScale(PatternStore& S, int32_t group) {
  S.maxConstant = R4(LD(0.1f) * S.groupLargest(group) + LD(2.0f) * S.noiseSigma);
  if (LD(S.maxConstant) > LD(8.0f) * S.noiseSigma) S.maxConstant = R4(LD(8.0f) * S.noiseSigma);
  S.windowOffset = S.windowBegin - 1;
  float sumOfSquares = 0.0f;
  for (int32_t I = S.windowBegin; I <= S.windowEnd; ++I)
    sumOfSquares = R4(LD(sumOfSquares) + LD(S.working(I)) * S.working(I));
  // A group without net intensity has no scale: the discrepancy is then
  // the plain sum of squares.
  S.inverseSumOfSquares = sumOfSquares != 0.0f ? R4(LD(1.0f) / sumOfSquares) : 1.0f;
  S.observedHeightFactor = observedHeightFactor(S, S.widthParameter);
}

// The peaks of the group into subgroups, each peak with its position and
// its alpha1 height (the detected height over the height factor). A change
// of sign of the half width starts a new subgroup (at most 5); a subgroup
// holds at most 8 peaks (the peak areas' room), a ninth opens the next one.
// A clipped peak lowers the saturation level to 2 below its data point.
void formSubgroups(PatternStore& S, int32_t group) {
  S.subgroupCount = 1;
  float sign = 1.0f;
  int32_t m = 0;  // peaks in the subgroup being formed
  auto nextSubgroup = [&] {
    S.subgroupPeakCount(S.subgroupCount) = m;
    S.subgroupCount = S.subgroupCount + 1;
    m = 0;
  };
  for (int32_t J = 1; J <= S.fitPeakCount; ++J) {
    const float p = S.peakPosition(J, group);
    float h = R4(LD(S.peakHeight(J, group)) / S.observedHeightFactor);
    if (h < 0.0f) {
      S.saturationLevel = R4(LD(S.working(pointOf(p))) - LD(2.0f));
      S.hasClippedPeak = 1;
      h = -h;
    }
    if (LD(sign) * S.peakHalfWidth(J, group) <= 0.0L && S.subgroupCount != kMaxSubgroups) {
      // A sign change before the subgroup's first peak opens no empty one.
      if (m > 0) nextSubgroup();
      sign = -sign;
    }
    // A subgroup holds 8 peaks: a ninth opens the next subgroup, and in the
    // last one it is dropped and counted.
    if (m == kMaxSubgroupPeaks && S.subgroupCount < kMaxSubgroups) nextSubgroup();
    if (m == kMaxSubgroupPeaks) {
      ++S.dropped.subgroupPeaks;
      continue;
    }
    m = m + 1;
    S.subgroupVector(S.subgroupCount, 2 * m - 1) = std::fabs(p);
    S.subgroupVector(S.subgroupCount, 2 * m) = h;
  }
  S.subgroupPeakCount(S.subgroupCount) = m;
}

// The start vector of subgroup K behind its peaks: constant 0, the width
// parameter, then the skew when refined (or, for the reference line with
// alpha2, the ratio), written to the trace unit; its alpha2 shift at the
// middle of its peaks in slot parameterCount+2.
void setStartVector(PatternStore& S, Units& U, const RefinementRun& run, int32_t group,
                    int32_t K) {
  static const Layout kInputSimplex("(15H  INPUT SIMPLEX,10F10.3/(15X,10F10.3))");
  const int32_t n = S.subgroupPeakCount(K);
  S.constantSlot = 2 * n + 1;
  S.parameterCount = S.constantSlot + S.refineWidth;
  S.subgroupVector(K, S.parameterCount) = S.widthParameter;
  S.subgroupVector(K, S.constantSlot) = 0.0f;
  if (S.refineSkew == 1) {
    S.parameterCount = S.parameterCount + 1;
    S.subgroupVector(K, S.parameterCount) = S.skewCoefficient;
  } else if (S.fitsAlpha2 != 0 && group == 1) {
    S.parameterCount = S.parameterCount + 1;
    S.subgroupVector(K, S.parameterCount) = S.alpha2Ratio;
  }
  std::vector<Value> vals;
  for (int32_t M = 1; M <= S.parameterCount; ++M) vals.emplace_back(S.subgroupVector(K, M));
  U.write(S.traceUnit(), kInputSimplex, vals);
  float shift = 0.0f;
  if (S.fitsAlpha2 == 1) {
    const LD middle = (LD(S.subgroupVector(K, 1)) + S.subgroupVector(K, 2 * n - 1)) / LD(2.0f);
    const float T = scaleInForce(S, run.P).twoTheta(middle);
    shift = alpha2ShiftAt(tanl(LD(T) * LD(kTwoThetaToThetaRadians)), run);
  }
  S.subgroupVector(K, S.parameterCount + 2) = shift;
}

// Subgroups, bounds and start vectors of the fit; returns the number of
// cycles over the subgroups (ITERSG, one more with a clipped peak, 1 for a
// single subgroup).
int32_t prepareFit(PatternStore& S, Units& U, const RefinementRun& run, int32_t group) {
  setFitScale(S, group);
  formSubgroups(S, group);
  int32_t cycles = run.P.ITERSG + S.hasClippedPeak;
  if (S.subgroupCount == 1) cycles = 1;
  S.widthParameter = widthParameterOf(S.halfWidth);
  S.minWidthParameter = R4(LD(0.1f) * S.widthParameter);
  if (S.skewed == 1) S.skewCoefficient = R4(LD(run.P.SKEW) / S.tanThetaOverStepSquared);
  for (int32_t K = 1; K <= S.subgroupCount; ++K) setStartVector(S, U, run, group, K);
  return cycles;
}

// ---- The order of refinement --------------------------------------------------

// The subgroup refined next: the highest of those not yet placed, of equal
// heights the last-numbered; when all remaining heights lie below -10, the
// first of them. (A placed subgroup's mark 0 could otherwise still win
// over heights of 0 or below.)
int32_t nextInOrder(PatternStore& S, const bool (&placed)[kMaxSubgroups + 1]) {
  float best = -10.0f;
  int32_t chosen = 0;
  for (int32_t K = 1; K <= S.subgroupCount; ++K) {
    if (placed[K]) continue;
    if (S.subgroupLargest(K) >= best) {
      best = S.subgroupLargest(K);
      chosen = K;
    }
  }
  for (int32_t K = 1; chosen == 0 && K <= S.subgroupCount; ++K)
    if (!placed[K]) chosen = K;
  return chosen;
}

// The subgroup with the highest peak is refined first. The largest height
// of each subgroup is kept in the last column of its vector while the
// order is worked out (a placed subgroup's is set to 0).
SubgroupOrder orderOfRefinement(PatternStore& S) {
  SubgroupOrder order;
  order(1) = 1;
  if (S.subgroupCount <= 1) return order;
  for (int32_t K = 1; K <= S.subgroupCount; ++K) {
    S.subgroupLargest(K) = -10.0f;
    for (int32_t J = 1; J <= S.subgroupPeakCount(K); ++J)
      if (S.subgroupVector(K, 2 * J) > S.subgroupLargest(K))
        S.subgroupLargest(K) = S.subgroupVector(K, 2 * J);
  }
  bool placed[kMaxSubgroups + 1] = {};
  for (int32_t KK = 1; KK <= S.subgroupCount; ++KK) {
    const int32_t chosen = nextInOrder(S, placed);
    order(KK) = chosen;
    S.subgroupLargest(chosen) = 0.0f;
    placed[chosen] = true;
  }
  return order;
}

// ---- The refinement runs with the peak review ----------------------------------

// The refined reference line: its alpha2 ratio (the last parameter of
// subgroup 1, which follows the width parameter as the reference line is
// never skewed) and its position, the new origin of two-theta.
void adoptReferenceLine(PatternStore& S) {
  if (S.fitsAlpha2 != 0) {
    const int32_t ratioSlot = 2 * S.subgroupPeakCount(1) + 1 + S.refineWidth + 1;
    S.alpha2Ratio = S.subgroupVector(1, ratioSlot);
  }
  S.referencePosition = S.subgroupVector(1, 1);
}

// Simplex runs, each in a fresh order of refinement, repeated while the
// review of the peak set changes it (at most five runs; the reference line
// is refined once and not reviewed). False when the review leaves the group
// without peaks: nothing is stored.
bool refineUntilStable(PatternStore& S, Units& U, const RefinementRun& run, int32_t group,
                       int32_t cycles) {
  for (int32_t runs = 1;; ++runs) {
    refineBySimplex(S, U, cycles, orderOfRefinement(S));
    if (group == 1) {
      adoptReferenceLine(S);
      return true;
    }
    if (runs >= kMaxRuns) return true;
    const ReviewOutcome review = reviewPeakSet(S, U, run.P, S.peakHalfWidth(1, group));
    if (review == ReviewOutcome::Empty) return false;
    if (review == ReviewOutcome::Unchanged) return true;
  }
}

// ---- Storing and plotting ------------------------------------------------------

// The group's reflections stored and listed, the alpha2 ratio in force for
// the measured lines after the reference line (which itself carries no
// alpha2), the plot with IPRNT2 not 0. The reference line's reflection
// leaves the table again.
void storeAndPlot(PatternStore& S, Units& U, const Params& P, int32_t group) {
  static const Layout kAlpha2Ratio("(16H ALPHA2/ALPHA1= ,F5.2)");
  const TwoThetaScale scale = scaleInForce(S, P);
  storeGroupReflections(S, U, scale);
  if (group == 1 && P.IALFA2 == 1) U.write(S.listingUnit(), kAlpha2Ratio, {Value(P.FRNL)});
  if (P.IPRNT2 != 0) plotGroup(S, U, scale);
  if (group == 1) S.reflectionCount = 0;
}

void refineGroup(PatternStore& S, Units& U, const RefinementRun& run, int32_t group) {
  if (!startGroup(S, U, group)) return;
  if (!checkGroup(S, U, group)) return;
  setGroupGeometry(S, run, group);
  writeGroupHeader(S, U, group);
  if (settledWithoutFit(S, U, run.P, group)) return;
  const int32_t cycles = prepareFit(S, U, run, group);
  if (!refineUntilStable(S, U, run, group, cycles)) return;
  storeAndPlot(S, U, run.P, group);
}

}  // namespace

void refineGroups(PatternStore& S, Units& U, const Params& P) {
  const RefinementRun run = startRun(S, P);
  for (int32_t group = 1; group <= S.groupCount; ++group) {
    // The groups before the start group IPGST are left out; the reference
    // line never is.
    if (group < P.IPGST && group > 1) continue;
    refineGroup(S, U, run, group);
  }
}

}  // namespace draveko

// The refinement of every peak group (PEAKFT in the listing's terms). Per
// group: its checks and geometry (two-theta of the centre, skew, alpha2
// shift, second coating), weak groups estimated directly, subgroups and
// their start vectors, the order of refinement, up to five simplex runs
// with a review of the peak set between them, then the group stored and
// plotted. Group 1 is the reference line: refined first, its refined
// position becomes the origin of two-theta.
//
// Every step takes the group's state (GroupFit, refine/group_fit.h) as its
// subject and reads from the pattern store only what the stages before the
// refinement left there.
#include "refine/refinement.h"

#include <array>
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
  // Every how many points the line-printer plot prints.
  int32_t plotStep;
  // Point position of the reference line, the origin of every two-theta:
  // the detected one, then the refined one.
  float referencePosition;
};

// The two-theta scale on the reference position in force.
TwoThetaScale scaleInForce(const RefinementRun& run) {
  return TwoThetaScale{run.referencePosition, run.P.STEPW, run.P.REFLIN};
}

// The alpha2 shift in points where tan(theta) is tanTheta.
float alpha2ShiftAt(LD tanTheta, const RefinementRun& run) {
  return R4((tanTheta * run.P.DLOL / LD(kTwoThetaToThetaRadians) - run.monochromatorTerm) /
            run.P.STEPW);
}

int32_t groupCentre(const GroupFit& fit) { return (fit.window.begin + fit.window.end) / 2; }

// ---- The start of the run ---------------------------------------------------

// The film layers, an empty reflection table, the plot step, the detected
// reference line as the origin of two-theta; returns what every group
// shares.
RefinementRun startRun(GroupFit& fit, PatternStore& S, const Params& P) {
  fit.filmLayers = P.LAAG;
  S.reflectionCount = 0;
  int32_t plotStep = INT(LD(P.HWBST) / LD(5.0f) + LD(0.1f));
  if (plotStep < 1) plotStep = 1;
  const LD denominator =
      cosl(LD(P.GAMMA) * LD(kDegreesToRadians)) * LD(2.0f) * P.RADIUS * LD(kDegreesToRadians);
  const float monochromatorTerm =
      denominator != 0.0L
          ? R4(tanl(LD(P.THMON) * LD(kDegreesToRadians)) * P.DLOL * P.FM / denominator)
          : 0.0f;
  return RefinementRun{P, monochromatorTerm, plotStep, std::fabs(S.peakPosition(1, 1))};
}

// ---- The checks and geometry of a group --------------------------------------

// Writes the group's number to the trace unit and takes its window and peak
// count (at most the rows of the peak table); false for a group without
// peaks, which has nothing to refine.
bool startGroup(GroupFit& fit, const PatternStore& S, Units& U, int32_t group) {
  static const Layout kGroupNumber("(18H0PEAKGROUP  NUMBER,I4)");
  fit.group = group;
  U.write(S.traceUnit(), kGroupNumber, {Value(fit.group)});
  fit.skewed = false;
  fit.refineSkew = false;
  fit.skewCoefficient = 0.0f;
  fit.fitPeakCount = S.groupPeakCount(group);
  fit.window = GroupWindow{S.groupBeginPoint(group), S.groupEndPoint(group)};
  if (fit.fitPeakCount < 1) return false;
  if (fit.fitPeakCount > kMaxGroupPeaks) fit.fitPeakCount = kMaxGroupPeaks;
  return true;
}

// A group can be refined when its first and last estimates lie inside its
// window (otherwise the listing says so) and a noise block holds its
// centre; the noise level in force becomes that block's (in the store too,
// where the reflection list takes the last group's).
bool checkGroup(GroupFit& fit, PatternStore& S, Units& U, int32_t group) {
  static const Layout kOutside(
      "(64H0ONE ESTIMATE OF POSITION IS OUTSIDE THE INTER VAL OF PEAK GROUP,I5)");
  if (std::fabs(S.peakPosition(1, group)) < FLOAT(fit.window.begin) ||
      std::fabs(S.peakPosition(fit.fitPeakCount, group)) > FLOAT(fit.window.end)) {
    U.write(S.listingUnit(), kOutside, {Value(fit.group)});
    return false;
  }
  for (int32_t block = 1; block <= S.noiseBlockCount; ++block) {
    if (groupCentre(fit) < S.noiseBlockEnd(block)) {
      fit.noiseSigma = S.noiseBlockSigma(block);
      S.noiseSigma = fit.noiseSigma;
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
// modelled for every other group. A shift not computed for the group stays
// as the groups before left it.
void setShifts(GroupFit& fit, const RefinementRun& run, int32_t group, float T, float t) {
  const Params& P = run.P;
  fit.fitsAlpha2 = group == 1 ? 0 : P.IALFA2;
  fit.alpha2Ratio = 0.0f;
  if (fit.fitsAlpha2 == 1) {
    fit.alpha2Ratio = P.FRNL;
    fit.alpha2Shift = alpha2ShiftAt(t, run);
  }
  // The 0.19 mm between the two sensitive layers of the film; without a
  // camera radius the second coating has no shift.
  if (P.LAAG == 2) {
    const LD denominator = LD(2.0f) * P.RADIUS * LD(kDegreesToRadians);
    fit.coatingShift =
        denominator != 0.0L
            ? R4(tanl((LD(P.GAMMA) - T) * LD(kDegreesToRadians)) * LD(0.19f) / denominator /
                 P.STEPW)
            : 0.0f;
  }
}

// The geometry at the group centre: skew below SKWPOS (never for the
// reference line; refined with IASMRF 1), the shifts, the detected half
// width and its width parameter, and the start of the refinement's flags.
void setGroupGeometry(GroupFit& fit, const PatternStore& S, const RefinementRun& run,
                      int32_t group) {
  const Params& P = run.P;
  const float T = scaleInForce(run).twoTheta(FLOAT(groupCentre(fit)));
  if (T < P.SKWPOS) fit.skewed = true;
  if (group == 1) fit.skewed = false;
  if (P.IASMRF == 1 && fit.skewed) fit.refineSkew = true;
  fit.saturationLevel = 1000.0f;
  fit.refineWidth = true;
  fit.hasClippedPeak = false;
  const float t = R4(tanl(LD(T) * LD(kTwoThetaToThetaRadians)));
  setShifts(fit, run, group, T, t);
  fit.halfWidth = S.peakHalfWidth(1, group);
  fit.tanThetaOverStepSquared = R4(LD(t) / (LD(P.STEPW) * P.STEPW));
  fit.widthParameter = widthParameterOf(fit.halfWidth);
}

// ---- The group header --------------------------------------------------------

void writeGroupHeader(const GroupFit& fit, const PatternStore& S, Units& U, int32_t group) {
  static const Layout kHeader(
      "(1H0,I3,18H PEAKGROUP   BEGIN,I6,7H    END,I6,I12,27H PEAKS       SHIFTS --ALFA2,F6.2,17H  -SECOND COATING,F6.2/5X,48HWIDTH CONST ASYMM INTC/O POSITION HEIGHT  AREA  ,61HPOSITION HEIGHT  AREA  POSITION HEIGHT  AREA  POSITION HEIGHT,5H AREA/6H BEGIN,F5.2,18X,4(F9.2,F7.1,7X)/29X,4(F9.2,F7.1,7X))");
  std::vector<Value> vals = {Value(fit.group),        Value(fit.window.begin),
                             Value(fit.window.end),   Value(fit.fitPeakCount),
                             Value(fit.alpha2Shift),  Value(fit.coatingShift),
                             Value(S.peakHalfWidth(1, group))};
  for (int32_t J = 1; J <= fit.fitPeakCount; ++J) {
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
bool settledWithoutFit(const GroupFit& fit, PatternStore& S, Units& U, const RefinementRun& run,
                       int32_t group) {
  const bool tooLong = fit.window.pointCount() > kMaxWindow;
  if (group == 1) return tooLong;
  if (LD(8.0f) * fit.noiseSigma - S.groupLargest(group) >= 0.0L || tooLong) {
    estimateWeakGroupPeaks(S, U, fit, scaleInForce(run));
    return true;
  }
  return false;
}

// ---- Preparing the fit: subgroups and start vectors ---------------------------

// The bound of the constant, the scale of the discrepancy and the height
// factor of the detected width.
void setFitScale(GroupFit& fit, const PatternStore& S, int32_t group) {
  fit.maxConstant = R4(LD(0.1f) * S.groupLargest(group) + LD(2.0f) * fit.noiseSigma);
  if (LD(fit.maxConstant) > LD(8.0f) * fit.noiseSigma)
    fit.maxConstant = R4(LD(8.0f) * fit.noiseSigma);
  float sumOfSquares = 0.0f;
  for (int32_t I = fit.window.begin; I <= fit.window.end; ++I)
    sumOfSquares = R4(LD(sumOfSquares) + LD(S.working(I)) * S.working(I));
  // A group without net intensity has no scale: the discrepancy is then
  // the plain sum of squares.
  fit.inverseSumOfSquares = sumOfSquares != 0.0f ? R4(LD(1.0f) / sumOfSquares) : 1.0f;
  fit.observedHeightFactor = observedHeightFactor(fit, fit.widthParameter);
}

// The peaks of the group into subgroups, each peak with its position and
// its alpha1 height (the detected height over the height factor). A change
// of sign of the half width starts a new subgroup (at most 5); a subgroup
// holds at most 8 peaks (the peak areas' room), a ninth opens the next one.
// A clipped peak lowers the saturation level to 2 below its data point.
void formSubgroups(GroupFit& fit, PatternStore& S, int32_t group) {
  fit.subgroupCount = 1;
  float sign = 1.0f;
  int32_t m = 0;  // peaks in the subgroup being formed
  auto nextSubgroup = [&] {
    fit.subgroupPeakCount(fit.subgroupCount) = m;
    fit.subgroupCount = fit.subgroupCount + 1;
    m = 0;
  };
  for (int32_t J = 1; J <= fit.fitPeakCount; ++J) {
    const float p = S.peakPosition(J, group);
    float h = R4(LD(S.peakHeight(J, group)) / fit.observedHeightFactor);
    if (h < 0.0f) {
      fit.saturationLevel = R4(LD(S.working(pointOf(p))) - LD(2.0f));
      fit.hasClippedPeak = true;
      h = -h;
    }
    if (LD(sign) * S.peakHalfWidth(J, group) <= 0.0L && fit.subgroupCount != kMaxSubgroups) {
      // A sign change before the subgroup's first peak opens no empty one.
      if (m > 0) nextSubgroup();
      sign = -sign;
    }
    // A subgroup holds 8 peaks: a ninth opens the next subgroup, and in the
    // last one it is dropped and counted.
    if (m == kMaxSubgroupPeaks && fit.subgroupCount < kMaxSubgroups) nextSubgroup();
    if (m == kMaxSubgroupPeaks) {
      ++S.dropped.subgroupPeaks;
      continue;
    }
    m = m + 1;
    fit.subgroupVector(fit.subgroupCount, SubgroupLayout::position(m)) = std::fabs(p);
    fit.subgroupVector(fit.subgroupCount, SubgroupLayout::height(m)) = h;
  }
  fit.subgroupPeakCount(fit.subgroupCount) = m;
}

// The start vector of subgroup K behind its peaks: constant 0, the width
// parameter, then the skew when refined (or, for the reference line with
// alpha2, the ratio), written to the trace unit; its alpha2 shift at the
// middle of its peaks behind the discrepancy slot.
void setStartVector(GroupFit& fit, const PatternStore& S, Units& U, const RefinementRun& run,
                    int32_t K) {
  static const Layout kInputSimplex("(15H  INPUT SIMPLEX,10F10.3/(15X,10F10.3))");
  const SubgroupLayout layout = fit.layoutOf(K);
  auto& v = fit.subgroupVector;
  if (fit.refineWidth) v(K, layout.width()) = fit.widthParameter;
  v(K, layout.constant()) = 0.0f;
  if (layout.extra == SubgroupLayout::Extra::Skew) {
    v(K, layout.skewOrRatio()) = fit.skewCoefficient;
  } else if (layout.extra == SubgroupLayout::Extra::Alpha2Ratio) {
    v(K, layout.skewOrRatio()) = fit.alpha2Ratio;
  }
  std::vector<Value> vals;
  for (int32_t M = 1; M <= layout.parameterCount(); ++M) vals.emplace_back(v(K, M));
  U.write(S.traceUnit(), kInputSimplex, vals);
  float shift = 0.0f;
  if (fit.fitsAlpha2 == 1) {
    const LD middle =
        (LD(v(K, layout.position(1))) + v(K, layout.position(layout.peakCount))) / LD(2.0f);
    const float T = scaleInForce(run).twoTheta(middle);
    shift = alpha2ShiftAt(tanl(LD(T) * LD(kTwoThetaToThetaRadians)), run);
  }
  v(K, layout.alpha2Shift()) = shift;
}

// Subgroups, bounds and start vectors of the fit; returns the number of
// cycles over the subgroups (ITERSG, one more with a clipped peak, 1 for a
// single subgroup).
int32_t prepareFit(GroupFit& fit, PatternStore& S, Units& U, const RefinementRun& run,
                   int32_t group) {
  setFitScale(fit, S, group);
  formSubgroups(fit, S, group);
  int32_t cycles = run.P.ITERSG + (fit.hasClippedPeak ? 1 : 0);
  if (fit.subgroupCount == 1) cycles = 1;
  fit.widthParameter = widthParameterOf(fit.halfWidth);
  fit.minWidthParameter = R4(LD(0.1f) * fit.widthParameter);
  if (fit.skewed) fit.skewCoefficient = R4(LD(run.P.SKEW) / fit.tanThetaOverStepSquared);
  for (int32_t K = 1; K <= fit.subgroupCount; ++K) setStartVector(fit, S, U, run, K);
  return cycles;
}

// ---- The order of refinement --------------------------------------------------

// The largest height of each subgroup while the order is worked out (a
// placed subgroup's set to 0), indexed by subgroup from 1.
using SubgroupHeights = std::array<float, kMaxSubgroups + 1>;

// The subgroup refined next: the highest of those not yet placed, of equal
// heights the last-numbered; when all remaining heights lie below -10, the
// first of them. (A placed subgroup's mark 0 could otherwise still win
// over heights of 0 or below.)
int32_t nextInOrder(int32_t subgroupCount, const SubgroupHeights& largest,
                    const bool (&placed)[kMaxSubgroups + 1]) {
  float best = -10.0f;
  int32_t chosen = 0;
  for (int32_t K = 1; K <= subgroupCount; ++K) {
    if (placed[K]) continue;
    if (largest[static_cast<size_t>(K)] >= best) {
      best = largest[static_cast<size_t>(K)];
      chosen = K;
    }
  }
  for (int32_t K = 1; chosen == 0 && K <= subgroupCount; ++K)
    if (!placed[K]) chosen = K;
  return chosen;
}

// The subgroup with the highest peak is refined first.
SubgroupOrder orderOfRefinement(const GroupFit& fit) {
  SubgroupOrder order;
  order(1) = 1;
  if (fit.subgroupCount <= 1) return order;
  SubgroupHeights largest{};
  for (int32_t K = 1; K <= fit.subgroupCount; ++K) {
    float& highest = largest[static_cast<size_t>(K)];
    highest = -10.0f;
    for (int32_t J = 1; J <= fit.subgroupPeakCount(K); ++J)
      if (fit.subgroupVector(K, SubgroupLayout::height(J)) > highest)
        highest = fit.subgroupVector(K, SubgroupLayout::height(J));
  }
  bool placed[kMaxSubgroups + 1] = {};
  for (int32_t KK = 1; KK <= fit.subgroupCount; ++KK) {
    const int32_t chosen = nextInOrder(fit.subgroupCount, largest, placed);
    order(KK) = chosen;
    largest[static_cast<size_t>(chosen)] = 0.0f;
    placed[chosen] = true;
  }
  return order;
}

// ---- The refinement runs with the peak review ----------------------------------

// The refined reference line: its alpha2 ratio (the last parameter of
// subgroup 1, which follows the width parameter as the reference line is
// never skewed) and its position, the new origin of two-theta.
void adoptReferenceLine(GroupFit& fit, RefinementRun& run) {
  if (fit.fitsAlpha2 != 0) fit.alpha2Ratio = fit.subgroupVector(1, fit.layoutOf(1).skewOrRatio());
  run.referencePosition = fit.subgroupVector(1, SubgroupLayout::position(1));
}

// Simplex runs, each in a fresh order of refinement, repeated while the
// review of the peak set changes it (at most five runs; the reference line
// is refined once and not reviewed). False when the review leaves the group
// without peaks: nothing is stored.
bool refineUntilStable(GroupFit& fit, const PatternStore& S, Units& U, RefinementRun& run,
                       int32_t group, int32_t cycles) {
  for (int32_t runs = 1;; ++runs) {
    refineBySimplex(fit, S, U, cycles, orderOfRefinement(fit));
    if (group == 1) {
      adoptReferenceLine(fit, run);
      return true;
    }
    if (runs >= kMaxRuns) return true;
    const ReviewOutcome review =
        reviewPeakSet(fit, U, S.listingUnit(), run.P, S.peakHalfWidth(1, group));
    if (review == ReviewOutcome::Empty) return false;
    if (review == ReviewOutcome::Unchanged) return true;
  }
}

// ---- Storing and plotting ------------------------------------------------------

// The group's reflections stored and listed, the alpha2 ratio in force for
// the measured lines after the reference line (which itself carries no
// alpha2), the plot with IPRNT2 not 0. The reference line's reflection
// leaves the table again.
void storeAndPlot(const GroupFit& fit, PatternStore& S, Units& U, const RefinementRun& run,
                  int32_t group) {
  static const Layout kAlpha2Ratio("(16H ALPHA2/ALPHA1= ,F5.2)");
  const Params& P = run.P;
  const TwoThetaScale scale = scaleInForce(run);
  storeGroupReflections(S, U, fit, scale);
  if (group == 1 && P.IALFA2 == 1) U.write(S.listingUnit(), kAlpha2Ratio, {Value(P.FRNL)});
  if (P.IPRNT2 != 0) plotGroup(S, U, fit, scale, run.plotStep);
  if (group == 1) S.reflectionCount = 0;
}

void refineGroup(GroupFit& fit, PatternStore& S, Units& U, RefinementRun& run, int32_t group) {
  if (!startGroup(fit, S, U, group)) return;
  if (!checkGroup(fit, S, U, group)) return;
  setGroupGeometry(fit, S, run, group);
  writeGroupHeader(fit, S, U, group);
  if (settledWithoutFit(fit, S, U, run, group)) return;
  const int32_t cycles = prepareFit(fit, S, U, run, group);
  if (!refineUntilStable(fit, S, U, run, group, cycles)) return;
  storeAndPlot(fit, S, U, run, group);
}

}  // namespace

GroupFit refineGroups(PatternStore& S, Units& U, const Params& P) {
  GroupFit fit;
  RefinementRun run = startRun(fit, S, P);
  for (int32_t group = 1; group <= S.groupCount; ++group) {
    // The groups before the start group IPGST are left out; the reference
    // line never is.
    if (group < P.IPGST && group > 1) continue;
    refineGroup(fit, S, U, run, group);
  }
  S.referencePosition = run.referencePosition;
  return fit;
}

}  // namespace draveko
